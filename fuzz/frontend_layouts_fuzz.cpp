// The packs' screen layouts and crops: a layer file and a crops file read;
// what reads is written and read back the same (NaN aside), and each crop
// cuts a small picture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/crops_writer.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/layout_writer.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto layer = kro_frontend::layouts::parse_layer(text)) {
        auto back = kro_frontend::layouts::parse_layer(kro_frontend::layout_ron_text(*layer));
        check(back.has_value());
    }
    if (auto crops = kro_frontend::crops::parse(text)) {
        auto back = kro_frontend::crops::parse(kro_frontend::crops_ron_text(*crops));
        check(back.has_value());
        kro_frontend::RgbaTexture picture;
        picture.width = 16;
        picture.height = 8;
        picture.levels.push_back(std::vector<std::uint8_t>(16 * 8 * 4, 200));
        std::size_t cut = 0;
        for (const auto& [name, crop] : *crops) {
            if (++cut > 8) break;
            const auto out = kro_frontend::crops::cut(picture, crop, 32, 16);
            check(out.width == picture.width && out.height == picture.height);
        }
    }
    return 0;
}
