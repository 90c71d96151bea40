#pragma once
// Runs the built kro-game in a child process with a chosen environment and
// working folder, capturing its output and exit status.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kro_game_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status, or -1 when the child did not exit
    std::string out;
    std::string err;
};

// The environment holds only PATH and what is given here.
Outcome run_game(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                 const fs::path& cwd = {});

// A fresh folder under the system's temporary folder, removed on destruction.
struct TempDir {
    fs::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

void write_text(const fs::path& path, std::string_view text);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::string read_text(const fs::path& path);

// A small game data folder: "demo" stadium models and textures, loose files.
void write_stadium(const fs::path& root, std::string_view stadium);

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
