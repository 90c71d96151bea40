/*
 * Checks how float stereo samples become device samples, then the audio object built on that. The
 * first tests compare scaling and channel layout with fixed numbers; the feed test mixes into
 * plain vectors with no device, and the rest open Audio with an unknown driver, SDL's dummy
 * driver, or offline.
 */
#include "kro_audio/output.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kro_audio/lib.hpp"

namespace {

using namespace kro_audio;

TEST(Output, ValueConversions) {
    struct Case {
        float x;
        std::int16_t i16;
        std::uint16_t u16;
        std::int32_t i32;
    };
    // Full scale is 32768 for 16 bits, so 1.0 saturates at 32767 while -1.0 fits exactly. The
    // -0.00001 row pins truncation toward zero: times 2^31 it is about -21474.8, giving -21474.
    const Case cases[] = {
        {1.0f, 32767, 65535, 2147483647},
        {-1.0f, -32768, 0, -2147483647 - 1},
        {0.5f, 16384, 49152, 1073741824},
        {-0.00001f, 0, 32768, -21474},
        {0.0f, 0, 32768, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_i16(c.x), c.i16) << c.x;
        EXPECT_EQ(to_u16(c.x), c.u16) << c.x;
        EXPECT_EQ(to_i32(c.x), c.i32) << c.x;
    }
}

// Two mixed stereo frames.
const std::vector<float> MIXED{0.5f, -0.25f, 1.0f, 0.0f};

TEST(Output, DeviceLayoutsPerFormat) {
    // Twelve samples at six channels are two frames. The 99s must all go: channels past the second
    // get silence, which is 0 here but 32768 for unsigned samples.
    std::vector<std::int16_t> i16(12, 99);
    write_device_frames(MIXED, std::span(i16), 6);
    EXPECT_EQ(i16, (std::vector<std::int16_t>{16384, -8192, 0, 0, 0, 0, 32767, 0, 0, 0, 0, 0}));

    std::vector<std::uint16_t> u16(12, 99);
    write_device_frames(MIXED, std::span(u16), 6);
    EXPECT_EQ(u16, (std::vector<std::uint16_t>{49152, 24576, 32768, 32768, 32768, 32768, 65535, 32768, 32768, 32768,
                                               32768, 32768}));

    std::vector<std::int32_t> i32(4, 99);
    write_device_frames(MIXED, std::span(i32), 2);
    EXPECT_EQ(i32, (std::vector<std::int32_t>{1073741824, -536870912, 2147483647, 0}));

    std::vector<float> f32(4, 9.0f);
    write_device_frames(MIXED, std::span(f32), 2);
    EXPECT_EQ(f32, MIXED);

    std::vector<double> f64(6, 9.0);
    write_device_frames(MIXED, std::span(f64), 3);
    EXPECT_EQ(f64, (std::vector<double>{0.5, -0.25, 0.0, 1.0, 0.0, 0.0}));

    // Mono: the halved sum, formed before the scaling.
    std::vector<std::int16_t> mono(2, 99);
    // (0.5 - 0.25) / 2 = 0.125 gives 4096, and (1.0 + 0.0) / 2 = 0.5 gives 16384; scaling first
    // would clamp 1.0 to 32767 and halve it to 16383.
    write_device_frames(MIXED, std::span(mono), 1);
    EXPECT_EQ(mono, (std::vector<std::int16_t>{4096, 16384}));
    std::vector<double> mono64(2);
    write_device_frames(MIXED, std::span(mono64), 1);
    EXPECT_EQ(mono64, (std::vector<double>{0.125, 0.5}));

    // A trailing partial frame is left as it is.
    std::vector<float> partial(5, 9.0f);
    write_device_frames(MIXED, std::span(partial), 2);
    EXPECT_EQ(partial[4], 9.0f);
}

TEST(Output, FeedMixesAClampedPassIntoTheDeviceBuffer) {
    DeviceFeed feed;
    feed.mixer = make_shared_mixer(48000);
    feed.channels = 1;
    feed.format = SampleFormat::F32;
    {
        std::lock_guard lock(feed.mixer->lock);
        feed.mixer->mixer.play(make_sound({{16384, 16384, 16384}, 1, 48000}),
                               {1.0f, -1.0f, 1.0f, SoundGroup::Effects, false});
    }
    std::vector<float> device(3, 9.0f);
    // The size is in bytes, here 12. The left sample is 16384 / 32768 = 0.5 and the right is 0, so
    // their halved sum is 0.25.
    feed.fill(device.data(), device.size() * sizeof(float));
    EXPECT_EQ(device, (std::vector<float>{0.25f, 0.25f, 0.25f}));  // left only, halved

    // No voices: silence in every sample.
    DeviceFeed quiet;
    quiet.mixer = make_shared_mixer(48000);
    quiet.channels = 2;
    quiet.format = SampleFormat::U16;
    std::vector<std::uint16_t> u(960, 1);
    quiet.fill(u.data(), u.size() * 2);
    for (auto s : u) ASSERT_EQ(s, 32768);
    EXPECT_EQ(quiet.scratch.size(), 960u);  // 480 frames
}

TEST(Output, NoDeviceIsAnOutputError) {
    ::setenv("SDL_AUDIODRIVER", "kro-no-such-driver", 1);
    // The unknown driver name makes opening fail even on a machine with sound hardware. The
    // variable is process-wide, so it is removed before other tests run.
    auto audio = Audio::create();
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().to_string(), "audio output: no audio output device");
}

TEST(Output, DummyDeviceRunsTheCallbackUntilTheVoiceEnds) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto audio = Audio::create();
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(audio) << audio.error().to_string();
    EXPECT_TRUE(audio->has_stream());
    const auto& shared = audio->mixer();
    VoiceId id = 0;
    {
        std::lock_guard lock(shared->lock);
        const std::uint32_t rate = shared->mixer.rate();
        // A fiftieth of a second, 960 samples at 48000 Hz, so the voice ends soon after the device
        // starts pulling audio.
        id = shared->mixer.play(make_sound({std::vector<std::int16_t>(rate / 50, 1000), 1, rate}), {});
    }
    // The deadline turns a callback that never runs into a failed check instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Taken after the sleep, so the callback can get the lock while this thread waits.
        std::lock_guard lock(shared->lock);
        ended = !shared->mixer.is_playing(id);
    }
    EXPECT_TRUE(ended);
}

TEST(Output, OfflineAudio) {
    const Audio a = Audio::offline(0);
    EXPECT_EQ(a.device_id(), "offline");
    EXPECT_EQ(a.channels(), 2);
    EXPECT_FALSE(a.has_stream());
    EXPECT_EQ(a.mixer()->mixer.rate(), 1u);
}

}  // namespace
