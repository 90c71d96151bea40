/*
 * Gives tests a folder of their own that lives as long as its TempDir object, and helpers to write
 * and read whole files. Failures to write are returned as false, whereas a folder that cannot be
 * made ends the program.
 */
#include "kro_testkit/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <kro_os/print.hpp>

namespace kro_testkit {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in the string itself, so path may only be taken from tmpl
    // afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        kro_os::print::err("no temporary folder {}", tmpl);
        std::abort();
    }
    path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
}

bool write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test makes errors of buffered data show in the result; a failed open
    // shows here as well.
    return static_cast<bool>(out.flush());
}

bool write_text(const fs::path& path, std::string_view text) {
    return write_bytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace kro_testkit
