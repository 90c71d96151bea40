/*
 * Picks the Gameplay packs out of a pack list and converts such a list to and from the text of a
 * save's side file. The list format itself comes from text_form, which match.cpp uses too.
 */
#include "kro_records/rules.hpp"

#include "text_form.hpp"

namespace kro_records {

Rules gameplay_rules(std::span<const kro_packs::InstalledPack> packs) {
    Rules out;
    out.reserve(4);
    // Walking backwards gives the last pack first: Gameplay packs A and B in profile order come
    // out as B, A.
    for (auto it = packs.rbegin(); it != packs.rend(); ++it) {
        const kro_packs::Pack& p = it->pack;
        if (p.kind == kro_packs::Kind::Gameplay) out.emplace_back(p.id, p.version);
    }
    return out;
}

std::expected<std::string, kro_ron::Error> save_rules_to_ron(const SaveRules& rules) {
    kro_ron::Writer w(kro_ron::PRETTY_UNNAMED);
    w.begin_struct("SaveRules");
    w.field("rules");
    text_form::write_rules(w, rules.rules);
    w.end_struct();
    return std::move(w).finish();
}

std::expected<SaveRules, kro_ron::Error> save_rules_from_ron(std::string_view text) {
    kro_ron::Reader r(text);
    SaveRules out;
    static constexpr std::string_view FIELDS[] = {"rules"};
    // With a single field name the index from next() is not needed.
    kro_ron::StructReader s(r, "SaveRules", FIELDS);
    while (s.next()) out.rules = text_form::read_rules(r);
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return out;
}

}  // namespace kro_records
