/*
 * Renders a SoundError as one line of text by visiting the alternative its variant holds.
 */
#include "kro_audio/lib.hpp"

#include <fmt/format.h>

namespace kro_audio {

std::string SoundError::to_string() const {
    struct Show {
        std::string operator()(const GameData& e) const { return e.error.to_string(); }
        std::string operator()(const Format& e) const { return fmt::format("{}: {}", e.context, e.error.to_string()); }
        std::string operator()(const NotFound& e) const { return "not found: " + e.name; }
        std::string operator()(const Output& e) const { return "audio output: " + e.text; }
    };
    return std::visit(Show{}, value);
}

// A Format error loses its context on an exact match alone: "a.fat: bad" after "a.fat" becomes
// "bad". NotFound and Output print in full.
std::string SoundError::after(std::string_view shown) const {
    if (const auto* e = std::get_if<GameData>(&value)) return e->error.after(std::filesystem::path(shown));
    if (const auto* e = std::get_if<Format>(&value); e && e->context == shown) return e->error.to_string();
    return to_string();
}

}  // namespace kro_audio
