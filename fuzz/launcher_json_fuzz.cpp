// The launcher's JSON answers: the first byte picks the record the rest is
// read as (store pages, packs, collections, the signed-in records, the
// release feed, any value and the store's error message).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kro_launcher/store/json_read.hpp"
#include "kro_launcher/releases/release_feed.hpp"
#include "kro_launcher/releases/release_records.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace {
template <class T>
void read(std::span<const std::uint8_t> body) {
    (void)kro_launcher::parse_json_body<T>(body);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    using namespace kro_launcher;
    switch (data[0] % 16) {
        case 0: read<JsonValue>(body); break;
        case 1: read<Page>(body); break;
        case 2: read<PackPage>(body); break;
        case 3: read<Collection>(body); break;
        case 4: read<CollectionPage>(body); break;
        case 5: read<Me>(body); break;
        case 6: read<Session>(body); break;
        case 7: read<account::Profile>(body); break;
        case 8: read<MySubmission>(body); break;
        case 9: read<MyRating>(body); break;
        case 10: read<Pending>(body); break;
        case 11: read<OpenReport>(body); break;
        case 12: read<std::vector<Release>>(body); break;
        case 13: read<std::vector<Page>>(body); break;
        case 14: (void)store_error_message(body); break;
        default:
            (void)parse_checksums(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            break;
    }
    return 0;
}
