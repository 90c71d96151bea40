/*
 * Turns made-up store listings into text and states and compares them with fixed answers. The
 * first test cuts the facts line that listing_facts() builds into its parts and checks each on its
 * own, then one whole line. The second passes a listed version, an installed version and the
 * launcher's own version to listing_state() and compares the resulting variant, value included.
 */
#include "kro_launcher/store/pack_facts.hpp"

#include <gtest/gtest.h>

namespace kro_launcher {
namespace {

Listed listing(std::uint64_t size, std::optional<float> average = std::nullopt, std::uint32_t count = 0,
               std::uint64_t installs = 0) {
    Listed l;
    l.version = "1.2.0";
    l.size = size;
    l.rating = {average, count};
    l.installs = installs;
    return l;
}

// Drops i leading parts together with their separators, then cuts at the next one. Part 0 is the
// version, 1 the size, 2 the rating, 3 the installs.
std::string part(const Listed& l, std::size_t i) {
    std::string s = listing_facts(l);
    const std::string sep = "  \u00b7  ";
    for (std::size_t k = 0; k < i; ++k) s = s.substr(s.find(sep) + sep.size());
    return s.substr(0, s.find(sep));
}

TEST(ListingFacts, SizesRatingsAndInstalls) {
    struct Case {
        std::uint64_t size;
        // Megabytes start at 100'000 bytes, and kilobytes don't go below 1, even for 0 bytes.
        const char* text;
    } sizes[] = {{99'999, "100 KB"}, {100'000, "0.1 MB"}, {10, "1 KB"}, {0, "1 KB"}, {1'250'000, "1.2 MB"}, {1'350'000, "1.4 MB"}};
    for (const auto& c : sizes) EXPECT_EQ(part(listing(c.size), 1), c.text) << c.size;
    EXPECT_EQ(part(listing(1, 4.26f, 8), 2), "\u2605 4.3 (8)");
    // Without an average the count of 5 is left out.
    EXPECT_EQ(part(listing(1, std::nullopt, 5), 2), "not rated yet");
    EXPECT_EQ(part(listing(1, {}, 0, 0), 3), "0 installs");
    EXPECT_EQ(part(listing(1, {}, 0, 1), 3), "1 install");
    EXPECT_EQ(part(listing(1, {}, 0, 2), 3), "2 installs");
    EXPECT_EQ(listing_facts(listing(3'400'000, 4.5f, 12, 27)),
              "1.2.0  \u00b7  3.4 MB  \u00b7  \u2605 4.5 (12)  \u00b7  27 installs");
}

TEST(ListingState, AgainstTheInstalledVersion) {
    const SemVer own = launcher_version();
    auto state = [&](const char* listed, std::optional<std::string> installed, const char* engine = "") {
        Listed l;
        l.version = listed;
        l.engine = engine;
        return listing_state(l, installed, own);
    };
    // Parts compare as numbers: 10 is above 2, though "1.10.0" sorts before "1.2.0" as text.
    EXPECT_EQ(state("1.10.0", "1.2.0"), ListingState(UpdateAvailable{}));
    EXPECT_EQ(state("1.9.9", "2.0.0"), ListingState(Installed{}));
    EXPECT_EQ(state("1.0.0", "1.0.0-beta"), ListingState(UpdateAvailable{}));
    EXPECT_EQ(state("r1", "r1"), ListingState(Installed{}));
    // Versions that aren't in number form can only be the same or different, so a different one
    // counts as an update.
    EXPECT_EQ(state("r2", "r1"), ListingState(UpdateAvailable{}));
    EXPECT_EQ(state("1.0.0", std::nullopt), ListingState(NotInstalled{}));
    EXPECT_EQ(state("1.0.0", "1.0.0", ">=0.2"), ListingState(NeedsEngine{">=0.2"}));
}

}  // namespace
}  // namespace kro_launcher
