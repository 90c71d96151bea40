/*
 * Reads, checks and writes pack.ron, the manifest that describes a pack. Reading goes from file
 * text through the RON reader into a Pack and then through validate_manifest, so a parsed manifest
 * has a well-formed id, a name and a version. Errors come back as text, and read_manifest puts the
 * file's path in front. Writing does not validate, so a Pack built in memory can be written even
 * if it would be refused when read back.
 */
#include "kro_packs/manifest.hpp"

#include <fmt/format.h>

#include "files.hpp"
#include "kro_packs/semver.hpp"
#include "kro_ron/reader.hpp"
#include "kro_ron/writer.hpp"
#include "ron_lists.hpp"

namespace kro_packs {

namespace {

// The position of a name is its case number in parse_manifest and its index in require there, so
// the order must change in both places together.
constexpr std::string_view PACK_FIELDS[] = {"id",      "name",   "version", "authors",
                                            "description", "kind", "engine",  "source",
                                            "requires", "conflicts", "declaration"};
// Positions match the cases of read_declaration.
constexpr std::string_view DECLARATION_FIELDS[] = {"own_work", "recipes", "licence", "credits"};
// Position 1 is what parse_manifest takes as Gameplay.
constexpr std::string_view KINDS[] = {"Visual", "Gameplay"};

// Only own_work is required; a field left out keeps its default from Declaration. Errors are not
// checked here but surface when parse_manifest calls finish on the same reader.
Declaration read_declaration(kro_ron::Reader& r) {
    Declaration d;
    kro_ron::StructReader s(r, "Declaration", DECLARATION_FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: d.own_work = r.read_bool(); break;
        case 1: d.recipes = r.read_bool(); break;
        case 2: d.licence = r.read_string(); break;
        case 3: d.credits = r.read_string(); break;
        }
    }
    s.require(0);
    return d;
}

// Texts that are not UTF-8 (never read from a file) are written lossily, so
// that writing cannot fail.
void write_text(kro_ron::Writer& w, const std::string& text) { w.write_string(detail::lossy(text)); }

// Goes through write_text so that list items get the same UTF-8 repair as single texts.
void write_strings(kro_ron::Writer& w, const std::vector<std::string>& items) {
    w.begin_list();
    for (const std::string& s : items) write_text(w, s);
    w.end_list();
}

}  // namespace

// The folder is stored as given, and later queries build the pack's paths from it.
std::expected<InstalledPack, std::string> read_manifest(const fs::path& folder) {
    InstalledPack out{folder, {}};
    const fs::path manifest = folder / "pack.ron";
    auto text = detail::read_text(manifest);
    if (!text) return std::unexpected(fmt::format("{}: {}", detail::display(manifest), text.error().message));
    auto pack = parse_manifest(*text);
    if (!pack) return std::unexpected(fmt::format("{}: {}", detail::display(manifest), pack.error()));
    out.pack = std::move(*pack);
    return out;
}

// Fields may come in any order, as each is stored by its index. Syntax errors are reported before
// the content is judged, so validate_manifest sees a completely read pack.
std::expected<Pack, std::string> parse_manifest(std::string_view text) {
    kro_ron::Reader r(text);
    Pack p;
    {
        kro_ron::StructReader s(r, "Pack", PACK_FIELDS);
        while (auto f = s.next()) {
            switch (*f) {
            case 0: p.id = r.read_string(); break;
            case 1: p.name = r.read_string(); break;
            case 2: p.version = r.read_string(); break;
            case 3: p.authors = detail::read_strings(r); break;
            case 4: p.description = r.read_string(); break;
            // read_variant gives the index in KINDS: 1 is Gameplay, and another result is Visual.
            case 5: p.kind = r.read_variant("Kind", KINDS) == 1 ? Kind::Gameplay : Kind::Visual; break;
            case 6: p.engine = r.read_string(); break;
            case 7: p.source = r.read_option([&] { return r.read_string(); }); break;
            case 8: p.requires_ = detail::read_strings(r); break;
            case 9: p.conflicts = detail::read_strings(r); break;
            case 10: p.declaration = r.read_option([&] { return read_declaration(r); }); break;
            }
        }
        // These are id, name and version, by their positions in PACK_FIELDS.
        s.require(0);
        s.require(1);
        s.require(2);
    }
    if (auto done = r.finish(); !done) return std::unexpected(done.error().to_string());
    if (auto valid = validate_manifest(p); !valid) return std::unexpected(valid.error());
    return p;
}

// Stops at the first problem, in the order id, name, version, engine. The engine text must merely
// be a readable requirement here; whether this engine meets it is left to engine_ok, so a pack for
// another engine version can still be read.
std::expected<void, std::string> validate_manifest(const Pack& pack) {
    if (!is_valid_id(pack.id)) {
        return std::unexpected(fmt::format(
            "id {} is not author.name (a-z, 0-9, - and _, parts joined by dots)", pack.id));
    }
    if (detail::trim_unicode_space(pack.name).empty()) return std::unexpected("no name");
    if (auto v = semver::Version::parse(pack.version); !v) {
        return std::unexpected(fmt::format("version {}: {}", pack.version, v.error()));
    }
    // A blank engine text means no requirement.
    if (!detail::trim_unicode_space(pack.engine).empty()) {
        if (auto req = semver::VersionReq::parse(pack.engine); !req) {
            return std::unexpected(fmt::format("engine {}: {}", pack.engine, req.error()));
        }
    }
    return {};
}

// "ann.pitch" passes: the dot closes a part of 3 characters, and 5 more follow. "ann" fails for
// want of a dot, ".pitch" and "a..b" fail at a dot with an empty part before it, and "ann." fails
// because the last part is empty. Capitals are refused.
bool is_valid_id(std::string_view id) {
    std::size_t parts = 0;
    std::size_t len = 0;
    for (char c : id) {
        if (c == '.') {
            if (len == 0) return false;
            // Counts the parts closed by a dot; the last part is not among them, so one is enough
            // for author.name.
            ++parts;
            len = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
        ++len;
    }
    return len > 0 && parts >= 1;
}

bool engine_ok(const Pack& pack) {
    // Parsed once and kept. The dereference relies on ENGINE_VERSION being a valid version, so
    // keep it one when changing it.
    static const semver::Version engine = *semver::Version::parse(ENGINE_VERSION);
    if (detail::trim_unicode_space(pack.engine).empty()) return true;
    auto req = semver::VersionReq::parse(pack.engine);
    // A requirement that cannot be parsed counts as not met.
    return req && req->matches(engine);
}

// Starts a pack that requires at least the present engine version. The id and name are taken
// unchecked; validate_manifest is what judges them.
Pack new_manifest(std::string id, std::string name) {
    Pack p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.version = "0.1.0";
    p.engine = fmt::format(">={}", ENGINE_VERSION);
    return p;
}

// Each pair is joined by the comma operator, which runs the field name before its value. The names
// must stay those of PACK_FIELDS and DECLARATION_FIELDS, or parse_manifest could not read the text
// back.
std::string to_pretty_ron(const Pack& p) {
    kro_ron::Writer w(kro_ron::PRETTY);
    w.begin_struct("Pack");
    w.field("id"), write_text(w, p.id);
    w.field("name"), write_text(w, p.name);
    w.field("version"), write_text(w, p.version);
    w.field("authors"), write_strings(w, p.authors);
    w.field("description"), write_text(w, p.description);
    w.field("kind"), w.unit_variant(p.kind == Kind::Gameplay ? "Gameplay" : "Visual");
    w.field("engine"), write_text(w, p.engine);
    w.field("source");
    if (p.source) {
        w.begin_some();
        write_text(w, *p.source);
        w.end_some();
    } else {
        w.none();
    }
    w.field("requires"), write_strings(w, p.requires_);
    w.field("conflicts"), write_strings(w, p.conflicts);
    // Left out altogether when absent, unlike source, which is written as none. The reader accepts
    // both, since neither field is required.
    if (p.declaration) {
        const Declaration& d = *p.declaration;
        w.field("declaration");
        w.begin_some();
        w.begin_struct("Declaration");
        w.field("own_work"), w.write_bool(d.own_work);
        w.field("recipes"), w.write_bool(d.recipes);
        w.field("licence"), write_text(w, d.licence);
        w.field("credits"), write_text(w, d.credits);
        w.end_struct();
        w.end_some();
    }
    w.end_struct();
    // Fixed plain names, three levels deep, valid texts: this cannot fail.
    return std::move(w).finish().value_or(std::string());
}

std::string write_manifest(const Pack& pack) { return to_pretty_ron(pack) + "\n"; }

}  // namespace kro_packs
