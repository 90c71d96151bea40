// Files whose records point at the same bytes many times over, decoded in a
// child process limited to 512 MB of address space: every reader must refuse
// them with its budget error (or decode them within bounds) instead of
// running out of memory.

#include "kro_testkit/limited_child.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kro_anim/lib.hpp"
#include "kro_formats/archive.hpp"
#include "kro_formats/exe_tables.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/fpm.hpp"
#include "kro_formats/qsp.hpp"
#include "kro_formats/skl.hpp"
#include "kro_formats/speech.hpp"
#include "kro_formats/strings.hpp"
#include "kro_formats/vso.hpp"
#include "kro_testkit/shared_refs.hpp"

namespace {

using namespace kro_formats;
namespace kt = kro_testkit;

using kro_testkit::outcome;

struct Fixture {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // The reader's result: "decoded" or its error.
    std::function<std::string(Bytes)> read;
    // The start of the error expected ("decoded" when it must decode).
    std::string expected;
};

std::string decode_set(Bytes bytes) {
    auto set = Fas::parse(bytes);
    if (!set) return set.error().to_string();
    return outcome(kro_anim::decode_clips(*set, nullptr));
}

std::vector<Fixture> fixtures() {
    const std::string tracks = "tracks decode to more than ";
    std::vector<Fixture> out;
    out.push_back({"tracks on one descriptor", kt::fas_shared_descriptor(20000, 20000), decode_set, tracks});
    out.push_back({"scalar entries on one run", kt::fas_shared_scalar_run(20000, 20000, 100), decode_set, tracks});
    out.push_back({"key lists on one run", kt::fas_shared_key_list(20000, 60000), decode_set, tracks});
    out.push_back({"clips on one set of tables", kt::fas_clips_sharing_tables(10000, 36000), decode_set, tracks});
    out.push_back({"index names on one text", kt::sdx_shared_text(60000, 500000),
                   [](Bytes b) { return outcome(SdxIndex::parse(b)); }, "names decode to more than "});
    out.push_back({"splines on one name", kt::qsp_shared_name(60000, 500000),
                   [](Bytes b) { return outcome(SplineFile::parse(b)); }, "splines hold more than "});
    out.push_back({"symbols on one name", kt::vso_shared_symbol_name(60000, 500000),
                   [](Bytes b) { return outcome(Vso::parse(b)); }, "names decode to more than "});
    out.push_back({"resources on one choice list", kt::vso_shared_choice_list(30000, 30000),
                   [](Bytes b) {
                       auto vso = Vso::parse(b);
                       if (!vso) return vso.error().to_string();
                       return outcome(vso->resource_names());
                   },
                   "resources decode to more than "});
    out.push_back({"events on one name", kt::events_shared_name(15000, 1000000),
                   [](Bytes b) { return outcome(SpeechEvents::parse(b)); }, "event names decode to more than "});
    out.push_back({"load-set entries on one text", kt::exe_shared_entry_texts(1000, 500000),
                   [](Bytes b) { return outcome(LoadSetTable::read(b)); }, "load-set texts decode to more than "});
    out.push_back({"bones on one name", kt::skl_shared_name(20000, 200000),
                   [](Bytes b) { return outcome(Skl::parse(b)); }, "bone names decode to more than "});
    out.push_back({"archive members on one name", kt::fknl_shared_name(60000, 500000),
                   [](Bytes b) { return outcome(Fknl::parse(b)); }, "member names decode to more than "});
    out.push_back({"materials on one name", kt::fpm_shared_material_name(60000, 500000),
                   [](Bytes b) { return outcome(Fpm::parse(b)); }, "material names decode to more than "});
    return out;
}

// Runs in the child: decodes every fixture under the limit; the number of
// fixtures that did not give what they should.
int decode_all(const std::vector<Fixture>& all) {
    int failures = 0;
    for (const auto& f : all) {
        const std::string got = f.read(f.bytes);
        if (got.rfind(f.expected, 0) != 0) {
            std::fprintf(stderr, "%s: %s\n", f.what, got.c_str());
            ++failures;
        }
    }
    return failures;
}

TEST(SharedReferences, EveryReaderStaysWithinBoundedMemory) {
    // Built here, so that only the decoding runs under the limit.
    const auto all = fixtures();
    for (const auto& f : all) ASSERT_LT(f.bytes.size(), 2u << 20) << f.what;
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 512u << 20}, [&] { return decode_all(all); }),
                ::testing::ExitedWithCode(0), "");
}

TEST(SharedReferences, ClipsOfOneSetShareOneBudget) {
    // Each clip alone decodes to a few megabytes; all of them together to far
    // more than the set's budget.
    const auto bytes = kt::fas_clips_sharing_tables(100, 36000);
    auto set = Fas::parse(bytes);
    ASSERT_TRUE(set) << set.error().to_string();
    auto first = kro_anim::Clip::decode(*set, 0, nullptr);
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->rotations.at(0).values.size(), 36000u);
    auto last = kro_anim::Clip::decode(*set, 99, nullptr);
    ASSERT_TRUE(last) << last.error().to_string();

    const FasBudget budget(*set, nullptr);
    const std::string error = fmt::format("tracks decode to more than {} bytes from {} bytes of key data and stream",
                                          budget.limit(), set->key_data.size());
    auto all = kro_anim::decode_clips(*set, nullptr);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().to_string(), error);
    auto library = kro_anim::ClipLibrary::build(*set, nullptr);
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error().to_string(), error);
}

}  // namespace
