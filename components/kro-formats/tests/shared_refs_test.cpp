// Records pointing at the same bytes: a few references decode as before,
// many end in the reader's one budget error.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kro_formats/archive.hpp"
#include "kro_formats/exe_tables.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/fpm.hpp"
#include "kro_formats/skl.hpp"
#include "kro_formats/speech.hpp"
#include "kro_formats/strings.hpp"
#include "kro_formats/vso.hpp"
#include "kro_testkit/shared_refs.hpp"

namespace {

using namespace kro_formats;
namespace kt = kro_testkit;

using kro_testkit::outcome;

// The allowance is 16 times the file size plus 64 KiB, so a file of 1000 bytes may decode to 81536
// bytes. The readers must match both formula and wording, because the whole message is compared.
std::string budget_error(std::string_view what, std::size_t size) {
    return fmt::format("{} decode to more than {} bytes from a file of {} bytes", what, 16 * size + 65536, size);
}

TEST(SharedReferences, FewDecodeAndManyAreRefused) {
    // A row pairs a builder, which makes a file with the given number of references to the same
    // data, with a read step that turns the result into text: "decoded" on success, the error
    // message otherwise.
    struct Reader {
        const char* what;  // the subject of the budget error
        std::function<std::vector<std::uint8_t>(std::uint32_t refs)> build;
        std::function<std::string(Bytes)> read;
        std::uint32_t few, many;
    };
    // In every row but the resources one the second builder argument is fixed, so only the
    // reference count grows between the two files. The resources row raises both arguments
    // together.
    const Reader readers[] = {
        {"names", [](std::uint32_t n) { return kt::sdx_shared_text(n, 1000); },
         [](Bytes b) { return outcome(SdxIndex::parse(b)); }, 4, 2000},
        {"names", [](std::uint32_t n) { return kt::vso_shared_symbol_name(n, 1000); },
         [](Bytes b) { return outcome(Vso::parse(b)); }, 4, 2000},
        {"resources", [](std::uint32_t n) { return kt::vso_shared_choice_list(n, n); },
         [](Bytes b) {
             // The names are asked for in a second call, and a failed parse is returned as text
             // too, so either step can supply the message that is compared.
             auto vso = Vso::parse(b);
             return vso ? outcome(vso->resource_names()) : vso.error().to_string();
         },
         4, 1000},
        {"event names", [](std::uint32_t n) { return kt::events_shared_name(n, 1000); },
         [](Bytes b) { return outcome(SpeechEvents::parse(b)); }, 4, 2000},
        {"load-set texts", [](std::uint32_t n) { return kt::exe_shared_entry_texts(n, 100); },
         [](Bytes b) { return outcome(LoadSetTable::read(b)); }, 2, 200},
        {"bone names", [](std::uint32_t n) { return kt::skl_shared_name(n, 5000); },
         [](Bytes b) { return outcome(Skl::parse(b)); }, 4, 2000},
        {"member names", [](std::uint32_t n) { return kt::fknl_shared_name(n, 1000); },
         [](Bytes b) { return outcome(Fknl::parse(b)); }, 4, 2000},
        {"material names", [](std::uint32_t n) { return kt::fpm_shared_material_name(n, 1000); },
         [](Bytes b) { return outcome(Fpm::parse(b)); }, 4, 2000},
    };
    for (const auto& r : readers) {
        EXPECT_EQ(r.read(r.build(r.few)), "decoded") << r.what;
        const auto many = r.build(r.many);
        std::string error = r.read(many);
        if (std::string_view(r.what) == "resources") {
            // Its budget counts the data and lit sections; the error names the
            // size of the whole file (mended: it named the sections' size).
            EXPECT_TRUE(error.starts_with("resources decode to more than ")) << error;
            EXPECT_TRUE(error.ends_with(fmt::format(" bytes from a file of {} bytes", many.size()))) << error;
            continue;
        }
        EXPECT_EQ(error, budget_error(r.what, many.size()));
    }
}

TEST(SharedReferences, TracksOnSharedKeyDataAreBounded) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> few, many;
    };
    const Case cases[] = {
        {"tracks on one descriptor", kt::fas_shared_descriptor(4, 100), kt::fas_shared_descriptor(2000, 2000)},
        {"scalar entries on one run", kt::fas_shared_scalar_run(4, 4, 100), kt::fas_shared_scalar_run(2000, 2000, 10)},
        {"key lists on one run", kt::fas_shared_key_list(4, 100), kt::fas_shared_key_list(2000, 20000)},
    };
    for (const auto& c : cases) {
        for (const bool many : {false, true}) {
            // Both files must parse: the refusal expected of the larger one has to come from the
            // decode calls below.
            auto set = Fas::parse(many ? c.many : c.few);
            ASSERT_TRUE(set) << c.what << ": " << set.error().to_string();
            const FasClip& clip = set->clips.at(0);
            // One budget goes through all the decode calls for a file, so their costs add up
            // against a single limit. With no stream given, only the key data counts towards that
            // limit.
            FasBudget budget(*set, nullptr);
            std::string got = "decoded";
            // Slots 0 to 2 are tried until one fails. The later steps run only while the text is
            // still "decoded", so the first error is the one kept.
            for (unsigned slot = 0; slot < 3 && got == "decoded"; ++slot)
                got = outcome(Fas::decode_channels(*set, clip, slot, nullptr, &budget));
            if (got == "decoded") got = outcome(Fas::decode_scalar_tracks(*set, clip, nullptr, &budget));
            if (got == "decoded") got = outcome(Fas::read_key_lists(*set, clip, &budget));
            const std::uint64_t kd = set->key_data.size();
            // With 1000 bytes of key data the limit is 64000 + 1048576 = 1112576 bytes.
            EXPECT_EQ(budget.limit(), 64 * kd + (1u << 20));
            // The check after this one passes an empty clip, so its refusal can come only from the
            // budget used up here.
            EXPECT_EQ(got, many ? fmt::format("tracks decode to more than {} bytes from {} bytes of key data and stream",
                                              64 * kd + (1u << 20), kd)
                                : "decoded")
                << c.what;
            // A spent budget refuses every later call at once.
            if (many) EXPECT_EQ(outcome(Fas::read_key_lists(*set, FasClip{}, &budget)), got) << c.what;
        }
    }
}

}  // namespace
