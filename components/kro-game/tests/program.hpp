#pragma once
// Runs the built kro-game in a child process with a chosen environment and
// working folder, capturing its output and exit status.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kro_testkit/temp_dir.hpp"

namespace kro_game_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status, or -1 when the child did not exit
    int signal = 0;   // the signal that ended the child, 0 when it exited
    std::string out;
    std::string err;
};

// Called with the child's id and what it has written so far, after every
// read from it (for tests that act on a line: signal it, answer it).
using Watch = std::function<void(pid_t, const Outcome&)>;

// The environment holds only PATH, the test's graphics driver choice
// (VK_ICD_FILENAMES, VK_DRIVER_FILES, LD_LIBRARY_PATH) and what is given here.
Outcome run_game(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                 const fs::path& cwd = {}, const Watch& watch = {});

// The test kit's scratch folder and whole-file helpers.
using kro_testkit::read_text;
using kro_testkit::TempDir;
using kro_testkit::write_text;
inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    kro_testkit::write_bytes(path, bytes);
}

// A small game data folder: "demo" stadium models and textures, loose files.
void write_stadium(const fs::path& root, std::string_view stadium);

// Ten .glb scenery files, "s00.glb" to "s09.glb": eight of HEAVY_TRIANGLES
// triangles each (under one model's cap), a ninth that would take a scene
// past its cap of triangles, and a tenth of one triangle that still fits.
inline constexpr std::uint32_t HEAVY_TRIANGLES = 262000;
void write_heavy_scenery(const fs::path& folder);

// A model of `strips` meshes, each a strip of 65,535 indices over three
// vertices (STRIP_TRIANGLES triangles), of the one material named.
inline constexpr std::uint64_t STRIP_TRIANGLES = 65533;
std::vector<std::uint8_t> strips_fpm(std::size_t strips, const std::string& material);

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace kro_game_test

namespace kro_game_test {
inline std::string fmt_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += "[" + a + "] ";
    return out;
}
}  // namespace kro_game_test
