#pragma once
// The release feed's records: a JSON array of releases, each with its files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kro_launcher/store/json_read.hpp"

namespace kro_launcher {

// One file of a release.
struct Asset {
    std::string name;
    std::string browser_download_url;
    std::uint64_t size = 0;
    friend bool operator==(const Asset&, const Asset&) = default;
};

// One published release.
struct Release {
    std::string tag_name;
    std::optional<std::string> name;
    std::optional<std::string> body;
    std::optional<std::string> published_at;
    bool prerelease = false;
    bool draft = false;
    std::vector<Asset> assets;
    friend bool operator==(const Release&, const Release&) = default;
};

ReadStatus read_value(JsonReader& r, Asset& out);
ReadStatus read_value(JsonReader& r, Release& out);

}  // namespace kro_launcher
