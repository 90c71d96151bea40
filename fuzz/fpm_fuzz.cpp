// FPM models: parse, then read every mesh's vertex range, strip, palette and morphs.
#include <cstddef>
#include <cstdint>

#include "kro_formats/fpm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kro_formats;
    auto fpm = Fpm::parse(Bytes(data, size));
    if (!fpm) return 0;
    // Made once from the parsed model and handed to the morph read of each mesh, across all parts
    // and levels.
    auto morph_budget = Fpm::morph_budget(*fpm);
    for (const auto& part : fpm->parts)
        for (const auto& level : part.levels)
            for (const auto& mesh : level.meshes) {
                (void)FpmMesh::vertex_range(*fpm, mesh);
                (void)FpmMesh::palette(*fpm, mesh);
                (void)Fpm::read_morphs(*fpm, mesh, morph_budget);
                // Triangles are built only from indices that could be read; a mesh that fails here
                // is passed over and the loop goes on.
                if (auto indices = FpmMesh::indices(*fpm, mesh)) (void)fpm::strip_to_triangles(*indices);
            }
    return 0;
}
