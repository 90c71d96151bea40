// Fonts: parse, decode the texture and look up kerning.
#include <cstddef>
#include <cstdint>

#include "kro_formats/ffn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto font = kro_formats::FfnFont::parse({data, size});
    if (!font) return 0;
    (void)font->texture_rgba();
    for (const auto& g : font->glyphs) (void)font->kerning_between(g.code, 'A');
    return 0;
}
