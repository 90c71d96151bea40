// The child-process runner and fixtures shared by the program's tests.
#include "program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/glb_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_game_test {

// Starts the game program with pipes on its stdout and stderr, gathers both until they close, then
// turns the wait status into an Outcome; the rest of the code builds the small models, textures
// and folders that tests feed to it. The environment and argument strings are complete before
// pointers into them are taken, since growing a vector could move them. No time limit applies: a
// child that keeps its output open holds the test. A watch runs before the child is waited for, so
// the id it gets is still valid to signal, but status and signal still have their defaults.
Outcome run_game(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& cwd, const Watch& watch) {
    int out_pipe[2];
    int err_pipe[2];
    // Failing to get the pipes gives a default Outcome, which has status -1 and signal 0, so a
    // test expecting an exit status fails.
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    std::vector<std::string> env_text;
    if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
    // The test's own choice of graphics driver reaches the child, so that a
    // run without a device fails (or skips) as the test's own guard does.
    for (const char* name : {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "LD_LIBRARY_PATH"})
        if (const char* v = std::getenv(name); v != nullptr && !env.contains(name))
            env_text.push_back(std::string(name) + "=" + v);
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
    // In the child, _exit rather than exit keeps the copied test process from flushing its stdio
    // buffers or running its exit handlers a second time. Status 127 stands for a failed chdir or
    // execve.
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
    // The parent has to drop its copies of the write ends; while one stays open, read never
    // reports the end and the loop below never finishes.
    close(out_pipe[1]);
    close(err_pipe[1]);
    Outcome outcome;
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    // Both pipes are polled together, because a child blocked on a full stderr pipe would never
    // close the stdout that a one-by-one reader waits for.
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream stays in the array without
                // waking the loop again.
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
            if (watch) watch(pid, outcome);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

// A final line feed adds no empty line: "a\n" gives one line, "a\nb" gives two, "\n\n" gives two
// empty ones, and an empty text gives none.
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

std::vector<std::uint8_t> plain(std::uint8_t shade) {
    std::vector<std::array<std::uint8_t, 4>> pixels(4 * 2, {shade, 100, 50, 255});
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 4, 2, {fsh_pixels_32bit(pixels)})}}}});
}

}  // namespace

void write_heavy_scenery(const fs::path& folder) {
    const std::vector<std::uint8_t> heavy = kro_testkit::glb_of_triangles(1, HEAVY_TRIANGLES);
    for (int i = 0; i < 9; ++i) write_bytes(folder / fmt::format("s{:02}.glb", i), heavy);
    write_bytes(folder / "s09.glb", kro_testkit::glb_of_triangles(1, 1));
}

std::vector<std::uint8_t> strips_fpm(std::size_t strips, const std::string& material) {
    kro_testkit::FpmMeshPlan strip;
    for (int i = 0; i < 3; ++i) {
        kro_testkit::FpmVertex v;
        v.position = {i == 1 ? 1.0f : 0.0f, 0, i == 2 ? 1.0f : 0.0f};
        strip.vertices.push_back(v);
    }
    // The indices run 0, 1, 2, 0, 1, 2, so three neighbours are never alike and each of the 65,535
    // - 2 = 65,533 triangles has an area.
    for (std::size_t i = 0; i < 65535; ++i) strip.strip.push_back(static_cast<std::uint16_t>(i % 3));
    return kro_testkit::build_fpm(
        kro_testkit::fpm_of_meshes(std::vector<kro_testkit::FpmMeshPlan>(strips, strip), {{material}}));
}

void write_stadium(const fs::path& root, std::string_view stadium) {
    const fs::path gfx = root / "stadium" / std::string(stadium) / "gfx";
    // Each material name given to a model here has a .fsh file of the same name beside the model;
    // renaming one means renaming the other.
    write_bytes(gfx / "stadium.fpm", fpm_quads({"pitch", "LM_Pitch"}));
    write_bytes(gfx / "crowdbox.fpm", fpm_quads({"crowd"}));
    write_bytes(gfx / "pitch.fsh", plain(10));
    write_bytes(gfx / "LM_Pitch.fsh", plain(128));
    write_bytes(gfx / "crowd.fsh", plain(200));
    // The hoop goes to a fixed folder, whatever stadium was asked for.
    write_bytes(root / "stadium/hoopnorm/gfx/singlehoop.fpm", fpm_quads({"hoop"}));
    write_bytes(root / "stadium/hoopnorm/gfx/hoop.fsh", plain(30));
}

}  // namespace kro_game_test
