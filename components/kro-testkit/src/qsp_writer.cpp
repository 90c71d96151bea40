/*
 * Serialises splines as a header, an offset table, the names and then one record per spline. The
 * table and the file size are written as zeros and patched when known. qsp_point builds a point
 * from eight floats.
 */
#include "kro_testkit/qsp_writer.hpp"

#include <bit>

#include "kro_testkit/byte_writer.hpp"
#include "latin1_bytes.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> write_qsp(const kro_formats::SplineFile& file) {
    ByteWriter w;
    w.raw("1PSQ").u32(0).u32(static_cast<std::uint32_t>(file.splines.size())).u32(file.word12);
    const std::size_t table = w.size();
    w.zeros(4 * file.splines.size());
    // Names first: the file must end where the last spline's points end.
    std::vector<std::uint32_t> name_offsets;
    for (const auto& spline : file.splines) {
        // Kept until the records are written, because each record starts with its name's offset.
        name_offsets.push_back(static_cast<std::uint32_t>(w.size()));
        w.cstr(latin1_bytes(spline.name));
    }
    w.align(4);
    for (std::size_t i = 0; i < file.splines.size(); ++i) {
        w.patch_u32(table + 4 * i, static_cast<std::uint32_t>(w.size()));
        w.u32(name_offsets[i]).u32(static_cast<std::uint32_t>(file.splines[i].points.size()));
        for (const auto& p : file.splines[i].points)
            for (std::uint32_t word : p.words) w.u32(word);
    }
    // Fills the header's second word with the total size, so it has to come last.
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    return w.bytes;
}

// Stores each float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000.
kro_formats::SplinePoint qsp_point(const std::array<float, 8>& values) {
    kro_formats::SplinePoint p;
    for (std::size_t i = 0; i < 8; ++i) p.words[i] = std::bit_cast<std::uint32_t>(values[i]);
    return p;
}

}  // namespace kro_testkit
