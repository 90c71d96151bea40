#pragma once
// A pack stadium's description, stadium.ron: how the pack's scenery combines
// with the original stadium.

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kro_packs {

namespace fs = std::filesystem;

struct Stadium {
    bool hoops = false;       // the original goal hoops are placed too
    bool flags = false;       // the original waving flags stay
    float sky_scale = 6.0f;   // scale of the original sky model
    float far = 8000.0f;      // least far distance of the cameras
    friend bool operator==(const Stadium&, const Stadium&) = default;
};

// The field names stadium.ron takes, in the record's order.
inline constexpr std::array<std::string_view, 4> STADIUM_FIELDS = {"hoops", "flags", "sky_scale", "far"};

// The record of a stadium.ron text.
std::expected<Stadium, std::string> parse_stadium(std::string_view text);
// Reads "stadium.ron" of a stadium folder; a missing file (or folder) gives
// the defaults. Errors are "{path}: {error}".
std::expected<Stadium, std::string> read_stadium(const fs::path& folder);

}  // namespace kro_packs
