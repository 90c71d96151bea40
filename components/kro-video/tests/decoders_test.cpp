/*
 * Checks the movie lookup and both decoders against small MP4 files written on the spot, so no
 * sample movies are needed. A Fixture writes a file from an Mp4Plan into a TempDir; a test opens
 * it, drains the movie with all_frames or every_frame, and compares sizes, times, pixels or sound
 * with what the plan put in. Pictures come from a decoder thread, so these helpers poll up to a
 * deadline. The files vanish with the fixture, which must therefore outlive the movie.
 */
#include "kro_video/decoders.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kro_testkit/device_guard.hpp"
#include "media.hpp"
#include "mp4_writer.hpp"

namespace {

namespace fs = std::filesystem;
using kro_video::Movie;

// The process id and the object's own address make the name, so parallel test runs and two
// TempDirs alive at once don't collide.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("kro_video_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(RemasteredMovies, FoundByStemWithoutCase) {
    TempDir d;
    for (const char* name : {"intro.MP4", "intro.mp4.bak", "intro.mov", "Outro.mp4", "a.b.mp4", "ÉCLAT.mp4"})
        touch(d.path / name);
    struct Case {
        std::string movie;
        std::optional<std::string> file;
    };
    // Case is folded for ASCII letters alone, so "éclat" misses ÉCLAT.mp4 while the same bytes
    // "ÉCLAT" find it. Both kinds of slash are cut at, and ".tgq" has no stem left to look for.
    const Case cases[] = {
        {"movies\\Intro.tgq", "intro.MP4"}, {"movies/intro.tgq", "intro.MP4"}, {"OUTRO", "Outro.mp4"},
        {"x/a.b.c", "a.b.mp4"},             {".tgq", std::nullopt},            {"éclat.tgq", std::nullopt},
        {"ÉCLAT.tgq", "ÉCLAT.mp4"},         {"credits.tgq", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = kro_video::find_remastered_movie(d.path, c.movie);
        if (c.file)
            EXPECT_EQ(found, d.path / *c.file) << c.movie;
        else
            EXPECT_FALSE(found.has_value()) << c.movie;
    }
    EXPECT_FALSE(kro_video::find_remastered_movie(d.path / "none", "intro").has_value());

    // A FIFO would block the opener: it is not found, and opened by path it is refused at once.
    const fs::path fifo = d.path / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(kro_video::find_remastered_movie(d.path, "fifo.tgq").has_value());
    // Both values are tried since the check must come before the choice of decoder.
    for (const bool forced : {false, true}) {
        const auto opened = kro_video::open_remastered_movie(fifo, 64, 64, forced);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), fifo.string() + ": not a regular file");
    }
}

TEST(OpenH264Pieces, AvcRecordsNalUnitsAndShifts) {
    using V = std::vector<std::uint8_t>;
    // Gives 0xEE for a refused record, which keeps it apart from an accepted record with no
    // parameter sets, whose result is empty.
    auto avcc = [](const V& r) {
        auto c = kro_video::parse_avcc(r);
        return c ? c->parameter_sets : V{0xEE};
    };
    EXPECT_EQ(avcc({1, 2, 3, 4, 0xFF}), V{0xEE});                      // 5 bytes: bad
    EXPECT_EQ(avcc({1, 2, 3, 4, 0xFF, 0xE0, 0}), V{});                 // no sets
    EXPECT_EQ(avcc({1, 2, 3, 4, 0xFF, 0xE0}), V{0xEE});                // no picture-set count
    EXPECT_EQ(avcc({1, 2, 3, 4, 0xFF, 0xE2, 0, 1, 7, 0}), V{0xEE});    // two sequence sets declared, one held
    // One sequence set of two bytes, then two picture sets of zero and one byte. The 0xAA after
    // them must not reach the output.
    EXPECT_EQ(avcc({1, 2, 3, 4, 0xFF, 0xE1, 0, 2, 7, 8, 2, 0, 0, 0, 1, 9, 0xAA}),
              (V{0, 0, 0, 1, 7, 8, 0, 0, 0, 1, 0, 0, 0, 1, 9}));  // a zero-length set is its start code alone
    // The low two bits of the fifth byte hold the length size less one: 0xFD gives 1, so 2 bytes.
    auto cfg = kro_video::parse_avcc(V{1, 2, 3, 4, 0xFD, 0xE0, 0});
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->nal_length_size, 2u);

    V sample{0, 0, 0, 10};
    sample.insert(sample.end(), 10, 0x11);
    sample.insert(sample.end(), {0, 0, 0, 20});
    sample.insert(sample.end(), 20, 0x22);
    V out;
    kro_video::to_annex_b(sample, 4, out);
    // A four-byte length gives way to a four-byte start code, so the size stays 4 + 10 + 4 + 20 =
    // 38 and the second unit's bytes begin at 4 + 10 + 4 = 18.
    EXPECT_EQ(out.size(), 38u);
    EXPECT_EQ(out[4], 0x11);
    EXPECT_EQ(out[18], 0x22);
    sample[17] = 99;  // the second unit claims more than remains
    kro_video::to_annex_b(sample, 4, out);
    // What remains is the first unit, 4 + 10 bytes. The same vector held 38 before, so this also
    // shows that the output is replaced and not added to.
    EXPECT_EQ(out.size(), 14u);
    kro_video::to_annex_b(V{0, 0}, 4, out);
    EXPECT_TRUE(out.empty());

    struct Case {
        std::uint32_t fw, fh, shift;
    };
    // The strongest halving that still covers the fitted size: for 800 x 450, 1920 >> 1 = 960 does
    // and 1920 >> 2 = 480 doesn't. The last case shows the limit of 4, as 1920 >> 5 = 60 would
    // still cover a box of 2.
    const Case shifts[] = {{1280, 720, 0}, {800, 450, 1}, {480, 270, 2}, {2, 2, 4}};
    for (const Case& c : shifts) {
        const auto [w, h] = kro_video::fit_movie_size(1920, 1080, c.fw, c.fh);
        EXPECT_EQ(kro_video::choose_shift(1920, 1080, w, h), c.shift) << c.fw;
    }
}

// Every picture of a movie, taken as the clock runs far ahead.
std::vector<kro_video::MovieFrame> all_frames(Movie& movie) {
    std::vector<kro_video::MovieFrame> frames;
    // A decoder thread that doesn't finish leaves the picture count short after 30 seconds instead
    // of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double t = 0.0;
    while (!(movie.ended && !movie.pending) && std::chrono::steady_clock::now() < deadline) {
        if (auto f = movie.frame_at(t)) {
            frames.push_back(std::move(*f));
            t += 1.0 / 24.0;
        } else if (movie.pending) {
            // Nothing is due yet at t, so the clock jumps to the waiting picture instead of
            // running in real time.
            t = movie.pending->time;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return frames;
}

// Every picture of a movie in the order given, each taken at its own time.
std::vector<kro_video::MovieFrame> every_frame(Movie& movie) {
    std::vector<kro_video::MovieFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Unlike in all_frames, the clock isn't pushed on after a picture is taken: it moves just to
    // the time of the pending one, so it can't run past a picture.
    double t = 0.0;
    while (!(movie.ended && !movie.pending) && std::chrono::steady_clock::now() < deadline) {
        if (auto f = movie.frame_at(t))
            frames.push_back(std::move(*f));
        else if (movie.pending)
            t = movie.pending->time;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frames;
}

// The number a counter picture shows (its blocks' blue bytes), -1 when a
// block is neither dark nor light.
int counter_of(const kro_video::MovieFrame& f, std::uint32_t width) {
    int n = 0;
    for (int bit = 0; bit < kro_video_test::COUNTER_BITS; ++bit) {
        // Samples the centre of a 16-pixel block: row 8, column bit * 16 + 8. Light blocks 0 and 2
        // give 1 + 4 = 5; a value from 56 to 200 is neither dark nor light and makes the picture
        // unreadable.
        const std::uint8_t b = f.pixels[(8 * width + static_cast<std::uint32_t>(bit) * 16 + 8) * 4];
        if (b > 200)
            n |= 1 << bit;
        else if (b > 55)
            return -1;
    }
    return n;
}

// The order of the members matters: file is built from dir.path, so dir has to come first. A
// failed write is kept in error and not thrown, so the tests check it before they use the file.
struct Fixture {
    TempDir dir;
    fs::path file = dir.path / "intro.mp4";
    bool h264 = false;
    std::string error;
    explicit Fixture(const kro_video_test::Mp4Plan& plan) { error = kro_video_test::write_test_mp4(file, plan, &h264); }
};

// A soundtrack is decoded only up to its length's bound: past it the rest
// is left and the cut is told; within it the whole track is kept.
TEST(RemasteredMovies, ASoundtrackIsHeldAtItsLength) {
    kro_video_test::Mp4Plan plan;
    Fixture fx(plan);
    ASSERT_EQ(fx.error, "");
    struct Case {
        double most;
        bool cut;
    };
    for (const Case c : {Case{0.25, true}, Case{10.0, false}}) {
        auto format = kro_video::media::open_input(fx.file, nullptr);
        ASSERT_TRUE(format) << format.error();
        const int audio = av_find_best_stream(format->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        ASSERT_GE(audio, 0);
        // Starts at the opposite of the expected value, so the test fails if decode_soundtrack
        // leaves it unwritten.
        bool cut = !c.cut;
        auto pcm = kro_video::media::decode_soundtrack(format->get(), audio, false, &cut, c.most);
        ASSERT_TRUE(pcm) << pcm.error();
        EXPECT_EQ(cut, c.cut) << c.most;
        // Samples are counted over all channels: 22050 of them in stereo at 44100 Hz make 0.25 s.
        const double seconds = static_cast<double>(pcm->samples.size()) / pcm->channels / pcm->sample_rate;
        EXPECT_NEAR(seconds, c.cut ? c.most : 0.5, 0.1) << c.most;
        EXPECT_LE(seconds, c.most) << c.most;
        EXPECT_EQ(pcm->samples.size() % pcm->channels, 0u);
    }
    EXPECT_EQ(kro_video::media::soundtrack_cut_line("m.mp4"), "m.mp4: sound: more than 600 s: cut to 600 s");
}

TEST(RemasteredMovies, BothDecodersGiveTheSamePictures) {
    kro_video_test::Mp4Plan plan;
    Fixture fx(plan);
    ASSERT_EQ(fx.error, "");
    auto system = kro_video::open_system_movie(fx.file, 640, 480);
    ASSERT_TRUE(system.has_value()) << system.error();
    EXPECT_EQ(system->decoder, "system decoder");
    EXPECT_EQ(system->width, 64u);
    EXPECT_EQ(system->height, 48u);
    ASSERT_TRUE(system->sound.has_value());
    EXPECT_EQ(system->sound->channels, 2u);
    EXPECT_EQ(system->sound->sample_rate, 44100u);
    EXPECT_NEAR(system->sound_seconds(), 0.5, 0.1);
    const auto a = all_frames(*system);
    ASSERT_EQ(a.size(), 12u);
    EXPECT_NEAR(a[1].time, 1.0 / 24.0, 1e-6);
    // The moving square is bright in the system decoder's picture.
    const std::size_t at = (48 / 4 + 4) * 64 * 4 + 4 * 4;
    EXPECT_GT(a[0].pixels[at], 180);
    EXPECT_EQ(a[0].pixels[at + 3], 255);

    // What follows needs a file OpenH264 can read, so it hangs on the encoder that wrote it; the
    // system decoder's part has been checked by now.
    KRO_REQUIRE_DEVICE(fx.h264, "no H.264 encoder: the OpenH264 path is not compared");
    auto openh264 = kro_video::open_remastered_movie(fx.file, 640, 480, true);
    ASSERT_TRUE(openh264.has_value()) << openh264.error();
    EXPECT_EQ(openh264->decoder, "OpenH264");
    ASSERT_TRUE(openh264->sound.has_value());
    EXPECT_EQ(openh264->sound->samples.size(), system->sound->samples.size());
    const auto b = all_frames(*openh264);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t f = 0; f < a.size(); ++f) {
        ASSERT_EQ(b[f].pixels.size(), a[f].pixels.size());
        EXPECT_NEAR(b[f].time, a[f].time, 1e-6);
        double total = 0;
        for (std::size_t i = 0; i < a[f].pixels.size(); ++i)
            total += std::abs(static_cast<int>(a[f].pixels[i]) - static_cast<int>(b[f].pixels[i]));
        // The two paths scale, round and spread chroma in their own ways, so the pictures are
        // compared by mean difference per byte and not byte for byte.
        EXPECT_LT(total / static_cast<double>(a[f].pixels.size()), 4.0) << "picture " << f;
    }
}

TEST(RemasteredMovies, ReducedPicturesAndSilentFiles) {
    kro_video_test::Mp4Plan plan;
    plan.width = 128;
    plan.height = 64;
    plan.frames = 3;
    plan.sound = false;
    Fixture fx(plan);
    ASSERT_EQ(fx.error, "");
    KRO_REQUIRE_DEVICE(fx.h264, "no H.264 encoder");
    testing::internal::CaptureStderr();
    auto movie = kro_video::open_openh264_movie(fx.file, 40, 40);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(movie.has_value()) << movie.error();
    EXPECT_EQ(err, fx.file.string() + ": sound: no AAC track\n");
    EXPECT_FALSE(movie->sound.has_value());
    // Fitted 40 x 20: reduced by 2 to 64 x 32, the strongest that stays above it.
    EXPECT_EQ(movie->source_width, 128u);
    EXPECT_EQ(movie->width, 64u);
    EXPECT_EQ(movie->height, 32u);
    const auto frames = all_frames(*movie);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].pixels.size(), 64u * 32 * 4);
}

TEST(RemasteredMovies, OpenErrorsNameBothDecoders) {
    TempDir d;
    const fs::path bogus = d.path / "bogus.mp4";
    // A regular file, so it gets past the check of the file's kind and reaches the decoders.
    std::ofstream(bogus) << "not a movie at all";
    testing::internal::CaptureStderr();
    auto both = kro_video::open_remastered_movie(bogus, 64, 64, false);
    auto forced = kro_video::open_remastered_movie(bogus, 64, 64, true);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(both.has_value());
    EXPECT_TRUE(both.error().starts_with(bogus.string() + ": system decoder: ")) << both.error();
    EXPECT_NE(both.error().find("; OpenH264: "), std::string::npos) << both.error();
    ASSERT_FALSE(forced.has_value());
    EXPECT_TRUE(forced.error().starts_with(bogus.string() + ": OpenH264: ")) << forced.error();
}

}  // namespace

namespace {

TEST(RemasteredMovies, SoundLeadInIsSilenceCappedAtTenSeconds) {
    struct Case {
        double start;
        double lead_in;
    };
    // The second case puts the sound 100 s late: the silence stops at 10 s, so the track lasts
    // about 10.25 s.
    for (const Case c : {Case{0.5, 0.5}, Case{100.0, 10.0}}) {
        kro_video_test::Mp4Plan plan;
        plan.frames = 6;
        plan.sound_start = c.start;
        Fixture fx(plan);
        ASSERT_EQ(fx.error, "");
        auto movie = kro_video::open_system_movie(fx.file, 64, 48);
        ASSERT_TRUE(movie.has_value()) << movie.error();
        ASSERT_TRUE(movie->sound.has_value());
        // The lead-in, then a quarter second of sound (6 pictures at 24 a second).
        EXPECT_NEAR(movie->sound_seconds(), c.lead_in + 0.25, 0.06) << c.start;
        const auto& s = movie->sound->samples;
        // Leaves the last 0.05 s before the sound out of the check, as its edge needn't be exact.
        // For a lead-in of 0.5 s that is about 0.45 * 44100 = 19845 frames, times 2 channels.
        const std::size_t quiet = static_cast<std::size_t>((c.lead_in - 0.05) * 44100) * 2;
        ASSERT_GT(s.size(), quiet);
        EXPECT_TRUE(std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(quiet), [](std::int16_t x) { return x == 0; }));
    }
}

}  // namespace

namespace {

// Calls a decoder's opener directly: through open_remastered_movie a failing system decoder could
// be hidden by the fallback to OpenH264.
std::expected<Movie, std::string> open_with(bool openh264, const fs::path& file, std::uint32_t box) {
    return openh264 ? kro_video::open_openh264_movie(file, box, box) : kro_video::open_system_movie(file, box, box);
}

TEST(RemasteredMovies, BothDecodersGiveEveryPictureOfAHighProfileMovieAtItsOwnTime) {
    kro_video_test::Mp4Plan plan;
    plan.width = 128;
    plan.height = 64;
    plan.frames = 75;
    plan.fps = 25;
    plan.sound = false;
    plan.high_profile = true;
    // Each picture shows its own number, so one that is dropped, repeated or out of order is found
    // by its index.
    plan.pattern = kro_video_test::Pattern::Counter;
    Fixture fx(plan);
    ASSERT_EQ(fx.error, "");
    for (const bool openh264 : {false, true}) {
        SCOPED_TRACE(openh264 ? "OpenH264" : "system decoder");
        testing::internal::CaptureStderr();
        auto movie = open_with(openh264, fx.file, 640);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(movie.has_value()) << movie.error();
        // all_frames steps by 1/24 s, longer than this movie's 1/25 s, and could run past
        // pictures.
        const auto frames = every_frame(*movie);
        ASSERT_EQ(frames.size(), 75u);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(counter_of(frames[k], movie->width), static_cast<int>(k)) << "picture " << k;
            EXPECT_NEAR(frames[k].time, static_cast<double>(k) / 25.0, 1e-6) << "picture " << k;
        }
    }
}

TEST(RemasteredMovies, BothDecodersTakeTheColourMatrixAndRangeFromTheFile) {
    struct Case {
        const char* name;
        AVColorSpace space;
        AVColorRange range;
    };
    const Case cases[] = {
        {"BT.709, limited range", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"untagged SD: BT.601", AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        {"BT.601, full range", AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kro_video_test::Mp4Plan plan;
        plan.width = 8 * kro_video_test::BAR_WIDTH;
        plan.height = 64;
        plan.frames = 2;
        plan.sound = false;
        plan.pattern = kro_video_test::Pattern::ColourBars;
        plan.colour_space = c.space;
        plan.colour_range = c.range;
        Fixture fx(plan);
        ASSERT_EQ(fx.error, "");
        std::vector<std::vector<std::uint8_t>> pictures;
        for (const bool openh264 : {false, true}) {
            testing::internal::CaptureStderr();
            auto movie = open_with(openh264, fx.file, 1024);
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(movie.has_value()) << movie.error();
            // The positions sampled below hold for an unscaled picture.
            ASSERT_EQ(movie->width, static_cast<std::uint32_t>(plan.width));
            const auto frames = every_frame(*movie);
            ASSERT_FALSE(frames.empty());
            pictures.push_back(frames[0].pixels);
        }
        for (int bar = 0; bar < 8; ++bar) {
            // The centre of a bar on the middle row, clear of the edges where chroma blends with
            // the neighbour's. The 32 has to agree with BAR_WIDTH.
            const std::size_t at = (32u * static_cast<std::size_t>(plan.width) + static_cast<std::size_t>(bar) * 32 + 16) * 4;
            for (int ch = 0; ch < 3; ++ch) {
                const int want = kro_video_test::BARS[bar][2 - ch];  // pixels are blue first
                for (std::size_t d = 0; d < 2; ++d)
                    EXPECT_NEAR(pictures[d][at + static_cast<std::size_t>(ch)], want, 2)
                        << (d == 0 ? "system decoder" : "OpenH264") << ", bar " << bar << ", channel " << ch;
                // Both can be within 2 of the wanted value and still 4 apart, so they are held
                // against each other too.
                EXPECT_NEAR(pictures[0][at + static_cast<std::size_t>(ch)], pictures[1][at + static_cast<std::size_t>(ch)], 2)
                    << "bar " << bar;
            }
        }
    }
}

}  // namespace
