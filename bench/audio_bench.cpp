/*
 * Times the decoding of two kinds of synthetic audio stream and the parsing of a sound bank. The
 * inputs are encoded in memory from a sine wave or a fixed frame plan before the timed loop
 * starts, so no files are needed and encoding is not measured. The two stream benchmarks hand
 * their bytes to one shared loop, which decodes them over and over and reports samples and encoded
 * bytes per second; the bank benchmark has its own loop.
 */
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_formats/bnk.hpp"
#include "kro_formats/jv_audio.hpp"
#include "kro_testkit/audio_writer.hpp"

namespace {

using kro_testkit::PtTag;

// A sine with a period of about 90 samples; its peak of 9000 stays well inside 16 bits.
std::vector<std::int16_t> signal(std::size_t n) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(i) * 0.07));
    return s;
}

// A stereo JV-XA stream (offset tables) of 64 blocks of 1008 frames.
std::vector<std::uint8_t> xa_stream() {
    const auto enc = kro_testkit::encode_xa(signal(1008), true);
    std::vector<std::uint8_t> data(4, 0);
    data.insert(data.end(), enc.bytes.begin(), enc.bytes.end());
    const std::vector<PtTag> tags{{0x82, 2}, {0x80, 1}};
    kro_testkit::StreamWriter w(tags);
    // Both channels get the same bytes and each block repeats them, so one encoding serves the
    // whole stream of 64 * 1008 = 64,512 frames.
    for (int b = 0; b < 64; ++b) w.scdl_table(1008, {data, data});
    return w.end().bytes;
}

// A mono speech stream of 64 blocks of two frames each.
std::vector<std::uint8_t> murmex_stream() {
    kro_testkit::MurmexFramePlan f;
    f.rc = {3, 20, 40, 50, 18, 30, 47, 25, 33, 16, 44, 28};
    for (int s = 0; s < 4; ++s) {
        f.subframes[s] = {static_cast<std::uint8_t>(40 + s * 20), 6, 20, 0, false, std::vector<int>(108, 0)};
        // Puts a pulse at every fifth place, starting at the subframe's own number, with values
        // from -3 to 3: in subframe 1, place 6 gets 6 % 7 - 3 = 3 and place 11 gets 1.
        for (int j = s; j < 108; j += 5) f.subframes[s].pulses[j] = j % 7 - 3;
    }
    const std::vector<PtTag> tags{{0xA0, 4}};
    kro_testkit::StreamWriter w(tags);
    for (int b = 0; b < 64; ++b) {
        kro_testkit::BitWriter bits;
        // Only the first block carries the header; later ones start with a frame.
        if (b == 0) kro_testkit::write_murmex_header(bits, {false, 0, 4, 20});
        kro_testkit::write_murmex_frame(bits, f, true, false);
        kro_testkit::write_murmex_frame(bits, f, true, false);
        std::vector<std::uint8_t> body(9, 0);
        body.insert(body.end(), bits.bytes.begin(), bits.bytes.end());
        // 864 is the block's sample count: two frames of four subframes with 108 samples each. A
        // change to the frames per block must change it too.
        w.scdl_raw(864, body);
    }
    return w.end().bytes;
}

// The bytes must form a stream that decodes, since the result is dereferenced at once. The input
// never changes, so the sample count of the last pass holds for all of them. The byte rate counts
// encoded input, not PCM.
void run(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    std::size_t samples = 0;
    for (auto _ : state) {
        auto pcm = kro_formats::jv_audio::decode_stream(bytes);
        samples = pcm->samples.size();
        benchmark::DoNotOptimize(pcm);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

static void BM_DecodeXaStream(benchmark::State& state) { run(state, xa_stream()); }
BENCHMARK(BM_DecodeXaStream);

static void BM_DecodeMurmexStream(benchmark::State& state) { run(state, murmex_stream()); }
BENCHMARK(BM_DecodeMurmexStream);

static void BM_ParseBank(benchmark::State& state) {
    std::vector<kro_testkit::BankEntry> sounds;
    const auto enc = kro_testkit::encode_xa(signal(2800), true);
    for (int i = 0; i < 32; ++i) sounds.push_back({{{0x85, 2800}}, {enc.bytes}});
    const auto bank = kro_testkit::bnk_bank(sounds);
    for (auto _ : state) benchmark::DoNotOptimize(kro_formats::Bnk::parse(bank));
    // The count comes from the plan, 32 sounds of 2800 samples, and not from the parsed bank.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 32 * 2800));
}
BENCHMARK(BM_ParseBank);
