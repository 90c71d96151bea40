#pragma once
// The tests' scratch files: a fresh folder under the system's temporary
// folder, removed with everything in it on destruction, and whole files
// written (parent folders made) and read back.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kro_testkit {

// Made exclusively (mkdtemp) as "{prefix}-XXXXXX"; a folder that cannot be
// made aborts the test program.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(std::string_view prefix = "kro-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Replaces the file with the bytes; false when it cannot be written.
bool write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool write_text(const std::filesystem::path& path, std::string_view text);
// The file's bytes as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

}  // namespace kro_testkit
