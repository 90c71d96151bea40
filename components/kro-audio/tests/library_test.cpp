/*
 * Runs SoundLibrary against a small game data tree built from scratch for each test. The fixture
 * encodes tones, packs them into banks, an index, a sound map and a category store, and writes
 * these through DataDir; the tests then open the tree and ask for sounds by event, by bank and
 * number, or by node and position. A bank or event lookup answers in two layers: the outer result
 * carries errors, and the optional inside is empty when the request is valid but has no sound. The
 * tests also pin down the exact error texts and the sharing of cached values.
 */
#include "kro_audio/library.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kro_formats/audio.hpp"
#include "kro_formats/sound_map.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/sound_map_writer.hpp"
#include "kro_testkit/sound_stream_writer.hpp"
#include "sound_fixture.hpp"

namespace {

using namespace kro_audio;
using kro_audio_test::Bytes;
using kro_audio_test::DataDir;
using kro_audio_test::tone;

std::string error_of(const SoundError& e) { return e.to_string(); }

// Banks "sfx\demo" (BNKl: a blip, an empty slot, a chord) and "sfx\streams"
// (a stream bank of two streams); the map Audio/cats/gui.map; the category
// English with the node Chal\CS.dat (two streams) and two broken nodes.
struct Library : ::testing::Test {
    DataDir dir;
    // Keeps the samples the test encoder says its streams decode to. XA is lossy, so the input
    // tones themselves would not compare equal.
    std::vector<kro_testkit::XaMonoStream> streams;

    void SetUp() override {
        const auto blip = kro_testkit::encode_xa(tone(560, 0.2, 9000), true);
        const auto chord = kro_testkit::encode_xa(tone(840, 0.05, 7000), true);
        // Sound numbers count from 1 and the unused slot keeps its number: the blip is 1, the gap
        // 2, the chord 3.
        const std::vector<kro_testkit::BankEntry> entries{
            {{{0x85, 560}}, {blip.bytes}}, {{}, {}, true}, {{{0x85, 840}}, {chord.bytes}}};
        const Bytes bnk = kro_testkit::bnk_bank(entries, 4);

        streams = {kro_testkit::xa_mono_stream(tone(280, 0.3, 5000)), kro_testkit::xa_mono_stream(tone(336, 0.1, 8000))};
        kro_testkit::ByteWriter sb;
        // The bank starts with a count and two offsets of four bytes each, 4 + 2 * 4 = 12, so the
        // first stream follows at 12. Both offsets count from the start of this bank, not from the
        // start of banks.dat.
        const std::uint32_t first = 12;
        const auto second = static_cast<std::uint32_t>(first + streams[0].bytes.size());
        sb.u32(2).u32(first).u32(second).raw(streams[0].bytes).raw(streams[1].bytes);

        // Both banks share one file, one behind the other, so the index gives the second an offset
        // of bnk.size().
        Bytes banks = bnk;
        banks.insert(banks.end(), sb.bytes.begin(), sb.bytes.end());
        kro_formats::FatTable index;
        index.nodes = {{kro_formats::fat_hash("sfx"), 0, 2, 0}};
        index.files = {{kro_formats::sdt_hash("sfx\\demo"), 0, static_cast<std::uint32_t>(bnk.size())},
                       {kro_formats::sdt_hash("sfx\\streams"), static_cast<std::uint32_t>(bnk.size()),
                        static_cast<std::uint32_t>(sb.bytes.size())}};
        dir.put("Audio/banks.dat", banks);
        dir.put("Audio/cats/banks.fat", kro_testkit::write_fat(index));

        kro_formats::SoundMap map;
        map.banks = {{"sfx\\demo", 0}, {"sfx\\streams", 0}};
        kro_formats::MapVariant thirds;
        // The second number is the top of each entry's range on a scale to 65535: 21845 is one
        // third, 43690 two thirds. The fourth picks the bank, counting from 1, so the last entry
        // means sound 1 of sfx\streams.
        thirds.entries = {{1, 21845, 0, 1, 0}, {3, 43690, 0, 1, 0}, {1, 65535, 0, 2, 0}};
        kro_formats::MapVariant empty_slot;
        empty_slot.entries = {{2, 65535, 0, 1, 0}};
        kro_formats::MapVariant chord_only;
        chord_only.entries = {{3, 100, 0, 1, 0}};
        // Event 1 opens with a variant without entries and appears again in the second group with
        // the chord alone. The tests expect answers from thirds, so the empty variant must be
        // passed over and the first group must win. Event 2 has no variants, and event 3 leads to
        // the empty bank slot.
        map.groups = {{{{1, {kro_formats::MapVariant{}, thirds}, {}}, {2, {}, {}}, {3, {empty_slot}, {}}}, {}},
                      {{{1, {chord_only}, {}}}, {}}};
        dir.put("Audio/cats/gui.map", kro_testkit::write_sound_map(map));

        // Builds a node that can be read from its end: the last four bytes give the trailer's
        // length, and stepping back over "HrSz" and that many bytes must land just behind "HrIn".
        auto node = [](const std::vector<Bytes>& clips, const Bytes& trailer) {
            kro_testkit::ByteWriter w;
            w.raw(kro_testkit::stream_store(clips, 256));
            // The outer remainder matters when the size is already a multiple of 256: 256 - 0
            // would add a whole block, and 256 % 256 adds nothing.
            w.zeros((256 - w.size() % 256) % 256);
            w.tag("HrIn").raw(trailer).tag("HrSz").u32_be(static_cast<std::uint32_t>(trailer.size()));
            return w.bytes;
        };
        Bytes cs = node({streams[0].bytes, streams[1].bytes}, {1, 2, 3});
        Bytes bare = node({streams[0].bytes}, {});
        Bytes bad = node({streams[0].bytes}, {7, 7});
        // The big-endian length 2 ends in the byte 2; with 9 there, the step back goes seven bytes
        // too far.
        bad.back() = 9;  // the length no longer lands on "HrIn"
        const std::vector<kro_testkit::StoreDir> dirs{
            {"Chal", {{"CS.dat", cs}, {"Bare.dat", bare}, {"Bad.dat", bad}}}};
        const auto store = kro_testkit::fat_store(dirs);
        dir.put("Audio/English/dat.dat", store.store);
        dir.put("Audio/English/fat/dat.fat", store.table);
    }
};

// Compares against the very sounds bank_sound returned, so this also checks that the event path
// and the bank path meet in one cache.
TEST_F(Library, EventPicksTheVariantByValue) {
    const auto data = dir.open();
    const auto lib = SoundLibrary::open(data);
    ASSERT_TRUE(lib) << error_of(lib.error());
    const auto blip = lib->bank_sound(data, "sfx\\demo", 1);
    const auto chord = lib->bank_sound(data, "sfx\\demo", 3);
    const auto stream = lib->bank_sound(data, "sfx\\streams", 1);
    ASSERT_TRUE(blip && *blip && chord && *chord && stream && *stream);
    struct Case {
        float value;
        const DecodedSound* want;
    };
    // On the 65535 scale 0.3 is about 19660, below 21845, hence the blip; 0.34 is about 22282,
    // hence the chord; 0.9 is about 58981, hence the stream. Values above 1 act as 1, and negative
    // values and NaN act as 0.
    const Case cases[] = {{0.0f, &**blip},   {0.3f, &**blip},          {0.34f, &**chord},  {0.9f, &**stream},
                          {1.0f, &**stream}, {2.0f, &**stream},        {-1.0f, &**blip},   {std::nanf(""), &**blip}};
    for (const Case& c : cases) {
        const auto got = lib->event_sound(data, "Audio/cats/gui.map", 1, c.value);
        ASSERT_TRUE(got) << error_of(got.error());
        ASSERT_TRUE(*got) << c.value;
        EXPECT_EQ(**got, *c.want) << c.value;  // the same shared sound
    }
    EXPECT_EQ((**stream)->samples, streams[0].decoded);
    EXPECT_EQ((**blip)->frames().first, 560u);
}

// Separates silence from failure. An event without variants, or one whose variant leads to an
// empty slot, succeeds with an empty optional; an unknown event, bank, sound number or map is an
// error.
TEST_F(Library, EventsWithoutSoundAndMissingThings) {
    const auto data = dir.open();
    const auto lib = SoundLibrary::open(data);
    ASSERT_TRUE(lib);
    const auto none = lib->event_sound(data, "Audio/cats/gui.map", 2, 0.5f);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    const auto empty = lib->event_sound(data, "Audio/cats/gui.map", 3, 0.5f);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);

    struct Case {
        SoundResult<std::optional<DecodedSound>> got;
        std::string text;
    };
    const Case cases[] = {
        {lib->event_sound(data, "Audio/cats/gui.map", 7, 0.5f), "not found: event 7 in Audio/cats/gui.map"},
        {lib->bank_sound(data, "sfx\\demo", 0), "not found: sound 0 of bank sfx\\demo"},
        {lib->bank_sound(data, "sfx\\demo", 4), "not found: sound 4 of bank sfx\\demo"},
        {lib->bank_sound(data, "sfx\\streams", 3), "not found: sound 3 of bank sfx\\streams"},
        {lib->bank_sound(data, "nope", 1),
         fmt::format("not found: bank {:#010x} in Audio/cats/banks.fat", kro_formats::sdt_hash("nope"))},
        {lib->event_sound(data, "Audio/cats/none.map", 1, 0.5f), "Audio/cats/none.map: not found in the game data"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.got) << c.text;
        EXPECT_EQ(error_of(c.got.error()), c.text);
    }
}

TEST_F(Library, CachesShareOneValuePerKey) {
    const auto data = dir.open();
    const auto lib = SoundLibrary::open(data);
    ASSERT_TRUE(lib);
    const auto a = lib->bank_sound(data, "sfx\\streams", 2);
    // Asking for sound 1 brings in the demo bank, which lets sound 3 be decoded further down after
    // the file is gone.
    const auto slot1 = lib->bank_sound(data, "sfx\\demo", 1);
    ASSERT_TRUE(a && *a && slot1);
    std::filesystem::remove(dir.root / "Audio/banks.dat");
    // Served from the caches: banks.dat is not read again.
    const auto b = lib->bank_sound(data, "sfx\\streams", 2);
    ASSERT_TRUE(b) << error_of(b.error());
    EXPECT_EQ(**a, **b);
    // Sound 3 was not asked for before, so this passes only if the bank itself was kept. The
    // leading folders differ, yet the key is the same because the last part of the name decides.
    const auto other = lib->bank_sound(data, "a\\b\\demo", 3);  // the same bank: demo.sdt
    ASSERT_TRUE(other && *other) << error_of(other.error());

    // Map paths differing in case and slash direction must meet in one cache entry, or the same
    // map would be held twice.
    const auto m1 = lib->sound_map(data, "Audio\\Cats\\GUI.MAP");
    const auto m2 = lib->sound_map(data, "Audio/cats/gui.map");
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(*m1, *m2);
}

TEST_F(Library, NodesStreamsAndTrailers) {
    const auto data = dir.open();
    const auto lib = SoundLibrary::open(data);
    ASSERT_TRUE(lib);
    const auto all = lib->scan_category(data, "English", "Chal/CS.dat");
    ASSERT_TRUE(all) << error_of(all.error());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0]->samples, streams[0].decoded);
    EXPECT_EQ((*all)[1]->samples, streams[1].decoded);
    // The caller states the trailer length it expects. A match gives the bytes, a mismatch (2
    // against 3) gives no value without being an error, and a stated 0 matches an empty trailer.
    EXPECT_EQ(lib->node_trailer(data, "English", "Chal\\CS.dat", 3).value(), (Bytes{1, 2, 3}));
    EXPECT_EQ(lib->node_trailer(data, "English", "Chal\\CS.dat", 2).value(), std::nullopt);
    EXPECT_EQ(lib->node_trailer(data, "English", "Chal\\Bare.dat", 0).value(), Bytes{});

    // Start and length count blocks of 256 bytes. A length of 1000 blocks runs far past this node
    // and must be shortened, not refused.
    const auto one = lib->read_stream(data, "English", "Chal\\CS.dat", 0, 1000);  // cut at the node's end
    ASSERT_TRUE(one) << error_of(one.error());
    EXPECT_EQ((*one)->samples, streams[0].decoded);

    struct Case {
        std::string got, text;
    };
    // Flattens results of different types to text so they fit one table; an unexpected success
    // shows up as "ok" in the failure.
    auto err = [](const auto& r) { return r ? std::string("ok") : error_of(r.error()); };
    // The messages give byte positions: block 1 is 0x100, and block 400 is 400 * 256 = 102400 =
    // 0x19000, past the node's end.
    const Case cases[] = {
        {err(lib->read_stream(data, "English", "Chal\\CS.dat", 1, 1)),
         "not found: Audio/English/dat.dat: Chal\\CS.dat at 0x100"},
        {err(lib->read_stream(data, "English", "Chal\\CS.dat", 400, 500)),
         "not found: Audio/English/dat.dat: Chal\\CS.dat at 0x19000"},
        {err(lib->scan_category(data, "English", "Chal\\Nope.dat")),
         "not found: Chal\\Nope.dat in Audio/English/fat/dat.fat"},
        {err(lib->scan_category(data, "English", "Chal\\Bad.dat")),
         "not found: Audio/English/dat.dat: Chal\\Bad.dat: HrIn/HrSz trailer"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.text);
}

}  // namespace

// A bank longer than a bank may be is refused before it is read.
TEST_F(Library, BanksPastTheirLengthAreRefusedUnread) {
    // This index takes the place of the one from SetUp and must be written before the library
    // opens. banks.dat stays as it was, so the claimed length alone, one byte over the limit, has
    // to cause the refusal.
    kro_formats::FatTable index;
    index.nodes = {{kro_formats::fat_hash("sfx"), 0, 1, 0}};
    index.files = {{kro_formats::sdt_hash("sfx\\big"), 0, static_cast<std::uint32_t>(MAX_BANK_BYTES + 1)}};
    dir.put("Audio/cats/banks.fat", kro_testkit::write_fat(index));
    const auto data = dir.open();
    const auto lib = SoundLibrary::open(data);
    ASSERT_TRUE(lib);
    const auto got = lib->bank_sound(data, "sfx\\big", 1);
    ASSERT_FALSE(got);
    EXPECT_EQ(error_of(got.error()), fmt::format("Audio/banks.dat bank at 0x0: {} bytes, more than the {} a bank may have",
                                                 MAX_BANK_BYTES + 1, MAX_BANK_BYTES));
}
