/*
 * Checks how a movie passes pictures from its decoder callback, which runs on another thread, to a
 * caller that polls by time. The callbacks stand in for real decoders: they send small solid
 * pictures, report an error, or return at once. Where the outcome depends on what has been sent, a
 * promise holds back the polling until the callback signals, so the results don't depend on thread
 * timing. Two pure helpers, for the movie's size and for fitting pixels, are checked directly.
 */
#include "kro_video/movie.hpp"

#include <future>

#include <gtest/gtest.h>

namespace {

using kro_video::FrameSender;
using kro_video::Movie;

// Alpha defaults to 7 rather than 255, so finding 255 later proves that the movie rewrote it.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t value, std::uint8_t alpha = 7) {
    // Widening w first makes the whole product std::size_t instead of a 32-bit multiplication that
    // could wrap.
    std::vector<std::uint8_t> p(std::size_t{w} * h * 4, value);
    for (std::size_t i = 3; i < p.size(); i += 4) p[i] = alpha;
    return p;
}

TEST(MovieSize, FitsTheBoxEvenAndNeverLarger) {
    struct Case {
        std::uint32_t w, h, mw, mh, ow, oh;
    };
    // 1280x720 in a 1000x1000 box scales by 0.78125 to 1000x562.5, expected as 562. A picture that
    // already fits isn't enlarged, but odd sides go up to even ones, so 101x51 gives 102x52. Zero
    // sides end at the minimum of 2.
    const Case cases[] = {
        {1920, 1080, 1280, 720, 1280, 720}, {1920, 1080, 800, 600, 800, 450}, {640, 480, 1920, 1080, 640, 480},
        {1280, 720, 1000, 1000, 1000, 562}, {1920, 1080, 0, 0, 2, 2},         {100, 50, 1000, 1000, 100, 50},
        {0, 0, 0, 0, 2, 2},                 {101, 51, 1000, 1000, 102, 52},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kro_video::fit_movie_size(c.w, c.h, c.mw, c.mh), std::pair(c.ow, c.oh)) << c.w << "x" << c.h;
}

TEST(Movie, HandsOutTheNewestDuePicture) {
    std::promise<void> finish;
    // Held by shared_ptr because a promise can't be copied, and capturing it directly would make
    // the lambda move-only.
    auto sent = std::make_shared<std::promise<void>>();
    auto done = sent->get_future();
    std::shared_future<void> release = finish.get_future().share();
    auto movie = Movie::start(4, 2, 4, 2, std::nullopt, "test", [sent, release](FrameSender& s) {
        // The pixel value encodes the time as 0, 4 or 8, so a value of 8 identifies the picture
        // from 0.08.
        for (double t : {0.0, 0.04, 0.08}) s.send(solid(4, 2, static_cast<std::uint8_t>(t * 100)), 4, 2, t);
        sent->set_value();
        // Keeps the callback from returning, so the later check of ended sees a decoder that is
        // idle but still running.
        release.wait();
    });
    ASSERT_TRUE(movie.has_value());
    EXPECT_EQ(movie->decoder, "test");
    done.wait();
    auto frame = movie->frame_at(0.1);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->time, 0.08);  // the two earlier ones are dropped
    EXPECT_EQ(frame->pixels[0], 8);
    EXPECT_EQ(frame->pixels[3], 255);  // alpha made opaque
    EXPECT_EQ(movie->last_time, 0.08);
    // With nothing newer queued, a later time gives no picture rather than the last one again.
    EXPECT_FALSE(movie->frame_at(0.2).has_value());
    EXPECT_FALSE(movie->ended);
    // Must come before the movie is destroyed, since that joins the thread still waiting in the
    // callback.
    finish.set_value();
}

TEST(Movie, KeepsALaterPicturePendingAndEndsOnAnError) {
    auto sent = std::make_shared<std::promise<void>>();
    auto done = sent->get_future();
    auto movie = Movie::start(2, 2, 2, 2, std::nullopt, "test", [sent](FrameSender& s) {
        s.send(solid(2, 2, 1), 2, 2, 0.0);
        s.send(solid(2, 2, 2), 2, 2, 0.5);
        s.fail("broken.mp4: bad data");
        sent->set_value();
    });
    ASSERT_TRUE(movie.has_value());
    done.wait();
    auto first = movie->frame_at(0.0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->time, 0.0);
    ASSERT_TRUE(movie->pending.has_value());  // 0.5 is not due yet
    EXPECT_EQ(movie->pending->time, 0.5);
    // fail has already run by now, yet the capture covers only the next two polls. The exact match
    // therefore requires the error to be printed by polling, once, and not when it was raised.
    testing::internal::CaptureStderr();
    auto second = movie->frame_at(1.0);
    auto third = movie->frame_at(2.0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->time, 0.5);
    EXPECT_FALSE(third.has_value());
    EXPECT_EQ(err, "movie: broken.mp4: bad data\n");
    EXPECT_TRUE(movie->ended);
}

TEST(Movie, PicturesLeaveAtTheOpeningSizeDeliberatelyCroppedOrPadded) {
    auto sent = std::make_shared<std::promise<void>>();
    auto done = sent->get_future();
    auto movie = Movie::start(4, 4, 4, 4, std::nullopt, "test", [sent](FrameSender& s) {
        s.send(solid(6, 2, 9), 6, 2, 0.0);  // wider and shorter than the movie
        sent->set_value();
    });
    ASSERT_TRUE(movie.has_value());
    done.wait();
    auto frame = movie->frame_at(0.0);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->pixels.size(), 4u * 4 * 4);
    EXPECT_EQ(frame->pixels[0], 9);
    EXPECT_EQ(frame->pixels[1 * 16 + 12], 9);  // row 1, column 3: cropped at the fourth column
    // Copying the 48 source bytes in one run would put 9 at byte 32, where this row starts, so the
    // zero shows that rows are fitted one by one.
    EXPECT_EQ(frame->pixels[2 * 16], 0);       // row 2: padded black
    for (std::size_t i = 3; i < frame->pixels.size(); i += 4) EXPECT_EQ(frame->pixels[i], 255);

    // Three bytes are too few for the 2x2 source they claim to be, which needs 16; the result is
    // an opaque black pixel.
    EXPECT_EQ(kro_video::fit_pixels({1, 2, 3}, 2, 2, 1, 1), (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(Movie, DroppingItWakesABlockedDecoderAndJoinsIt) {
    auto ended = std::make_shared<std::promise<int>>();
    auto full = std::make_shared<std::promise<void>>();
    auto result = ended->get_future();
    auto filled = full->get_future();
    {
        auto movie = Movie::start(2, 2, 2, 2, std::nullopt, "test", [ended, full](FrameSender& s) {
            int sent = 0;
            // A false return from send is the only way out of this loop, and sent counts just the
            // accepted pictures.
            while (s.send(solid(2, 2, 0), 2, 2, sent * 0.04)) {
                if (++sent == 4) full->set_value();
            }
            ended->set_value(sent);
        });
        ASSERT_TRUE(movie.has_value());
        // The channel holds four; the fifth send waits until the movie goes.
        filled.wait();
    }
    // A zero wait succeeds only if the callback finished before the scope closed, which is what
    // shows the join. Asserting it also keeps get from blocking.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(result.get(), 4);
}

TEST(Movie, SoundSeconds) {
    auto silent = Movie::start(2, 2, 2, 2, std::nullopt, "test", [](FrameSender&) {});
    ASSERT_TRUE(silent.has_value());
    EXPECT_EQ(silent->sound_seconds(), 0.0);
    kro_formats::Pcm pcm;
    // Samples are counted across both channels: 441000 / 2 / 44100 gives 5 seconds.
    pcm.samples.resize(441000);
    pcm.channels = 2;
    pcm.sample_rate = 44100;
    auto loud = Movie::start(2, 2, 2, 2, pcm, "test", [](FrameSender&) {});
    ASSERT_TRUE(loud.has_value());
    EXPECT_EQ(loud->sound_seconds(), 5.0);
}

}  // namespace
