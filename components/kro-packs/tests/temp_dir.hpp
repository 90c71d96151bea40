#pragma once
// A fresh folder under the system's temporary folder, removed on destruction,
// with helpers that write files and folders into it.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kro_packs_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        root_ = fs::temp_directory_path() /
                fmt::format("kro-packs-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& root() const { return root_; }
    fs::path operator/(std::string_view relative) const { return root_ / fs::path(relative); }

    // Writes a file at a "/"-separated relative path, creating its folders.
    fs::path write(std::string_view relative, std::string_view bytes) const {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path mkdir(std::string_view relative) const {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path);
        return path;
    }

private:
    fs::path root_;
};

// Example texts are written with LF; the pretty layout ends lines with CR LF,
// all but the last.
inline std::string crlf_but_last(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size()) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace kro_packs_test
