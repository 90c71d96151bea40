// Asset loading from a game-data folder written from the input: a model with
// the skeletons it may choose from and its texture, or a replacement texture
// list with its PNG images, read and compressed to BC7.
//
// The first byte picks the case; the rest is split at each "\xFF\xFE|" into
// the files of that case.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/compress.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"

namespace {

namespace fs = std::filesystem;
using Part = std::span<const std::uint8_t>;

std::vector<Part> split(Part input) {
    static constexpr std::uint8_t MARK[] = {0xFF, 0xFE, '|'};
    std::vector<Part> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 3 <= input.size();) {
        if (input[i] == MARK[0] && input[i + 1] == MARK[1] && input[i + 2] == MARK[2]) {
            parts.push_back(input.subspan(start, i - start));
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    parts.push_back(input.subspan(start));
    return parts;
}

// A fresh folder of this process.
const fs::path& folder() {
    static const fs::path dir = fs::temp_directory_path() / fmt::format("kro-assets-fuzz-{}", getpid());
    return dir;
}

void write(const fs::path& path, Part bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// BC7 for the small levels only: compressing the large ones tells nothing new.
void compress_small_levels(const kro_assets::TextureImage& image) {
    for (std::size_t l = 0; l < image.levels.size(); ++l) {
        const std::uint32_t w = std::max<std::uint32_t>(1, image.width >> l);
        const std::uint32_t h = std::max<std::uint32_t>(1, image.height >> l);
        if (std::uint64_t{w} * h <= 16 * 16 && image.levels[l].size() == 4 * std::size_t{w} * h)
            (void)kro_assets::compress::compress_level(image.levels[l], w, h);
    }
}

void load_model(const std::vector<Part>& parts) {
    // The model, two skeletons of its folder and a texture it may name.
    static constexpr std::string_view NAMES[] = {"models/player.fpm", "models/player_a.skl",
                                                 "models/player_b.skl", "models/skin.fsh"};
    for (std::size_t i = 0; i < parts.size() && i < std::size(NAMES); ++i) write(folder() / NAMES[i], parts[i]);
    auto data = kro_assets::GameData::open(folder());
    if (!data) return;
    const auto library = kro_assets::TextureLibrary::load(*data);
    if (auto model = kro_assets::load_model(*data, library, NAMES[0])) {
        (void)model->bounds();
        (void)model->morph_numbers();
    }
    if (auto image = kro_assets::load_fsh(*data, NAMES[3])) compress_small_levels(*image);
}

void read_texture_list(const std::vector<Part>& parts) {
    // A list, the list it may include and two images.
    static constexpr std::string_view NAMES[] = {"textures.txt", "more/textures.txt", "a.png", "more/b.png"};
    for (std::size_t i = 0; i < parts.size() && i < std::size(NAMES); ++i) write(folder() / NAMES[i], parts[i]);
    auto list = kro_assets::TextureList::parse(folder() / NAMES[0]);
    std::vector<fs::path> images;
    if (list) images = list->images;
    images.push_back(folder() / NAMES[2]);
    for (const auto& path : images) {
        if (auto image = kro_assets::remaster::read_png(path)) compress_small_levels(*image);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::error_code ec;
    fs::remove_all(folder(), ec);
    fs::create_directories(folder(), ec);
    const auto parts = split(Part(data + 1, size - 1));
    if (data[0] % 2 == 0)
        load_model(parts);
    else
        read_texture_list(parts);
    return 0;
}
