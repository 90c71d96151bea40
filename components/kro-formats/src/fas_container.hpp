#pragma once
// The 28-byte container header shared by the animation sets and BTF files.

#include <array>
#include <cstdint>

#include "kro_formats/fas.hpp"
#include "kro_formats/util.hpp"

namespace kro_formats {

struct FasContainer {
    std::array<std::uint32_t, 7> header{};
    Bytes key_data;  // the SB bytes after the header
    Bytes stream;    // the SA bytes of the record stream
};

// Reads the header words and checks that the two sections fill the file;
// the magic is left to the caller.
inline Result<FasContainer> read_fas_container(Bytes bytes) {
    FasContainer c;
    for (std::size_t i = 0; i < c.header.size(); ++i) {
        auto w = read_u32(bytes, 4 * i);
        if (!w) return std::unexpected(w.error());
        c.header[i] = *w;
    }
    const std::uint64_t sa = c.header[fas::HEADER_STREAM_SIZE];
    const std::uint64_t sb = c.header[fas::HEADER_KEY_DATA_SIZE];
    if (28 + sa + sb != bytes.size()) return fail("section sizes do not add up to file size");
    c.key_data = bytes.subspan(28, static_cast<std::size_t>(sb));
    c.stream = bytes.subspan(static_cast<std::size_t>(28 + sb), static_cast<std::size_t>(sa));
    return c;
}

}  // namespace kro_formats
