/*
 * Gives each test a folder of its own under the system's temporary directory: SetUp makes it with
 * a random 64-bit name in hex, and TearDown removes it with all its content. A test first puts
 * files in with write(), with bytes from fsh(), png() or its own list, and then calls open() to
 * get the folder as game data.
 */
#pragma once
// A temporary folder that tests fill with files and open as game data.

#include <fstream>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_assets/vfs.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/png_writer.hpp"

namespace kro_frontend::testing {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-fe-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error code given, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path write(std::string_view rel, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = root_ / fs::path(rel);
        // rel may name folders that do not exist yet, as in "screens/crops.ron".
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    kro_assets::GameData open() {
        auto data = kro_assets::GameData::open(root_);
        EXPECT_TRUE(data.has_value()) << data.error().to_string();
        return std::move(*data);
    }
    static std::vector<std::uint8_t> fsh(std::uint16_t w, std::uint16_t h) {
        using namespace kro_testkit;
        const std::vector<std::array<std::uint8_t, 4>> pixels(std::size_t{w} * h, {10, 20, 30, 255});
        return write_fsh({"SHPI", "GIMX", {{"img", {fsh_image_block(0x7D, w, h, {fsh_pixels_32bit(pixels)})}}}});
    }
    static std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
        // Four bytes a pixel, each 200, alpha included.
        return kro_testkit::write_png_rgba(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200));
    }

    fs::path root_;
};

}  // namespace kro_frontend::testing
