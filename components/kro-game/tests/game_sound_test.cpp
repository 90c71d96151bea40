// The game sound glue on the offline mixer: mix levels, volumes, trigger
// words, interface sounds, the front-end music states, the match score's
// event rules, match music cues and the match lifecycle.
#include <cstdlib>
#include <limits>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

#include "kro_formats/mpf.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_testkit/mpf_writer.hpp"
#include "speech_fixture.hpp"

namespace kro_game_test {
namespace {

using kro_game::GameSound;

// Copies the characters and adds no terminator, so a text whose last line has no newline ends
// right after its last character, as the XV line below does.
Bytes text_bytes(std::string_view t) { return {t.begin(), t.end()}; }

// Matching is by exact case: the lower-case command is skipped, and Music and music are kept as
// two faders. A repeated name takes its last level, so Music ends at 0.25 and not 0.5. Blanks and
// tabs before or between the words are allowed, and words after the level are ignored. A line with
// no level, with a word in its place, or with bytes that are not text adds nothing and does not
// stop the lines after it.
TEST(MixLevels, CountedLinesOnly) {
    const auto levels = kro_game::parse_mix_levels(text_bytes(
        "Audio.Mixingdesk.FaderSetValue Music 0.5\r\n"
        "audio.mixingdesk.fadersetvalue Speech 0.1\n"
        "Audio.Mixingdesk.FaderSetValue GUI loud\n"
        "  Audio.Mixingdesk.FaderSetValue\tFE   0.75 extra words\n"
        "Audio.Mixingdesk.FaderSetValue music 0.9\n"
        "Audio.Mixingdesk.FaderSetValue Music 0.25\n"
        "Audio.Mixingdesk.FaderSetValue CH\n"
        "\xff\xfe junk\n"
        "Audio.Mixingdesk.FaderSetValue XV 2"));
    // A level past the mixer's range is taken at its edge.
    EXPECT_EQ(levels, (kro_game::MixLevels{{"Music", 0.25f}, {"FE", 0.75f}, {"music", 0.9f}, {"XV", 1.0f}}));
    // An empty file gives an empty table, which is no failure.
    EXPECT_TRUE(kro_game::parse_mix_levels({}).empty());
}

// A non-finite level cannot be clamped like a number that is too large, so the fader gets no entry
// at all. The good line after it is still read, which shows that one refusal does not end the
// parse.
TEST(MixLevels, NonFiniteLevelsAreRefusedInOneLine) {
    const char* const words[] = {"inf", "-inf", "nan", "-nan", "INF"};
    for (const char* word : words) {
        std::vector<std::string> refused;
        // The second argument collects one message for each refused level, with the word spelled
        // as it stands in the file; the test above leaves it out.
        const auto levels = kro_game::parse_mix_levels(
            text_bytes(fmt::format("Audio.Mixingdesk.FaderSetValue Blip {}\nAudio.Mixingdesk.FaderSetValue FE 0.5\n", word)),
            &refused);
        EXPECT_EQ(levels, (kro_game::MixLevels{{"FE", 0.5f}})) << word;
        EXPECT_EQ(refused,
                  std::vector<std::string>{fmt::format("root/audio/cli/mix.cli: fader Blip: level {} refused", word)});
    }
}

// The length is seconds times rate: 2.5 x 44100 = 110250 frames, and the cap is 300 x 44100 =
// 13230000. Exactly 300 s passes without a message, as the cap itself is allowed. 4.8e31 s would
// overflow a 64-bit frame count, so the cap has to be applied before the conversion. NaN is held
// at the cap too, and a negative length gives 0 frames with no message.
TEST(SoundLength, HeldExactlyAtTheCapWithOneLine) {
    const std::string cut = "out.wav: more than 300 s of sound: cut to 300 s";
    for (const auto& [seconds, frames, line] :
         {std::tuple{2.5, std::uint64_t{110250}, std::string()}, std::tuple{300.0, std::uint64_t{13230000}, std::string()},
          std::tuple{301.0, std::uint64_t{13230000}, cut}, std::tuple{4.8e31, std::uint64_t{13230000}, cut},
          std::tuple{std::numeric_limits<double>::quiet_NaN(), std::uint64_t{13230000}, cut},
          std::tuple{-1.0, std::uint64_t{0}, std::string()}}) {
        const kro_game::SoundLength length = kro_game::capped_sound_length("out.wav", seconds, 44100, 300.0);
        EXPECT_EQ(length.frames, frames) << seconds;
        // The message is optional, and value_or turns a missing one into the empty string that the
        // table uses for an uncut length.
        EXPECT_EQ(length.cut.value_or(""), line) << seconds;
    }
}

// These levels are finite, so they are taken at the nearest edge instead of being refused: 100
// becomes 1 and -0.5 becomes 0. 3.4e38 lies just under the largest float and still counts as
// finite. A clamped fader gets its entry and a message as well.
TEST(MixLevels, LevelsPastTheMixersRangeAreClampedInOneLine) {
    struct Case {
        const char* word;
        float taken;
    };
    for (const Case& c : {Case{"100", 1.0f}, Case{"1e30", 1.0f}, Case{"3.4e38", 1.0f}, Case{"-0.5", 0.0f}}) {
        std::vector<std::string> refused;
        const auto levels =
            kro_game::parse_mix_levels(text_bytes(fmt::format("Audio.Mixingdesk.FaderSetValue Blip {}\n", c.word)), &refused);
        EXPECT_EQ(levels, (kro_game::MixLevels{{"Blip", c.taken}})) << c.word;
        EXPECT_EQ(refused, std::vector<std::string>{fmt::format(
                               "root/audio/cli/mix.cli: fader Blip: level {} out of the mixer's range, taken as {}",
                               c.word, c.taken)});
    }
}

// The mode word is matched by its first letters, without regard to case: xvcup goes to XV and
// challenge to chal. The whole prefix has to be there, so x and cha fall back to Intl, as do the
// empty word and words such as england that have no folder of their own.
TEST(SpeechFolders, ByModeWord) {
    struct Case {
        const char* word;
        const char* folder;
    };
    for (const Case& c : {Case{"", "Intl"}, Case{"x", "Intl"}, Case{"XV", "XV"}, Case{"xvcup", "XV"},
                          Case{"Tkqcup", "ZN"}, Case{"tkq", "ZN"}, Case{"cha", "Intl"}, Case{"chal", "chal"},
                          Case{"challenge", "chal"}, Case{"world", "Intl"}, Case{"england", "Intl"}})
        EXPECT_EQ(kro_game::speech_folder(c.word), c.folder) << c.word;
}

// The middle key is one bit counted from the second argument less one: 3 gives 4, 1 gives 1 and 11
// gives 1024. For 0 and 12, outside 1 to 11, the middle and last keys are both all ones. The first
// key depends on the first argument, and it can be all ones while the other two hold bits, as for
// 31.
TEST(ChallengeSpeech, Keys) {
    using K = std::array<std::uint32_t, 3>;
    EXPECT_EQ(kro_game::challenge_speech_keys(42, 0), (K{512, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(kro_game::challenge_speech_keys(5, 3), (K{16, 4, 32}));
    EXPECT_EQ(kro_game::challenge_speech_keys(33, 12), (K{1, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(kro_game::challenge_speech_keys(0, 1), (K{0, 1, 1}));
    EXPECT_EQ(kro_game::challenge_speech_keys(31, 11), (K{0xFFFFFFFF, 1024, 32}));
}

// A speech trigger is a fixed prefix, three letters for the speaker, two characters for a number
// and a closing phrase. The result is a list of key pairs, speaker bit first and line bit second,
// or nothing when the word is not a speech trigger that can be read.
TEST(AudioTriggers, GrammarAndTables) {
    using Keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* word;
        std::uint32_t team;
        std::optional<Keys> keys;
    };
    // The number gives the bit one below it, so 3 gives 4 and 24 gives 1 << 23; +3 reads as 3,
    // while 0 and 25 are refused. The WIN phrases take their line from the team instead, which is
    // why BRM99 is still accepted. A team without a line gives a pair with line key 0, which
    // differs from no result, and team 1 gets two pairs for WINTKQ.
    const Case cases[] = {
        {"ON_AUDIO_SPEECH_EZR+3FEINTRO", 0, Keys{{4, 4}}},
        {"ON_AUDIO_SPEECH_ezr03feintro", 0, Keys{{4, 4}}},
        {"ON_AUDIO_SPEECH_TOV24FEINTRO", 0, Keys{{16, 1u << 23}}},
        {"ON_AUDIO_SPEECH_EZR25FEINTRO", 0, std::nullopt},
        {"ON_AUDIO_SPEECH_EZR00FEINTRO", 0, std::nullopt},
        {"ON_AUDIO_SPEECH_XYZ03FEINTRO", 0, std::nullopt},
        {"ON_AUDIO_SPEECH_ALV01WINWORLD", 9, Keys{{32, 8388608}}},
        {"ON_AUDIO_SPEECH_BRM99winworld", 1, Keys{{8, 0}}},
        {"ON_AUDIO_SPEECH_ALV01WINTKQ", 1, Keys{{32, 128}, {32, 256}}},
        {"ON_AUDIO_SPEECH_ALV01WINTKQ", 7, Keys{{32, 0}}},
        {"ON_AUDIO_SPEECH_ALV01", 1, std::nullopt},
        {"ON_AUDIO_FOLEY_WHOOSH", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kro_game::speech_trigger_keys(c.word, c.team), c.keys) << c.word;

    // The words are matched as the table spells them. FORTH and FOURTH share id 88, but VRONE06 is
    // known and VORNE06 is not, so correcting a spelling in the table would lose its trigger.
    // Lower case is not accepted either.
    EXPECT_EQ(kro_game::trigger_event_id("FORTH"), 88u);
    EXPECT_EQ(kro_game::trigger_event_id("FOURTH"), 88u);
    EXPECT_EQ(kro_game::trigger_event_id("VRONE06"), 116u);
    EXPECT_EQ(kro_game::trigger_event_id("VORNE06"), std::nullopt);
    EXPECT_EQ(kro_game::trigger_event_id("whoosh"), std::nullopt);
    // A category leads to a map file, the folder it is looked up in and the fader that sets its
    // level. As with the event words, a lower-case category finds nothing.
    EXPECT_EQ(kro_game::trigger_category_map("UENG")->file, "UEng.map");
    EXPECT_EQ(kro_game::trigger_category_map("INTRO")->folder, kro_game::TriggerMap::Folder::Stadium);
    EXPECT_EQ(kro_game::trigger_category_map("EMOTE")->fader, "animSound");
    EXPECT_FALSE(kro_game::trigger_category_map("foley"));

    // A result of 0 means that there is no sound. The team can decide, as CROWD04 gives 127 for
    // team 0 and nothing for team 4. The third argument can decide too: TKQCOM01 sounds with 2 and
    // not with 4, and COCOM02 sounds with 4 but not when the argument is absent.
    EXPECT_EQ(kro_game::crowd_cut_event("TICKET01", 3, std::nullopt), 117u);
    EXPECT_EQ(kro_game::crowd_cut_event("CROWD04", 0, std::nullopt), 127u);
    EXPECT_EQ(kro_game::crowd_cut_event("CROWD04", 4, std::nullopt), 0u);
    EXPECT_EQ(kro_game::crowd_cut_event("TKQCOM01", 1, 2u), 121u);
    EXPECT_EQ(kro_game::crowd_cut_event("TKQCOM01", 1, 4u), 0u);
    EXPECT_EQ(kro_game::crowd_cut_event("COCOM02", 1, 4u), 126u);
    EXPECT_EQ(kro_game::crowd_cut_event("COCOM02", 1, std::nullopt), 0u);
}

// Game data with every trigger and interface map, an "FE" score and mix.cli.
struct SoundWorld {
    // Declared before the game data, so it is built first and destroyed after the data that was
    // opened from it.
    SpeechData d;
    std::unique_ptr<kro_assets::GameData> data;

    // Writes the files first and opens the game data last, so that the maps, the levels and the
    // score are all in place when it is opened.
    SoundWorld() {
        d.write_bank_store();
        // Ids 0 to 129 go into every map, which covers the ids these tests expect, the highest
        // being 127. What a trigger plays then depends on the map and id chosen for it, not on
        // gaps in the test data.
        std::vector<std::uint32_t> all;
        for (std::uint32_t e = 0; e < 130; ++e) all.push_back(e);
        for (const char* m : {"Audio/cats/foley.map", "Audio/cats/gui.map", "Audio/cats/osd.map",
                              "Audio/cats/cutcrowd.map", "Audio/cats/chlange.map", "Audio/Stadium/Tkq_Sum/intro.map",
                              "Audio/Stadium/england/intro.map", "Audio/Stadium/england/crowd.map",
                              "Audio/cats/pellock.map"})
            d.write_map(m, all);
        // Levels away from 1 make a forgotten factor show: GenGUI x GUI has to come out at 0.25
        // and FE x Music at 0.4.
        d.put("root/audio/cli/mix.cli", text_bytes("Audio.Mixingdesk.FaderSetValue animSound 0.5\n"
                                                   "Audio.Mixingdesk.FaderSetValue GenGUI 0.5\n"
                                                   "Audio.Mixingdesk.FaderSetValue GUI 0.5\n"
                                                   "Audio.Mixingdesk.FaderSetValue FE 0.5\n"
                                                   "Audio.Mixingdesk.FaderSetValue Music 0.8\n"));
        // The FE score: events 0 to 4 each go to a node of their own.
        const std::vector<Bytes> segments{kro_testkit::xa_mono_stream(std::vector<std::int16_t>(11025, 900)).bytes};
        // Written before the score because the track table below needs the offset at which the
        // segment landed in these bytes.
        const auto mus = kro_testkit::write_mus(segments);
        kro_formats::Mpf mpf;
        // Node n and event n both carry the number n, so after event n the score's cursor reads n.
        // The tests below rely on this to see which event reached the score.
        for (int n = 0; n < 5; ++n) {
            kro_formats::MpfNode node;
            node.sample = 1;
            node.branches = {{static_cast<std::uint16_t>(n), 0x7F00}};
            mpf.nodes.push_back(node);
            kro_formats::MpfEvent ev;
            std::array<std::uint8_t, 16> go_to{};
            go_to[12] = static_cast<std::uint8_t>(n);
            go_to[14] = 0xFF;
            std::array<std::uint8_t, 16> now{};
            now[15] = 1;
            ev.actions = {go_to, now};
            mpf.events.push_back(ev);
        }
        // One track with one segment serves all five nodes, so they differ in number and not in
        // sound.
        mpf.tracks = {{{mus.offsets[0], 0}}};
        d.put("Audio/Music/FE/fe.mpf", kro_testkit::write_mpf(mpf));
        d.put("Audio/Music/krofe.mus", mus.bytes);
        data = std::make_unique<kro_assets::GameData>(d.open());
    }
    // Each call gives a new GameSound with an offline mixer, so no audio device is needed and a
    // test starts without voices.
    GameSound sound() const { return GameSound(*data, kro_audio::Audio::offline(44100)); }
};

// Takes the mixer's lock itself, so the tests call it outside the blocks where they hold that
// lock, and ask the mixer directly inside them.
std::size_t voices(const GameSound& g) {
    std::lock_guard lock(g.mixer()->lock);
    return g.mixer()->mixer.voice_count();
}

// With neither a sound bank nor mix.cli the object still opens. It tells what is missing, takes 1
// as the level of an unknown fader, and accepts triggers and ticks without starting a voice.
TEST(GameSound, OpensWithItsLevelsAndAppliesVolumes) {
    SpeechData empty;
    empty.put("x", {0});
    const auto data = empty.open();
    testing::internal::CaptureStderr();
    GameSound bare(data, kro_audio::Audio::offline(44100));
    const std::string err = testing::internal::GetCapturedStderr();
    // The order of the two messages is left open. The newline put in front of err below lets a
    // message on the very first line count as starting a line.
    EXPECT_NE(err.find("no sound effects: "), std::string::npos) << err;
    // The key named once, at the start of its line.
    EXPECT_NE(("\n" + err).find("\nroot/audio/cli/mix.cli: not found in the game data\n"), std::string::npos)
        << err;
    EXPECT_FALSE(bare.library);
    EXPECT_FLOAT_EQ(bare.mix_level("Music"), 1.0f);
    bare.on_audio_trigger("ON_AUDIO_FOLEY_WHOOSH");  // silent without a library
    bare.tick({5}, false);
    EXPECT_EQ(voices(bare), 0u);

    kro_settings::Sound s;
    // Master and speech are set outside 0 to 1 on purpose: 2 has to reach the mixer as 1 and -1 as
    // 0, while the two values in range pass unchanged.
    s.master = 2.0f;
    s.music = 0.5f;
    s.effects = 0.25f;
    s.speech = -1.0f;
    bare.apply_volumes(s);
    std::lock_guard lock(bare.mixer()->lock);
    // The order of the groups is effects, speech, music, which is not the order in which the
    // settings are filled in above.
    EXPECT_EQ(bare.mixer()->mixer.group_gains, (std::array<float, 3>{0.25f, 0.0f, 0.5f}));
    EXPECT_FLOAT_EQ(bare.mixer()->mixer.master_gain, 1.0f);

    SoundWorld w;
    auto g = w.sound();
    EXPECT_FLOAT_EQ(g.mix_level("animSound"), 0.5f);
    // The variant follows from the tick count and the id alone, so asking twice within a tick
    // gives the same value.
    g.tick_count = 7;
    EXPECT_EQ(g.variant_value(18), g.variant_value(18));
    EXPECT_EQ(g.variant_value(18), kro_game::variant_value(7, 18));
}

// Of the seven triggers three make a sound. The lower-case prefix, the category without an event
// and the lower-case event are passed over without a message, and CHLANGE_TACKLE is logged once
// for its two challenge numbers. With no match running, the intro map comes from the Tkq_Sum
// folder.
TEST(GameSound, TriggerSoundsFromTheirMaps) {
    SoundWorld w;
    auto g = w.sound();
    // The log line of a played sound depends on this variable. It belongs to the whole process, so
    // it is unset again after the triggers to keep later tests from seeing log lines they do not
    // expect.
    setenv("KRO_AUDIO_LOG", "1", 1);
    testing::internal::CaptureStderr();
    g.on_audio_trigger("ON_AUDIO_FOLEY_WHOOSH");
    g.on_audio_trigger("on_audio_foley_whoosh");
    g.on_audio_trigger("ON_AUDIO_FOLEY");
    g.on_audio_trigger("ON_AUDIO_FOLEY_whoosh");
    g.on_audio_trigger("ON_AUDIO_INTRO_START");
    g.challenge_number = 5;
    g.on_audio_trigger("ON_AUDIO_CHLANGE_TACKLE");
    g.challenge_number = 2;
    g.on_audio_trigger("ON_AUDIO_CHLANGE_TACKLE");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KRO_AUDIO_LOG");
    EXPECT_EQ(err,
              "cutscene sound ON_AUDIO_FOLEY_WHOOSH: Audio/cats/foley.map 66\n"
              "cutscene sound ON_AUDIO_INTRO_START: Audio/Stadium/Tkq_Sum/intro.map 28\n"
              "cutscene sound ON_AUDIO_CHLANGE_TACKLE: Audio/cats/chlange.map 24\n");
    EXPECT_EQ(voices(g), 3u);

    // In a match the stadium folder is the match's.
    g.start_match("nothing", "Audio/Stadium/england");
    setenv("KRO_AUDIO_LOG", "1", 1);
    testing::internal::CaptureStderr();
    g.on_audio_trigger("ON_AUDIO_INTRO_START");
    const std::string in_match = testing::internal::GetCapturedStderr();
    unsetenv("KRO_AUDIO_LOG");
    EXPECT_EQ(in_match, "cutscene sound ON_AUDIO_INTRO_START: Audio/Stadium/england/intro.map 28\n");
}

// A crowd cut needs an armed flag, which start_cutscene sets and the next crowd cut trigger
// spends. Starting two cutscenes therefore still allows one sound. Here Baskle sets team index 3,
// and TICKET01 with team 3 is event 117.
TEST(GameSound, CrowdCutSoundsOnceAfterACutsceneStarts) {
    SoundWorld w;
    auto g = w.sound();
    g.on_audio_trigger("ON_AUDIO_CROWDCUT_TICKET01");  // not armed
    EXPECT_EQ(voices(g), 0u);
    g.start_cutscene("INTINTV1", "Baskle");
    g.start_cutscene("INTINTV1", "Baskle");  // a flag, not a count
    EXPECT_EQ(g.team_index, 3u);
    setenv("KRO_AUDIO_LOG", "1", 1);
    testing::internal::CaptureStderr();
    g.on_audio_trigger("ON_AUDIO_CROWDCUT_TICKET01");
    g.on_audio_trigger("ON_AUDIO_CROWDCUT_TICKET01");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KRO_AUDIO_LOG");
    EXPECT_EQ(err, "cutscene sound ON_AUDIO_CROWDCUT_TICKET01: Audio/cats/cutcrowd.map 117\n");
    // The flag is spent even when the team has no sound for the word, so a later trigger in the
    // same cutscene stays silent too.
    g.start_cutscene("x", "quell");
    g.on_audio_trigger("ON_AUDIO_CROWDCUT_CROWD04");  // no sound for Quell, and disarmed
    EXPECT_FALSE(g.crowd_cut_armed);
    EXPECT_EQ(voices(g), 1u);
}

// Generic sounds share three voices and a tick starts at most one of them, while an id such as 9
// has a named slot outside that count. The voice total runs 1, 3, 3, 4, 4: a named slot replaces
// its own voice, and a fourth generic sound replaces the oldest one.
TEST(GameSound, InterfaceSoundsShareThreeGenericVoices) {
    SoundWorld w;
    auto g = w.sound();
    g.tick({5, 6}, false);
    EXPECT_EQ(voices(g), 1u);  // one generic sound a tick
    {
        std::lock_guard lock(g.mixer()->lock);
        EXPECT_FLOAT_EQ(g.mixer()->mixer.params(*g.generic_gui_voices[0])->volume, 0.25f);  // GenGUI x GUI
    }
    g.tick({5, 9}, false);
    EXPECT_EQ(voices(g), 3u);  // 9 has a slot of its own
    const auto glimlet = g.named_gui_voices.at(1);
    g.tick({9}, false);
    EXPECT_EQ(voices(g), 3u);  // the slot's voice is replaced
    EXPECT_NE(g.named_gui_voices.at(1), glimlet);
    // The voice id is copied out now, because the slot will hold another voice once the fourth
    // generic sound has taken it over.
    const auto oldest = *g.generic_gui_voices[0];
    g.tick({7}, false);
    EXPECT_EQ(voices(g), 4u);
    // Ids 5, 5 and 7 hold the three generic voices by now, so 13 has to push one out; the total
    // stays at 4 because the named voice is left alone.
    g.tick({13}, false);  // a fourth generic sound while three play
    EXPECT_EQ(voices(g), 4u);
    std::lock_guard lock(g.mixer()->lock);
    EXPECT_FALSE(g.mixer()->mixer.is_playing(oldest));
}

// The front-end flag goes up with the first loaded tick, but the score does not start before event
// 12. Later events move the score about, and a tick with loaded false ends it all.
TEST(GameSound, FrontEndMusicStates) {
    SoundWorld w;
    auto g = w.sound();
    std::vector<std::uint64_t> sent;
    // Keeps an event when it differs from the last one kept. A step that sends the same event
    // again, or none, therefore leaves no mark in the list.
    const auto step = [&](std::vector<std::uint32_t> events, bool loaded = true) {
        g.tick(events, loaded);
        if (g.last_fe_music_event && (sent.empty() || sent.back() != *g.last_fe_music_event))
            sent.push_back(*g.last_fe_music_event);
    };
    step({});
    EXPECT_TRUE(g.fe_music_active);
    EXPECT_FALSE(g.music);
    testing::internal::CaptureStderr();
    step({12});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "music: FE\n");
    ASSERT_TRUE(g.music);
    EXPECT_FLOAT_EQ(g.music->params.volume, 0.4f);  // FE x Music
    step({12});  // a later 12 does not restart it
    step({19});
    step({19});
    step({21});
    step({15});  // changes nothing in state 3
    step({22});
    EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 4, 3, 4}));
    // The last event sent was 4, and in this score event 4 leads to node 4.
    EXPECT_EQ(g.music->cursor(), 4u);
    testing::internal::CaptureStderr();
    // The name is compared without regard to case, so fe is the FE score already in use and is not
    // started again.
    g.set_music("fe");  // already playing: nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Muting brings the volume of the running voice to 0 and does not stop it, so the score keeps
    // its place.
    g.set_music_muted(true);
    {
        std::lock_guard lock(g.mixer()->lock);
        EXPECT_FLOAT_EQ(g.mixer()->mixer.params(*g.music->voice())->volume, 0.0f);
    }
    g.end_match();  // no match: the FE score stays
    EXPECT_TRUE(g.music);
    step({}, false);  // leaving the front end stops it
    EXPECT_FALSE(g.music);
    EXPECT_FALSE(g.fe_music_active);
}

// The intl score is missing here, so an event that passes the rules cannot be played and is kept
// as the pending one. The test uses this to see which events the rules let through.
TEST(GameSound, MatchScoreEventRules) {
    SoundWorld w;
    auto g = w.sound();
    g.music_event(3);  // no match: nothing
    EXPECT_FALSE(g.last_music_event);
    testing::internal::CaptureStderr();
    g.start_match("intl", "Audio/Stadium/england");  // the demo data has no intl score
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("music intl: ")) << err;
    EXPECT_EQ(g.pending_music_event, 0u);  // event 0 waits for a score
    struct Case {
        std::vector<std::uint64_t> events;
        std::vector<bool> sent;
    };
    // A repeat is dropped, as the second 6 and the second 13 show. An event can also be held back
    // by what came before it: 2 after 6, 3 after 10, 1 after 5 and 6 after 7 are dropped. 12
    // passes after 10 and a dropped 3, but not after 3 and a dropped 11.
    const Case cases[] = {
        {{6, 6, 2}, {true, false, false}},
        {{10, 3, 12}, {true, false, true}},
        {{5, 1, 4}, {true, false, true}},
        {{3, 11, 12}, {true, false, false}},
        {{7, 6, 13, 13}, {true, false, true, false}},
    };
    for (const auto& c : cases) {
        // The rules look at the last event and the finale flag, so both are cleared to keep one
        // case from deciding the next.
        g.last_music_event.reset();
        g.music_finale = false;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            // Cleared before each event, so a value found afterwards can only come from this call.
            g.pending_music_event.reset();
            g.music_event(c.events[i]);
            EXPECT_EQ(g.pending_music_event.has_value(), c.sent[i]) << c.events[0] << " step " << i;
        }
    }
    // The pending event goes to the next score that starts.
    g.pending_music_event = 3;
    testing::internal::CaptureStderr();
    // The FE score exists, so it takes the waiting event 3 as it starts: the pending slot empties
    // and the cursor stands on node 3.
    g.set_music("FE");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g.pending_music_event);
    EXPECT_EQ(g.music->cursor(), 3u);
}

kro_sim::World cue_world() {
    kro_sim::World w{};
    w.goal_scale = 1.0;
    return w;
}

// Adds to the world's event list and removes nothing, so a world that is used again still holds
// its earlier events.
void push(kro_sim::World& w, kro_sim::EventKind kind, std::array<std::uint64_t, 4> values) {
    kro_sim::Event e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.values = values;
    w.events.push_back(e);
}

// The cue state carries over from call to call. It lets the function tell new events from those
// already handled, time the zone cues, and give the end cue a single time.
TEST(MatchMusicCues, GoalsMovesZonesAndTheEnd) {
    kro_game::MusicCueState s;
    auto w = cue_world();
    push(w, kro_sim::EventKind::Goal, {1, 0});
    w.teams[1].score = 10;
    push(w, kro_sim::EventKind::TeamMove, {0, 1, 0});
    // The first value of a goal event is the team, and the cue depends on that team's score: 1 for
    // team 1 on 10 points. The cues come in the order of the events.
    EXPECT_EQ(kro_game::match_music_cues(s, w), (std::vector<std::uint64_t>{1, 10}));
    push(w, kro_sim::EventKind::Goal, {0, 0});
    push(w, kro_sim::EventKind::Goal, {0, 0});
    w.teams[0].score = 0;
    // The first goal and the move are still in the list but give no second cue. The two new goals
    // give 5 each, so equal cues in one call are not merged.
    EXPECT_EQ(kro_game::match_music_cues(s, w), (std::vector<std::uint64_t>{5, 5}));

    // Zone 1 for team 0 after 9, then 25 s, then exactly 8 s.
    struct Case {
        std::uint32_t tick;
        std::vector<std::uint64_t> cues;
    };
    kro_game::MusicCueState z;
    auto zw = cue_world();
    zw.possession = 0;
    // Leaves the zone and comes back within one tick, since it is the change of zone that counts.
    // The cues of the first call are thrown away.
    const auto enter = [&](std::uint32_t tick) {
        zw.ball_pos = {0.0, 0.0, 0.0};
        zw.tick = tick;
        kro_game::match_music_cues(z, zw);  // out of the zone (zone 3 or 2)
        zw.ball_pos = {-150.0, 0.0, 0.0};
        return kro_game::match_music_cues(z, zw);
    };
    // Time runs at 24 ticks a second, so the entries fall at 9, 34 and 42 s. Entering gives 4 the
    // first time, 3 after 25 s, and nothing after exactly 8 s.
    EXPECT_EQ(enter(9 * 24), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(enter(9 * 24 + 25 * 24), (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(enter(9 * 24 + 25 * 24 + 8 * 24).empty());
    // 9 + 25 + 8 = 42 s, or 42000 ms: the stored time has moved on to the last entry although that
    // entry returned no cue.
    EXPECT_EQ(z.last_zone_cue_ms, std::uint64_t{42 * 24} * 1000 / 24);
    zw.ball_pos = {0.0, 0.0, 0.0};
    EXPECT_EQ(kro_game::match_music_cues(z, zw), (std::vector<std::uint64_t>{6}));  // leaving zone 1
    // The end is told once; the world stays over, yet the next call returns nothing.
    zw.over = true;
    EXPECT_EQ(kro_game::match_music_cues(z, zw), (std::vector<std::uint64_t>{12}));
    EXPECT_TRUE(kro_game::match_music_cues(z, zw).empty());
}

// The match uses the FE score because SoundWorld has that one, so there is real music to stop at
// the end as well as the match's own voices.
TEST(GameSound, ASecondMatchStartLeavesNoVoiceOfTheFirst) {
    SoundWorld w;
    auto g = w.sound();
    testing::internal::CaptureStderr();
    g.start_match("FE", "Audio/Stadium/england");
    testing::internal::GetCapturedStderr();
    kro_sim::World world{};
    g.match_tick(world, nullptr);  // the opening sounds
    ASSERT_FALSE(g.match_sound->active.empty());
    // The ids are copied because the second start empties the active list, after which the old
    // voices could no longer be named.
    std::vector<kro_audio::VoiceId> first;
    for (const auto& [kind, s] : g.match_sound->active) first.push_back(s.voice);
    g.start_match("FE", "Audio/Stadium/england");
    EXPECT_TRUE(g.match_sound->active.empty());
    {
        std::lock_guard lock(g.mixer()->lock);
        for (const auto v : first) EXPECT_FALSE(g.mixer()->mixer.is_playing(v));
    }
    g.match_tick(world, nullptr);
    // Ending the match drops its sound state and its score together, and the mixer is left with no
    // voice at all.
    g.end_match();
    EXPECT_FALSE(g.match_sound);
    EXPECT_FALSE(g.music);  // the match's score stops with it
    EXPECT_EQ(voices(g), 0u);
}

}  // namespace
}  // namespace kro_game_test

namespace kro_game_test {
namespace {

// The bank values are bit numbers and the trigger keys are the bits themselves: 5 and 7 match the
// pair 32, 128, and 5 and 8 match 32, 256. With team 1 the ALV trigger asks for both pairs and so
// finds the first two clips. The BRM trigger asks for 8, 0, which no clip has.
TEST(GameSound, CutsceneSpeechPlaysItsClipsOnOneVoice) {
    SpeechData d;
    d.write_bank_store();
    TestBank cs;
    cs.dir = "Chal";
    cs.stem = "CS";
    cs.frames = {100, 100, 100};
    cs.values = {{5, 7}, {5, 8}, {2, 2}};  // speaker bit, line bit
    d.write_banks({cs});
    const auto data = d.open();
    GameSound g(data, kro_audio::Audio::offline(44100));
    g.team_index = 1;
    setenv("KRO_AUDIO_LOG", "1", 1);
    testing::internal::CaptureStderr();
    g.on_audio_trigger("ON_AUDIO_SPEECH_ALV01WINTKQ");
    g.on_audio_trigger("ON_AUDIO_SPEECH_BRM01WINWORLD");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KRO_AUDIO_LOG");
    EXPECT_NE(err.find("speech ON_AUDIO_SPEECH_ALV01WINTKQ\n"), std::string::npos) << err;
    EXPECT_NE(err.find("cutscene speech ON_AUDIO_SPEECH_BRM01WINWORLD: no clip for keys [8, 0]\n"), std::string::npos)
        << err;
    ASSERT_TRUE(g.cutscene_speech);
    // The header is loaded whole, so all three clips are there although two were asked for.
    EXPECT_EQ(g.cutscene_speech->clips.size(), 3u);
    {
        std::lock_guard lock(g.mixer()->lock);
        EXPECT_EQ(g.mixer()->mixer.voice_count(), 1u);  // two clips back to back
    }
    // This word has the keys 4, 4, which are bits 2 and 2 of the third clip. It gets a voice of
    // its own beside the first one.
    g.on_audio_trigger("ON_AUDIO_SPEECH_EZR+3FEINTRO");
    EXPECT_EQ(voices(g), 2u);

    // A missing header fails once and is not tried again.
    SpeechData none;
    none.write_bank_store();
    const auto data2 = none.open();
    GameSound h(data2, kro_audio::Audio::offline(44100));
    // KRO_AUDIO_LOG is unset here, so the message for a missing header does not depend on it.
    testing::internal::CaptureStderr();
    h.on_audio_trigger("ON_AUDIO_SPEECH_EZR+3FEINTRO");
    h.on_audio_trigger("ON_AUDIO_SPEECH_EZR+3FEINTRO");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Audio/English/hdr/Chal/CS.hdr: not found in the game data\n");
}

}  // namespace
}  // namespace kro_game_test
