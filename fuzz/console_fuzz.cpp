// Console scripts, then the pitch bounds built from what they recorded.
#include <cstddef>
#include <cstdint>

#include "kro_sim/bounds.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/pitch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A console made for each input keeps one script's settings out of the next run.
    kro_sim::Console console = kro_sim::Console::create();
    (void)console.run_script(std::span<const std::uint8_t>(data, size));
    // The script's result is ignored, so even one that fails goes on to these geometry calls, the
    // pitch and the height graph, with whatever the console then holds.
    const auto bounds = kro_sim::PitchBound::list_from_console(console, 225.0, 85.0);
    (void)kro_sim::PitchBound::walk_back(bounds, {0, 0, 0}, {300, 10, 20}, 0);
    (void)kro_sim::PitchBound::slide(bounds, -1, 0, {100, 0, 0}, {120, 1, 50}, {30, 2, 10});
    const kro_sim::Pitch pitch = kro_sim::Pitch::create(console, {});
    const kro_sim::HeightGraph graph = kro_sim::HeightGraph::create(console);
    (void)pitch.band_at(graph, {60, 0, 10});
    return 0;
}
