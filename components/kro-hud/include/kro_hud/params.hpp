#pragma once
// The run-time values of a scene's params, by exact name, and the ways the
// layout reads them: numbers, the show_if test, tints and texture names.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kro_hud/scene.hpp"

namespace kro_hud {

// Bytes one expanded text (a texture name) holds at most.
inline constexpr std::size_t MAX_EXPANDED_TEXT = 4096;

class ParamValues {
public:
    ParamValues() = default;
    // Each param of the scene at its default; of two params with one name
    // the later one's value stays.
    explicit ParamValues(const Scene& scene);

    void set(std::string_view name, Value value);
    const Value* find(std::string_view name) const;
    const Value* get(std::string_view name) const { return find(name); }
    // The current value as text; empty for an absent name.
    std::string text(std::string_view name) const;

    float number(std::string_view name) const;
    std::optional<Colour> colour(std::string_view name) const;
    // A param name, optionally after one "!"; empty shows.
    bool shows(std::string_view expression) const;
    // Every "{name}" replaced by the text of that param, at most
    // MAX_EXPANDED_TEXT bytes of it; cut, when given, tells whether more was asked.
    std::string expand(std::string_view text, bool* cut = nullptr) const;

    std::size_t size() const { return values_.size(); }
    friend bool operator==(const ParamValues&, const ParamValues&) = default;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> values_;

public:
    // Every name with its value, in no order.
    const std::unordered_map<std::string, Value, Hash, std::equal_to<>>& all() const { return values_; }
};

}  // namespace kro_hud
