#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "demodata.hpp"
#include "sound_data.hpp"
#include "kro_formats/bnk.hpp"
#include "kro_formats/jv_audio.hpp"
#include "kro_testkit/audio_writer.hpp"

namespace kro_demodata {

using kro_testkit::PtTag;

std::vector<std::int16_t> tone(std::size_t n, double hz, double rate, double amp) {
    constexpr double PI = 3.14159265358979323846;
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double fade = std::min({1.0, static_cast<double>(i) / 200.0, static_cast<double>(n - i) / 200.0});
        s[i] = static_cast<std::int16_t>(amp * fade * std::sin(2.0 * PI * hz * static_cast<double>(i) / rate));
    }
    return s;
}

std::vector<std::uint8_t> xa_stream(std::span<const std::int16_t> pcm) {
    const std::size_t FRAMES = pcm.size() / 28 * 28;
    const auto enc = kro_testkit::encode_xa(pcm.first(FRAMES), true);
    const std::size_t first = FRAMES / 28 / 2 * 28;  // samples in the first block
    const std::vector<PtTag> tags{{0x82, 1}, {0x84, 22050}, {0x85, FRAMES}};
    kro_testkit::StreamWriter w(tags);
    auto block = [&](std::size_t from, std::size_t count) {
        std::vector<std::uint8_t> body(12, 0);  // unread bytes before the frames
        const auto* f = enc.bytes.data() + from / 28 * 15;
        body.insert(body.end(), f, f + count / 28 * 15);
        w.scdl_raw(static_cast<std::uint32_t>(count), body);
    };
    block(0, first);
    block(first, FRAMES - first);
    w.end();
    return w.bytes;
}

std::vector<std::uint8_t> demo_stream() { return xa_stream(tone(11025 / 28 * 28, 440.0, 22050.0, 12000.0)); }

// A bank of three slots: a mono blip, an empty slot and a stereo chord.
std::vector<std::uint8_t> demo_bank() {
    const auto blip = kro_testkit::encode_xa(tone(2800, 880.0, 22050.0, 10000.0), true);
    const auto low = kro_testkit::encode_xa(tone(5600, 330.0, 22050.0, 8000.0), true);
    const auto high = kro_testkit::encode_xa(tone(5600, 495.0, 22050.0, 8000.0), true);
    const std::vector<kro_testkit::BankEntry> sounds{
        {{{0x85, 2800}}, {blip.bytes}},
        {{}, {}, true},
        {{{0x82, 2}, {0x85, 5600}}, {low.bytes, high.bytes}},
    };
    return kro_testkit::bnk_bank(sounds, 4);
}

// One sound bank (the only bank of the bank store). The English category's
// store, which holds the demo stream, is written with the sound tables.
void write_sound(const fs::path& root) {
    const auto stream = demo_stream();
    const auto bank = demo_bank();
    if (auto r = kro_formats::jv_audio::decode_stream(stream); !r)
        throw std::runtime_error("demo stream: " + r.error().to_string());
    if (auto r = kro_formats::Bnk::parse(bank); !r) throw std::runtime_error("demo bank: " + r.error().to_string());
    write_file(root, "Audio/banks.dat", bank);
}

}  // namespace kro_demodata
