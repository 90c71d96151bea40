/*
 * Decodes a BNKl sound bank to interleaved PCM, one element for each entry of its offset table. An
 * entry leads to a stream header, the header's tags lead to each channel's data, and the channels
 * are decoded one by one and then woven together. Two running totals guard memory and work: held
 * is checked against the caller's limit before a sound is decoded, decoded against a bound from
 * the bank's size after each channel. The first error gives up the whole bank.
 */
#include "kro_formats/bnk.hpp"

#include <algorithm>

#include "audio_limits.hpp"
#include "kro_formats/jv_audio.hpp"
#include "kro_formats/jv_xa.hpp"

namespace kro_formats {

namespace {
// The tag holding each channel's data offset.
constexpr std::uint8_t CHANNEL_OFFSET_TAGS[6] = {0x88, 0x89, 0x94, 0x95, 0xA2, 0xA3};
constexpr std::uint64_t HEADER_SIZE = 20;
}  // namespace

Result<Bnk> Bnk::parse(Bytes bytes, std::uint64_t max_samples) {
    if (bytes.size() < 4) return out_of_data(0, 4);
    if (!std::equal(bytes.begin(), bytes.begin() + 4, "BNKl")) return fail("not a little-endian BNKl bank");
    const auto version = read_u8(bytes, 4);
    if (!version) return std::unexpected(version.error());
    if (*version != 4 && *version != 5) return fail(fmt::format("BNKl version {} not supported", *version));
    const auto count = read_u16(bytes, 6);
    if (!count) return std::unexpected(count.error());

    // A bank of 1000 bytes may decode to 18 * 1000 + 2592 = 20592 samples in all.
    const std::uint64_t budget = max_decoded_samples(bytes.size());
    std::uint64_t decoded = 0;
    std::uint64_t held = 0;  // samples of the sounds kept
    Bnk bank;
    // The inner minimum keeps the subtraction from wrapping when the bank is shorter than its
    // 20-byte header.
    bank.sounds.reserve(std::min<std::size_t>(*count, (bytes.size() - std::min<std::size_t>(bytes.size(), HEADER_SIZE)) / 4));
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t entry_at = HEADER_SIZE + 4 * i;
        const auto entry = read_u32(bytes, entry_at);
        if (!entry) return std::unexpected(entry.error());
        // A zero entry is an empty slot. It still takes an element, so that positions in sounds
        // match the bank's own numbering.
        if (*entry == 0) {
            bank.sounds.emplace_back();
            continue;
        }
        // Offsets count from the entry itself, not from the file start: entry 2 lies at 28, so a
        // value of 100 leads to a header at 128.
        const auto header = StreamHeader::parse(bytes, entry_at + *entry);
        if (!header) return std::unexpected(header.error());
        if (!header->sample_count) return fail(fmt::format("bank sound {} has no sample count", i));
        const std::uint64_t frames = *header->sample_count;
        const auto channels = static_cast<std::size_t>(header->channels);
        // Dividing the room left avoids a product that could overflow. With a limit of 100, 40
        // samples held and 2 channels, a sound may have at most 30 frames.
        if (channels != 0 && frames > (max_samples - std::min(max_samples, held)) / channels)
            return fail(fmt::format("the bank holds more than {} samples", max_samples));
        held += frames * channels;

        std::vector<std::vector<std::int16_t>> lists(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            const auto tag = header->tags.find(CHANNEL_OFFSET_TAGS[c]);
            if (tag == header->tags.end())
                return fail(fmt::format("bank sound {} has no offset for channel {}", i, c));
            const std::uint64_t offset = tag->second;
            switch (header->codec) {
                case StreamCodec::Murmex:
                case StreamCodec::MurmexPatched:
                    return fail("Murmex bank sounds are not supported");
                case StreamCodec::XaStereo:
                    return fail("stereo JV-XA bank sounds are not supported");
                case StreamCodec::XaV1:
                case StreamCodec::XaV2:
                    break;
            }
            // Reserve no more than the data after the offset can hold; a count
            // beyond that fails on the first missing frame.
            const std::uint64_t left = offset < bytes.size() ? bytes.size() - offset : 0;
            // A 15-byte step gives 28 samples, and one more step covers the remainder: 100 bytes
            // left reserve at most (6 + 1) * 28 = 196.
            lists[c].reserve(static_cast<std::size_t>(std::min(frames, (left / 15 + 1) * 28)));
            // Decoder history starts afresh for each channel, so neither another channel nor an
            // earlier sound affects the result.
            XaHistory history;
            const auto r = header->codec == StreamCodec::XaV1
                               ? decode_xa_v1(bytes, offset, frames, history, lists[c])
                               : decode_xa_v2(bytes, offset, frames, history, lists[c]);
            if (!r) return std::unexpected(r.error());
            // Sounds that share data are counted each time they are decoded, which is what stops a
            // small bank with many repeated entries.
            decoded += frames;
            if (decoded > budget)
                return fail(fmt::format("bank decodes more samples than its {} bytes can hold", bytes.size()));
        }

        Pcm pcm;
        pcm.channels = channels;
        pcm.sample_rate = header->sample_rate;
        pcm.samples.assign(static_cast<std::size_t>(frames) * channels, 0);
        // Frame 3 of channel 1 in a stereo sound goes to index 3 * 2 + 1 = 7. This relies on each
        // successful decode having appended at least the asked number of frames.
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t k = 0; k < frames; ++k) pcm.samples[k * channels + c] = lists[c][k];
        bank.sounds.emplace_back(std::move(pcm));
    }
    return bank;
}

}  // namespace kro_formats
