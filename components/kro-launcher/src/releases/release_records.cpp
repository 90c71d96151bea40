/*
 * Reads releases and their assets from JSON by pairing a table of field names with the struct
 * members. The callback given to read_record stores field i in the i-th member passed to read_nth,
 * so both lists must keep the same order.
 */
#include "kro_launcher/releases/release_records.hpp"

#include "store/read_nth.hpp"

namespace kro_launcher {

using detail::read_nth;

namespace {

constexpr Presence REQ = Presence::Required;
constexpr Presence DEF = Presence::Defaulted;

// Only tag_name must be present. Adding a field also means changing the element count in the text
// below.
constexpr FieldLayout RELEASE_FIELDS[] = {{"tag_name", REQ},   {"name", DEF},  {"body", DEF},  {"published_at", DEF},
                                        {"prerelease", DEF}, {"draft", DEF}, {"assets", DEF}};
constexpr RecordLayout RELEASE{"struct Release", "struct Release with 7 elements", RELEASE_FIELDS};

constexpr FieldLayout ASSET_FIELDS[] = {{"name", REQ}, {"browser_download_url", REQ}, {"size", DEF}};
constexpr RecordLayout ASSET{"struct Asset", "struct Asset with 3 elements", ASSET_FIELDS};

}  // namespace

ReadStatus read_value(JsonReader& r, Asset& o) {
    return read_record(r, ASSET, [&](std::size_t i) { return read_nth(r, i, o.name, o.browser_download_url, o.size); });
}

ReadStatus read_value(JsonReader& r, Release& o) {
    return read_record(r, RELEASE, [&](std::size_t i) {
        return read_nth(r, i, o.tag_name, o.name, o.body, o.published_at, o.prerelease, o.draft, o.assets);
    });
}

}  // namespace kro_launcher
