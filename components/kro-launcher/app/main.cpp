// kro-launcher: the console commands (the window is not built yet).

#include <cstdio>
#include <string>
#include <vector>

#include "kro_launcher/cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    std::string err;
    const int status = kro_launcher::run_cli(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
