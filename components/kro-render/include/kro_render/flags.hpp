#pragma once
// The stadium's wavy cloth flags: pennants on a pole and banners on a bar,
// read from its "wavyflags.cli" text, each a drawable model whose cloth is
// rebuilt from the scene time.
//
// Plain data; the caller owns it and uses it from one thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/model.hpp"
#include "kro_render/lib.hpp"

namespace kro_render {

struct FlagSlot {
    std::optional<std::string> texture;  // picture name within its archive
    std::uint8_t team = 0;               // 0 the stadium's archive, 1 the first team's, 2 the second's
    std::array<float, 3> pos{};          // pole foot (pennant) or bar middle (banner)
    float heading = 0.0f;                // degrees
    std::array<float, 2> size{};         // width along the wave, height
    float light_transfer = 0.0f;
    bool banner = false;

    friend bool operator==(const FlagSlot&, const FlagSlot&) = default;
};

// The cloth of one flag: vertex 2i the top and 2i + 1 the bottom of column i.
struct FlagCloth {
    std::array<std::array<float, 3>, 48> positions{};
    std::array<std::array<float, 2>, 48> uvs{};
};

class Flags {
public:
    static constexpr std::size_t SLOTS = 64;
    static constexpr std::size_t COLUMNS = 24;

    std::vector<FlagSlot> slots = std::vector<FlagSlot>(SLOTS);
    std::size_t count = 0;
    std::array<float, 6> wind_params = {10.0f, 15.0f, 1.0f / 6.0f, 1.0f / 17.0f, 1.0f, 3.0f};
    std::array<float, 6> wind_params_banner{};
    float wind_dir = 0.0f;
    bool enable = true;

    // Resets the slots and reads the text's entries; the warnings ("name
    // value") of the entries not taken. The naming switch (word and byte)
    // renames a "banner" picture when both are zero. An entry with a number
    // that is not finite is refused instead, with the line "name value: not
    // a finite number; ignored" in `refused` (a warning without it).
    std::vector<std::string> configure(std::string_view text, std::uint32_t naming_word = 1,
                                       std::uint8_t naming_byte = 0, std::vector<std::string>* refused = nullptr);

    // The cloth of slot (below 64) at t seconds.
    FlagCloth cloth(std::size_t slot, double t) const;
    // The cloth as a two-sided mesh: 48 vertices, 138 indices.
    kro_assets::Mesh mesh(std::size_t slot, double t) const;
    // The drawable model of slot: its picture from the archive path the
    // caller found for the slot's team; upload it with stage_settings().
    kro_assets::Model model(std::size_t slot, std::string_view archive, double t = 0.0) const;
    // The stage settings of a flag's material: no wrap, alpha test, depth
    // writes, layer 10, blend mode 3.
    static StageSettings stage_settings();
};

}  // namespace kro_render
