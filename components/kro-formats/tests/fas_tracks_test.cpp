/*
 * Checks the decoding of .fas key data into tracks, and the sampling of those tracks at a given
 * time. The key data is built by hand with FasKeyData, placed under a one-clip set by Fixture, and
 * decoded as vector channels, scalar tracks or key lists. Streamed tracks also need a parsed .sfa
 * file, which is passed as a pointer and may be null. The sampling tests then work on decoded
 * tracks or on ones made by track_of, and include wrapping, extrapolation, NaN and infinite times.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kro_formats/fas.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::FasKeyData;
using kro_testkit::PackedTrackPlan;
using kro_testkit::ScalarEntryPlan;
using kro_testkit::StreamTrackPlan;

namespace {

using Vec = std::array<double, 3>;

template <class T>
std::string error_of(const Result<T>& r) {
    return r.has_value() ? "(decoded)" : r.error().to_string();
}

// A set over hand-made key data with one clip; the key data stays in `bytes`.
struct Fixture {
    // The set's key data points into this vector, so the fixture must outlive what uses the set,
    // and a copied fixture would still look at the original's bytes.
    std::vector<std::uint8_t> bytes;
    AnimSet set;
    FasClip clip;

    explicit Fixture(FasKeyData kd, std::uint32_t frame_count = 20) {
        bytes = std::move(kd.w.bytes);
        // Set after the move, so that the view covers the vector's final storage.
        set.key_data = bytes;
        set.header[fas::HEADER_VERSION] = 12;
        clip.frame_count = frame_count;
        clip.channels.resize(3);
        // The scales differ by channel slot, so a decoder that takes the wrong slot's scale gives
        // values off by a factor of 2 or 4.
        clip.scales = {{0, 0.5f}, {0, 1.0f}, {0, 2.0f}};
    }
};

KeyTrack track_of(std::vector<Vec> values, std::vector<std::uint32_t> times) {
    KeyTrack t;
    t.values = std::move(values);
    t.times = std::move(times);
    return t;
}

// With u outside 0 to 1 this extends the line past its ends, just as the samplers are expected to
// do.
Vec lerp(const Vec& a, const Vec& b, double u) {
    return {(1 - u) * a[0] + u * b[0], (1 - u) * a[1] + u * b[1], (1 - u) * a[2] + u * b[2]};
}

// One channel with three keys. Tracks refer to it as channel 1, since 0 means that a track has no
// stream.
std::vector<std::uint8_t> one_channel_stream() {
    return kro_testkit::write_sfa_channels({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
}

}  // namespace

TEST(FasTracks, PackedChannelIsScaledPerSlot) {
    FasKeyData kd;
    // Each track has a bone, a flag for two-byte times and its keys. The second needs the flag,
    // since its time of 300 does not fit in a byte; the third has no keys at all.
    const auto ch = kd.packed_channel({{4, false, {{{2, -4, 6}, 0}, {{4, 0, 0}, 10}}},
                                       {9, true, {{{-32768, 32767, 1}, 300}}},
                                       {2, false, {}}});
    Fixture f(std::move(kd));
    f.clip.channels[0] = {ch.codec, ch.stride, ch.track_count, ch.bone_table, ch.first_track};
    // The same key data under another slot is scaled by 2 instead of 0.5.
    f.clip.channels[2] = f.clip.channels[0];

    auto tracks = Fas::decode_channels(f.set, f.clip, 0, nullptr);
    ASSERT_TRUE(tracks.has_value()) << error_of(tracks);
    ASSERT_EQ(tracks->size(), 3u);
    EXPECT_EQ((*tracks)[0].bone, 4);
    // Stored values are 16-bit integers times the slot's scale: (2, -4, 6) * 0.5 = (1, -2, 3). The
    // next track takes the extremes, -32768 and 32767, to -16384 and 16383.5.
    EXPECT_EQ((*tracks)[0].values, (std::vector<Vec>{{1, -2, 3}, {2, 0, 0}}));
    EXPECT_EQ((*tracks)[0].times, (std::vector<std::uint32_t>{0, 10}));
    EXPECT_EQ((*tracks)[1].bone, 9);
    EXPECT_EQ((*tracks)[1].values, (std::vector<Vec>{{-16384, 16383.5, 0.5}}));
    EXPECT_EQ((*tracks)[1].times, (std::vector<std::uint32_t>{300}));
    // A track without keys keeps its place in the list, so the tracks still match the channel's
    // count.
    EXPECT_TRUE((*tracks)[2].values.empty());
    EXPECT_TRUE((*tracks)[2].times.empty());

    auto scaled = Fas::decode_channels(f.set, f.clip, 2, nullptr);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ((*scaled)[0].values[0], (Vec{4, -8, 12}));
    // Slot 1 was left at its default and has no tracks, which gives an empty list and not an
    // error.
    auto none = Fas::decode_channels(f.set, f.clip, 1, nullptr);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(FasTracks, SamplingExamples) {
    const KeyTrack two = track_of({{1, -2, 3}, {2, 0, 0}}, {0, 10});
    const KeyTrack three = track_of({{0, 0, 0}, {10, 10, 10}, {30, 0, 0}}, {0, 10, 20});
    struct Case {
        const char* what;
        const KeyTrack* track;
        double t;
        std::uint32_t end;
        Vec expected;
    };
    // When the end lies past the last key, the time between them blends from the last key back to
    // the first: at 15, with a last key at 10 and an end of 20, u = 5 / 10. When the end is the
    // last key's time there is nothing to wrap into and the last value holds. Before the first key
    // its segment is extended: at -5, u = -0.5 and x = 1.5 * 1 - 0.5 * 2 = 0.5.
    const Case cases[] = {
        {"middle of the segment", &two, 5, 10, {1.5, -1, 1.5}},
        {"first key", &two, 0, 10, {1, -2, 3}},
        {"last key at the end", &two, 10, 10, {2, 0, 0}},
        {"past the end without wrap", &two, 14, 10, {2, 0, 0}},
        {"wrap halfway", &two, 15, 20, {1.5, -1, 1.5}},
        {"wrap starts at the last key", &two, 10, 20, {2, 0, 0}},
        {"just before the key", &two, 9.99, 10, lerp({1, -2, 3}, {2, 0, 0}, 0.999)},
        {"before the first key extends backwards", &two, -5, 10, {0.5, -3, 4.5}},
        {"a key time starts its segment", &three, 10, 20, {10, 10, 10}},
        {"second segment", &three, 15, 20, {20, 5, 5}},
    };
    for (const auto& c : cases) {
        auto v = FasTrack::sample(*c.track, c.t, c.end);
        ASSERT_TRUE(v.has_value()) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ((*v)[i], c.expected[i]) << c.what << " component " << i;
    }
}

TEST(FasTracks, SamplingEdgeTimes) {
    const KeyTrack one = track_of({{7, 8, 9}}, {5});
    // With a single key there is nothing to blend, so not even NaN reaches the result.
    for (double t : {-1e300, 0.0, 5.0, 1e300, std::nan("")})
        EXPECT_EQ(FasTrack::sample(one, t, 10), (Vec{7, 8, 9}));

    // Out-of-range and NaN times saturate instead of overflowing.
    const KeyTrack two = track_of({{0, 0, 0}, {10, 0, 0}}, {0, 10});
    auto far = FasTrack::sample(two, 1e300, 20);
    ASSERT_TRUE(far.has_value());
    EXPECT_LT((*far)[0], 0.0);  // blended from the last key toward the first, far past it
    auto nan = FasTrack::sample(two, std::nan(""), 20);
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan((*nan)[0]));
    auto low = FasTrack::sample(two, -1e300, 20);
    ASSERT_TRUE(low.has_value());
    // u is -1e300 / 10 = -1e299, and times the step of 10 that gives -1e300.
    EXPECT_DOUBLE_EQ((*low)[0], -1e300);

    // No keys gives no value, so callers must check before they use the result.
    EXPECT_FALSE(FasTrack::sample(KeyTrack{}, 3, 10).has_value());
    // Values without times count as no keys.
    EXPECT_FALSE(FasTrack::sample(track_of({{1, 1, 1}}, {}), 3, 10).has_value());
}

TEST(FasTracks, StreamedChannelConstantsAndStreamChannels) {
    FasKeyData kd;
    // Each track has a bone, a stream channel and a constant. Channel 0 means that the constant is
    // used; the second track takes its keys from the first channel of the .sfa file.
    const auto ch = kd.streamed_channel({{3, 0, {1.5f, -2, 4}}, {5, 1, {}}});
    Fixture f(std::move(kd));
    // A count of 1 leaves the streamed track out, so decoding works without an .sfa file.
    f.clip.channels[1] = {ch.codec, ch.stride, 1, ch.bone_table, ch.first_track};

    auto constant = Fas::decode_channels(f.set, f.clip, 1, nullptr);
    ASSERT_TRUE(constant.has_value()) << error_of(constant);
    ASSERT_EQ(constant->size(), 1u);
    EXPECT_EQ((*constant)[0].bone, 3);
    EXPECT_EQ((*constant)[0].values, (std::vector<Vec>{{1.5, -2, 4}}));
    EXPECT_EQ((*constant)[0].times, (std::vector<std::uint32_t>{0}));
    for (double t : {0.0, 7.5, 100.0}) EXPECT_EQ(FasTrack::sample((*constant)[0], t, 20), (Vec{1.5, -2, 4}));

    // The second track now counts, and the missing file is an error for the whole channel, even
    // though the first track needs none.
    f.clip.channels[1].track_count = 2;
    EXPECT_EQ(error_of(Fas::decode_channels(f.set, f.clip, 1, nullptr)),
              "Streamed3 channel needs the cutscene .sfa file");
    const auto sfa_bytes = one_channel_stream();
    auto sfa = Sfa::parse(sfa_bytes);
    ASSERT_TRUE(sfa.has_value());
    auto streamed = Fas::decode_channels(f.set, f.clip, 1, &*sfa);
    ASSERT_TRUE(streamed.has_value()) << error_of(streamed);
    EXPECT_EQ((*streamed)[1].bone, 5);
    EXPECT_EQ((*streamed)[1].values, (std::vector<Vec>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    // Streamed keys carry no times of their own: each is numbered by its place.
    EXPECT_EQ((*streamed)[1].times, (std::vector<std::uint32_t>{0, 1, 2}));

    const auto empty_bytes = kro_testkit::write_sfa({});
    auto empty = Sfa::parse(empty_bytes);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(error_of(Fas::decode_channels(f.set, f.clip, 1, &*empty)), "SFA channel 1 out of range");
}

TEST(FasTracks, ChannelDecodingFailures) {
    FasKeyData kd;
    const auto packed = kd.packed_channel({{1, false, {{{1, 2, 3}, 0}}}});
    Fixture f(std::move(kd));
    // Cases point just before this end, so that a chosen field is the first one to be cut.
    const auto size = static_cast<std::uint32_t>(f.bytes.size());
    // Works on a copy of the clip, so no case affects the next. Slot 0 uses the first scale pair,
    // and a scale count of 0 takes it away.
    auto with = [&](FasChannel ch, std::size_t scales = 3) {
        FasClip c = f.clip;
        c.channels[0] = ch;
        c.scales.resize(scales);
        return error_of(Fas::decode_channels(f.set, c, 0, nullptr));
    };
    struct Case {
        const char* what;
        FasChannel ch;
        std::size_t scales;
        std::string error;
    };
    // A bone byte is read before its descriptor, and the codec is judged only after that, as the
    // second case shows. A packed descriptor has its key count at 2 and its value offset at 4.
    // Starting it at size - 3 therefore puts the 2-byte count at size - 1, and starting it at size
    // - 5 puts the 4-byte offset there.
    const Case cases[] = {
        {"unknown codec", {0x1234ABCD, 8, 1, 0, packed.first_track}, 3, "codec 0x1234abcd not supported"},
        {"unknown codec after the bone byte", {0x1234ABCD, 8, 1, size, 0}, 3, "read of 1 bytes at " + fmt::format("{:#x}", size)},
        {"no scale pair", {fas::CODEC_PACKED, 8, 1, 0, packed.first_track}, 0,
         "codec 0x86990700 without a channel scale"},
        {"descriptor at the end", {fas::CODEC_PACKED, 8, 1, 0, size}, 3, fmt::format("read of 1 bytes at {:#x}", size)},
        {"key count cut", {fas::CODEC_PACKED, 8, 1, 0, size - 3}, 3, fmt::format("read of 2 bytes at {:#x}", size - 1)},
        {"value offset cut", {fas::CODEC_PACKED, 8, 1, 0, size - 5}, 3,
         fmt::format("read of 4 bytes at {:#x}", size - 1)},
        {"second bone past the end", {fas::CODEC_PACKED, 8, 2, size - 1, packed.first_track}, 3,
         fmt::format("read of 1 bytes at {:#x}", size)},
        {"streamed descriptor cut", {fas::CODEC_STREAMED, 20, 1, 0, size - 1}, 3,
         fmt::format("read of 2 bytes at {:#x}", size - 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(with(c.ch, c.scales), c.error) << c.what;
    // An unknown codec without tracks is never decoded.
    EXPECT_EQ(with({0x1234ABCD, 8, 0, std::nullopt, std::nullopt}), "(decoded)");

    FasClip v0;
    // A clip from version 0 has no channels, and asking for slot 2 gives an empty list, not a
    // failure.
    EXPECT_TRUE(Fas::decode_channels(f.set, v0, 2, nullptr)->empty());
}

TEST(FasTracks, TruncatedKeyDataFails) {
    FasKeyData kd;
    const auto packed = kd.packed_channel({{1, false, {{{1, 2, 3}, 0}, {{4, 5, 6}, 10}}},
                                           {2, true, {{{7, 8, 9}, 0}, {{1, 1, 1}, 300}}}});
    const auto streamed = kd.streamed_channel({{3, 0, {1, 2, 3}}});
    // The frame count of 400 here must match the clip's below, since it decides whether times take
    // one byte or two.
    const auto scalars = kd.scalar_table({{1, {{0, {64, 192, 70}, {0, 300, 400}}}}}, 400, false);
    const auto lists = kd.key_lists({{5, {1, 2, 3}}});
    Fixture f(std::move(kd), 400);
    f.clip.channels[0] = {packed.codec, packed.stride, packed.track_count, packed.bone_table, packed.first_track};
    f.clip.channels[1] = {streamed.codec, streamed.stride, 1, streamed.bone_table, streamed.first_track};
    f.clip.scalar_table = {scalars.count, scalars.offset};
    f.clip.key_lists = FasTable{lists.count, lists.offset};

    // Each decoder reads up to its last byte; cutting the key data before any of them fails.
    auto decode_all = [&](std::span<const std::uint8_t> key_data) -> Result<int> {
        // Copies the set and swaps in the cut view, leaving the fixture's own set whole.
        AnimSet set = f.set;
        set.key_data = key_data;
        auto a = Fas::decode_channels(set, f.clip, 0, nullptr);
        auto b = Fas::decode_channels(set, f.clip, 1, nullptr);
        auto c = Fas::decode_scalar_tracks(set, f.clip, nullptr);
        auto d = Fas::read_key_lists(set, f.clip);
        // The four decoders have already run by now, so each one meets the cut data even when an
        // earlier one failed.
        if (!a) return std::unexpected(a.error());
        if (!b) return std::unexpected(b.error());
        if (!c) return std::unexpected(c.error());
        if (!d) return std::unexpected(d.error());
        return 0;
    };
    ASSERT_TRUE(decode_all(f.bytes).has_value());
    for (std::size_t n = 0; n < f.bytes.size(); ++n) {
        auto r = decode_all(std::span<const std::uint8_t>(f.bytes).first(n));
        EXPECT_FALSE(r.has_value()) << "key data cut at " << n;
    }
}

TEST(FasTracks, KeyedScalarTracks) {
    FasKeyData kd;
    const std::vector<ScalarEntryPlan> entries = {{7, {{1, {64, 192}, {0, 10}}, {2, {128}, {3}}}},
                                                  {8, {{0, {64, 192, 100}, {0, 10, 300}}}}};
    // The same entries are written twice, with one-byte and with two-byte times, into the same key
    // data.
    const auto narrow = kd.scalar_table(entries, 100, false);
    const auto wide = kd.scalar_table(entries, 300, false);
    Fixture f(std::move(kd), 100);

    f.clip.scalar_table = {narrow.count, narrow.offset};
    auto n = Fas::decode_scalar_tracks(f.set, f.clip, nullptr);
    ASSERT_TRUE(n.has_value()) << error_of(n);
    ASSERT_EQ(n->size(), 3u);
    EXPECT_EQ((*n)[0].bone, 7);
    EXPECT_EQ((*n)[0].slot, 1);
    EXPECT_EQ((*n)[0].values, (std::vector<std::uint8_t>{64, 192}));
    EXPECT_EQ((*n)[0].times, (std::vector<std::uint16_t>{0, 10}));
    EXPECT_FALSE((*n)[0].wide);
    EXPECT_FALSE((*n)[0].streamed_values.has_value());
    EXPECT_EQ((*n)[1].slot, 2);
    EXPECT_EQ((*n)[2].bone, 8);
    // In one byte 300 keeps its low part, 300 - 256 = 44.
    EXPECT_EQ((*n)[2].times, (std::vector<std::uint16_t>{0, 10, 300 & 0xFF}));

    FasClip wide_clip = f.clip;
    // The clip's frame count chooses the width, and 256 is enough to make it two bytes.
    wide_clip.frame_count = 256;
    wide_clip.scalar_table = {wide.count, wide.offset};
    auto w = Fas::decode_scalar_tracks(f.set, wide_clip, nullptr);
    ASSERT_TRUE(w.has_value()) << error_of(w);
    EXPECT_TRUE((*w)[0].wide);
    // Three keys: one pad byte before the u16 times.
    EXPECT_EQ((*w)[2].times, (std::vector<std::uint16_t>{0, 10, 300}));

    const ScalarTrack& track = (*n)[0];
    struct Case {
        float t;
        float expected;
    };
    // Stored bytes map as (v - 64) / 128, so 64 is 0 and 192 is 1. The segment is found with the
    // truncated time plus one, kept in the width of the stored times. At -0.5 that is 1, the first
    // segment, extended to -0.05; at -2 it is -1, which wraps to 255, past the last key, so the
    // last value holds.
    for (const Case& c : {Case{0, 0}, Case{5, 0.5f}, Case{12, 1}, Case{-0.5f, -0.05f}, Case{-2, 1}})
        EXPECT_FLOAT_EQ(*FasTrack::scalar_at(track, c.t), c.expected) << c.t;
    // A narrow track at 255.5 searches with key 0: the first segment, extended.
    EXPECT_FLOAT_EQ(*FasTrack::scalar_at(track, 255.5f), 25.55f);
    ScalarTrack wide_track = track;
    wide_track.wide = true;
    // With two-byte times 256 does not wrap, so it lies past the last key and the last value
    // holds.
    EXPECT_FLOAT_EQ(*FasTrack::scalar_at(wide_track, 255.5f), 1.0f);
    EXPECT_FLOAT_EQ(*FasTrack::scalar_at((*n)[1], 50), 0.5f);  // one key
    // +inf saturates to the largest i32, whose key wraps to 0: the first
    // segment with u = inf, and (1 - u) x 0 + u x 1 is NaN. -1e30 saturates to
    // the smallest i32, key 1: the first segment extended to u = -1e29. NaN
    // gives key 1 and a NaN fraction.
    const auto at_inf = FasTrack::scalar_at(track, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(at_inf.has_value());
    EXPECT_TRUE(std::isnan(*at_inf));
    const auto at_low = FasTrack::scalar_at(track, -1e30f);
    ASSERT_TRUE(at_low.has_value());
    EXPECT_FLOAT_EQ(*at_low, -1e30f / 10.0f);
    const auto at_nan = FasTrack::scalar_at(track, std::nanf(""));
    ASSERT_TRUE(at_nan.has_value());
    EXPECT_TRUE(std::isnan(*at_nan));
    EXPECT_FALSE(FasTrack::scalar_at(ScalarTrack{}, 1).has_value());
}

TEST(FasTracks, StreamedScalarTracks) {
    FasKeyData kd;
    // Each entry's last number is the stream channel it takes its values from. Both tables must be
    // built before the fixture takes the key data over.
    const auto table = kd.scalar_table({{4, {{1, {}, {}, 1}, {2, {}, {}, 0}}}}, 3, true);
    const auto bad = kd.scalar_table({{4, {{1, {}, {}, 3}}}}, 3, true);
    Fixture f(std::move(kd), 3);
    f.clip.streamed = true;
    f.clip.scalar_table = {table.count, table.offset};

    // Two channels of three-part keys. A scalar track takes the first part of each key, and the
    // nines would show up if it took another.
    const auto sfa_bytes = kro_testkit::write_sfa_channels({{{0, 9, 9}, {1, 9, 9}, {4, 9, 9}}, {}});
    auto sfa = Sfa::parse(sfa_bytes);
    ASSERT_TRUE(sfa.has_value());

    auto without = Fas::decode_scalar_tracks(f.set, f.clip, nullptr);
    // Without an .sfa file the streamed scalar tracks are left out quietly, while a streamed
    // vector channel fails.
    ASSERT_TRUE(without.has_value()) << error_of(without);
    EXPECT_TRUE(without->empty());

    auto tracks = Fas::decode_scalar_tracks(f.set, f.clip, &*sfa);
    ASSERT_TRUE(tracks.has_value()) << error_of(tracks);
    ASSERT_EQ(tracks->size(), 1u);  // channel 0 gives no track
    const ScalarTrack& t = (*tracks)[0];
    EXPECT_EQ(t.bone, 4);
    EXPECT_EQ(t.slot, 1);
    ASSERT_TRUE(t.streamed_values.has_value());
    EXPECT_EQ(*t.streamed_values, (std::vector<float>{0, 1, 4}));
    EXPECT_TRUE(t.values.empty());
    struct Case {
        float t;
        float expected;
    };
    // Streamed values are used as they are, one for each frame: 1.5 lies halfway between 1 and 4,
    // giving 2.5. After the last frame the last value holds, and before the first the segment from
    // 0 to 1 is extended, so -3 gives -3.
    for (const Case& c : {Case{0.5f, 0.5f}, Case{1.5f, 2.5f}, Case{7, 4}, Case{-3, -3}, Case{1e30f, 4}})
        EXPECT_FLOAT_EQ(*FasTrack::scalar_at(t, c.t), c.expected) << c.t;
    EXPECT_TRUE(std::isnan(*FasTrack::scalar_at(t, std::nanf(""))));
    ScalarTrack empty;
    // The list is present but empty, which still counts as no keys.
    empty.streamed_values.emplace();
    EXPECT_FALSE(FasTrack::scalar_at(empty, 1).has_value());

    f.clip.scalar_table = {bad.count, bad.offset};
    // The file has two channels, so channel 3 does not exist. With a file at hand a bad number is
    // an error and not a skipped track.
    EXPECT_EQ(error_of(Fas::decode_scalar_tracks(f.set, f.clip, &*sfa)), "SFA channel 3 out of range");
}

TEST(FasTracks, KeyLists) {
    FasKeyData kd;
    const auto lists = kd.key_lists({{3, {10, 20, 30}}, {9, {}}});
    Fixture f(std::move(kd));
    EXPECT_TRUE(Fas::read_key_lists(f.set, f.clip)->empty());  // no table below version 4
    // A table that is present but has no entries reads like a missing one.
    f.clip.key_lists = FasTable{};
    EXPECT_TRUE(Fas::read_key_lists(f.set, f.clip)->empty());
    f.clip.key_lists = FasTable{lists.count, lists.offset};
    auto read = Fas::read_key_lists(f.set, f.clip);
    ASSERT_TRUE(read.has_value()) << error_of(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].key, 3);
    EXPECT_EQ((*read)[0].values, (std::vector<std::uint16_t>{10, 20, 30}));
    EXPECT_EQ((*read)[1].key, 9);
    EXPECT_TRUE((*read)[1].values.empty());

    // The count claims one entry more than was written. Entries are 8 bytes, so the third would
    // start at 16, where the first list's values lie. Its first four bytes can still be read
    // there, but the next four, at 20, run past the end.
    f.clip.key_lists = FasTable{3, lists.offset};
    EXPECT_EQ(error_of(Fas::read_key_lists(f.set, f.clip)), fmt::format("read of 4 bytes at {:#x}", lists.offset + 20));
}
