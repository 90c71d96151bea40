/*
 * Checks sample rates, counts the frames in interleaved 16-bit samples and builds a WAV file in
 * memory. Pcm::to_wav gets the 44 header bytes from wav_header first, so a sound the format cannot
 * hold is refused before the output is allocated, and then appends the samples low byte first.
 * wav_header works from plain numbers and needs no Pcm object.
 */
#include "kro_formats/sound.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kro_formats {

std::optional<FormatError> sample_rate_refusal(std::uint64_t rate) {
    if (rate >= MIN_SAMPLE_RATE && rate <= MAX_SAMPLE_RATE) return std::nullopt;
    return FormatError::message(
        fmt::format("sample rate {} Hz is outside {} to {} Hz", rate, MIN_SAMPLE_RATE, MAX_SAMPLE_RATE));
}

std::pair<std::size_t, std::size_t> Pcm::frames() const {
    // Zero channels count as one, which avoids dividing by zero. Seven samples in two channels
    // give {3, 1}: three whole frames and one sample left over.
    const std::size_t c = channels == 0 ? 1 : channels;
    return {samples.size() / c, samples.size() % c};
}

Result<std::array<std::uint8_t, 44>> Pcm::wav_header(std::size_t channels, std::uint32_t sample_rate,
                                                     std::uint64_t samples) {
    // Halving the limit instead of doubling samples keeps a huge count from overflowing past the
    // check.
    if (samples > WAV_MAX_DATA_BYTES / 2)
        return std::unexpected(FormatError::message(fmt::format(
            "a WAV holds at most {} bytes of samples; this sound has {} samples", WAV_MAX_DATA_BYTES, samples)));
    const std::uint64_t block_align = std::uint64_t{channels} * 2;
    const std::uint64_t byte_rate = block_align * sample_rate;
    // The header stores block_align in 16 bits and byte_rate in 32.
    if (block_align > 0xFFFF || byte_rate > 0xFFFFFFFF)
        return std::unexpected(FormatError::message(
            fmt::format("a WAV cannot hold {} channels at {} Hz", channels, sample_rate)));
    const auto data_size = static_cast<std::uint32_t>(samples * 2);
    std::array<std::uint8_t, 44> out{};
    std::size_t at = 0;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(t[i]);
    };
    auto u16 = [&](std::uint64_t v) {
        out[at++] = static_cast<std::uint8_t>(v);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    };
    auto u32 = [&](std::uint64_t v) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    u32(data_size + 36u);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(sample_rate);
    u32(byte_rate);
    u16(block_align);
    u16(16);
    tag("data");
    u32(data_size);
    return out;
}

Result<std::vector<std::uint8_t>> Pcm::to_wav() const {
    const auto header = wav_header(channels, sample_rate, samples.size());
    if (!header) return std::unexpected(header.error());
    std::vector<std::uint8_t> out(44 + samples.size() * 2);
    std::copy(header->begin(), header->end(), out.begin());
    std::size_t at = 44;
    for (const std::int16_t s : samples) {
        // Through uint16_t, -2 becomes 0xFFFE and is written as FE FF.
        const auto v = static_cast<std::uint16_t>(s);
        out[at++] = static_cast<std::uint8_t>(v);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace kro_formats
