// The sound and music subcommands and their target: exact WAV samples in
// file mode, lengths in whole 20 ms steps, usage and lookup errors.
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "kro_formats/audio.hpp"
#include "kro_formats/mpf.hpp"
#include "kro_formats/sound_map.hpp"
#include "kro_game/commands/sound.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/mpf_writer.hpp"
#include "kro_testkit/sound_map_writer.hpp"
#include "kro_testkit/sound_stream_writer.hpp"
#include "program.hpp"

namespace kro_game_test {
namespace {

using kro_game::SoundOut;

// Tests sound output at two levels: SoundOut directly, stepping its mixer and reading back the WAV
// it writes, and the sound and music commands in the built program, run over the game data
// SoundData makes up. Lengths follow from one step: 20 ms at 44100 Hz is 882 frames, or 1764
// samples over two channels, at two bytes each after a 44-byte header. This helper and sample_at
// turn a written file back into values to compare.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    const std::string t = read_text(p);
    return {t.begin(), t.end()};
}

// i counts single samples, not frames: frame f has its left sample at 2 * f and its right one at 2
// * f + 1. The bytes are little-endian, after a 44-byte header.
std::int16_t sample_at(const std::vector<std::uint8_t>& wav, std::size_t i) {
    return static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
}

TEST(SoundOut, WavSampleRoundsHalfAwayFromZero) {
    struct Case {
        float x;
        std::int16_t want;
    };
    // The scale is 32767, so 0.5 gives 16383.5 and rounds to 16384, with -0.5 mirrored. Values
    // beyond full scale are held at the limit: 2.0 gives 32767.
    const Case cases[] = {{0.5f, 16384}, {-0.5f, -16384}, {1.0f, 32767}, {-1.0f, -32767}, {0.0f, 0}, {2.0f, 32767}};
    for (const Case& c : cases) EXPECT_EQ(kro_game::wav_sample(c.x), c.want) << c.x;
}

TEST(SoundOut, FileModeRendersAToneWithExactSamples) {
    TempDir tmp;
    const fs::path wav = tmp.path / "tone.wav";
    auto out = SoundOut::open(wav);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->is_file());
    // A mono square tone at the output rate, one period per 4 frames.
    std::vector<std::int16_t> tone;
    // 16384 is half of full scale and comes back as 16384. -32768 is full scale downwards and
    // comes back as -32767, because the output range is symmetric.
    for (int i = 0; i < 1000; ++i) tone.push_back(i % 4 < 2 ? 16384 : -32768);
    {
        std::lock_guard lock(out->mixer()->lock);
        out->mixer()->mixer.play(kro_audio::make_sound({tone, 1, 44100}),
                                 {1.0f, 0.0f, 1.0f, kro_audio::SoundGroup::Effects, false});
    }
    int steps = 0;
    for (;;) {
        {
            // The lock covers just the voice count; the inner block releases it before step()
            // runs.
            std::lock_guard lock(out->mixer()->lock);
            if (out->mixer()->mixer.voice_count() == 0) break;
        }
        out->step();
        ++steps;
    }
    // One step covers 882 of the 1000 frames and two cover 1764, so the file is longer than the
    // tone and ends in silence.
    EXPECT_EQ(steps, 2);  // 1000 frames: the voice ends in the second step
    testing::internal::CaptureStderr();
    // finish() is called on a moved-from object and uses it up; out can't be stepped after this.
    ASSERT_TRUE(std::move(*out).finish(wav));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), fmt::format("wrote {} (0.0 s)\n", wav.string()));

    const auto bytes = file_bytes(wav);
    ASSERT_EQ(bytes.size(), 44u + 2 * 1764 * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(bytes[22], 2);                         // channels
    EXPECT_EQ(bytes[24] | bytes[25] << 8, 0xAC44);   // 44100 Hz
    EXPECT_EQ(bytes[34], 16);                        // bits
    // Each level of the tone lasts two frames, and a mono sound goes to both channels, so every
    // value appears four times in a row.
    const std::int16_t want[] = {16384, 16384, 16384, 16384, -32767, -32767, -32767, -32767};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(sample_at(bytes, i), want[i]) << i;
    EXPECT_EQ(sample_at(bytes, 2 * 999), -32767);  // the last frame
    EXPECT_EQ(sample_at(bytes, 2 * 1000), 0);      // silence after it
    EXPECT_EQ(sample_at(bytes, 2 * 1763 + 1), 0);
}

TEST(SoundOut, StepCountsGiveTheLength) {
    TempDir tmp;
    const fs::path wav = tmp.path / "quiet.wav";
    auto out = SoundOut::open(wav);
    ASSERT_TRUE(out);
    // 50 steps of 20 ms make exactly one second.
    for (int i = 0; i < 50; ++i) out->step();
    EXPECT_EQ(out->samples().size(), 50u * 1764);
    EXPECT_DOUBLE_EQ(out->rendered_seconds(), 1.0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(std::move(*out).finish(wav));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), fmt::format("wrote {} (1.0 s)\n", wav.string()));

    // Without any step the file is still written, as a bare header of 44 bytes, and it replaces
    // the longer file at the same path.
    auto never = SoundOut::open(wav);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(std::move(*never).finish(wav));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), fmt::format("wrote {} (0.0 s)\n", wav.string()));
    EXPECT_EQ(file_bytes(wav).size(), 44u);

    // A missing folder is reported by finish(), not by open(), and the error text begins with the
    // folder's path.
    auto blocked = SoundOut::open(tmp.path / "no" / "such" / "x.wav");
    const auto r = std::move(*blocked).finish(tmp.path / "no" / "such" / "x.wav");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with((tmp.path / "no" / "such").string())) << r.error();
}

// Game data with a bank "sfx\demo" (slot 1 a tone, slot 2 empty), the map
// Audio/cats/gui.map (event 1 the tone, event 3 the empty slot) and the FE
// score of two segments.
struct SoundData {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};

    SoundData() {
        std::vector<std::int16_t> pcm(2800);
        // A ramp that repeats every 50 samples, from 0 to 9800.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i % 50 * 200);
        const auto enc = kro_testkit::encode_xa(pcm, true);
        const std::vector<kro_testkit::BankEntry> entries{{{{0x85, 2800}}, {enc.bytes}}, {{}, {}, true}};
        const auto bank = kro_testkit::bnk_bank(entries, 4);
        kro_formats::FatTable index;
        index.nodes = {{kro_formats::fat_hash("sfx"), 0, 1, 0}};
        // The index holds hashes rather than names: one for the folder and one for the full bank
        // name. The full name has to match the bank name in the map below, backslash included. The
        // bank is alone in its data file, so it starts at offset 0 and has the file's whole size.
        index.files = {{kro_formats::sdt_hash("sfx\\demo"), 0, static_cast<std::uint32_t>(bank.size())}};
        write_bytes(data / "Audio/banks.dat", bank);
        write_bytes(data / "Audio/cats/banks.fat", kro_testkit::write_fat(index));
        kro_formats::SoundMap map;
        map.banks = {{"sfx\\demo", 0}};
        kro_formats::MapVariant tone;
        tone.entries = {{1, 65535, 0, 1, 0}};
        kro_formats::MapVariant empty;
        empty.entries = {{2, 65535, 0, 1, 0}};
        // The event numbers 1 and 3 leave gaps, so a test can ask for an event the map doesn't
        // have as well as for one whose slot is empty.
        map.groups = {{{{1, {tone}, {}}, {3, {empty}, {}}}, {}}};
        write_bytes(data / "Audio/cats/gui.map", kro_testkit::write_sound_map(map));

        const std::vector<std::vector<std::uint8_t>> segments{
            kro_testkit::xa_mono_stream(std::vector<std::int16_t>(11025, 900)).bytes,
            kro_testkit::xa_mono_stream(std::vector<std::int16_t>(11025, -900)).bytes};
        const auto mus = kro_testkit::write_mus(segments);
        kro_formats::Mpf mpf;
        kro_formats::MpfNode intro;
        intro.sample = 1;
        // Node numbers count from 0 while samples count from 1: this first node leads to node 1,
        // the outro. As the outro repeats for ever, the time limit alone decides how long a
        // rendering gets.
        intro.branches = {{1, 0x7F00}};
        kro_formats::MpfNode outro;
        outro.sample = 2;
        outro.branches = {{1, 0x7F00}};  // loops on itself
        mpf.nodes = {intro, outro};
        kro_formats::MpfEvent start;
        std::array<std::uint8_t, 16> go_to{};
        go_to[14] = 0xFF;
        start.actions = {go_to};
        // The second event has no actions. It is counted in the summary line, yet asking for event
        // 1 ends in "not found".
        mpf.events = {start, kro_formats::MpfEvent{}};
        mpf.tracks = {{{mus.offsets[0], 0}, {mus.offsets[1], 0}}};
        write_bytes(data / "Audio/Music/FE/fe.mpf", kro_testkit::write_mpf(mpf));
        write_bytes(data / "Audio/Music/krofe.mus", mus.bytes);
    }
    Outcome run(std::vector<std::string> words) {
        std::vector<std::string> args{"--data", data.string()};
        args.insert(args.end(), words.begin(), words.end());
        return run_game(args, env, tmp.path);
    }
};

TEST(SoundCommand, RendersEventsAndBanksToWav) {
    SoundData d;
    const fs::path wav = d.tmp.path / "e.wav";
    // Both ways lead to the same tone, so they share one expected result. "+0001" shows that a
    // sign and leading zeros are accepted in a number.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"sound", "event", "Audio/cats/gui.map", "1", "--out", wav.string()},
             {"sound", "bank", "sfx\\demo", "+0001", "--out", wav.string()}}) {
        const auto o = d.run(words);
        ASSERT_EQ(o.status, 0) << o.err;
        // 2800 frames at 22050 Hz: 5600 output frames, 7 steps of 882.
        EXPECT_EQ(o.err, fmt::format("22050 Hz, 1 channels, 0.13 s\nwrote {} (0.1 s)\n", wav.string()));
        EXPECT_EQ(file_bytes(wav).size(), 44u + 7 * 1764 * 2);
    }
}

TEST(SoundCommand, ErrorsAndUsage) {
    SoundData d;
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;  // for status 1
    };
    // Status 1 means the words were understood but the lookup failed, and the message is compared
    // in full. Status 2 means the words themselves were wrong: an unknown or differently cased
    // subcommand, one word too many, a number past 32 bits, a minus sign, or a plus sign without
    // digits. Bank sounds count from 1, so 0 isn't found. The score is looked up before the event,
    // which is why its summary line comes first.
    const Case cases[] = {
        {{"sound", "event", "Audio/cats/gui.map", "7", "--out", "x.wav"}, 1,
         "kro-game: not found: event 7 in Audio/cats/gui.map\n"},
        {{"sound", "event", "Audio/cats/gui.map", "3", "--out", "x.wav"}, 1, "kro-game: that event plays no sound\n"},
        {{"sound", "bank", "sfx\\demo", "0", "--out", "x.wav"}, 1, "kro-game: not found: sound 0 of bank sfx\\demo\n"},
        {{"sound", "speech", "English", "Chal\\CS.dat", "--out", "x.wav"}, 1,
         "kro-game: Audio/English/fat/dat.fat: not found in the game data\n"},
        {{"music", "front", "--out", "x.wav"}, 1, "kro-game: not found: score front\n"},
        {{"music", "fe", "1", "--out", "x.wav"}, 1, "FE: 2 nodes, 2 events\nkro-game: not found: event 1 of FE\n"},
        {{"sound", "Event", "Audio/cats/gui.map", "1"}, 2, ""},
        {{"sound", "event", "Audio/cats/gui.map", "1", "2"}, 2, ""},
        {{"sound", "event", "Audio/cats/gui.map", "4294967296"}, 2, ""},
        {{"sound", "bank", "sfx\\demo", "-1"}, 2, ""},
        {{"music", "fe", "+"}, 2, ""},
        {{"music", "fe", "0", "1"}, 2, ""},
    };
    for (const Case& c : cases) {
        const auto o = d.run(c.words);
        EXPECT_EQ(o.status, c.status) << fmt_args(c.words) << o.err;
        // Usage text isn't compared, so its wording can change without touching this table.
        if (c.status == 1) EXPECT_EQ(o.err, c.err) << fmt_args(c.words);
    }
    // Leading zeros do not overflow: the map is asked for event 4294967295.
    const auto big = d.run({"sound", "event", "Audio/cats/gui.map", "0004294967295", "--out", "x.wav"});
    EXPECT_EQ(big.err, "kro-game: not found: event 4294967295 in Audio/cats/gui.map\n");
}

TEST(MusicCommand, RendersWholeStepsUpToTheTimeLimit) {
    SoundData d;
    const fs::path wav = d.tmp.path / "m.wav";
    struct Case {
        std::vector<std::string> extra;
        std::size_t steps;
        std::string seconds;
    };
    // A file holds at most SOUND_FILE_MAX_SECONDS, however long --time asks for.
    const std::string cut = "a file holds at most 300 s; that much is written\n";
    // Time is rounded up to whole steps: 2.5 s are 125 steps, while 2.51 s are 125.5 and become
    // 126, or 2.52 s, still printed as 2.5. Without --time the limit is 60 s, 3000 steps. 600 and
    // inf are both cut to 300 s, which is 15000 steps.
    const Case cases[] = {{{"--time", "2.5"}, 125, "2.5"},
                          {{"--time", "2.51"}, 126, "2.5"},
                          {{}, 3000, "60.0"},
                          {{"--time", "600"}, 15000, "300.0"},
                          {{"--time", "inf"}, 15000, "300.0"}};
    for (const Case& c : cases) {
        std::vector<std::string> words{"music", "FE", "--out", wav.string()};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const auto o = d.run(words);
        ASSERT_EQ(o.status, 0) << o.err;
        // Only the rows that are cut have 15000 steps, and each of them has a --time value, so
        // extra[1] is never read from the empty row.
        const std::string told = c.steps == 15000 ? fmt::format("--time {}: {}", c.extra[1], cut) : "";
        EXPECT_EQ(o.err, fmt::format("FE: 2 nodes, 2 events\n{}wrote {} ({} s)\n", told, wav.string(), c.seconds));
        const auto bytes = file_bytes(wav);
        ASSERT_EQ(bytes.size(), 44u + c.steps * 1764 * 2) << fmt_args(words);
    }
}

}  // namespace
}  // namespace kro_game_test
