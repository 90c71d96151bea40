// Reading the store's answers: a listing page of 100 packs as the store
// sends it (with members the launcher does not read), and a review queue.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_launcher/store/store_records.hpp"

namespace {

std::string listing_page(int entries) {
    std::string body = "{\"packs\":[";
    for (int i = 0; i < entries; ++i) {
        // A comma goes before each entry but the first, which keeps the array valid JSON for any
        // count, zero included.
        if (i) body += ",";
        body += fmt::format(
            R"({{"id":"author{0}.pack{0}","name":"Pitch and stands \u00e9dition {0}","version":"1.{0}.3",)"
            R"("kind":"{1}","description":"A longer description of the pack, with \"quotes\" and a line\nbreak.",)"
            R"("author":{{"id":"acc-{0:08x}","name":"Author {0}","avatar":"https://cdn.example.org/a/{0}.png"}},)"
            R"("engine":">=0.3, <0.5","licence":"CC-BY-4.0","listing":{2},"url":"https://example.org/d/{0}.kropack",)"
            R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","size":{3},)"
            R"("rating":{{"average":4.25,"count":{0}}},"installs":{4},"updated":"2024-05-06T07:08:09Z",)"
            R"("tags":["grass","night",{{"weight":0.5}}],"screens":{{"small":[1,2,3],"large":null}}}})",
            i, i % 2 ? "Visual" : "Gameplay", 1000 + i, 1'048'576 + i * 37, i * 11);
    }
    body += "],\"more\":true,\"total\":4211}";
    return body;
}

void BM_ListingPage100(benchmark::State& state) {
    // The text is made once, outside the loop, so only parsing is timed.
    const std::string body = listing_page(100);
    for (auto _ : state) {
        auto page = kro_launcher::parse_json_body<kro_launcher::Page>(body);
        // The count is checked as well, so a page that parses but loses packs is reported as an
        // error.
        if (!page || page->packs.size() != 100) state.SkipWithError("page did not read");
        benchmark::DoNotOptimize(page);
    }
    // Parsed bytes over all iterations, from which the library derives the throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.SetLabel(fmt::format("{} bytes a page", body.size()));
}
BENCHMARK(BM_ListingPage100)->Unit(benchmark::kMicrosecond);

void BM_ErrorAnswerAsValue(benchmark::State& state) {
    // Read into the general JSON value here, not into a record type such as the page above.
    const std::string body = R"({"problems":["The name is taken.","The version must be higher."],"error":"x"})";
    for (auto _ : state) {
        auto value = kro_launcher::parse_json_body<kro_launcher::JsonValue>(body);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ErrorAnswerAsValue)->Unit(benchmark::kMicrosecond);

}  // namespace
