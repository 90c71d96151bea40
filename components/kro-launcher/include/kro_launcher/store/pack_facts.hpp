#pragma once
// What the launcher shows about a store listing: its one-line facts and its
// state against the installed packs. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kro_launcher/releases/release_order.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

struct NotInstalled {
    friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
};
struct UpdateAvailable {
    friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};
struct Installed {
    friend bool operator==(const Installed&, const Installed&) = default;
};
struct NeedsEngine {
    std::string engine;
    friend bool operator==(const NeedsEngine&, const NeedsEngine&) = default;
};
using ListingState = std::variant<NotInstalled, UpdateAvailable, Installed, NeedsEngine>;

// "{version}  ·  {size}  ·  {rating}  ·  {installs}".
std::string listing_facts(const Listed& listed);
// "★ 4.5 (12)" or "not rated yet"; "1 install" or "N installs".
std::string rating_text(const Rating& rating);
std::string installs_text(std::uint64_t installs);

ListingState listing_state(const Listed& listed, const std::optional<std::string>& installed, const SemVer& own);

}  // namespace kro_launcher
