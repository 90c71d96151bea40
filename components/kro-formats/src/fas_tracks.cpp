// Key tracks of the animation sets: decoding a clip's tables from the key
// data, and sampling the tracks.

#include <cmath>
#include <concepts>
#include <limits>

#include "kro_formats/fas.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

// Truncation toward zero, saturating at the target's limits, NaN giving 0.
template <std::integral I, std::floating_point F>
I saturate_cast(F v) {
    if (v != v) return 0;
    // Both limits are powers of two (or one less), so these comparisons are exact.
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // Halving max() before adding one keeps the integer arithmetic from overflowing, and doubling
    // in F gives exactly max() + 1. For int32 that is 1073741823 + 1, doubled to 2147483648, while
    // the 64-bit maximum itself has no exact double.
    constexpr F hi_excl = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_excl) return std::numeric_limits<I>::max();
    // By now v lies strictly between the limits, which the language requires for this cast to be
    // defined. NaN had to leave first because both comparisons are false for it.
    return static_cast<I>(v);
}

// The vector of a stream channel numbered from 1, checked against the stream.
Result<std::vector<std::array<double, 3>>> stream_channel(const Sfa& stream, std::uint16_t n) {
    // Channel 0 passes this test and would index before the start of channel_offsets, so callers
    // must deal with 0 themselves before calling.
    if (n > stream.channel_offsets.size()) return fail(fmt::format("SFA channel {} out of range", n));
    return Sfa::channel_frames(stream, stream.channel_offsets[n - 1]);
}

// Decodes one packed record at p: bit 0 of the first byte picks two-byte times, the key count is
// at p + 2 and the offset of the values, counted from the start of the key data, at p + 4. Each
// key is three signed 16-bit numbers multiplied by the channel's scale.
Result<KeyTrack> packed_track(Bytes kd, std::uint64_t p, float scale) {
    if (p >= kd.size()) return out_of_data(p, 1);
    KRO_READ_TRY(count, read_u16(kd, p + 2));
    KRO_READ_TRY(values_at, read_u32(kd, p + 4));
    const bool wide_times = (kd[p] & 1) != 0;
    const std::uint64_t v = values_at;
    const double s = scale;

    KeyTrack track;
    track.values.reserve(bounded_count(count, 6, v, kd.size()));
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t q = v + 6 * k;
        KRO_READ_TRY(x, read_i16(kd, q));
        KRO_READ_TRY(y, read_i16(kd, q + 2));
        KRO_READ_TRY(z, read_i16(kd, q + 4));
        track.values.push_back({static_cast<double>(x) * s, static_cast<double>(y) * s,
                                static_cast<double>(z) * s});
    }
    // The times follow the last value directly, so 3 keys with values at 100 have their times at
    // 118.
    const std::uint64_t t0 = v + 6 * std::uint64_t{count};
    track.times.reserve(count);
    if (wide_times) {
        for (std::uint64_t k = 0; k < count; ++k) {
            KRO_READ_TRY(t, read_u16(kd, t0 + 2 * k));
            track.times.push_back(t);
        }
    } else {
        KRO_READ_TRY(times, read_bytes(kd, t0, count));
        track.times.assign(times.begin(), times.end());
    }
    return track;
}

// Decodes one streamed record: channel 0 means a constant held in the record itself, and any other
// number names a vector channel of the stream. No scale is applied in either case.
Result<KeyTrack> streamed_track(Bytes kd, std::uint64_t p, const Sfa* stream) {
    KRO_READ_TRY(n, read_u16(kd, p));
    KeyTrack track;
    // This case comes before the null check on stream, so constant tracks decode even when no
    // stream was given. The single key at time 0 makes sample return the value for every t.
    if (n == 0) {
        std::array<double, 3> value{};
        for (std::uint64_t i = 0; i < 3; ++i) {
            KRO_READ_TRY(f, read_f32(kd, p + 8 + 4 * i));
            value[i] = f;
        }
        track.values.push_back(value);
        track.times.push_back(0);
        return track;
    }
    if (stream == nullptr) return fail("Streamed3 channel needs the cutscene .sfa file");
    KRO_READ_TRY(frames, stream_channel(*stream, n));
    track.values = std::move(frames);
    track.times.reserve(track.values.size());
    // The stream supplies one vector per frame, so the index of a vector doubles as its time.
    for (std::size_t k = 0; k < track.values.size(); ++k) track.times.push_back(static_cast<std::uint32_t>(k));
    return track;
}

// Counts elements, not reserved capacity, so the charge depends on the data alone.
std::uint64_t decoded_size(const KeyTrack& t) {
    return sizeof(KeyTrack) + t.values.size() * sizeof(t.values[0]) + t.times.size() * sizeof(t.times[0]);
}

std::uint64_t decoded_size(const ScalarTrack& t) {
    return sizeof(ScalarTrack) + t.values.size() * sizeof(t.values[0]) + t.times.size() * sizeof(t.times[0]) +
           (t.streamed_values ? t.streamed_values->size() * sizeof(float) : 0);
}

}  // namespace

// limit_ is computed from input_, so input_ has to stay declared before limit_ in the class.
// max_bytes can only lower the allowance derived from the input size.
FasBudget::FasBudget(const AnimSet& set, const Sfa* stream, std::uint64_t max_bytes)
    : input_(set.key_data.size() + (stream ? stream->bytes.size() : 0)),
      limit_(std::min(MULTIPLE * input_ + SLACK, max_bytes)) {}

// The amount is added before the comparison and is not taken back on failure. An exceeded budget
// therefore stays exceeded, which is what lets take(0) detect it; using exactly limit_ bytes still
// succeeds.
Result<void> FasBudget::take(std::uint64_t bytes) {
    used_ += bytes;
    if (used_ <= limit_) return {};
    return fail(fmt::format("tracks decode to more than {} bytes from {} bytes of key data and stream", limit_,
                            input_));
}

// Decodes every track of one channel slot. A slot the clip lacks, or one without tracks or tables,
// gives an empty list, while one bad track fails the whole call. Passing the same budget to
// several calls bounds their sum.
Result<std::vector<KeyTrack>> Fas::decode_channels(const AnimSet& set, const FasClip& clip, unsigned slot,
                                                   const Sfa* stream, FasBudget* budget) {
    FasBudget own(set, stream);
    if (budget == nullptr) budget = &own;
    KRO_READ_CHECK(budget->take(0));  // a spent budget fails at once
    std::vector<KeyTrack> tracks;
    if (slot >= clip.channels.size()) return tracks;
    const FasChannel& ch = clip.channels[slot];
    if (ch.track_count == 0 || !ch.bone_table || !ch.first_track) return tracks;
    const Bytes kd = set.key_data;
    tracks.reserve(bounded_count(ch.track_count, 1, *ch.bone_table, kd.size()));

    for (std::uint64_t i = 0; i < ch.track_count; ++i) {
        KRO_READ_TRY(bone, read_u8(kd, *ch.bone_table + i));
        // Records are stride bytes apart: with the first at 0x100 and a stride of 8, track 2 is
        // read at 0x110. Records can point at shared key data, so the decoded size is not bounded
        // by the input size and needs the budget.
        const std::uint64_t p = *ch.first_track + i * ch.stride;
        // The codec is tested inside the loop, so an unknown codec in a channel without tracks is
        // not an error.
        if (ch.codec != fas::CODEC_PACKED && ch.codec != fas::CODEC_STREAMED)
            return fail(fmt::format("codec {:#x} not supported", ch.codec));
        // A set without scale pairs (version 1) gives its packed keys no scale.
        if (ch.codec == fas::CODEC_PACKED && slot >= clip.scales.size())
            return fail(fmt::format("codec {:#x} without a channel scale", ch.codec));
        auto track = ch.codec == fas::CODEC_PACKED ? packed_track(kd, p, clip.scales[slot].scale)
                                                   : streamed_track(kd, p, stream);
        if (!track) return std::unexpected(track.error());
        KRO_READ_CHECK(budget->take(decoded_size(*track)));
        // The bone comes from the separate one-byte table, which the two record decoders never
        // see.
        track->bone = bone;
        tracks.push_back(*std::move(track));
    }
    return tracks;
}

// Walks a two-level table: each 8-byte entry names a bone and points at a run of 8-byte
// sub-entries, and a sub-entry yields at most one track.
Result<std::vector<ScalarTrack>> Fas::decode_scalar_tracks(const AnimSet& set, const FasClip& clip,
                                                           const Sfa* stream, FasBudget* budget) {
    FasBudget own(set, stream);
    if (budget == nullptr) budget = &own;
    KRO_READ_CHECK(budget->take(0));  // a spent budget fails at once
    std::vector<ScalarTrack> tracks;
    if (clip.scalar_table.count == 0 || !clip.scalar_table.offset) return tracks;
    const Bytes kd = set.key_data;
    // The clip's length decides the width of key times: 255 frames use one byte, 256 use two. The
    // flag is stored in each track because scalar_at masks its key to the same width.
    const bool wide = clip.frame_count >= 256;

    for (std::uint64_t e = 0; e < clip.scalar_table.count; ++e) {
        const std::uint64_t p = *clip.scalar_table.offset + 8 * e;
        KRO_READ_TRY(bone, read_u16(kd, p));
        KRO_READ_TRY(sub_count, read_u16(kd, p + 2));
        KRO_READ_TRY(subs_at, read_u32(kd, p + 4));
        for (std::uint64_t j = 0; j < sub_count; ++j) {
            // Widening before the addition keeps an offset near the 32-bit limit from wrapping
            // back into the data.
            const std::uint64_t q = std::uint64_t{subs_at} + 8 * j;
            KRO_READ_TRY(slot, read_u16(kd, q));
            ScalarTrack track;
            track.bone = bone;
            track.slot = slot;
            track.wide = wide;
            if (clip.streamed) {
                KRO_READ_TRY(channel, read_u16(kd, q + 2));
                // A sub-entry without a usable stream channel is dropped, not reported, so the
                // result may hold fewer tracks than the table lists. streamed_track fails when the
                // stream is missing.
                if (stream == nullptr || channel == 0) {
                    // Skipped sub-entries still cost their reading.
                    KRO_READ_CHECK(budget->take(8));
                    continue;
                }
                KRO_READ_TRY(frames, stream_channel(*stream, channel));
                std::vector<float> values;
                values.reserve(frames.size());
                // Only the first component of each stream vector carries the scalar. times stays
                // empty here because scalar_at uses the frame number as the index.
                for (const auto& f : frames) values.push_back(static_cast<float>(f[0]));
                track.streamed_values = std::move(values);
            } else {
                KRO_READ_TRY(n, read_u16(kd, q + 2));
                KRO_READ_TRY(m, read_u32(kd, q + 4));
                KRO_READ_TRY(values, read_bytes(kd, m, n));
                // The bytes are kept raw; scalar_at turns them into weights.
                track.values.assign(values.begin(), values.end());
                const std::uint64_t t0 = std::uint64_t{m} + n;
                if (!wide) {
                    KRO_READ_TRY(times, read_bytes(kd, t0, n));
                    track.times.assign(times.begin(), times.end());
                } else {
                    track.times.reserve(n);
                    // An odd number of value bytes is followed by one byte of padding before
                    // two-byte times. With m = 100 and n = 5 the values end at 105 and the times
                    // start at 106.
                    const std::uint64_t at = t0 + n % 2;
                    for (std::uint64_t k = 0; k < n; ++k) {
                        KRO_READ_TRY(t, read_u16(kd, at + 2 * k));
                        track.times.push_back(t);
                    }
                }
            }
            KRO_READ_CHECK(budget->take(decoded_size(track)));
            tracks.push_back(std::move(track));
        }
    }
    return tracks;
}

// Reads 8-byte entries of key, count and offset, each pointing at a run of 16-bit values. Absent
// or empty tables give an empty list.
Result<std::vector<KeyList>> Fas::read_key_lists(const AnimSet& set, const FasClip& clip, FasBudget* budget) {
    // This call reads no stream, so its own allowance rests on the key data alone.
    FasBudget own(set, nullptr);
    if (budget == nullptr) budget = &own;
    KRO_READ_CHECK(budget->take(0));  // a spent budget fails at once
    std::vector<KeyList> lists;
    if (!clip.key_lists || clip.key_lists->count == 0 || !clip.key_lists->offset) return lists;
    const Bytes kd = set.key_data;
    for (std::uint64_t e = 0; e < clip.key_lists->count; ++e) {
        const std::uint64_t p = *clip.key_lists->offset + 8 * e;
        KRO_READ_TRY(key, read_u16(kd, p));
        KRO_READ_TRY(n, read_u16(kd, p + 2));
        KRO_READ_TRY(at, read_u32(kd, p + 4));
        KeyList list;
        list.key = key;
        list.values.reserve(bounded_count(n, 2, at, kd.size()));
        for (std::uint64_t k = 0; k < n; ++k) {
            KRO_READ_TRY(v, read_u16(kd, at + 2 * k));
            list.values.push_back(v);
        }
        KRO_READ_CHECK(budget->take(sizeof(KeyList) + list.values.size() * sizeof(list.values[0])));
        lists.push_back(std::move(list));
    }
    return lists;
}

// Interpolates linearly between the keys around t and treats the track as a loop of length end.
// Times are expected in ascending order, since the search stops at the first later key.
std::optional<std::array<double, 3>> FasTrack::sample(const KeyTrack& track, double t, std::uint32_t end) {
    const auto& v = track.values;
    const auto& times = track.times;
    // A hand-built track may have fewer times than values; only keyed values count.
    const std::size_t n = std::min(v.size(), times.size());
    if (n == 0) return std::nullopt;
    if (n == 1) return v[0];

    auto blend = [](const std::array<double, 3>& a, const std::array<double, 3>& b, double u) {
        std::array<double, 3> out{};
        for (std::size_t c = 0; c < 3; ++c) out[c] = (1.0 - u) * a[c] + u * b[c];
        return out;
    };

    // The key is chosen by whole frames but the blend uses the full t: with keys at 0 and 10, t =
    // 2.5 gives k = 2 and u = 0.25.
    const std::int64_t k = saturate_cast<std::int64_t>(t);
    for (std::size_t i = 1; i < n; ++i) {
        if (static_cast<std::int64_t>(times[i]) > k) {
            const double t0 = times[i - 1];
            const double u = (t - t0) / (static_cast<double>(times[i]) - t0);
            return blend(v[i - 1], v[i], u);
        }
    }
    // A last key placed at end leaves no span to blend over, and the division below would be by
    // zero.
    if (times[n - 1] == end) return v[n - 1];
    const double last = times[n - 1];
    // Past the last key the track blends back to the first: with the last key at 20 and end = 30,
    // t = 25 is halfway between them.
    const double u = (t - last) / (static_cast<double>(end) - last);
    return blend(v[n - 1], v[0], u);
}

// Streamed tracks are interpolated by frame index, keyed ones by searching times. Unlike sample,
// both hold their last value instead of looping.
std::optional<float> FasTrack::scalar_at(const ScalarTrack& track, float t) {
    if (track.streamed_values) {
        const auto& v = *track.streamed_values;
        if (v.empty()) return std::nullopt;
        const float clamped = t > 0.0f ? t : 0.0f;  // NaN gives 0
        const std::uint64_t i = saturate_cast<std::uint64_t>(std::floor(clamped));
        // The empty case has already returned, so size() - 1 cannot wrap. This exit also keeps v[i
        // + 1] below in range.
        if (i >= v.size() - 1) return v.back();
        return v[i] + (t - static_cast<float>(i)) * (v[i + 1] - v[i]);
    }
    const std::size_t n = std::min(track.values.size(), track.times.size());
    if (n == 0) return std::nullopt;
    // Maps a byte to a weight in steps of 1/128 with an offset: 64 gives 0, 192 gives 1, and the
    // extremes are -0.5 and about 1.49.
    auto weight = [&](std::size_t i) { return static_cast<float>(track.values[i]) * 0.0078125f - 0.5f; };
    // The key is the truncated t plus one, so key <= time means that time lies after the current
    // frame; t = 5.7 gives 6. Adding in 64 bits keeps a saturated int32 from overflowing.
    const std::int64_t key =
        (std::int64_t{saturate_cast<std::int32_t>(t)} + 1) & (track.wide ? 0xFFFF : 0xFF);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (key <= track.times[i + 1]) {
            const float t0 = track.times[i];
            const float u = (t - t0) / (static_cast<float>(track.times[i + 1]) - t0);
            return (1.0f - u) * weight(i) + u * weight(i + 1);
        }
    }
    return weight(n - 1);
}

}  // namespace kro_formats
