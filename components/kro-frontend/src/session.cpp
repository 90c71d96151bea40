/*
 * Brings a game's front end from files to a running state and reports what it does from then on.
 * open_session reads the tables of the original program, has start_front_end link the scripts and
 * load the texts, then builds the catalogue, the puppet clip source and the screen flow on top of
 * the same machine and front end. The order matters, since building the catalogue runs script
 * functions against state set up before it. Script bytes, script names and module numbers run in
 * parallel, so one index means the same script in each. Afterwards frame() advances the screens,
 * and the log methods turn log entries into escaped lines.
 */
#include "kro_frontend/session.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_anim/lib.hpp"
#include "kro_assets/anim.hpp"
#include "kro_formats/btf.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/flow.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_os/file.hpp"
#include "kro_plix/text.hpp"

#include "kro_plix/layout.hpp"
#include "kro_os/print.hpp"

namespace kro_frontend {

// The order of these keys becomes the link order, and so the module number by which open_session
// pairs script bytes with the machine.
std::vector<std::string> script_files(const GameData& data) {
    std::vector<std::string> out;
    for (auto& [key, entry] : data.files_with_extension("vso")) out.push_back(key);
    return out;
}

// A language whose file can't be read or parsed is left out without a message, so a position in
// the result need not match one in LANGUAGES. open_session looks a language up by its header_a for
// that reason.
std::vector<kro_formats::StsTable> load_languages(const GameData& data) {
    std::vector<kro_formats::StsTable> out;
    for (const auto& language : kro_formats::LANGUAGES) {
        const auto bytes = data.read(fmt::format("language/{}/COMMON.STS", language.folder));
        if (!bytes) continue;
        auto table = kro_formats::StsTable::parse(bytes->bytes());
        if (table) out.push_back(std::move(*table));
    }
    return out;
}

// Goes through the catalogue's plain files, reads the file at index 0 of each and splits its kind
// prefix. An id with no file, an unreadable file or a failed split gets no entry, so callers must
// expect ids to be absent.
std::unordered_map<std::uint32_t, PrefixedResource> prefixed_resources(const GameData& data,
                                                                        const Catalogue& catalogue) {
    std::unordered_map<std::uint32_t, PrefixedResource> out;
    for (const auto& [id, kind] : catalogue.tables.kinds) {
        if (kind != kro_assets::frontend::KIND_PLAIN_FILE) continue;
        const auto key = catalogue.tables.file(id, 0);
        if (!key) continue;
        const auto bytes = data.read(*key);
        if (!bytes) continue;
        const auto split = kro_plix::split_kind_prefix(bytes->bytes());
        if (!split) continue;
        // The bytes are copied into a vector of their own, because `bytes` ends with this pass of
        // the loop while the result lives on.
        out[id] = PrefixedResource{
            std::make_shared<const std::vector<std::uint8_t>>(split->first.begin(), split->first.end()),
            split->second};
    }
    return out;
}

// Because of the shared table, a reselect on the session's catalogue also changes what the clip
// source resolves. Edits to the other tables of either copy stay private to it.
Catalogue clip_source_copy(const Catalogue& catalogue) {
    return catalogue;  // the tables are values; `selection` is one shared table
}

// Reads a clip set in steps and turns the first failure into a text for clips() to print. A
// skeleton that isn't found is no failure: the clips are then returned with `skeleton` unset.
std::expected<kro_plix::PuppetClips, std::string> SessionClipSource::load(const std::string& key) const {
    // Besides refusing other kinds of file, this guarantees at least four characters, which the
    // size() - 4 below needs to keep from wrapping round.
    if (!kro_formats::text::ascii_iends_with(key, ".fas")) return std::unexpected(std::string("not a clip set"));
    auto bytes = data_.read(key);
    if (!bytes) return std::unexpected(bytes.error().to_string());
    auto set = kro_formats::Fas::parse(bytes->bytes());
    if (!set) return std::unexpected(fmt::format("{}: {}", key, set.error().to_string()));
    // The companion file is read and checked; the clips need only the set.
    const std::string companion = key.substr(0, key.size() - 4) + ".btf";
    // The companion may be absent, but one that is present and can't be read or parsed fails the
    // whole set.
    if (data_.contains(companion)) {
        auto extra = data_.read(companion);
        if (!extra) return std::unexpected(extra.error().to_string());
        if (auto parsed = kro_formats::Btf::parse(extra->bytes()); !parsed)
            return std::unexpected(fmt::format("{}: {}", companion, parsed.error().to_string()));
    }
    auto library = kro_anim::ClipLibrary::build(*set, nullptr);
    if (!library) return std::unexpected(library.error().to_string());
    kro_plix::PuppetClips out{std::move(*library), std::nullopt};
    auto skeleton = kro_assets::anim::load_set_skeleton(data_, key, *set);
    // Only NotFound is let through with no skeleton; another error means the skeleton's data is
    // there but unusable, and fails the load.
    if (skeleton) out.skeleton = kro_anim::Skeleton::create(std::move(skeleton->skl));
    else if (!std::holds_alternative<kro_assets::GameDataError::NotFound>(skeleton.error().value))
        return std::unexpected(skeleton.error().to_string());
    return out;
}

// Resolves the resource to a file key and loads that file once. The cache is keyed by file and not
// by resource, so when a new variant choice leads to another file, that file gets an entry of its
// own.
std::optional<kro_plix::PuppetClips> SessionClipSource::clips(std::uint32_t bank,
                                                              const kro_formats::VsoResource& entry) {
    const auto key = kro_assets::frontend::resource_handle(tables_.tables, bank, entry.id, 0);
    // This case isn't cached, so the line is printed again on each call for such a resource.
    if (!key) {
        kro_os::print::err("puppet clips {}::{}: no file", entry.package, entry.stem);
        return std::nullopt;
    }
    const std::string k(*key);
    auto cached = cache_.find(k);
    if (cached == cache_.end()) {
        auto loaded = load(k);
        if (!loaded) kro_os::print::err("puppet clips {}: {}", k, loaded.error());
        // A failed load is stored as an empty optional. Later calls then answer nullopt at once,
        // without reading the file or printing the error again.
        cached = cache_.emplace(k, loaded ? std::optional(std::move(*loaded)) : std::nullopt).first;
    }
    // The caller gets a copy; the cached clips stay as loaded.
    return cached->second;
}

}  // namespace kro_frontend

// ---- the original program's tables and the session ----

namespace kro_frontend {

namespace fs = std::filesystem;

// The order is the order of preference, since first_table stops at the first file that yields a
// table: the given path, KRO_EXE, the game folder, then a path relative to the working directory.
// Nothing is checked for existence here.
std::vector<fs::path> exe_candidates(const std::optional<fs::path>& given, const fs::path& game_folder) {
    std::vector<fs::path> out;
    if (given) out.push_back(*given);
    if (const char* env = std::getenv("KRO_EXE")) out.emplace_back(env);
    out.push_back(game_folder / "KRO.exe");
    out.emplace_back("analysis/KRO.exe");
    return out;
}

namespace {

// Returns the table from the first candidate that `read` accepts. Parse errors are held back and
// printed only when no candidate succeeds, so a bad first file followed by a good second one
// leaves no message. Files that are absent or unreadable are passed over in silence.
template <class Table, class Read>
std::optional<Table> first_table(std::span<const fs::path> candidates, Read read) {
    std::vector<std::string> problems;
    for (const fs::path& path : candidates) {
        // With an error_code, is_regular_file answers false on a failure such as a denied folder,
        // where the other overload would throw.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        auto bytes = kro_os::read_regular(path, PROGRAM_FILE_LIMIT);
        // The read result has two layers, and both must hold a value before the double dereference
        // below.
        if (!bytes || !*bytes) continue;
        auto table = read(std::span<const std::uint8_t>(**bytes));
        if (table) return std::move(*table);
        problems.push_back(fmt::format("{}: {}", path.string(), table.error().to_string()));
    }
    for (const std::string& p : problems) kro_os::print::err("  {}", p);
    return std::nullopt;
}

using kro_formats::text::ascii_iequals;
using kro_formats::text::ascii_lower;

}  // namespace

// Falls back to an empty table, which start_front_end takes as a sign to leave load_set_crcs
// alone.
kro_formats::LoadSetTable load_set_table(std::span<const fs::path> candidates) {
    auto t = first_table<kro_formats::LoadSetTable>(
        candidates, [](std::span<const std::uint8_t> b) { return kro_formats::LoadSetTable::read(b); });
    return t ? std::move(*t) : kro_formats::LoadSetTable{};
}

// An empty result is allowed: open_session then leaves link_cards as it was.
std::optional<kro_formats::CardTable> card_table(std::span<const fs::path> candidates) {
    return first_table<kro_formats::CardTable>(
        candidates, [](std::span<const std::uint8_t> b) { return kro_formats::CardTable::read(b); });
}

// Links the scripts in key order and stops at the first failure. `names` and `bytes` are appended
// to, so they match the module numbers only if they and the machine start out empty, as in
// start_front_end.
std::expected<void, std::string> link_scripts(const GameData& data, kro_plix::Vm& vm,
                                              std::vector<std::string>& names,
                                              std::vector<std::vector<std::uint8_t>>& bytes) {
    for (const std::string& key : script_files(data)) {
        auto read = data.read(key);
        if (!read) return std::unexpected(read.error().to_string());
        std::vector<std::uint8_t> owned(read->bytes().begin(), read->bytes().end());
        // The machine's error names the file.
        if (auto linked = vm.link(key, owned); !linked) return std::unexpected(linked.error().to_string());
        // Stored only after the link succeeded, so that a refused script takes no place in either
        // list.
        bytes.push_back(std::move(owned));
        names.push_back(key);
    }
    return {};
}

// Fails when a script, the text index or the US English texts can't be loaded. The other languages
// and the data store calls may fail without stopping the start.
std::expected<StartedFrontEnd, std::string> start_front_end(const GameData& data,
                                                            const kro_formats::LoadSetTable& load_sets) {
    StartedFrontEnd out;
    if (auto linked = link_scripts(data, out.vm, out.script_names, out.script_bytes); !linked)
        return std::unexpected(std::move(linked.error()));
    // Comes after the last link, so that imports are resolved with every script already in the
    // machine.
    out.vm.resolve_imports(out.front_end);
    out.front_end.learn_symbol_names(out.vm);

    if (!load_sets.sets.empty()) {
        std::uint32_t largest = 0;
        for (const auto& s : load_sets.sets) largest = std::max(largest, s.slot);
        // Slots serve as indices, so the vector reaches up to the largest one and gaps stay 0:
        // slots 2 and 5 give six entries, with 0, 1, 3 and 4 left at 0. Widening before the + 1
        // keeps the largest 32-bit slot from wrapping to 0.
        out.front_end.load_set_crcs.assign(std::size_t{largest} + 1, 0);
        for (const auto& s : load_sets.sets) out.front_end.load_set_crcs[s.slot] = s.hash;
    }

    auto sdx_bytes = data.read("language/INDEX.SDX");
    if (!sdx_bytes) return std::unexpected(sdx_bytes.error().to_string());
    auto sdx = kro_formats::SdxIndex::parse(sdx_bytes->bytes());
    if (!sdx) return std::unexpected(fmt::format("language/INDEX.SDX: {}", sdx.error().to_string()));
    auto us_bytes = data.read("language/US/COMMON.STS");
    if (!us_bytes) return std::unexpected(us_bytes.error().to_string());
    auto us = kro_formats::StsTable::parse(us_bytes->bytes());
    if (!us) return std::unexpected(fmt::format("language/US/COMMON.STS: {}", us.error().to_string()));
    // Set before the data store exports run below, so those scripts already find the texts in
    // place.
    out.front_end.text_state.emplace(*sdx, std::move(*us));
    out.front_end.languages = load_languages(data);

    for (std::size_t m = 0; m < out.vm.modules.size(); ++m) {
        // The match is on part of the module's name in lower case, and the break below ends the
        // search at the first hit. If no name matches, neither export is called.
        if (ascii_lower(out.vm.modules[m].name).find("initialisedatastore") == std::string::npos) continue;
        const std::uint32_t all[1] = {0xFFFF'FFFFu};
        const std::pair<const char*, std::span<const std::uint32_t>> calls[] = {{"CreateDataStore", all},
                                                                                {"InitialiseDataStore", {}}};
        // The pairs run in the order written, creation first. An error is printed and the loop
        // goes on, so the second export is called even when the first failed.
        for (const auto& [name, args] : calls)
            if (auto r = out.vm.call_export(out.front_end, m, kro_formats::name_hash(name), args); !r)
                kro_os::print::err("{}: {}", name, r.error().to_string());
        break;
    }
    return out;
}

// Builds the whole session, or returns the first error that rules one out. An unknown language and
// an absent card table are not such errors; an unreadable flow, screen list or start node is.
std::expected<FrontEndSession, std::string> open_session(const GameData& data, std::span<const fs::path> candidates,
                                                         const std::optional<std::string>& node,
                                                         const std::optional<std::string>& language) {
    kro_formats::LoadSetTable load_sets = load_set_table(candidates);
    auto started = start_front_end(data, load_sets);
    if (!started) return std::unexpected(std::move(started.error()));
    // These references point into `started` and are for use only until its members are moved into
    // the session at the end.
    kro_plix::FrontEnd& fe = started->front_end;
    kro_plix::Vm& vm = started->vm;

    if (language) {
        const std::uint32_t id = kro_formats::name_hash(*language);
        // Languages are compared by the hash of their name. One that isn't listed is reported, and
        // the US table from start_front_end stays in use.
        const bool listed = std::any_of(fe.languages.begin(), fe.languages.end(),
                                        [&](const kro_formats::StsTable& t) { return t.header_a == id; });
        if (listed) fe.set_language(vm, id);
        else kro_os::print::err("{}: no such language in the game's data; US English instead", *language);
    }
    fe.card_table = card_table(candidates);
    if (fe.card_table) {
        std::array<std::int8_t, 150> numbers{};
        // Narrowed to a signed byte, so a place of 255 would become -1.
        for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::int8_t>(fe.card_table->places[i]);
        fe.link_cards = numbers;
    }
    // Only the variable's presence counts: a value of 0 turns this on as well.
    fe.render_to_texture = std::getenv("KRO_RENDER_TO_TEXTURE") != nullptr;

    auto flow_bytes = data.read("frontend/ScrnLst/game.flo");
    if (!flow_bytes) return std::unexpected(flow_bytes.error().to_string());
    auto flow = kro_formats::Flow::parse(flow_bytes->bytes());
    if (!flow) return std::unexpected(fmt::format("frontend/ScrnLst/game.flo: {}", flow.error().to_string()));
    auto list_bytes = data.read("frontend/ScrnLst/Screens.lst");
    if (!list_bytes) return std::unexpected(list_bytes.error().to_string());
    auto list = kro_formats::ScreenList::parse(list_bytes->bytes());
    if (!list) return std::unexpected(fmt::format("frontend/ScrnLst/Screens.lst: {}", list.error().to_string()));

    // Variant selectors are script functions called through `vm` and `fe`, so this waits until the
    // language, card table and data store are set up.
    Catalogue catalogue = build_frontend_catalogue(data, started->script_bytes, &vm, &fe, folders_by_kind(load_sets));

    fe.wipes.clear();
    // When an id comes up twice, the later frames replace the earlier ones.
    for (auto& [id, frames] : read_catalogue_blobs(data, catalogue))
        fe.wipes.insert_or_assign(static_cast<std::uint32_t>(id), std::move(frames));

    fe.puppet_clips = std::make_unique<SessionClipSource>(clip_source_copy(catalogue), data);

    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects;
    // The bytes are copied, since script_bytes itself goes into the session. The number beside
    // them is the script's module.
    for (std::size_t m = 0; m < started->script_bytes.size(); ++m) objects.emplace_back(m, started->script_bytes[m]);

    std::optional<std::uint32_t> start;
    // No node and "boot" in either case mean the same, so a flow node that is itself named "boot"
    // can't be chosen by name.
    const bool boot = !node || ascii_iequals(*node, "boot");
    if (boot) {
        // The start is the entry of the group named by the first root. Both indices come from the
        // file and are checked; if one doesn't fit, `start` stays empty and the error below is
        // returned.
        if (!flow->roots.empty() && flow->roots[0] < flow->groups.size()) start = flow->groups[flow->roots[0]].entry;
    } else {
        // Takes the first node with this name, ignoring case; nodes without a name are passed
        // over.
        for (std::size_t n = 0; n < flow->nodes.size(); ++n)
            if (flow->nodes[n].name && ascii_iequals(*flow->nodes[n].name, *node)) {
                start = static_cast<std::uint32_t>(n);
                break;
            }
    }
    // Reading *node is sound here: without a node `boot` is true, so the other branch is taken.
    if (!start) return std::unexpected(fmt::format("no flow node {}", boot && !node ? "boot" : *node));

    kro_plix::Screens screens(std::move(*flow), std::move(*list), vm, std::move(objects));
    screens.start(*start);
    return FrontEndSession{std::move(started->front_end),
                           std::move(started->vm),
                           std::move(screens),
                           std::move(load_sets),
                           std::move(started->script_names),
                           std::move(started->script_bytes),
                           std::move(catalogue),
                           boot};
}

// The screens always advance, even when the picture is then dropped. On the one node named here an
// empty frame is returned until the memory card message has been shown. The node is read after the
// step, so it is the one the step ended on.
kro_plix::ScreenFrame FrontEndSession::frame(kro_plix::DiscResources* disc) {
    kro_plix::ScreenFrame out = screens.frame(front_end, vm, disc);
    const std::uint32_t node = screens.current_node;
    const auto& nodes = screens.flow.nodes;
    if (node < nodes.size() && nodes[node].name && *nodes[node].name == "PreFlow_TrcStartGame" &&
        !front_end.memcard.message_shown)
        return {};
    return out;
}

// Falls back to the number for a node that has no name or lies outside the flow.
std::string FrontEndSession::node_name(std::uint32_t node) const {
    if (node < screens.flow.nodes.size() && screens.flow.nodes[node].name) return *screens.flow.nodes[node].name;
    return fmt::format("{}", node);
}

// Positions count from the start of the log, including entries it has since dropped. With `from`
// 10, first() 25 and size() 40, the result is a line saying that 15 entries were let go, then
// lines for entries 25 to 39. A `from` at or past size() gives nothing.
std::vector<std::string> FrontEndSession::flow_log_lines(std::size_t from, bool verbose) const {
    std::vector<std::string> out;
    namespace fl = kro_plix::flow_log;
    const std::size_t held = std::max(from, screens.log.first());
    if (held > from && from < screens.log.size())
        out.push_back(fmt::format("flow log: {} earlier entries were let go", held - from));
    for (std::size_t i = std::min(held, screens.log.size()); i < screens.log.size(); ++i) {
        const kro_plix::FlowLogEntry& e = screens.log[i];
        // Followed links and screen states appear only when `verbose` is set; entered nodes,
        // problems and script errors appear either way.
        if (const auto* f = std::get_if<fl::Followed>(&e)) {
            if (verbose) out.push_back(fmt::format("flow {} -> {}", node_name(f->from), node_name(f->to)));
        } else if (const auto* n = std::get_if<fl::Entered>(&e)) {
            out.push_back(fmt::format("entered {}", node_name(n->node)));
        } else if (const auto* s = std::get_if<fl::ScreenState>(&e)) {
            if (verbose) out.push_back(fmt::format("screen {:#010x}: state {}", s->hash, s->state));
        } else if (const auto* p = std::get_if<fl::FlowProblem>(&e)) {
            out.push_back(p->text);
        } else if (const auto* x = std::get_if<fl::ScriptError>(&e)) {
            out.push_back(x->text);
        }
    }
    // Names and texts come from the disc's and the packs' files.
    for (std::string& line : out) line = kro_formats::text::escape_controls(line);
    return out;
}

// Keeps no record of what was printed, so the caller has to pass the next start itself.
void FrontEndSession::print_flow_log(std::size_t from) const {
    for (const std::string& line : flow_log_lines(from, std::getenv("KRO_FLOW_LOG") != nullptr))
        kro_os::print::err("{}", line);
}

// Gives the lines from index `printed` on, clamped so that a log shorter than that yields none.
// The card state and sub-state are those at the time of the call, not those when the line was
// logged: state 31 with sub 2 at tick 12 starts the line with "[12 card 0x1f.2]".
std::vector<std::string> FrontEndSession::fe_log_lines(std::uint64_t tick, std::size_t printed) const {
    std::vector<std::string> out;
    const auto& lines = front_end.log_lines;
    for (std::size_t i = std::min(printed, lines.size()); i < lines.size(); ++i) {
        const auto& l = lines[i];
        out.push_back(fmt::format("[{} card {:#x}.{}] {}", tick, front_end.memcard.state, front_end.memcard.sub,
                                  kro_formats::text::escape_controls(kro_plix::utf8_lossy(
                                      {reinterpret_cast<const std::uint8_t*>(l.data()), l.size()}))));
    }
    return out;
}

// Without KRO_FE_LOG `printed` stays where it was; with it, `printed` moves to the end of the log
// so that the next call prints only newer lines.
void FrontEndSession::print_fe_log(std::uint64_t tick, std::size_t& printed) const {
    if (std::getenv("KRO_FE_LOG") == nullptr) return;
    for (const std::string& line : fe_log_lines(tick, printed)) kro_os::print::err("{}", line);
    printed = front_end.log_lines.size();
}

}  // namespace kro_frontend
