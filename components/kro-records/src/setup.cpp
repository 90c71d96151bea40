/*
 * Writes a Setup as one compact RON struct and reads it back. Text from a host comes in as raw
 * bytes, is checked as UTF-8, parsed field by field and then checked for missing fields and
 * trailing text. The typed error is flattened to a string only at that outer step.
 */
#include "kro_records/setup.hpp"

#include "kro_ron/text.hpp"
#include "text_form.hpp"

namespace kro_records {

std::expected<std::string, kro_ron::Error> setup_to_ron(const Setup& setup) {
    kro_ron::Writer w(kro_ron::COMPACT);
    w.begin_struct("Setup");
    w.field("teams"), text_form::write_pair(w, setup.teams[0], setup.teams[1]);
    w.field("stadium"), w.write_string(setup.stadium);
    w.field("seed"), w.write_int(setup.seed);
    w.field("momentum"), w.write_f64(setup.momentum);
    w.end_struct();
    return std::move(w).finish();
}

std::expected<Setup, kro_ron::Error> setup_from_ron(std::string_view text) {
    kro_ron::Reader r(text);
    Setup out;
    // A field's position here is the number that next() yields and require() takes, so this order
    // and the case labels below must change together.
    static constexpr std::string_view FIELDS[] = {"teams", "stadium", "seed", "momentum"};
    kro_ron::StructReader s(r, "Setup", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: out.teams = text_form::read_pair(r); break;
        case 1: out.stadium = r.read_string(); break;
        case 2: out.seed = r.read_int<std::uint32_t>(); break;
        case 3: out.momentum = r.read_f64(); break;
        }
    }
    for (std::size_t i = 0; i < std::size(FIELDS); ++i) s.require(i);
    // The reads in the loop are not checked one by one, so out may hold half-read values until
    // finish() reports success.
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return out;
}

std::expected<Setup, std::string> read_host_setup(std::span<const std::uint8_t> body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (!kro_ron::is_utf8(text)) return std::unexpected(std::string(kro_ron::INVALID_UTF8));
    auto setup = setup_from_ron(text);
    if (!setup) return std::unexpected(setup.error().to_string());
    return std::move(*setup);
}

}  // namespace kro_records
