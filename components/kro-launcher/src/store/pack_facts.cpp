/*
 * Turns a store listing into the text and state shown for it. The facts line joins version, size,
 * rating and installs, while the state weighs the engine first, so even an installed pack can come
 * out as needing another engine.
 */
#include "kro_launcher/store/pack_facts.hpp"

#include <fmt/format.h>

#include "kro_launcher/store/store_client.hpp"

namespace kro_launcher {

std::string listing_facts(const Listed& listed) {
    // 400 bytes show as 1 KB, 99,000 as 99 KB and 100,000 as 0.1 MB.
    const double b = static_cast<double>(listed.size);
    // {fmt} prints the nearest decimal, an exact tie to the even digit.
    const std::string size = b / 1'000'000.0 < 0.1 ? fmt::format("{:.0f} KB", std::max(b / 1000.0, 1.0))
                                                   : fmt::format("{:.1f} MB", b / 1'000'000.0);
    return fmt::format("{}  \u00b7  {}  \u00b7  {}  \u00b7  {}", listed.version, size, rating_text(listed.rating),
                       installs_text(listed.installs));
}

std::string rating_text(const Rating& rating) {
    return rating.average ? fmt::format("\u2605 {:.1f} ({})", *rating.average, rating.count)
                          : std::string("not rated yet");
}

std::string installs_text(std::uint64_t installs) {
    return installs == 1 ? std::string("1 install") : fmt::format("{} installs", installs);
}

ListingState listing_state(const Listed& listed, const std::optional<std::string>& installed, const SemVer& own) {
    if (!engine_fits(listed, own)) return NeedsEngine{listed.engine};
    if (!installed) return NotInstalled{};
    // Only if both versions parse are they ordered: 1.10.0 installed against 1.9.0 offered counts
    // as installed. Otherwise equal text decides.
    auto have = SemVer::parse(*installed);
    auto offered = SemVer::parse(listed.version);
    if (have && offered) {
        if (*have >= *offered) return Installed{};
        return UpdateAvailable{};
    }
    if (*installed == listed.version) return Installed{};
    return UpdateAvailable{};
}

}  // namespace kro_launcher
