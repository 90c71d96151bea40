// A release feed on 127.0.0.1 for the window captures: serves one JSON file
// at "/releases" on a port the system picks, prints the port, and stops
// after the given number of seconds.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: feed_server FEED.json SECONDS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    std::ostringstream body;
    body << in.rdbuf();
    const std::string feed = body.str();
    httplib::Server server;
    server.Get("/releases", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(feed, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    const int seconds = std::stoi(argv[2]);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        server.stop();
    });
    server.listen_after_bind();
    stopper.join();
    return 0;
}
