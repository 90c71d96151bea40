// Reading RON text: a 1 MiB record whose fields are mostly unknown to the
// reader and skipped (nested records, lists, maps, strings, numbers and
// comments), and the writer's pretty layout.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "kro_ron/reader.hpp"
#include "kro_ron/writer.hpp"

namespace {

// Puts the one section the reader knows first and then adds unknown ones until the text reaches 1
// MiB. The size is tested before each section, so the result overshoots by less than one section.
// Lines end in \r\n and the strings hold escapes, so skipping has to cope with both.
std::string skip_heavy_document() {
    std::string text = "Settings(\r\n    display: Display(width: 1280, height: 720),\r\n";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        text += "    // an unknown section\r\n";
        text += "    extra_" + std::to_string(i) + ": Extra(\r\n";
        text += "        name: \"Section \\\"" + std::to_string(i) + "\\\" \\u{e9}t\\u{e9}\",\r\n";
        text += "        levels: [0.5, 1.0, -2.25e3, inf, 0x1F, 1_000_000],\r\n";
        text += "        pairs: [(\"a\", \"b\"), (\"c\", r#\"d\"#)],\r\n";
        text += "        map: {\"k\": Some(true), \"l\": None},\r\n";
        text += "        mode: Windowed, /* inline */\r\n";
        text += "    ),\r\n";
    }
    text += ")";
    return text;
}

void BM_ReadSkippingFields(benchmark::State& state) {
    const std::string text = skip_heavy_document();
    // Only "display" is listed, so every extra_N field counts as unknown and takes the skipping
    // path that this benchmark is about.
    static constexpr std::string_view FIELDS[] = {"display"};
    static constexpr std::string_view DISPLAY[] = {"width", "height"};
    for (auto _ : state) {
        kro_ron::Reader r(text);
        std::uint32_t width = 0;
        kro_ron::StructReader s(r, "Settings", FIELDS);
        while (s.next()) {
            // With a single known field there is no need to look at which one next returned. The
            // inner loop has to read the whole Display value before the outer one can go on. It
            // adds both numbers, 1280 + 720 = 2000.
            kro_ron::StructReader d(r, "Display", DISPLAY);
            while (auto f = d.next()) width += r.read_int<std::uint32_t>();
        }
        // Errors are looked at once, after the loops, rather than at each read.
        auto done = r.finish();
        if (!done) state.SkipWithError(done.error().to_string().c_str());
        benchmark::DoNotOptimize(width);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadSkippingFields)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        kro_ron::Writer w;
        w.begin_struct("Profile");
        w.field("packs");
        w.begin_list();
        for (int i = 0; i < 1000; ++i) {
            w.begin_struct("Entry");
            // The é and the tab make the writer deal with a character outside ASCII and a control
            // character in every entry.
            w.field("id"), w.write_string("first.sharp-pitch \u00e9\t");
            w.field("level"), w.write_f32(0.6f);
            w.field("enabled"), w.write_bool(true);
            w.end_struct();
        }
        w.end_list();
        w.end_struct();
        // finish is called on an rvalue and uses the writer up, which is why each iteration starts
        // a new one.
        auto text = std::move(w).finish();
        // The same text is written every time, so the size from the last pass stands for all of
        // them.
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePretty);

}  // namespace
