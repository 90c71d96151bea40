// Match descriptions, cutscene scripts, formation motions and heightmaps.
#include <cstddef>
#include <cstdint>

#include "kro_formats/cs_script.hpp"
#include "kro_formats/formotion.hpp"
#include "kro_formats/heightmap.hpp"
#include "kro_formats/matchdesc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kro_formats::Bytes bytes(data, size);
    (void)kro_formats::matchdesc::read_all(bytes);
    (void)kro_formats::CsScript::parse(bytes);
    // Parsing alone does not reach to_string, so each formotion read is also turned back into
    // text; a failed parse yields no db and skips the loop.
    if (auto db = kro_formats::formotion::parse(bytes))
        for (const auto& f : db->formotions) (void)f.to_string();
    (void)kro_formats::read_heightmap_csv(bytes);
    return 0;
}
