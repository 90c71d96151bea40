#include "kro_formats/sound.hpp"

namespace kro_formats {

std::pair<std::size_t, std::size_t> Pcm::frames() const {
    const std::size_t c = channels == 0 ? 1 : channels;
    return {samples.size() / c, samples.size() % c};
}

std::vector<std::uint8_t> Pcm::to_wav() const {
    // The size fields are 32-bit and wrap for sounds past 4 GiB of data.
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    const auto block_align = static_cast<std::uint16_t>(channels * 2);
    std::vector<std::uint8_t> out(44 + samples.size() * 2);
    std::size_t at = 0;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(t[i]);
    };
    auto u16 = [&](std::uint16_t v) {
        out[at++] = static_cast<std::uint8_t>(v);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    tag("RIFF");
    u32(data_size + 36);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(sample_rate);
    u32(sample_rate * block_align);
    u16(block_align);
    u16(16);
    tag("data");
    u32(data_size);
    for (const std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace kro_formats
