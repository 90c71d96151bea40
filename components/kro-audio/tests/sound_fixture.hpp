/*
 * Gives a test its own temporary folder, which lives as long as the object, and a sine generator
 * for 16-bit samples. Tests put files into the folder and open it as game data.
 */
#pragma once
// A game data folder for the sound tests, written file by file.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_assets/vfs.hpp"

namespace kro_audio_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct DataDir {
    fs::path root;
    DataDir() {
        std::random_device rd;
        // Two 32-bit draws form a 64-bit name, so test processes running in parallel do not share
        // a folder.
        root = fs::temp_directory_path() / fmt::format("kro-audio-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root);
    }
    ~DataDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

    void put(const std::string& rel, const Bytes& bytes) const {
        const fs::path p = root / rel;
        // An ofstream does not create missing directories.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    kro_assets::GameData open() const {
        auto data = kro_assets::GameData::open(root);
        EXPECT_TRUE(data) << data.error().to_string();
        return std::move(*data);
    }
};

// `step` is in radians per sample; `amp` must stay within the 16-bit range.
inline std::vector<std::int16_t> tone(std::size_t n, double step, double amp) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(amp * std::sin(step * static_cast<double>(i)));
    return s;
}

}  // namespace kro_audio_test
