/*
 * Runs the program's movie command on small movies made on the spot and checks its exit status,
 * the text on standard error and the files it writes. tgq_movie builds a disc movie chunk by
 * chunk, and MovieWorld stores it in a temporary data folder and puts that folder in front of each
 * run's arguments. One test takes the disc movie to a picture, to raw YUV and into a row of
 * refusals. The other takes an MP4 through the system decoder and then through OpenH264.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/tgq_writer.hpp"
#include "mp4_writer.hpp"
#include "program.hpp"

namespace {

using namespace kro_game_test;

// A 32 x 16 movie of `count` pictures, each of two flat macroblocks.
std::vector<std::uint8_t> tgq_movie(int count) {
    std::vector<std::uint8_t> out;
    // The size is little-endian and counts the eight bytes of tag and size as well, so the empty
    // SCEl chunk says 8.
    auto chunk = [&](const char* tag, const std::vector<std::uint8_t>& payload) {
        out.insert(out.end(), tag, tag + 4);
        const auto size = static_cast<std::uint32_t>(payload.size() + 8);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    chunk("SCHl", {0, 0, 0, 0});
    for (int p = 0; p < count; ++p) {
        kro_testkit::TgqWriter w;
        for (int mb = 0; mb < 2; ++mb) {
            // Just the first block of the first macroblock gets a value, 20 in even pictures and
            // -20 in odd ones, so neighbouring pictures differ.
            for (int b = 0; b < 4; ++b) w.dc_block(false, b == 0 && mb == 0 ? (p % 2 == 0 ? 20 : -20) : 0);
            w.dc_block(true, 0).dc_block(true, 0);
        }
        chunk("pIQT", w.picture(32, 16, 16));
    }
    chunk("SCEl", {});
    return out;
}

struct MovieWorld {
    // Must stay the first member: data and env are initialised from its path.
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    MovieWorld() { write_bytes(data / "movies" / "intro.tgq", tgq_movie(30)); }
    Outcome run(std::vector<std::string> args) {
        // The data folder and the command word go in front of what the test passes. The relative
        // output names land in tmp.path, where the tests look for them.
        args.insert(args.begin(), {"--data", data.string(), "movie"});
        return run_game(args, env, tmp.path);
    }
};

TEST(MovieCommand, DiscMoviePicturesYuvAndErrors) {
    MovieWorld w;
    const Outcome png = w.run({"movies/intro.tgq", "--out", "a.jpg", "--time", "0.99"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.err, "movies/intro.tgq: 32x16, 30 frames (1.20 s)\nwrote a.jpg\n");
    // Bytes 1 to 3 of the PNG signature: the file is a PNG although its name ends in .jpg.
    EXPECT_EQ(read_text(w.tmp.path / "a.jpg").substr(1, 3), "PNG");

    const Outcome yuv = w.run({"movies/intro.tgq", "--out", "all.YUV"});
    ASSERT_EQ(yuv.status, 0) << yuv.err;
    // One full plane and two quarter planes make 32 * 16 * 3 / 2 = 768 bytes a picture, 23040 for
    // thirty. The capitals in .YUV do not matter.
    EXPECT_EQ(fs::file_size(w.tmp.path / "all.YUV"), 30u * 32 * 16 * 3 / 2);
    EXPECT_NE(yuv.err.find("\ndecoded in "), std::string::npos) << yuv.err;

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"movies/intro.tgq"}, "kro-game: movie needs --out FILE.png|.yuv|.wav\n"},
        {{"movies/gone.tgq", "--out", "x.png"}, "kro-game: movies/gone.tgq: not found in the game data\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = w.run(c.args);
        EXPECT_EQ(r.status, 1) << fmt_args(c.args);
        EXPECT_EQ(r.err, c.err) << fmt_args(c.args);
    }
    write_bytes(w.data / "movies" / "bad.tgq", {'S', 'C', 'H', 'l', 0, 0, 0, 0});
    const Outcome bad = w.run({"movies/bad.tgq", "--out", "x.png"});
    EXPECT_EQ(bad.err, "kro-game: movies/bad.tgq: chunk of size 0 at 0\n");

    // A sound or picture that does not decode names the movie it is of.
    const Outcome no_sound = w.run({"movies/intro.tgq", "--out", "s.wav"});
    EXPECT_EQ(no_sound.status, 1);
    // Drops the first line, which describes the movie, and compares the rest.
    EXPECT_EQ(no_sound.err.substr(no_sound.err.find('\n') + 1),
              "kro-game: movies/intro.tgq: SCHl at 0x0 has no PT header\n");
    // One picture far wider than its bytes.
    std::vector<std::uint8_t> cut = {'S', 'C', 'H', 'l', 12, 0, 0, 0, 0, 0, 0, 0, 'p', 'I', 'Q', 'T'};
    // The header claims a width of 0xFFF0, yet no block was written, so the decoder must notice
    // that the data ends early.
    const std::vector<std::uint8_t> picture = kro_testkit::TgqWriter().picture(0xFFF0, 16, 0);
    const auto size = static_cast<std::uint32_t>(picture.size() + 8);
    for (int k = 0; k < 4; ++k) cut.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
    cut.insert(cut.end(), picture.begin(), picture.end());
    cut.insert(cut.end(), {'S', 'C', 'E', 'l', 8, 0, 0, 0});
    write_bytes(w.data / "movies" / "cut.tgq", cut);
    const Outcome short_picture = w.run({"movies/cut.tgq", "--out", "c.png"});
    EXPECT_EQ(short_picture.status, 1);
    EXPECT_EQ(short_picture.err.substr(short_picture.err.find('\n') + 1),
              "kro-game: movies/cut.tgq: frame 0: picture cut short\n");
}

TEST(MovieCommand, RemasteredMovieThroughEitherDecoder) {
    MovieWorld w;
    const fs::path folder = w.tmp.path / "movies";
    fs::create_directories(folder);
    bool h264 = false;
    ASSERT_EQ(kro_video_test::write_test_mp4(folder / "Intro.mp4", {}, &h264), "");
    // The file is Intro.mp4 and the request intro.mp4: the folder is searched without regard to
    // case.
    const Outcome sys = w.run({"intro.mp4", "--remastered", folder.string(), "--out", "s.png", "--time", "0.2"});
    ASSERT_EQ(sys.status, 0) << sys.err;
    EXPECT_EQ(sys.err, (folder / "Intro.mp4").string() + " through system decoder at 64x48\nwrote s.png\n");
    const Outcome wav = w.run({(folder / "Intro.mp4").string(), "--out", "s.wav"});
    ASSERT_EQ(wav.status, 0) << wav.err;
    EXPECT_NE(wav.err.find("44100 Hz, 2 channels, "), std::string::npos) << wav.err;
    // Stands after the system decoder's checks, so that those run whether or not an H.264 stream
    // could be written.
    KRO_REQUIRE_DEVICE(h264, "no H.264 encoder");
    const Outcome forced = w.run({"intro.mp4", "--remastered", folder.string(), "--openh264", "--out", "o.png",
                                  "--time", "0.2"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, (folder / "Intro.mp4").string() + " through OpenH264 at 64x48\nwrote o.png\n");
}

}  // namespace
