/*
 * Decodes a chunked audio stream into interleaved 16-bit PCM. decode_stream checks the leading
 * SCHl chunk, has StreamHeader::parse turn its PT tags into a codec, channel count and rate, then
 * walks the chunks that follow and passes each SCDl block to Decoder::decode_block. The Decoder
 * appends to one sample list per channel and carries codec state from block to block, so blocks
 * must be decoded in stream order. A budget over the samples of all channels limits the output. At
 * the end the lists are cut to a common length and interleaved.
 */
#include "kro_formats/jv_audio.hpp"
#include "kro_formats/sound.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_limits.hpp"
#include "kro_formats/jv_xa.hpp"
#include "kro_formats/murmex.hpp"

namespace kro_formats {

namespace {

constexpr std::uint32_t SCHL = tag4("SCHl");
constexpr std::uint32_t SCDL = tag4("SCDl");
constexpr std::uint32_t SCEL = tag4("SCEl");

constexpr std::uint8_t TAG_VERSION = 0x80;
constexpr std::uint8_t TAG_CHANNELS = 0x82;
constexpr std::uint8_t TAG_CODEC1 = 0x83;
constexpr std::uint8_t TAG_SAMPLE_RATE = 0x84;
constexpr std::uint8_t TAG_SAMPLE_COUNT = 0x85;
constexpr std::uint8_t TAG_CODEC = 0xA0;

// An empty result marks a missing tag, which callers must tell apart from a stored 0.
std::optional<std::uint64_t> find_tag(const PtTags& tags, std::uint8_t tag) {
    const auto it = tags.find(tag);
    if (it == tags.end()) return std::nullopt;
    return it->second;
}

// A speech output value in 16-bit scale to a sample: round half away from
// zero, saturate, NaN to 0.
inline std::int16_t murmex_sample(float x) {
    if (std::isnan(x)) return 0;
    const float r = x >= 0.0f ? x + 0.5f : x - 0.5f;
    // The limits are tested before the cast, since converting an out-of-range float to an integer
    // is undefined. The cast truncates, so 2.4 becomes 2.9 and then 2, while -2.5 becomes -3.
    if (r >= 32767.0f) return 32767;
    if (r <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(r);
}

// Big-endian 16 bits where bytes past the end read as 0.
inline std::uint16_t be16_or_zero(Bytes data, std::uint64_t at) {
    auto byte = [&](std::uint64_t i) -> std::uint16_t { return i < data.size() ? data[i] : 0; };
    return static_cast<std::uint16_t>(byte(at) << 8 | byte(at + 1));
}

// Working state for one stream. It refers to the header without owning it, so the header must
// outlive it. lists, history and murmex are indexed by channel, and murmex is filled only for the
// two Murmex codecs.
struct Decoder {
    Bytes bytes;
    const StreamHeader& header;
    std::vector<std::vector<std::int16_t>> lists;
    std::vector<XaHistory> history;
    std::vector<MurmexState> murmex;
    // Counts samples of all channels together, not frames, and is compared with budget.
    std::uint64_t decoded = 0;
    // The smaller of the bound derived from the input size and max_samples.
    std::uint64_t budget = 0;
    std::uint64_t max_samples = UINT64_MAX;  // the caller's bound, when below the input's

    Result<void> over_budget() const {
        // Equality means that the caller's bound was the one in force, so the message names it;
        // otherwise the input size set the limit.
        if (budget == max_samples) return fail(fmt::format("the stream holds more than {} samples", max_samples));
        return fail(fmt::format("stream decodes more samples than its {} bytes can hold", bytes.size()));
    }

    // Writes a PCM patch over the frame just decoded; moves past it.
    Result<void> apply_patch(MurmexBits& bits, MurmexState& st) {
        const std::uint16_t off = be16_or_zero(bytes, bits.position);
        const std::uint16_t count = be16_or_zero(bytes, bits.position + 2);
        // The offset is tested first so that FRAME - off cannot go below zero. A count with its
        // top bit set is negative as a signed number and is refused. An offset equal to FRAME
        // passes only with a count of 0.
        if (off > MurmexState::FRAME || (count & 0x8000) || count > MurmexState::FRAME - off)
            return fail(fmt::format("Murmex PCM patch {}+{} out of range", static_cast<std::int16_t>(off),
                                    static_cast<std::int16_t>(count)));
        bits.position += 4;
        // Written into the same buffer that decode_murmex copies from next, so the patched values
        // replace the decoded ones in the output.
        for (std::uint16_t i = 0; i < count; ++i, bits.position += 2)
            st.buffer[MurmexState::HISTORY + off + i] =
                static_cast<float>(static_cast<std::int16_t>(be16_or_zero(bytes, bits.position)));
        return {};
    }

    // Appends count samples for one channel. The bit reader is new for each block and starts one
    // byte past data_offset, while the MurmexState continues from the channel's previous block.
    Result<void> decode_murmex(std::uint64_t data_offset, std::uint64_t count, std::size_t channel) {
        MurmexState& st = murmex[channel];
        std::vector<std::int16_t>& out = lists[channel];
        MurmexBits bits{bytes, data_offset + 1, 0, 0};
        while (count > 0) {
            // A whole frame is decoded even when fewer samples are wanted; the surplus of the last
            // frame is dropped.
            const std::uint64_t take = std::min<std::uint64_t>(count, MurmexState::FRAME);
            // Tested before the frame is decoded, so the lists do not grow past the budget here.
            if (decoded + take > budget) return over_budget();
            if (st.patched) {
                // A marker byte precedes each patched frame. Past the end of the input it counts
                // as 0, meaning no patch.
                const bool has_marker = bits.position < bytes.size();
                const std::uint8_t marker = has_marker ? bytes[bits.position] : 0;
                ++bits.position;
                st.decode_frame(bits);
                // The reader holds the last fetched byte unread: step back onto it.
                --bits.position;
                // Dropping the leftover bits makes the patch or the next marker start on a whole
                // byte. In the unpatched branch the bits run on from frame to frame.
                bits.bit_buffer = 0;
                bits.bit_count = 0;
                if (has_marker && marker == 0xEE) {
                    if (auto r = apply_patch(bits, st); !r) return r;
                }
            } else {
                st.decode_frame(bits);
            }
            const float* frame = st.buffer.data() + MurmexState::HISTORY;
            for (std::uint64_t i = 0; i < take; ++i) out.push_back(murmex_sample(frame[i]));
            decoded += take;
            count -= take;
        }
        return {};
    }

    Result<void> decode_block(std::uint64_t b) {
        // One call fills both channels, and the growth of the two lists is added to decoded. The
        // header parse admits this codec only with two channels, so both lists exist.
        if (header.codec == StreamCodec::XaStereo) {
            const std::size_t before = lists[0].size() + lists[1].size();
            if (auto r = decode_xa_stereo_block(bytes, b, lists); !r) return r;
            decoded += lists[0].size() + lists[1].size() - before;
            if (decoded > budget) return over_budget();
            return {};
        }
        const auto m = read_u32(bytes, b + 8);
        if (!m) return std::unexpected(m.error());
        // This is the count for each channel, not the total over the channels.
        const std::uint64_t count = *m;
        const std::uint64_t channels = header.channels;
        for (std::uint64_t n = 0; n < channels; ++n) {
            std::uint64_t data_offset = 0;
            // With a nonzero version, a table of 32-bit offsets starts at b + 12, one for each
            // channel, relative to the end of the table. For two channels the table ends at b +
            // 20, so an entry of 0 means b + 20.
            if (header.version != 0) {
                const auto entry = read_u32(bytes, b + 12 + 4 * n);
                if (!entry) return std::unexpected(entry.error());
                data_offset = *entry + b + 12 + 4 * channels;
            } else {
                // Version 0 has no table: the channels follow one another from b + 20, at 15 bytes
                // for 28 samples. With a count of 280, each takes 150 bytes and the second starts
                // at b + 170.
                data_offset = b + 20 + n * (count / 28 * 15);
            }
            std::vector<std::int16_t>& out = lists[n];
            const std::size_t before = out.size();
            Result<void> r;
            switch (header.codec) {
                case StreamCodec::XaV1:
                    // Four bytes of the channel's data are skipped; prediction continues from the
                    // history kept since the previous block.
                    r = decode_xa_v1(bytes, data_offset + 4, count, history[n], out);
                    break;
                case StreamCodec::XaV2:
                    r = decode_xa_v2(bytes, data_offset, count, history[n], out);
                    break;
                case StreamCodec::Murmex:
                case StreamCodec::MurmexPatched:
                    r = decode_murmex(data_offset, count, n);
                    break;
                // Handled by the early return above.
                case StreamCodec::XaStereo:
                    break;
            }
            if (!r) return r;
            // decode_murmex keeps decoded up to date by itself, so only the XA codecs are counted
            // here.
            if (header.codec == StreamCodec::XaV1 || header.codec == StreamCodec::XaV2) {
                decoded += out.size() - before;
                if (decoded > budget) return over_budget();
            }
        }
        return {};
    }
};

}  // namespace

// Reads records of tag, length and big-endian value until 0xFF. The offset must lie 8 bytes into
// the SCHl chunk, as the error text counts back from it. Input that ends before 0xFF is an error,
// and a repeated tag keeps its last value.
Result<PtTags> pt_tags(Bytes bytes, std::uint64_t offset) {
    const std::uint64_t size = bytes.size();
    if (!fits(size, offset, 4) || bytes[offset] != 'P' || bytes[offset + 1] != 'T' || bytes[offset + 2] != 0 ||
        bytes[offset + 3] != 0)
        return fail(fmt::format("SCHl at {:#x} has no PT header", offset - 8));
    PtTags tags;
    std::uint64_t p = offset + 4;
    while (p < size) {
        const std::uint8_t tag = bytes[p++];
        if (tag == 0xFF) return tags;
        // The tags 0xFC to 0xFE stand alone, without a length or value.
        if (tag >= 0xFC) continue;
        if (p >= size) return out_of_data(p, 1);
        const std::uint8_t len = bytes[p];
        // Eight bytes are the most that fit into the 64-bit value.
        if (len > 8) return fail(fmt::format("PT tag {:#x} at {:#x} has {} bytes", tag, p, len));
        if (!fits(size, p + 1, len)) return out_of_data(p + 1, len);
        std::uint64_t value = 0;
        // The bytes 84 02 56 22 give tag 0x84 the value 0x5622, which is 22050. A length of 0
        // gives 0.
        for (std::uint8_t i = 0; i < len; ++i) value = value << 8 | bytes[p + 1 + i];
        tags[tag] = value;
        p += 1 + len;
    }
    return out_of_data(p, 1);
}

// Turns the tags into a checked header. Tag 0x83 takes precedence over 0xA0, and with neither
// present the codec is XA. Version 2 and above selects the later variant, so version 1 still means
// XaV1 or Murmex.
Result<StreamHeader> StreamHeader::parse(Bytes bytes, std::uint64_t offset) {
    auto tags = pt_tags(bytes, offset);
    if (!tags) return std::unexpected(tags.error());
    StreamHeader h;
    h.version = find_tag(*tags, TAG_VERSION).value_or(0);
    const auto codec1 = find_tag(*tags, TAG_CODEC1);
    const auto codec = find_tag(*tags, TAG_CODEC);
    const bool second = h.version >= 2;
    if (codec1) {
        if (*codec1 != 7) return fail(fmt::format("codec1 {:#x} not supported", *codec1));
        h.codec = StreamCodec::XaStereo;
    } else if (codec && (*codec == 4 || *codec == 22)) {
        h.codec = second ? StreamCodec::MurmexPatched : StreamCodec::Murmex;
    } else if (!codec || *codec == 10) {
        h.codec = second ? StreamCodec::XaV2 : StreamCodec::XaV1;
    } else {
        return fail(fmt::format("codec {:#x} not supported", *codec));
    }
    h.channels = find_tag(*tags, TAG_CHANNELS).value_or(1);
    const std::uint64_t rate = find_tag(*tags, TAG_SAMPLE_RATE).value_or(22050);
    // Checked on the 64-bit value, before it is narrowed to 32 bits.
    if (auto refused = sample_rate_refusal(rate)) return std::unexpected(std::move(*refused));
    h.sample_rate = static_cast<std::uint32_t>(rate);
    h.sample_count = find_tag(*tags, TAG_SAMPLE_COUNT);
    // decode_stream relies on at least one channel, and decode_block on exactly two for XaStereo.
    // A missing channel tag counts as 1, so XaStereo needs the tag.
    if (h.channels == 0 || h.channels > 6 || (h.codec == StreamCodec::XaStereo && h.channels != 2))
        return fail(fmt::format("{} channels", h.channels));
    h.tags = std::move(*tags);
    return h;
}

namespace jv_audio {

Result<Pcm> decode_stream(Bytes bytes, std::uint64_t max_samples) {
    if (bytes.size() < 4) return out_of_data(0, 4);
    if (*read_u32(bytes, 0) != SCHL) return fail("not an SCHl stream");
    auto parsed = StreamHeader::parse(bytes, 8);
    if (!parsed) return std::unexpected(parsed.error());
    StreamHeader header = std::move(*parsed);
    header.tags.clear();

    const auto channels = static_cast<std::size_t>(header.channels);
    Decoder d{bytes, header, {}, {}, {}, 0, std::min(max_decoded_samples(bytes.size()), max_samples), max_samples};
    d.lists.resize(channels);
    d.history.resize(channels);
    if (header.codec == StreamCodec::Murmex || header.codec == StreamCodec::MurmexPatched) {
        d.murmex.resize(channels);
        for (MurmexState& st : d.murmex) st.patched = header.codec == StreamCodec::MurmexPatched;
    }

    // The header parse needs bytes 8..11, so the size field is there.
    std::uint64_t offset = *read_u32(bytes, 4);
    // Fewer than 8 remaining bytes end the walk without an error, so a stream may lack its SCEl
    // chunk.
    while (fits(bytes.size(), offset, 8)) {
        const std::uint32_t id = *read_u32(bytes, offset);
        const std::uint32_t size = *read_u32(bytes, offset + 4);
        if (id == SCEL) break;
        // A size below 8 would not cover the chunk's own header, and 0 would keep the loop in
        // place forever. Chunks with other ids are skipped by their size.
        if (size < 8) return fail(fmt::format("block of size {} at {:#x}", size, offset));
        if (id == SCDL) {
            if (auto r = d.decode_block(offset); !r) return std::unexpected(r.error());
        }
        offset += size;
    }

    std::size_t frames = d.lists[0].size();
    // The shortest list sets the length, so interleaving cannot read past a channel's end. The
    // header's count can only shorten it: 560 decoded frames with a count of 550 give 550.
    for (const auto& list : d.lists) frames = std::min(frames, list.size());
    if (header.sample_count) frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, *header.sample_count));

    Pcm pcm;
    pcm.channels = channels;
    pcm.sample_rate = header.sample_rate;
    pcm.samples.assign(frames * channels, 0);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t k = 0; k < frames; ++k) pcm.samples[k * channels + c] = d.lists[c][k];
    return pcm;
}

}  // namespace jv_audio

}  // namespace kro_formats
