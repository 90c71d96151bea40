/*
 * Gives tests real files to work on: TempDir owns a folder of its own, and the free functions
 * write and read whole files or lay out a sample game in a given folder.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed when dropped.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kro_launcher::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kro-launcher-test-XXXXXX").string();
        // mkdtemp creates the folder and writes its name over the six X characters, so it needs a
        // string it may change, and path_ is taken afterwards.
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, perhaps while the other is in use.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A small game folder: every required entry, with one file each, English
// speech, entries spelled in mixed case.
inline void write_game(const std::filesystem::path& dir) {
    write_file(dir / "AUDIO" / "English" / "DAT.DAT", "english speech");
    write_file(dir / "AUDIO" / "Music" / "dat.dat", "music");
    write_file(dir / "FrontEnd" / "Screens.ccd", "screens");
    write_file(dir / "language" / "text.ccd", "text");
    write_file(dir / "Match" / "match.ccd", "match");
    write_file(dir / "movies" / "intro.vid", "intro");
    write_file(dir / "ROOT" / "Data.ccd", "root data");
    write_file(dir / "stadium" / "one.sts", "stadium");
    write_file(dir / "Teams" / "team.ccd", "team");
    write_file(dir / "DATASTR.CCD", "datastr");
    write_file(dir / "language.ccd", "language");
}

}  // namespace kro_launcher::testing
