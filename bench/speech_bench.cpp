// The speech engine's line building: a trigger and a take of a line with
// weighted variants, segment conditions over a bank of 200 clips with a
// history, and the pick memory, as the commentary does several times a tick.
#include <benchmark/benchmark.h>

#include "kro_game/sound/speech.hpp"

namespace {

kro_game::SpeechEngine engine() {
    kro_game::LoadedBank bank;
    bank.id = 1;
    bank.name = "bench.hdr";
    for (std::uint16_t i = 0; i < 200; ++i) bank.clips.push_back({{static_cast<std::uint8_t>(i % 8)}, i});
    bank.end = 200;
    bank.history.assign(16, 0xFF);
    std::vector<kro_formats::SpeechEvent> events;
    for (std::uint16_t n = 0; n < 40; ++n) {
        kro_formats::SpeechEvent e;
        e.id = n;
        e.word2 = static_cast<std::uint16_t>(n % 7);
        e.chance = 100;
        e.param_count = 4;
        e.state_terms = {{1, 1, 0}, {2, 2, 0}};
        for (std::uint32_t v = 0; v < 6; ++v) {
            kro_formats::SpeechChoice c;
            c.weight = 1 + v;
            c.chance = 90;
            kro_formats::SpeechLine seg;
            seg.word0 = 1;
            seg.entries = {{0xFFu >> v, 0, 0, 0, 0}};
            c.lines = {seg, seg};
            e.choices.push_back(c);
        }
        events.push_back(e);
    }
    return kro_game::SpeechEngine(std::move(events), {bank}, 1);
}

void BM_TriggerAndTakeLine(benchmark::State& state) {
    auto e = engine();
    kro_game::MentionRing ring;
    kro_game::RecentNames recent;
    const kro_game::SpeechNames names{&ring, &recent};
    std::uint16_t n = 0;
    std::size_t built = 0;
    for (auto _ : state) {
        e.trigger(names, n, {0x20, 1, n, 4});
        n = static_cast<std::uint16_t>((n + 7) % 40);
        if (auto line = e.take_line(names, nullptr)) built += line->clips.size();
        benchmark::DoNotOptimize(built);
    }
    state.counters["clips"] = static_cast<double>(built);
}
BENCHMARK(BM_TriggerAndTakeLine);

}  // namespace
