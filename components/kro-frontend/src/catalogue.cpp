/*
 * Turns the resource records of the scripts into lookup tables that lead from a record to its
 * game-data file. build_frontend_catalogue resolves each record; where a record offers several
 * choices it resolves them all and, given a machine and a host, runs the script's selector to pick
 * one. The module and selector are kept in `variant_sets`, so reselect can ask again later through
 * a chooser, such as the one from script_chooser, and update the selection map alone.
 */
#include "kro_frontend/catalogue.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/vso.hpp"

namespace kro_frontend {

namespace {

using kro_assets::frontend::ResolvedResource;

// Holds references only, and resolve reads `out.tables.files_by_name`, so that table must be
// filled before the first call.
struct Builder {
    const GameData& data;
    const PackageFolders& folders;
    Catalogue& out;

    ResolvedResource resolve(std::string_view name, std::string_view file, std::uint32_t kind) const {
        ResolvedResource r = kro_assets::frontend::resolve_resources(data, folders, out.tables.files_by_name,
                                                                     name, file, kind);
        r.stem = kro_formats::text::ascii_lower(file);
        return r;
    }
};

std::optional<std::uint32_t> run_selector(kro_plix::Vm& machine, kro_plix::NativeHost& host,
                                          std::uint64_t module, std::uint32_t selector) {
    // The module number is a position in the caller's script list, so the machine must have linked
    // the same scripts in the same order.
    if (module >= machine.modules.size()) return std::nullopt;
    const kro_plix::Export* e = machine.modules[static_cast<std::size_t>(module)].find_export(selector);
    if (e == nullptr || !e->is_function) return std::nullopt;
    auto r = machine.call_export(host, static_cast<std::size_t>(module), selector, {});
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace

Catalogue build_frontend_catalogue(const GameData& data, std::span<const std::vector<std::uint8_t>> scripts,
                                   kro_plix::Vm* machine, kro_plix::NativeHost* host,
                                   const PackageFolders& folders) {
    Catalogue out;
    FrontendCatalogue& t = out.tables;
    t.files_by_name = kro_assets::frontend::files_by_name(data);
    Builder b{data, folders, out};
    // The selectors of all records share one phase's steps.
    std::optional<kro_plix::StepBudget> phase;
    if (machine != nullptr) phase.emplace(*machine, kro_plix::TICK_STEP_BUDGET);

    for (std::size_t module = 0; module < scripts.size(); ++module) {
        const auto vso = kro_formats::Vso::parse(scripts[module]);
        // A skipped script still uses up its number, so the later ones keep matching the machine's
        // modules.
        if (!vso) continue;
        const auto records = vso->resource_names();
        if (!records) continue;
        const std::uint32_t script = vso->header_value;
        // Each record maps to the table's ids from its own place on: one list, kept once.
        auto ids = std::make_shared<std::vector<std::uint32_t>>();
        ids->reserve(records->size());
        for (const kro_formats::VsoResource& rec : *records) ids->push_back(rec.id);
        const std::shared_ptr<const std::vector<std::uint32_t>> table = std::move(ids);

        for (std::size_t i = 0; i < records->size(); ++i) {
            const kro_formats::VsoResource& rec = (*records)[i];
            std::string name = rec.package, file = rec.stem;
            std::uint32_t kind = rec.kind;
            const kro_assets::frontend::IdPair key{script, rec.id};

            if (rec.choices) {
                const auto& choices = *rec.choices;
                std::vector<ResolvedResource> variants;
                variants.reserve(choices.entries.size());
                for (const auto& c : choices.entries) variants.push_back(b.resolve(c.package, c.stem, c.kind));
                // The count is taken before `variants` is moved away on the next statement.
                out.variant_sets[key] = VariantSet{module, choices.head, variants.size()};
                t.entry_lists[key] = std::move(variants);
                if (machine != nullptr && host != nullptr) {
                    const auto v = run_selector(*machine, *host, module, choices.head);
                    // An index past the choices is dropped, and the record keeps its own package,
                    // stem and kind: with 3 entries, 0 to 2 are taken and 3 is not.
                    if (v && *v < choices.entries.size()) {
                        (*t.selection)[key] = *v;
                        const auto& c = choices.entries[*v];
                        name = c.package;
                        file = c.stem;
                        kind = c.kind;
                    }
                }
            }

            // try_emplace lets the first record win, here per script and id, and below per id over
            // all the scripts. `kinds` takes the kind of the selected choice, if there was one.
            t.remap.try_emplace(key, table, i);
            t.variants.try_emplace(rec.id, table, i);
            t.kinds.try_emplace(rec.id, kind);

            ResolvedResource r = b.resolve(name, file, kind);
            // A record without a file does not claim the id, so a later record with the same id
            // can still supply the key. `r` is moved from at the end, so its key and alternatives
            // are read first.
            if (r.key && !t.keys.contains(rec.id)) t.keys.emplace(rec.id, *r.key);
            if (r.alternatives.size() >= 2) t.alternatives[rec.id] = r.alternatives;
            t.entries.try_emplace(key, std::move(r));
        }
    }
    t.package_folders = folders;
    return out;
}

// Asks the chooser about each set without stopping at the first change. No answer, or one out of
// range, leaves the earlier selection standing. The map is changed in place, so a catalogue copy
// that shares it sees the new choices.
bool reselect(Catalogue& catalogue, const Chooser& chooser) {
    bool changed = false;
    auto& selection = *catalogue.tables.selection;
    for (const auto& [key, set] : catalogue.variant_sets) {
        const auto v = chooser(set.module, set.selector);
        if (!v || *v >= set.count) continue;
        const auto [it, added] = selection.try_emplace(key, *v);
        if (added) {
            changed = true;
        } else if (it->second != *v) {
            it->second = *v;
            changed = true;
        }
    }
    return changed;
}

// The chooser keeps references, so the machine and the host must outlive it.
Chooser script_chooser(kro_plix::Vm& machine, kro_plix::NativeHost& host) {
    return [&machine, &host](std::uint64_t module, std::uint32_t selector) {
        return run_selector(machine, host, module, selector);
    };
}

}  // namespace kro_frontend
