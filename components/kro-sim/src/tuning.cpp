/*
 * Finds a console setting by name and reads a number from the list of the side asked for; an
 * unknown name gives no value.
 */
#include "kro_sim/tuning.hpp"

namespace kro_sim {
namespace {

const std::vector<ConsoleValue>* list_of(const Console& console, std::string_view name, std::size_t list) {
    const auto i = console.find(name);
    if (!i) return nullptr;
    return &console.entries[*i].lists[list != 0 ? 1 : 0];
}

}  // namespace

std::optional<double> last_number(const Console& console, std::string_view name, std::size_t list) {
    const auto* values = list_of(console, name, list);
    if (!values) return std::nullopt;
    // Searching from the back skips trailing text: 3, 5, "x" gives 5.
    for (auto it = values->rbegin(); it != values->rend(); ++it)
        if (const auto n = it->as_number()) return n;
    return std::nullopt;
}

std::optional<double> first_number(const Console& console, std::string_view name, std::size_t list) {
    const auto* values = list_of(console, name, list);
    if (!values || values->empty()) return std::nullopt;
    // Text in front gives nothing, even if a number follows.
    return values->front().as_number();
}

}  // namespace kro_sim
