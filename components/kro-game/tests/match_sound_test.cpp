// Match sounds on the offline mixer: variant values, plays and fades, the
// goal schedule, possession and zone beds, the Seekers' rules, and the team
// and stadium lookups.
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "kro_audio/mixer.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_sim/event_fields.hpp"
#include "speech_fixture.hpp"

namespace kro_game_test {
namespace {

namespace k = kro_game::sound_kind;
using kro_game::MatchAudio;

// The same tick and event give the same number, so expected values can be written down. The value
// is the bits as a fraction of 2^24: 9532467 / 16777216 is 0.56818.
TEST(MatchSounds, VariantValuesHashTickAndEvent) {
    EXPECT_EQ(kro_game::variant_bits(1, 18), 9532467u);
    EXPECT_EQ(kro_game::variant_bits(2, 18), 3124140u);
    EXPECT_NEAR(kro_game::variant_value(1, 18), 0.56818f, 1e-5f);
    EXPECT_NEAR(kro_game::variant_value(1, 65), 0.93800f, 1e-5f);
    // 1000 ms is 24 ticks, and 10 ms, 0.24 of a tick, comes out as 0. Negative and NaN lengths
    // also give 0. A length too large for the integer gives its largest value, since converting
    // such a float directly is undefined.
    EXPECT_EQ(kro_game::fade_ticks(1000.0f), 24u);
    EXPECT_EQ(kro_game::fade_ticks(10.0f), 0u);
    EXPECT_EQ(kro_game::fade_ticks(-5.0f), 0u);
    EXPECT_EQ(kro_game::fade_ticks(std::nanf("")), 0u);
    EXPECT_EQ(kro_game::fade_ticks(1e30f), std::numeric_limits<std::uint64_t>::max());
}

TEST(MatchSounds, KindTableAndMapPaths) {
    MatchAudio a;
    a.folder = "Audio/Stadium/england";
    EXPECT_EQ(kro_game::match_sound_map(a, k::CROWD_LOW), "Audio/Stadium/england/crowd.map");
    EXPECT_EQ(kro_game::match_sound_map(a, k::GOAL_HORN), "Audio/Stadium/england/stadium.map");
    EXPECT_EQ(kro_game::match_sound_map(a, k::RAMMET_SUMMON), "Audio/cats/foley.map");
    EXPECT_EQ(kro_game::match_sound_map(a, k::HUD_START), "Audio/cats/osd.map");
    EXPECT_EQ(kro_game::match_sound_info(k::SEEKER_FLY).name, "ASFly");
    std::vector<int> loops;
    // Walks the kinds in rising order, so the list below is sorted and has to follow when a kind
    // is added in between or changes its loop flag.
    for (kro_game::MatchSoundKind i = 0; i < kro_game::MATCH_SOUND_KINDS; ++i)
        if (kro_game::match_sound_info(i).loops) loops.push_back(i);
    EXPECT_EQ(loops, (std::vector<int>{0, 1, 2, 15, 19, 20, 25, 26}));
}

// Every map of the stadium and the category files, every event the tone.
struct Sounds {
    // Members are built in this order and the constructor depends on it: make(d) needs d, and lib
    // is opened from data.
    SpeechData d;
    kro_assets::GameData data;
    kro_audio::SoundLibrary lib;
    kro_audio::SharedMixer mixer = kro_audio::make_shared_mixer(44100);
    kro_game::MixLevels mix;

    static kro_assets::GameData make(SpeechData& d) {
        d.write_bank_store();
        std::vector<std::uint32_t> all;
        // Events 0 to 99 go into all nine maps, so a test that wants an event no map has must ask
        // for a higher number, such as 500.
        for (std::uint32_t e = 0; e < 100; ++e) all.push_back(e);
        for (const char* m : {"Audio/Stadium/england/crowd.map", "Audio/Stadium/england/stadium.map",
                              "Audio/cats/chaser.map", "Audio/cats/pellock.map", "Audio/cats/glimlet.map",
                              "Audio/cats/rammet.map", "Audio/cats/foley.map", "Audio/cats/seeker.map",
                              "Audio/cats/osd.map"})
            d.write_map(m, all);
        return d.open();
    }
    Sounds() : data(make(d)), lib(*kro_audio::SoundLibrary::open(data)) {}
    kro_game::MatchSoundContext ctx() const { return {lib, data, mixer, mix}; }
    MatchAudio audio() const {
        MatchAudio a;
        a.folder = kro_game::stadium_audio_folder(data, "england");
        return a;
    }
    // A voice the mixer does not know reads as -1, which cannot be confused with one faded down to
    // 0. Call it without holding the mixer's lock, which it takes itself.
    float volume(kro_audio::VoiceId v) const {
        std::lock_guard lock(mixer->lock);
        return mixer->mixer.params(v).value_or(kro_audio::VoiceParams{-1.0f}).volume;
    }
    bool playing(kro_audio::VoiceId v) const {
        std::lock_guard lock(mixer->lock);
        return mixer->mixer.is_playing(v);
    }
};

// Fourteen players: 0 to 6 are team 0 and 7 to 13 are team 1, since i / 7 rounds down. Holder 2 is
// thus team 0 and holder 9 team 1.
kro_sim::World world() {
    kro_sim::World w{};
    for (std::size_t i = 0; i < 14; ++i) {
        kro_sim::Player p;
        p.team = i / 7;
        w.players.push_back(p);
    }
    return w;
}

// Adds an event and leaves it in the world. The tests pass the same world on later ticks without
// clearing it, so match_sounds must not act on an old event again.
void push(kro_sim::World& w, kro_sim::EventKind kind, std::array<std::uint64_t, 4> values, std::uint8_t sub = 0) {
    kro_sim::Event e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.sub = sub;
    e.values = values;
    w.events.push_back(e);
}

TEST(MatchSounds, PlaysReplaceTheKindsVoiceAndFadesFollowTheirSteps) {
    Sounds s;
    auto a = s.audio();
    // The kind's own level and that of the crowd group multiply: 0.5 x 0.8 = 0.4.
    s.mix = {{"CrowdMid", 0.5f}, {"Crowd", 0.8f}};
    kro_game::play_match_sound(a, s.ctx(), k::CROWD_MID, 19, 0.0f, 1000.0f);
    const auto first = a.active.at(k::CROWD_MID);
    EXPECT_FLOAT_EQ(first.mix, 0.4f);
    EXPECT_FLOAT_EQ(first.level, 0.0f);
    EXPECT_FLOAT_EQ(first.step, 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(s.volume(first.voice), 0.0f);
    kro_game::play_match_sound(a, s.ctx(), k::CROWD_MID, 19, 0.25f, 10.0f);
    const auto second = a.active.at(k::CROWD_MID);
    EXPECT_FALSE(s.playing(first.voice));  // one voice per kind
    EXPECT_FLOAT_EQ(second.step, 0.75f);   // 10 ms still takes one tick
    // A fade of 0 ms skips the ramp: the level is 1 at once and the start level of 0.25 is not
    // used.
    kro_game::play_match_sound(a, s.ctx(), k::CROWD_MID, 19, 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(a.active.at(k::CROWD_MID).level, 1.0f);
    EXPECT_FLOAT_EQ(a.active.at(k::CROWD_MID).step, 0.0f);
    {
        std::lock_guard lock(s.mixer->lock);
        EXPECT_EQ(s.mixer->mixer.voice_count(), 1u);
        const auto p = s.mixer->mixer.params(a.active.at(k::CROWD_MID).voice);
        EXPECT_TRUE(p->looping);
        EXPECT_EQ(p->group, kro_audio::SoundGroup::Effects);
    }
    // An event the map lacks and a map that is missing: nothing plays; the
    // second is reported.
    kro_game::play_match_sound(a, s.ctx(), k::CROWD_HI, 500, 1.0f, 0.0f);
    MatchAudio nowhere;
    nowhere.folder = "Audio/Stadium/moon";
    testing::internal::CaptureStderr();
    kro_game::play_match_sound(nowhere, s.ctx(), k::CROWD_LOW, 18, 1.0f, 0.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Audio/Stadium/moon/crowd.map: not found in the game data\n");
    EXPECT_FALSE(a.active.contains(k::CROWD_HI));
    EXPECT_TRUE(nowhere.active.empty());
}

TEST(MatchSounds, OpeningSoundsAndTheGoalSchedule) {
    Sounds s;
    auto a = s.audio();
    auto w = world();
    push(w, kro_sim::EventKind::Goal, {1, 0});
    // Makes plays write a line to stderr with name, event and map, which shows the order they
    // start in. The goal's own sounds come after the opening ones, hence starts_with.
    setenv("KRO_AUDIO_LOG", "1", 1);
    testing::internal::CaptureStderr();
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KRO_AUDIO_LOG");
    EXPECT_TRUE(err.starts_with("sound CrowdLow 18 (Audio/Stadium/england/crowd.map)\n"
                                "sound PellockStart 28 (Audio/cats/pellock.map)\n"
                                "sound HudStart 28 (Audio/cats/osd.map)\n"))
        << err;
    EXPECT_EQ(a.tick, 1u);
    EXPECT_TRUE(a.active.contains(k::CROWD_CHEER));
    EXPECT_FALSE(a.active.contains(k::CROWD_HI));  // team 1 scored
    EXPECT_TRUE(a.active.contains(k::GOAL_EXPLOSION));
    // The stored ticks are absolute, on the same scale as a.tick. Both fades lie 96 ticks, or 4
    // seconds, after their play: 13 + 96 = 109 for the horn and 6 + 96 = 102 for the cheer.
    EXPECT_EQ(a.scheduled_plays, (std::vector<kro_game::ScheduledPlay>{{13, k::GOAL_HORN, 65}, {6, k::GOAL_CHEER, 27}}));
    EXPECT_EQ(a.scheduled_fades,
              (std::vector<kro_game::ScheduledFade>{{109, k::GOAL_HORN, 1000.0f}, {102, k::GOAL_CHEER, 1000.0f}}));
    // Tick 1 plus five calls is tick 6, where the cheer is due. The horn alone stays scheduled, so
    // the Goal event, still in w.events, was not answered twice.
    for (int i = 0; i < 5; ++i) kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_TRUE(a.active.contains(k::GOAL_CHEER));  // tick 6
    EXPECT_EQ(a.scheduled_plays.size(), 1u);
    while (a.tick < 13) kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_TRUE(a.active.contains(k::GOAL_HORN));
    EXPECT_TRUE(a.scheduled_plays.empty());
    while (a.tick < 109) kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_FLOAT_EQ(a.active.at(k::GOAL_HORN).target, 0.0f);
    EXPECT_LT(a.active.at(k::GOAL_HORN).step, 0.0f);
    // Kept aside because the entry is erased from active when the fade ends, and the mixer still
    // has to be asked about the voice.
    const auto horn = a.active.at(k::GOAL_HORN).voice;
    while (a.tick < 109 + 24) kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_FALSE(a.active.contains(k::GOAL_HORN));  // gone on the tick its level reached 0
    EXPECT_FALSE(s.playing(horn));

    kro_game::stop_match_sounds(a, s.mixer);
    EXPECT_TRUE(a.active.empty());
    std::lock_guard lock(s.mixer->lock);
    EXPECT_EQ(s.mixer->mixer.voice_count(), 0u);
}

TEST(MatchSounds, PossessionChangesAndKickOffs) {
    Sounds s;
    auto a = s.audio();
    auto w = world();
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    // Sets the stage: the high crowd bed must run and the cheer must not, so that the checks below
    // show the one stopped and the other not started.
    kro_game::play_match_sound(a, s.ctx(), k::CROWD_HI, 20, 1.0f, 0.0f);
    kro_game::stop_match_sound(a, s.mixer, k::CROWD_CHEER);
    // A kick-off with the change: no cheer, no tackle sound.
    w.holder = 2;
    push(w, kro_sim::EventKind::KickOff, {0});
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_EQ(a.last_team, 0u);
    EXPECT_FALSE(a.active.contains(k::CROWD_HI));
    EXPECT_FALSE(a.active.contains(k::CROWD_CHEER));
    EXPECT_FALSE(a.active.contains(k::CROWD_TACKLE));
    // Team 1 takes it: the tackle sound.
    w.holder = 9;
    // The kick-off event is still in the world but belongs to the earlier call, so it no longer
    // holds the tackle sound back.
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_TRUE(a.active.contains(k::CROWD_TACKLE));
    // Nobody holds it: nothing changes.
    w.holder.reset();
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    // A loose ball keeps the last team, so team 1 stays on record while nobody holds it.
    EXPECT_EQ(a.last_team, 1u);
}

TEST(MatchSounds, ZoneBedsActOnlyOnAChange) {
    Sounds s;
    auto a = s.audio();
    auto w = world();
    w.goal_scale = 1.0;
    kro_game::match_sounds(a, s.ctx(), w, nullptr);  // no possession: zone 4, side 0
    EXPECT_EQ(a.zone, 4);
    EXPECT_EQ(a.zone_side, 0);
    w.possession = 0;
    // Zones are seen from the team in possession: its direction d is +1 for team 0 and -1 for team
    // 1. Here x d is -150, far on the negative side; the same distance on the positive side gives
    // zone 0 below.
    w.ball_pos = {-150.0, 0.0, 0.0};  // team 0's zone 1
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_EQ(a.zone, 1);
    ASSERT_TRUE(a.active.contains(k::CROWD_MID));
    EXPECT_TRUE(a.active.contains(k::CROWD_HI));
    EXPECT_TRUE(a.active.contains(k::CROWD_HORNS));
    const auto cheer = a.active.at(k::CROWD_CHEER).voice;
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_EQ(a.active.at(k::CROWD_CHEER).voice, cheer);  // staying replays nothing
    // The tick that starts the bed already takes a step, so after two calls the level is 2/24.
    EXPECT_NEAR(a.active.at(k::CROWD_MID).level, 2.0f / 24.0f, 1e-6f);
    w.ball_pos = {150.0, 0.0, 0.0};  // zone 0
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_EQ(a.zone, 0);
    EXPECT_FLOAT_EQ(a.active.at(k::CROWD_MID).target, 0.0f);
    EXPECT_FLOAT_EQ(a.active.at(k::CROWD_HI).target, 0.0f);
    w.ball_pos = {-10.0, 0.0, 0.0};  // zone 3 (x d < 0)
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_EQ(a.zone, 3);
    EXPECT_FLOAT_EQ(a.active.at(k::CROWD_MID).target, 1.0f);
    // The ball has not moved; the change of possession alone flips the sign, -10 x -1 = 10, and
    // with it the zone.
    w.possession = 1;  // team 1, x d > 0: zone 2
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_EQ(a.zone, 2);
    EXPECT_EQ(a.zone_side, 1);
    EXPECT_FLOAT_EQ(a.active.at(k::CROWD_MID).target, 0.0f);
}

TEST(MatchSounds, BoostOutsideTheSeekerGameAndSeekerRules) {
    Sounds s;
    auto a = s.audio();
    auto w = world();
    kro_sim::Input in;
    in.boost_held = true;
    kro_game::match_sounds(a, s.ctx(), w, &in);
    EXPECT_TRUE(a.active.contains(k::BOOST_CHARGE));
    in.boost_held = false;
    kro_game::match_sounds(a, s.ctx(), w, &in);
    EXPECT_TRUE(a.active.contains(k::RE_BOOST));
    EXPECT_LT(a.active.at(k::BOOST_CHARGE).step, 0.0f);

    // The seeker game with team 0 human: its seeker is followed.
    w.teams[0].human = true;
    w.race = kro_sim::Race{};
    // in.boost_held stays false from here on, so the boost sounds below come from the seeker's own
    // boosting flag.
    w.race->seekers[0].boosting = true;
    w.race->seekers[0].param = 5.0;
    w.seeker_tuning.catch_rules.max_grab_lateral_offset = 0.5f;
    kro_game::match_sounds(a, s.ctx(), w, &in);
    EXPECT_TRUE(a.seeker_boosting);
    EXPECT_TRUE(a.active.contains(k::SEEKER_BOOST_START));
    EXPECT_FLOAT_EQ(a.active.at(k::SEEKER_BOOST_LOOP).step, 1.0f / 12.0f);
    EXPECT_TRUE(a.reach_above);  // stored without a sound while boosting
    EXPECT_EQ(a.seeker_leader, 0u);
    w.race->seekers[0].boosting = false;
    w.race->seekers[0].offset = -1.0;  // full reach: the horns
    w.race->seekers[1].param = 7.0;    // seeker 1 leads now: a cheer
    // Stopped first, so finding it active below proves that the change of leader, 7.0 against 5.0,
    // played it anew.
    kro_game::stop_match_sound(a, s.mixer, k::SK_CROWD_CHEER);
    kro_game::match_sounds(a, s.ctx(), w, &in);
    EXPECT_FALSE(a.seeker_boosting);
    EXPECT_FALSE(a.reach_above);
    EXPECT_TRUE(a.active.contains(k::SEEKER_RE_BOOST));
    EXPECT_TRUE(a.active.contains(k::SK_CROWD_HORNS));
    EXPECT_TRUE(a.active.contains(k::SK_CROWD_CHEER));
    EXPECT_EQ(a.seeker_leader, 1u);
    EXPECT_TRUE(a.seeker_full[0]);
}

TEST(MatchSounds, SeekerGameStartFadesItsBedsToHalf) {
    Sounds s;
    auto a = s.audio();
    auto w = world();
    push(w, kro_sim::EventKind::SeekerGameStart, {});
    kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_TRUE(a.active.contains(k::GLIMLET_FLY));
    EXPECT_FLOAT_EQ(a.active.at(k::SK_CROWD_LOW).target, 0.5f);
    EXPECT_NEAR(a.active.at(k::SK_CROWD_LOW).level, 0.5f / 24.0f, 1e-6f);
    // 41 ticks in all, well past the 24 the fade needs: at 0.5 / 24 a tick, a level that ran on
    // would stand near 0.85.
    for (int i = 0; i < 40; ++i) kro_game::match_sounds(a, s.ctx(), w, nullptr);
    EXPECT_FLOAT_EQ(a.active.at(k::SK_CROWD_HI).level, 0.5f);  // stops at its target
    EXPECT_FLOAT_EQ(a.active.at(k::SK_CROWD_HI).step, 0.0f);
}

TEST(MatchSoundLookups, StadiumFoldersTeamWordsAndCodes) {
    SpeechData d;
    // No map is put under england, yet words without a match still give its folder: it is a fixed
    // fallback, not a search result.
    d.put("Audio/Stadium/Tkq_Sum/crowd.map", {0});
    d.put("Audio/Stadium/chal_01/stadium.map", {0});
    d.put("Audio/Stadium/cha/crowd.map", {0});
    d.put("Audio/Stadium/spain/crowd.map", {0});
    const auto data = d.open();
    struct Case {
        const char* word;
        const char* folder;
    };
    // Spain finds the lower-case folder but keeps its own spelling in the result, whereas SUMMER
    // and tkq_win give the folder's spelling. Two letters such as su are not enough to match
    // Tkq_Sum.
    for (const Case& c : {Case{"SUMMER", "Audio/Stadium/Tkq_Sum"}, Case{"tkq_win", "Audio/Stadium/Tkq_Sum"},
                          Case{"CHALLENGE", "Audio/Stadium/chal_01"}, Case{"cha", "Audio/Stadium/cha"},
                          Case{"Spain", "Audio/Stadium/Spain"}, Case{"su", "Audio/Stadium/england"},
                          Case{"moon", "Audio/Stadium/england"}})
        EXPECT_EQ(kro_game::stadium_audio_folder(data, c.word), c.folder) << c.word;
    // An empty word gives 0 here, whereas team_code_index answers nullopt for an empty or
    // two-letter code, so the two report failure in different ways.
    EXPECT_EQ(kro_game::team_from_word("EnGland"), 6);
    EXPECT_EQ(kro_game::team_from_word("bulgaria"), 13);
    EXPECT_EQ(kro_game::team_from_word(""), 0);
    EXPECT_EQ(kro_game::team_code_index("ndk"), 7u);
    EXPECT_EQ(kro_game::team_code_index("OLV"), 13u);
    EXPECT_EQ(kro_game::team_code_index(""), std::nullopt);
    EXPECT_EQ(kro_game::team_code_index("ND"), std::nullopt);
}

}  // namespace
}  // namespace kro_game_test
