// The front-end speech: request values, opening, the log line, and the
// order in which lines play on the offline mixer.
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "kro_audio/mixer.hpp"
#include "kro_game/sound/speech_frontend.hpp"
#include "speech_fixture.hpp"

namespace kro_game_test {
namespace {

using kro_game::FeSpeech;

// Neighbouring inputs show where a range ends: request 6 gives bit 9 for value 12 and nothing for
// 13, and the first results value is 16 for 33 but 0 for 34.
TEST(FrontendSpeechValues, MasksOfTheRequests) {
    EXPECT_EQ(kro_game::frontend_speech_mask(0, 0), 0u);
    EXPECT_EQ(kro_game::frontend_speech_mask(3, 0), 4u);
    EXPECT_EQ(kro_game::frontend_speech_mask(6, 12), 512u);
    EXPECT_EQ(kro_game::frontend_speech_mask(6, 13), 0u);
    EXPECT_EQ(kro_game::frontend_speech_mask(7, 6), 0x20000u);
    EXPECT_EQ(kro_game::frontend_speech_mask(8, 0), 0x2000u);
    EXPECT_EQ(kro_game::frontend_speech_mask(12, 0), 0x20000u);
    EXPECT_EQ(kro_game::frontend_speech_mask(13, 3), 0x40000u);
    EXPECT_EQ(kro_game::frontend_speech_mask(16, 1), 0x4000000u);
    EXPECT_EQ(kro_game::frontend_speech_mask(20, 0), 1u);
    EXPECT_EQ(kro_game::frontend_speech_mask(21, 0), 0x80000000u);
    EXPECT_EQ(kro_game::frontend_speech_mask(22, 0), 0u);
    EXPECT_EQ(kro_game::results_speech_first(1), 0u);
    EXPECT_EQ(kro_game::results_speech_first(2), 8u);
    EXPECT_EQ(kro_game::results_speech_first(5), 4u);
    EXPECT_EQ(kro_game::results_speech_first(30), 32u);
    EXPECT_EQ(kro_game::results_speech_first(33), 16u);
    EXPECT_EQ(kro_game::results_speech_first(34), 0u);
    EXPECT_EQ(kro_game::results_speech_second(0, 0), 0u);
    EXPECT_EQ(kro_game::results_speech_second(3, 0), 4u);
    EXPECT_EQ(kro_game::results_speech_second(16, 2), 0x200000u);
    // The inputs 17 and 18 give a value with every bit set, whereas 16 above still gives the
    // single bit 0x200000.
    EXPECT_EQ(kro_game::results_speech_second(17, 4), 0xFFFFFFFFu);
    EXPECT_EQ(kro_game::results_speech_second(18, 0), 0xFFFFFFFFu);
    // The first argument gives a single bit at 2 and 5 and nothing at 0 and 6.
    EXPECT_EQ(kro_game::team_speech_value(2, 3), 0x10u);
    EXPECT_EQ(kro_game::team_speech_value(5, 4), 0x2000u);
    EXPECT_EQ(kro_game::team_speech_value(6, 1), 0u);
    EXPECT_EQ(kro_game::team_speech_value(0, 5), 0u);
}

// Members are initialised in the order they are declared, and the order counts here: data is read
// from the files that make writes through d, and lib is opened from data.
struct FeData {
    SpeechData d;
    kro_assets::GameData data;
    kro_audio::SoundLibrary lib;
    kro_audio::SharedMixer mixer = kro_audio::make_shared_mixer(44100);

    // Static because it runs while data is still being initialised, when d is the one finished
    // member it may use.
    static kro_assets::GameData make(SpeechData& d) {
        d.write_bank_store();
        TestBank chal;
        chal.dir = "Chal";
        chal.stem = "CS";
        chal.frames = {300, 300, 300, 300};
        // The bank keeps the default id 1, which is the id that seg(1) names in the events below.
        d.write_banks({chal});
        // Events 9, 10, 11 (with a follow-up) and 12 immediate; 15 queued.
        std::vector<kro_formats::SpeechEvent> evs;
        // Flag 0x20 is what makes these four immediate. Event 15 has flags 0, so its line waits in
        // a slot.
        for (const std::uint16_t n : {9, 10, 11, 12}) evs.push_back(ev(n, 5, 0x20, 3, {var({seg(1)})}));
        evs.push_back(ev(15, 5, 0, 3, {var({seg(1)})}));
        d.write_events("Audio/SpchCmn/FE/Events.evt", evs);
        return d.open();
    }
    FeData() : data(make(d)), lib(*kro_audio::SoundLibrary::open(data)) {}
    // Takes the mixer's lock itself, so the tests call it outside their own locked blocks.
    bool playing(kro_audio::VoiceId v) const {
        std::lock_guard lock(mixer->lock);
        return mixer->mixer.is_playing(v);
    }
    // Ends a voice by hand, so a test can move on without mixing the clip to its end.
    void end(kro_audio::VoiceId v) const {
        std::lock_guard lock(mixer->lock);
        mixer->mixer.stop(v);
    }
};

TEST(FrontendSpeech, LogsRequestsWithTheirValues) {
    FeData f;
    // The variable is set around create alone, yet the requests further down still log. The
    // setting must therefore be read at creation and kept in the object.
    setenv("KRO_AUDIO_LOG", "1", 1);
    auto fe = FeSpeech::create(f.data, f.lib, 0);
    unsetenv("KRO_AUDIO_LOG");
    ASSERT_TRUE(fe);
    // Lambdas without captures convert to plain function pointers, so the table can hold them
    // directly.
    struct Case {
        void (*run)(FeSpeech&);
        const char* line;
    };
    // The first row joins two values tested above: results_speech_first(5) is 4 and
    // results_speech_second(3, 0) is 4. Two zeros are still logged, while team request 6 logs
    // nothing. Event 77 is not in the event file and still gets its line, so logging does not
    // depend on the event being known.
    const Case cases[] = {
        {[](FeSpeech& s) { s.play_results_speech(5, 3, 0); }, "front-end speech: event 12 [4, 4]\n"},
        {[](FeSpeech& s) { s.play_results_speech(1, 0, 0); }, "front-end speech: event 12 [0, 0]\n"},
        {[](FeSpeech& s) { s.play_frontend_speech(42, 0, 0); }, "front-end speech: event 10 [512, 0]\n"},
        {[](FeSpeech& s) { s.play_frontend_speech(43, 22, 0); }, "front-end speech: event 10 [4294967295, 0]\n"},
        {[](FeSpeech& s) { s.play_frontend_speech(3, 17, 0); },
         "front-end speech: event 15 [4, 268435456, 2]\n"},
        {[](FeSpeech& s) { s.play_frontend_speech(31, 2, 0); }, "front-end speech: event 9 [4294967295, 2]\n"},
        {[](FeSpeech& s) { s.play_team_speech(3, 2); }, "front-end speech: event 11 [8388608, 512, 1]\n"},
        {[](FeSpeech& s) { s.play_team_speech(6, 2); }, ""},
        {[](FeSpeech& s) { s.play_event(77, {1}); }, "front-end speech: event 77 [1]\n"},
    };
    // The rows share one object and no update runs between them, so a row must log its own request
    // whatever earlier rows left waiting.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        c.run(*fe);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// Takes away one need at a time: first there is no event file, then there are events but still no
// bank headers. The second case must also give its reason on stderr.
TEST(FrontendSpeech, OpeningNeedsEventsAndBanks) {
    SpeechData none;
    none.write_bank_store();
    const auto data = none.open();
    auto lib = kro_audio::SoundLibrary::open(data);
    ASSERT_TRUE(lib);
    EXPECT_FALSE(FeSpeech::create(data, *lib, 0));
    none.write_events("Audio/SpchCmn/FE/Events.evt", {ev(9, 5, 0x20, 3, {})});
    // Opened again after the event file was written; the library from the first opening is kept.
    const auto data2 = none.open();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FeSpeech::create(data2, *lib, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "front-end speech: no banks\n");
}

TEST(FrontendSpeech, TheLastImmediateLineWinsAndFollowUpsWait) {
    FeData f;
    auto fe = FeSpeech::create(f.data, f.lib, 0);
    ASSERT_TRUE(fe);
    fe->play_frontend_speech(1, 1, 0);
    fe->play_results_speech(5, 3, 0);
    // Both requests are immediate, so their lines are built at once and wait here until update
    // plays the later one and drops the other.
    ASSERT_EQ(fe->pending.size(), 2u);
    fe->update(f.lib, f.data, f.mixer, 0.7f);
    EXPECT_TRUE(fe->pending.empty());
    ASSERT_TRUE(fe->voice);
    {
        std::lock_guard lock(f.mixer->lock);
        EXPECT_EQ(f.mixer->mixer.voice_count(), 1u);  // only the second line plays
        EXPECT_FLOAT_EQ(f.mixer->mixer.params(*fe->voice)->volume, 0.7f);
    }

    // A team request 2: its line now, the follow-up once that has ended.
    fe->play_team_speech(2, 1);
    // The follow-up is held as a request with its values worked out, not as a built line, and it
    // stays here until the voice is free.
    ASSERT_EQ(fe->requests.size(), 1u);
    EXPECT_EQ(*fe->requests.front().values, (std::vector<std::uint32_t>{1, 32, 0xFFFFFFFF}));
    // Copied because update puts the id of the new line into fe->voice.
    const auto old = *fe->voice;
    fe->update(f.lib, f.data, f.mixer, 1.0f);
    EXPECT_FALSE(f.playing(old));  // cut by the immediate line
    const auto team = *fe->voice;
    fe->update(f.lib, f.data, f.mixer, 1.0f);
    EXPECT_EQ(fe->voice, team);  // still playing: the follow-up waits
    EXPECT_EQ(fe->requests.size(), 1u);
    f.end(team);
    fe->update(f.lib, f.data, f.mixer, 1.0f);
    EXPECT_TRUE(fe->requests.empty());
    ASSERT_TRUE(fe->voice);
    // A new id shows that the follow-up started a voice of its own.
    EXPECT_NE(*fe->voice, team);

    // Queued lines come from the slots once the voice has ended.
    fe->play_frontend_speech(1, 17, 0);
    // The value 17 leads to event 15, as in the log test, and that event lacks the 0x20 flag, so
    // no line is built yet.
    EXPECT_TRUE(fe->pending.empty());
    const auto follow = *fe->voice;
    fe->update(f.lib, f.data, f.mixer, 1.0f);
    // A queued line leaves the running voice alone, unlike the immediate team line, which cut the
    // one before it.
    EXPECT_EQ(fe->voice, follow);
    f.end(follow);
    fe->update(f.lib, f.data, f.mixer, 1.0f);
    EXPECT_NE(fe->voice, follow);
    EXPECT_TRUE(fe->voice);
}

}  // namespace
}  // namespace kro_game_test
