/*
 * Reads an SFA0 file into its header values, a table of u16 channel offsets and the raw bytes,
 * leaving the float data undecoded. channel_frames then takes one channel offset and gathers three
 * floats from each frame, using the layout that parse stored.
 */
#include "kro_formats/sfa.hpp"

#include <cstring>

#include "reader_support.hpp"

namespace kro_formats {

Result<Sfa> Sfa::parse(Bytes bytes) {
    if (bytes.size() < 4) return out_of_data(0, 4);
    if (std::memcmp(bytes.data(), "SFA0", 4) != 0) return fail("not an SFA0 file");
    KRO_READ_TRY(channels, read_u16(bytes, 8));
    KRO_READ_TRY(frames, read_u16(bytes, 10));
    KRO_READ_TRY(data_offset, read_u16(bytes, 12));
    KRO_READ_TRY(frame_size, read_u16(bytes, 14));

    Sfa sfa;
    sfa.frame_count = frames;
    sfa.data_offset = data_offset;
    sfa.frame_size = frame_size;
    sfa.bytes = bytes;
    sfa.channel_offsets.reserve(bounded_count(channels, 2, 16, bytes.size()));
    for (std::uint64_t j = 0; j < channels; ++j) {
        KRO_READ_TRY(offset, read_u16(bytes, 16 + 2 * j));
        sfa.channel_offsets.push_back(offset);
    }
    // The frames must end exactly where the file does: offset 32 with 10 frames of 24 bytes needs
    // 272 bytes. The 64-bit sum cannot wrap.
    if (std::uint64_t{data_offset} + std::uint64_t{frames} * frame_size != bytes.size())
        return fail("SFA size mismatch");
    return sfa;
}

Result<std::vector<std::array<double, 3>>> Sfa::channel_frames(const Sfa& sfa, std::uint16_t channel_offset) {
    std::vector<std::array<double, 3>> out;
    out.reserve(sfa.frame_count);
    for (std::uint64_t k = 0; k < sfa.frame_count; ++k) {
        // With those numbers, channel offset 12 in frame 2 is read at 12 + 32 + 48 = 92.
        const std::uint64_t p = std::uint64_t{channel_offset} + sfa.data_offset + k * sfa.frame_size;
        std::array<double, 3> v{};
        for (std::uint64_t i = 0; i < 3; ++i) {
            KRO_READ_TRY(f, read_f32(sfa.bytes, p + 4 * i));
            v[i] = f;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace kro_formats
