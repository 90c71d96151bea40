// Feeds arbitrary bytes to the readers of settings.ron, look files and the
// written records; whatever reads must write and read back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kro_records/match.hpp"
#include "kro_records/rules.hpp"
#include "kro_records/setup.hpp"
#include "kro_render/remaster.hpp"
#include "kro_settings/file.hpp"

namespace {

// NaN is unequal even to itself, so settings holding one would fail the comparison after a
// faithful round trip; the caller skips the equality test for them.
bool has_nan(const kro_settings::Sound& s) {
    return std::isnan(s.master) || std::isnan(s.music) || std::isnan(s.effects) ||
           std::isnan(s.speech);
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto s = kro_settings::parse_settings(text)) {
        auto back = kro_settings::parse_settings(kro_settings::settings_text(*s));
        // Reading back must succeed even with a NaN in the sound values; only the equality is
        // waived.
        check(back.has_value());
        check(has_nan(s->sound) || *back == *s);
    }
    (void)kro_render::remaster::read_look_settings(text);

    if (auto setup = kro_records::read_host_setup({data, size})) {
        // value() is taken untested: whatever was read has to be writable.
        auto back = kro_records::setup_from_ron(kro_records::setup_to_ron(*setup).value());
        check(back.has_value());
        check(std::isnan(setup->momentum) || *back == *setup);
    }
    if (auto m = kro_records::match_from_ron(text)) {
        const std::string line = kro_records::match_to_ron(*m).value();
        // A match has to fit on one line, whatever line breaks the input held.
        check(line.find('\n') == std::string::npos);
        // Both sides are whole results, so a failed second read also counts as a difference from
        // m.
        check(kro_records::match_from_ron(line) == m);
    }
    if (auto r = kro_records::save_rules_from_ron(text)) {
        check(kro_records::save_rules_from_ron(kro_records::save_rules_to_ron(*r).value()) == r);
    }
    (void)kro_records::read_match_history(text);
    return 0;
}
