#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "demodata.hpp"

namespace kro_demodata {

void write_file(const fs::path& root, std::string_view relative, std::span<const std::uint8_t> bytes) {
    const fs::path path = root / fs::path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::system_error(errno, std::generic_category(), path.string());
}

void write_text(const fs::path& root, std::string_view relative, std::string_view text) {
    write_file(root, relative,
               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Add a line here for every new format family.
constexpr DemoWriter WRITERS[] = {
    {"loose files", write_loose_files},
    {"archives", write_archives},
    {"textures", write_textures},
    {"front-end tables", write_frontend_tables},
    {"sound", write_sound},
    {"sound tables", write_sound_tables},
    {"front-end script objects", write_frontend_objects},
    {"animation sets", write_anims},
    {"match data", write_match_data},
    {"models", write_models},
    {"remastered textures", write_remaster},
    {"stadium", write_stadium},
};

}  // namespace kro_demodata

int main(int argc, char** argv) {
    using namespace kro_demodata;
    if (argc != 2) {
        std::fputs("usage: kro-demodata FOLDER\n", stderr);
        return 2;
    }
    const fs::path root = argv[1];
    try {
        fs::create_directories(root);
        for (const auto& w : WRITERS) {
            w.write(root);
            fmt::print("kro-demodata: wrote {}\n", w.name);
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "kro-demodata: {}\n", e.what());
        return 1;
    }
    return 0;
}
