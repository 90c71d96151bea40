// The speech engine: its generator, slots, line building (variant order,
// conditions, clip choice, histories, partitions, repeats), bank loading and
// the playing of a line on the offline mixer.
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "kro_audio/mixer.hpp"
#include "kro_game/sound/speech.hpp"
#include "speech_fixture.hpp"

namespace kro_game_test {
namespace {

using kro_game::LoadedBank;
using kro_game::PendingLine;
using kro_game::SpeechEngine;
using kro_game::SpeechLine;
using kro_game::SpeechNames;
using kro_game::SpeechRandom;

// Compares exact numbers, so any change to the seeding or the arithmetic shows up here, even one
// whose output would still look random.
TEST(SpeechRandom, DrawsCarryThroughAllFiveWords) {
    auto r = SpeechRandom::seeded(0);
    EXPECT_EQ(r.next(), 0x559a51edu);
    EXPECT_EQ(r.next(), 0x274ea7f5u);
    EXPECT_EQ(r.next(), 0xe827f7e0u);

    auto one = SpeechRandom::seeded(1);
    EXPECT_EQ(one.next(), 0x55a051f3u);
    // The number drawn is also the first word of the new state, so the return value and w[0] have
    // to agree.
    EXPECT_EQ(one.w, (std::array<std::uint32_t, 6>{0x55a051f3, 0x6372439b, 0xdb401cb1, 0x151a3f81, 0x0e167ae3,
                                                   0x6fe03b66}));

    // The sixth word wraps: one more is carried up the 160-bit number.
    SpeechRandom wrap{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF}};
    // The state is written out by hand, so the wrap of the sixth word from 0xFFFFFFFF to 0 happens
    // on the very first draw.
    EXPECT_EQ(wrap.next(), 0xFFFFFFFEu);
    EXPECT_EQ(wrap.w, (std::array<std::uint32_t, 6>{0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0, 0}));
}

TEST(SpeechRandom, RollsStayInRange) {
    auto r = SpeechRandom::seeded(7);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LT(r.percent(), 100u);
        EXPECT_LT(r.below(3), 3u);
    }
    // An empty range gives 0, where a plain remainder would divide by zero.
    EXPECT_EQ(r.below(0), 0u);
}

// Builds a loaded bank in memory with no files behind it. Clip i starts at block i and end closes
// the last, so each clip is one block long. The history gets the asked number of 0xFF bytes, the
// same filler that a freshly loaded bank has in the loading test below.
LoadedBank bank(std::uint16_t id, std::size_t clips, std::uint8_t history = 0) {
    LoadedBank b;
    b.id = id;
    b.name = "b" + std::to_string(id) + ".hdr";
    b.data_name = "RW\\b.dat";
    for (std::size_t i = 0; i < clips; ++i) b.clips.push_back({{}, static_cast<std::uint16_t>(i)});
    b.end = static_cast<std::uint16_t>(clips);
    b.history.assign(history, 0xFF);
    return b;
}

// The SpeechNames it hands out points into this object, so the object must outlive the calls that
// use it. Names recorded by one trigger are seen by the next one made with the same object.
struct Names {
    kro_game::MentionRing ring;
    kro_game::RecentNames recent;
    SpeechNames names() { return {&ring, &recent}; }
};

TEST(SpeechEngine, FullSlotsGiveWayToEqualOrHigherPriority) {
    SpeechEngine e({ev(1, 5, 0, 0, {var({seg(1)})}), ev(2, 5, 0, 0, {var({seg(1)})}), ev(3, 4, 0, 0, {var({seg(1)})})},
                   {bank(1, 2)}, 0);
    Names n;
    // Event 1 has flags 0, so trigger puts it in a slot and returns nothing even when it succeeds.
    // Sixteen calls fill the slots.
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(e.trigger(n.names(), 1, {}));
    ASSERT_TRUE(std::all_of(e.slots.begin(), e.slots.end(), [](const auto& s) { return s.has_value(); }));
    EXPECT_FALSE(e.trigger(n.names(), 2, {}));
    // The first parameter is the event's id, so it tells which event holds the slot. Event 2 has
    // the same priority 5 as the lines already there, and that is enough to replace one.
    EXPECT_EQ(e.slots[0]->params.front(), 2u);  // the first slot at or below the priority
    EXPECT_EQ(e.slots[0]->sequence, 17);
    EXPECT_EQ(e.slots[1]->params.front(), 1u);
    EXPECT_EQ(e.find_slot(4), std::nullopt);  // nothing at or below 4
    EXPECT_FALSE(e.trigger(n.names(), 3, {}));
    EXPECT_EQ(e.sequence, 17);  // the refused trigger took no number
}

TEST(SpeechEngine, ParamsArePaddedOrCutToTheCount) {
    SpeechEngine e({ev(1, 5, 0, 3, {var({seg(1)})})}, {bank(1, 1)}, 0);
    Names n;
    e.trigger(n.names(), 1, {7});
    // The event id comes first, so a count of three makes a list of four. The single value 7 is
    // followed by two zeros, and of the five values below the last two are dropped.
    EXPECT_EQ(e.slots[0]->params, (std::vector<std::uint32_t>{1, 7, 0, 0}));
    e.trigger(n.names(), 1, {1, 2, 3, 4, 5});
    EXPECT_EQ(e.slots[1]->params, (std::vector<std::uint32_t>{1, 1, 2, 3}));
}

TEST(SpeechEngine, ImmediateLineThatCannotBeBuiltLeavesNothing) {
    // Bank 9 does not exist: no variant resolves.
    SpeechEngine e({ev(1, 5, 0x20, 0, {var({seg(9)})}), ev(2, 5, 0x20, 0, {var({seg(1)})})}, {bank(1, 1)}, 0);
    Names n;
    EXPECT_EQ(e.trigger(n.names(), 1, {}), std::nullopt);
    // A failed immediate line must not stay behind in a slot, where a later take_line could still
    // find it.
    EXPECT_TRUE(std::none_of(e.slots.begin(), e.slots.end(), [](const auto& s) { return s.has_value(); }));
    const auto line = e.trigger(n.names(), 2, {});
    ASSERT_TRUE(line);
    // Each pair is the bank's index in the engine's list and the clip's index in that bank, so
    // bank id 1 shows up as index 0.
    EXPECT_EQ(line->clips, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    EXPECT_EQ(line->number, 2);
}

TEST(SpeechEngine, RepeatLimitHoldsUntilAnotherEventIsBuilt) {
    auto limited = ev(1, 5, 0, 0, {var({seg(1)})});
    // Allows two builds in a row; the third is refused until another event has been built.
    limited.repeat_limit = 2;
    SpeechEngine e({limited, ev(2, 5, 0, 0, {var({seg(1)})})}, {bank(1, 3)}, 0);
    Names n;
    // These lines are made by hand and go straight to build_line, so neither the slots nor the
    // priorities play a part in the result.
    const PendingLine one{{1}, 0, 1};
    const PendingLine two{{2}, 1, 2};
    EXPECT_TRUE(e.build_line(n.names(), one));
    EXPECT_TRUE(e.build_line(n.names(), one));
    EXPECT_FALSE(e.build_line(n.names(), one));
    EXPECT_TRUE(e.build_line(n.names(), two));
    EXPECT_TRUE(e.build_line(n.names(), one));
}

TEST(SpeechEngine, VariantChanceZeroIsNeverTakenAndEventChanceZeroPassesOneInAHundred) {
    SpeechEngine e({ev(1, 5, 0x20, 0, {var({seg(1)}, 1, 0), var({seg(2)}, 1, 100)}), ev(2, 5, 0x20, 0, {var({seg(1)})}, 0)},
                   {bank(1, 1), bank(2, 1)}, 3);
    Names n;
    for (int i = 0; i < 50; ++i) {
        const auto line = e.trigger(n.names(), 1, {});
        ASSERT_TRUE(line);
        // Index 1 is the bank with id 2, named by the second variant. The first has the same
        // weight but chance 0, so it must be passed over in all 50 rounds.
        EXPECT_EQ(line->clips.front().first, 1u);
    }
    int passed = 0;
    // One pass in a hundred gives about 50 in 5000 tries. The bounds below leave wide room on both
    // sides, yet they still catch an event that never passes or one that passes several times too
    // often.
    for (int i = 0; i < 5000; ++i) passed += e.trigger(n.names(), 2, {}) ? 1 : 0;
    EXPECT_GT(passed, 10);
    EXPECT_LT(passed, 120);
}

TEST(SpeechEngine, WeightlessVariantsComeLastInListOrder) {
    // Variant 0 (weight 0) can be built only when the weighted one fails.
    SpeechEngine e({ev(1, 5, 0x20, 1, {var({seg(1)}, 0), var({seg(2)}, 4)})}, {bank(1, 1), bank(2, 1)}, 0);
    // Set on the engine's own copy, as the helpers take no masks. The weighted variant now accepts
    // the parameter value 1 and refuses 2, because 2 shares no bit with the mask 1.
    e.events[0].choices[1].param_masks = {1};
    e.events[0].param_terms = {{1, 0, 0}};
    Names n;
    EXPECT_EQ(e.trigger(n.names(), 1, {1})->clips.front().first, 1u);  // the mask passes
    EXPECT_EQ(e.trigger(n.names(), 1, {2})->clips.front().first, 0u);  // it fails: the weightless one
}

TEST(SpeechEngine, HistoryHoldsBackRecentClipsAndFallsBackToTheOldest) {
    SpeechEngine e({ev(1, 5, 0x20, 0, {var({seg(1)})}), ev(2, 5, 0x20, 0, {var({seg(2)})})},
                   {bank(1, 4, 3), bank(2, 3, 3)}, 11);
    Names n;
    std::vector<std::size_t> four;
    // Four clips with a history of three leave one clip free at each draw, so four draws must
    // visit every clip once. The order is random, hence the sort before comparing.
    for (int i = 0; i < 4; ++i) four.push_back(e.trigger(n.names(), 1, {})->clips.front().second);
    std::sort(four.begin(), four.end());
    EXPECT_EQ(four, (std::vector<std::size_t>{0, 1, 2, 3}));  // no clip twice while another is free

    std::vector<std::size_t> three;
    // Here the history is as long as the bank, so after three draws no clip is free.
    for (int i = 0; i < 3; ++i) three.push_back(e.trigger(n.names(), 2, {})->clips.front().second);
    // Every clip is in the history now: the one played longest ago comes back.
    EXPECT_EQ(e.trigger(n.names(), 2, {})->clips.front().second, three[0]);
}

TEST(SpeechEngine, HistoryKeepsClipNumbersAsBytesSoClip256HoldsBackClip0) {
    // Clip 256 (key value 1) is recorded as 0; clips 0 and 1 (key value 2)
    // then leave only clip 1.
    LoadedBank big = bank(1, 300, 1);
    for (auto& c : big.clips) c.values = {0};
    big.clips[0].values = {2};
    big.clips[1].values = {2};
    big.clips[256].values = {1};
    // The condition's first field is a mask of accepted key values. Event 1 accepts value 1, which
    // clip 256 alone has, and event 2 accepts value 2, which clips 0 and 1 have.
    SpeechEngine e({ev(1, 5, 0x20, 0, {var({seg(1, 0, 0, {{1u << 1, 0, 0, 0, 0}})})}),
                    ev(2, 5, 0x20, 0, {var({seg(1, 0, 0, {{1u << 2, 0, 0, 0, 0}})})})},
                   {big}, 0);
    Names n;
    EXPECT_EQ(e.trigger(n.names(), 1, {})->clips.front().second, 256u);
    // 256 cut down to one byte is 0, so the single history entry now names clip 0.
    EXPECT_EQ(e.banks[0].history, (std::vector<std::uint8_t>{0}));
    // Event 1 runs before event 2 in each round and writes 0 into the history again, so clip 0 is
    // held back each time. Clip 256 can repeat at once, as it is the one clip that fits event 1.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(e.trigger(n.names(), 1, {})->clips.front().second, 256u);
        EXPECT_EQ(e.trigger(n.names(), 2, {})->clips.front().second, 1u);
    }
}

TEST(SpeechEngine, SegmentConditionsAndKeyedBanks) {
    LoadedBank plain = bank(5, 3);
    plain.clips[0].values = {3};
    plain.clips[1].values = {4};
    // A 32-bit mask has bits 0 to 31, so a key value of 40 cannot be matched by any condition.
    plain.clips[2].values = {40};  // no value
    // Shares id 5 with the plain bank and comes first in the list. A line in mode 0 must still
    // pass over it, which is why event 1 is expected to use bank index 1.
    LoadedBank keyed7 = bank(5, 1);
    keyed7.keyed = true;
    keyed7.key = 7;
    keyed7.name = "k7";
    // Condition: key 0 in {3, 4} and in parameter 1's value.
    const kro_formats::SpeechLineEntry cond{(1u << 3) | (1u << 4), 1, 0, 0, 0};
    SpeechEngine e({ev(1, 5, 0x20, 2, {var({seg(5, 0, 0, {cond})})}), ev(2, 5, 0x20, 2, {var({seg(5, 1, 2)})})},
                   {keyed7, plain}, 0);
    Names n;
    // The condition's mask and the parameter are combined: 1 << 4 leaves key value 4, which is
    // clip 1, and 1 << 3 leaves 3, which is clip 0. With 1 << 5 no common bit is left, so no line
    // is built.
    EXPECT_EQ(e.trigger(n.names(), 1, {1u << 4, 0})->clips, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    EXPECT_EQ(e.trigger(n.names(), 1, {1u << 3, 0})->clips, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}}));
    EXPECT_FALSE(e.trigger(n.names(), 1, {1u << 5, 0}));
    // Mode 1: the keyed bank whose key is parameter 2's value.
    EXPECT_EQ(e.trigger(n.names(), 2, {0, 7})->clips.front().first, 0u);
    // No bank has the key 8, and the plain bank with the same id must not stand in for it.
    EXPECT_FALSE(e.trigger(n.names(), 2, {0, 8}));
}

TEST(SpeechEngine, PartitionedClipsPlayOncePerMatch) {
    LoadedBank part = bank(1, 2);
    // One flag per clip, where 1 means the clip may still be played.
    part.enabled = std::vector<std::uint8_t>{1, 1};
    SpeechEngine e({ev(1, 5, 0x20, 0, {var({seg(1)})})}, {part}, 0);
    Names n;
    ASSERT_TRUE(e.trigger(n.names(), 1, {}));
    ASSERT_TRUE(e.trigger(n.names(), 1, {}));
    // Each line built clears the flag of its clip, so two triggers use up both. Unlike the
    // history, this has no fallback to the oldest clip, and the third trigger gives nothing.
    EXPECT_EQ(*e.banks[0].enabled, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_FALSE(e.trigger(n.names(), 1, {}));
}

TEST(SpeechEngine, DescriptorNamesAndFlagsSelectVariants) {
    // Descriptor 0: a name from parameter 1; descriptor 1: a flag from parameter 2.
    auto e1 = ev(1, 5, 0x20, 2, {var({seg(1)}), var({seg(2)})});
    e1.state_terms = {{1, 1, 0}, {2, 2, 0}};
    e1.choices[0].state_mask = 0xC0;  // a new name and the flag
    e1.choices[0].state_bits = 0xC0;
    // At 1000 to 1 the first variant is tried before the second almost every time. When the second
    // one comes out, that points to the first not fitting rather than to the draw.
    e1.choices[0].weight = 1000;
    e1.choices[1].weight = 1;
    SpeechEngine e({e1}, {bank(1, 1), bank(2, 1)}, 0);
    Names n;
    // Ties the 6 to the name 0x20. The parameter carries just 0x20, so the 6 in the recorded pair
    // below has to come from this ring.
    n.ring.mention(6, 0x20);
    EXPECT_EQ(e.trigger(n.names(), 1, {0x20, 1})->clips.front().first, 0u);
    // The toggle is the index of the pair recorded last.
    EXPECT_EQ(n.recent.names[n.recent.toggle], (kro_game::NamePair{6, 0x20}));
    // The same name again is not new: only the other variant fits.
    EXPECT_EQ(e.trigger(n.names(), 1, {0x20, 1})->clips.front().first, 1u);
    // The front-end form ignores the flag descriptor; its names are (1, value).
    kro_game::RecentNames fe;
    // This record is new and has not seen 0x20, so the name counts as new again, and the flag
    // parameter of 0 does not keep the first variant out.
    EXPECT_EQ(e.trigger({nullptr, &fe}, 1, {0x20, 0})->clips.front().first, 0u);
    EXPECT_EQ(fe.names[fe.toggle], (kro_game::NamePair{1, 0x20}));
}

TEST(SpeechEngine, TakingALinePrefersFollowUpsAndDropsOlderLines) {
    auto first = ev(1, 9, 0, 0, {var({seg(1)})});
    // Names event 3 as a follow-up of event 1, so that once 1 has been taken, a waiting 3 is
    // preferred.
    first.extra_list = std::vector<std::uint16_t>{3};
    // Flag 0x04 keeps a waiting line when a newer one is taken. Without it this line would be
    // dropped together with event 2.
    auto keep = ev(4, 1, 0x04, 0, {var({seg(1)})});
    SpeechEngine e({first, ev(2, 5, 0, 0, {var({seg(1)})}), ev(3, 2, 0, 0, {var({seg(1)})}), keep}, {bank(1, 4)}, 0);
    Names n;
    // The order of these four triggers matters. Events 2 and 4 are older than event 1 and event 3
    // is newer, so taking 1 removes 2, spares 4 through its flag and does not touch 3.
    e.trigger(n.names(), 2, {});
    e.trigger(n.names(), 4, {});
    e.trigger(n.names(), 1, {});
    e.trigger(n.names(), 3, {});
    EXPECT_EQ(e.take_line(n.names(), nullptr)->number, 1);  // highest priority
    // Older lines without the keep flag went; 3 follows 1 although 2 is gone.
    EXPECT_EQ(e.take_line(n.names(), nullptr)->number, 3);
    EXPECT_EQ(e.take_line(n.names(), nullptr)->number, 4);
    EXPECT_FALSE(e.take_line(n.names(), nullptr));

    // A refusing gate throws lines away; the phase it gives is kept.
    e.trigger(n.names(), 2, {});
    e.trigger(n.names(), 3, {});
    // Event 2 has priority 5 against 2 for event 3, so it would be taken if the gate let it
    // through. An empty answer drops that line, and the same call goes on to the next one.
    const auto line = e.take_line(n.names(), [](std::uint16_t ev) -> std::optional<std::uint8_t> {
        if (ev == 2) return std::nullopt;
        return 2;
    });
    ASSERT_TRUE(line);
    EXPECT_EQ(line->number, 3);
    EXPECT_EQ(e.gate_phase, 2);
}

TEST(SpeechEngine, PhasesFollowTheGate) {
    // Phase 1 uses bank index 0, while phases 2 and 3 both use index 1, so the bank of the built
    // line tells which group of variants was open.
    SpeechEngine e({ev(1, 5, 0, 0, {var({seg(1)}, 1, 100, 1), var({seg(2)}, 1, 100, 2), var({seg(2)}, 1, 100, 3)})},
                   {bank(1, 1), bank(2, 1)}, 0);
    Names n;
    for (const std::uint8_t phase : {0, 2}) {
        e.trigger(n.names(), 1, {});
        const auto line = e.take_line(n.names(), [&](std::uint16_t) { return std::optional<std::uint8_t>(phase); });
        ASSERT_TRUE(line);
        // The gate's number is not the variant's phase: gate phase 2 leads to the variant with
        // phase 1, and gate phase 0 to one of the other two.
        EXPECT_EQ(line->clips.front().first, phase == 2 ? 0u : 1u);
    }
}

TEST(SpeechEngine, PickMemoryAvoidsTheLastValueOfItsKey) {
    SpeechEngine e({}, {}, 5);
    // The first argument is the number of values to choose from and the second is the key that the
    // last value is remembered under.
    std::size_t last = e.pick(2, 1);
    for (int i = 0; i < 20; ++i) {
        const std::size_t v = e.pick(2, 1);
        // With two values and no repeat allowed, the draws have to alternate.
        EXPECT_NE(v, last);
        last = v;
        // A range of one value gives 0 every time, even though 0 was also the last value for that
        // key.
        EXPECT_EQ(e.pick(1, 2), 0u);  // another key does not disturb it
    }
}

TEST(SpeechBanks, LoadingPartitionsDuplicatesAndBadHeaders) {
    SpeechData d;
    d.write_bank_store();
    TestBank lines;
    lines.history = 2;
    lines.frames = {100, 100, 100, 100};
    TestBank part;
    part.stem = "part";
    part.id = 2;
    part.partition = 2;
    part.frames = {100, 100, 100, 100, 100};
    TestBank good;
    good.dir = "WV";
    good.stem = "dup";
    good.id = 3;
    TestBank stray;  // names the same node as "dup", its payload not the trailer
    stray.dir = "WV";
    stray.stem = "dup_old";
    stray.id = 3;
    // Gives the stray a header that differs from that of "dup". The node's trailer is a copy of
    // the latter, so loading can tell which of the two belongs to the audio.
    stray.frames = {50};
    stray.data_path = "audio\\english\\dat\\WV\\dup.dat";
    TestBank elsewhere;
    elsewhere.dir = "WV";
    elsewhere.stem = "away";
    // Points outside the English category, so the header is reported as not being a speech bank
    // although it is well formed.
    elsewhere.data_path = "audio\\french\\dat\\WV\\x.dat";
    d.write_banks({lines, part, good, stray, elsewhere});
    // Two bytes are too short for a header, so this file is reported. The text file below holds
    // the same bytes, and neither may turn up among the loaded banks.
    d.put("Audio/English/hdr/WV/junk.hdr", {1, 2});
    d.put("Audio/English/hdr/WV/notes.txt", {1, 2});
    const auto data = d.open();
    auto lib = kro_audio::SoundLibrary::open(data);
    ASSERT_TRUE(lib) << lib.error().to_string();

    testing::internal::CaptureStderr();
    const auto banks = kro_game::load_speech_banks(data, *lib, {"RW", "WV"}, 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Audio/English/hdr/WV/away.hdr: not a speech bank\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Audio/English/hdr/WV/junk.hdr: not a speech bank\n"), std::string::npos) << err;
    // Left over are "lines", "part" and "dup": "away" and "junk" were refused, and the stray lost
    // its node to "dup".
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(banks[0].name, "lines.hdr");
    EXPECT_EQ(banks[0].data_name, "RW\\lines.dat");
    // The history length of 2 from the header becomes two filler bytes, so no clip is held back at
    // the start.
    EXPECT_EQ(banks[0].history, (std::vector<std::uint8_t>{255, 255}));
    EXPECT_FALSE(banks[0].enabled);
    EXPECT_FALSE(banks[0].keyed);
    EXPECT_EQ(banks[1].name, "part.hdr");
    // Seed 3 of 2 parts: part 1, clips 5 x 1 / 2 = 2 to 5 x 2 / 2 = 5.
    EXPECT_EQ(*banks[1].enabled, (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(banks[2].name, "dup.hdr");

    // Without a readable trailer both headers of the node stay.
    SpeechData bare;
    bare.write_bank_store();
    good.trailer_from_header = true;
    bare.write_banks({good, stray});
    // Replaces the table that write_banks has just written with an empty one, so it must come
    // after that call. The node can then no longer be found, and there is no trailer to compare
    // the two headers with.
    bare.put("Audio/English/fat/dat.fat", kro_testkit::write_fat({}));
    const auto data2 = bare.open();
    auto lib2 = kro_audio::SoundLibrary::open(data2);
    ASSERT_TRUE(lib2);
    EXPECT_EQ(kro_game::load_speech_banks(data2, *lib2, {"WV"}, 0).size(), 2u);
}

// Banks past what one load reads are left out with one line; the rest load.
TEST(SpeechBanks, BanksPastTheLoadsAreLeftOutWithOneLine) {
    SpeechData d;
    d.write_bank_store();
    // Two banks over the limit, so a loader that logged a line for each bank left out would be
    // caught.
    std::vector<TestBank> many(kro_game::MAX_SPEECH_BANKS + 2);
    for (std::size_t i = 0; i < many.size(); ++i) {
        // Leading zeros make the order by name the same as the order by number, so the first bank
        // past the limit is known.
        many[i].stem = fmt::format("b{:05}", i);
        many[i].frames = {};
        // With the path given, write_banks stores no audio for these banks, which keeps this large
        // set down to small header files.
        many[i].data_path = fmt::format("audio\\english\\dat\\RW\\b{:05}.dat", i);
    }
    d.write_banks(many);
    const auto data = d.open();
    auto lib = kro_audio::SoundLibrary::open(data);
    ASSERT_TRUE(lib) << lib.error().to_string();
    testing::internal::CaptureStderr();
    const auto banks = kro_game::load_speech_banks(data, *lib, {"RW"}, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(banks.size(), kro_game::MAX_SPEECH_BANKS);
    // Numbering starts at 0, so the first bank left out carries the limit itself as its number.
    EXPECT_EQ(err, fmt::format("Audio/English/hdr/RW/b{:05}.hdr: more than {} speech banks: the rest are left out\n",
                               kro_game::MAX_SPEECH_BANKS, kro_game::MAX_SPEECH_BANKS));

    // Files that are not banks count too, each told; one past a bank's
    // length is not read.
    SpeechData bad;
    bad.write_bank_store();
    TestBank last;
    last.stem = "zz";
    bad.write_banks({last});
    // One byte over the permitted length, which is the shortest file that must be refused unread.
    std::vector<std::uint8_t> long_file(kro_game::MAX_SPEECH_HEADER_BYTES + 1, 0);
    bad.put("Audio/English/hdr/RW/a_long.hdr", long_file);
    for (std::size_t i = 0; i < kro_game::MAX_SPEECH_BANKS + 3; ++i)
        bad.put(fmt::format("Audio/English/hdr/RW/x{:05}.hdr", i), {1, 2, 3});
    const auto bad_data = bad.open();
    auto bad_lib = kro_audio::SoundLibrary::open(bad_data);
    ASSERT_TRUE(bad_lib) << bad_lib.error().to_string();
    testing::internal::CaptureStderr();
    const auto kept = kro_game::load_speech_banks(bad_data, *bad_lib, {"RW"}, 0);
    const std::vector<std::string> lines = kro_game_test::lines_of(testing::internal::GetCapturedStderr());
    // The long file uses up one of the permitted tries and x00000 onwards use the rest, each with
    // a line of its own. One closing line about the limit makes it the maximum plus one.
    ASSERT_EQ(lines.size(), kro_game::MAX_SPEECH_BANKS + 1);
    EXPECT_EQ(lines[0], fmt::format("{}: file is larger than {} bytes",
                                    (bad.root / "Audio/English/hdr/RW/a_long.hdr").string(),
                                    kro_game::MAX_SPEECH_HEADER_BYTES));
    EXPECT_EQ(lines[1], "Audio/English/hdr/RW/x00000.hdr: not a speech bank");
    // Since the long file took the first try, the first file left out is numbered one below the
    // limit.
    EXPECT_EQ(lines.back(), fmt::format("Audio/English/hdr/RW/x{:05}.hdr: more than {} speech banks: the rest are left out",
                                        kro_game::MAX_SPEECH_BANKS - 1, kro_game::MAX_SPEECH_BANKS));
    EXPECT_TRUE(kept.empty()) << "zz.hdr sorts after the files tried";
}

// A missing file gives no events and no message, while a file that is there but cannot be read as
// events gives one line with its path.
TEST(SpeechEvents, ReadingReportsErrorsButNotAbsence) {
    SpeechData d;
    d.put("Audio/SpchCmn/Game/Events.evt", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto data = d.open();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kro_game::read_speech_events(data, "Audio/SpchCmn/FE/Events.evt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kro_game::read_speech_events(data, "Audio/SpchCmn/Game/Events.evt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio/SpchCmn/Game/Events.evt: not an Events.evt file\n");
}

TEST(SpeechEngine, PlayingALineQueuesItsClipsOnOneSpeechVoice) {
    SpeechData d;
    d.write_bank_store();
    TestBank b;
    b.frames = {100, 200};
    d.write_banks({b});
    const auto data = d.open();
    auto lib = kro_audio::SoundLibrary::open(data);
    ASSERT_TRUE(lib);
    auto banks = kro_game::load_speech_banks(data, *lib, {"RW"}, 0);
    ASSERT_EQ(banks.size(), 1u);
    // A copy of the loaded bank whose data name is not in the store, so its clips have valid
    // numbers but no audio can be found for them.
    banks.push_back(banks[0]);
    banks[1].data_name = "RW\\missing.dat";
    banks[1].name = "gone.hdr";
    SpeechEngine e({ev(1, 5, 0, 0, {})}, std::move(banks), 0);
    const auto mixer = kro_audio::make_shared_mixer(44100);

    // The clip that cannot be found sits between two that can, so the line has to go on past the
    // gap rather than end there.
    const SpeechLine line{{{0, 0}, {1, 0}, {0, 1}}, 1};
    testing::internal::CaptureStderr();
    const auto voice = e.play_line(line, *lib, data, mixer, 0.5f, "commentary");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(voice);
    EXPECT_NE(err.find("speech: not found: RW\\missing.dat in Audio/English/fat/dat.fat\n"), std::string::npos) << err;
    // The log names the clips of the line as it was built, including the one that was not found.
    EXPECT_NE(err.find("commentary: ev1: lines.hdr 0, gone.hdr 0, lines.hdr 1\n"), std::string::npos) << err;
    {
        // Locked for these checks alone; the block ends before the next play_line, which works on
        // the same mixer.
        std::lock_guard lock(mixer->lock);
        const auto params = mixer->mixer.params(*voice);
        ASSERT_TRUE(params);
        EXPECT_EQ(params->group, kro_audio::SoundGroup::Speech);
        EXPECT_FLOAT_EQ(params->volume, 0.5f);
        EXPECT_FALSE(params->looping);
        // Two of the three clips were found: the first is playing and the second waits behind it
        // on the same voice.
        EXPECT_EQ(mixer->mixer.queued(*voice), 1u);
    }
    // Holds just the clip that has no audio, so there is nothing to start a voice with.
    const SpeechLine nothing{{{1, 0}}, 2};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e.play_line(nothing, *lib, data, mixer, 1.0f, std::nullopt));
    // Fetched to end the capture; the text itself is not checked.
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace kro_game_test
