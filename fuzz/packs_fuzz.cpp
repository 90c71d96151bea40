// The readers of the pack files and the version parsers on arbitrary text:
// no crash, and what a reader accepts writes back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_packs/semver.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_packs/stadium.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte only picks the reader and the rest is its text: 7 % 6 is 1, a profile. An
    // empty input has no such byte, hence the early return.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        if (auto p = kro_packs::parse_manifest(text)) {
            auto again = kro_packs::parse_manifest(kro_packs::write_manifest(*p));
            // The values are compared, not the texts, so the writer may lay the text out
            // differently.
            if (!again || !(*again == *p)) std::abort();
        }
        break;
    case 1:
        if (auto p = kro_packs::parse_profile(text)) {
            // A profile the writer refuses is passed over; only text that was written has to read
            // back equal.
            if (auto written = kro_packs::to_pretty_ron(*p)) {
                auto again = kro_packs::parse_profile(*written);
                if (!again || !(*again == *p)) std::abort();
            }
        }
        break;
    case 2: (void)kro_packs::parse_shaders(text); break;
    case 3: (void)kro_packs::parse_stadium(text); break;
    case 4:
        if (auto v = kro_packs::semver::Version::parse(text)) {
            // Stricter than the cases above: an accepted version must print as the very characters
            // it was read from.
            if (v->to_string() != text) std::abort();
        }
        break;
    case 5:
        if (auto r = kro_packs::semver::VersionReq::parse(text)) {
            (void)r->matches(kro_packs::semver::Version{0, 1, 4, {}, {}});
        }
        break;
    }
    return 0;
}
