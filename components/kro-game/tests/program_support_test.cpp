// The child-process runner and fixtures shared by the program's tests.
#include "program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_game_test {

Outcome run_game(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& cwd) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    std::vector<std::string> env_text;
    if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KRO_PROGRAM_PATH;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    Outcome outcome;
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TempDir::TempDir() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("kro-game-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& path, std::string_view text) {
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

namespace {

using namespace kro_testkit;

std::vector<std::uint8_t> quads(const std::vector<std::string>& materials) {
    FpmSpec spec;
    std::vector<FpmMeshSpec> meshes;
    for (std::size_t m = 0; m < materials.size(); ++m) {
        spec.materials.push_back({materials[m], 0, 1u << 16});
        FpmMeshSpec mesh;
        mesh.format = FPM_FORMAT_NORMAL;
        mesh.material = static_cast<std::uint32_t>(m);
        for (int i = 0; i < 4; ++i) {
            FpmVertex v;
            v.position = {static_cast<float>(m) * 2 + ((i & 1) ? 1.0f : 0.0f), 0, (i & 2) ? 1.0f : 0.0f};
            v.normal = {0, 1, 0};
            v.uv = {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f};
            mesh.vertices.push_back(v);
        }
        mesh.strip = {0, 1, 2, 3};
        meshes.push_back(mesh);
    }
    spec.parts = {{{FpmLevelSpec{meshes, 0}}}};
    return build_fpm(spec);
}

std::vector<std::uint8_t> plain(std::uint8_t shade) {
    std::vector<std::array<std::uint8_t, 4>> pixels(4 * 2, {shade, 100, 50, 255});
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 4, 2, {fsh_pixels_32bit(pixels)})}}}});
}

}  // namespace

void write_stadium(const fs::path& root, std::string_view stadium) {
    const fs::path gfx = root / "stadium" / std::string(stadium) / "gfx";
    write_bytes(gfx / "stadium.fpm", quads({"pitch", "LM_Pitch"}));
    write_bytes(gfx / "crowdbox.fpm", quads({"crowd"}));
    write_bytes(gfx / "pitch.fsh", plain(10));
    write_bytes(gfx / "LM_Pitch.fsh", plain(128));
    write_bytes(gfx / "crowd.fsh", plain(200));
    write_bytes(root / "stadium/hoopnorm/gfx/singlehoop.fpm", quads({"hoop"}));
    write_bytes(root / "stadium/hoopnorm/gfx/hoop.fsh", plain(30));
}

}  // namespace kro_game_test
