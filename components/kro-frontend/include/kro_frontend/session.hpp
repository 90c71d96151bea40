#pragma once
// The session's lookup tables and lists: the script files in link order, the
// language string tables, the prefixed resources of the front end, and the
// catalogue copy that the puppet clip source keeps.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kro_formats/exe_tables.hpp"
#include "kro_formats/strings.hpp"
#include "kro_frontend/catalogue.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/screens.hpp"
#include "kro_plix/vm.hpp"

namespace kro_frontend {

// ---- the original program's tables ----

// The longest program file that is read for its tables.
inline constexpr std::uint64_t PROGRAM_FILE_LIMIT = std::uint64_t{256} << 20;

// Where the original program may lie, in order: the given path, KRO_EXE,
// the game data folder's "KRO.exe", then "analysis/KRO.exe". Nothing is checked.
std::vector<std::filesystem::path> exe_candidates(const std::optional<std::filesystem::path>& given,
                                                  const std::filesystem::path& game_folder);
// The table of the first candidate that holds one, else empty. Candidates
// that cannot be read are skipped; when none yields a table, the problems of
// those that did not parse are printed, indented by two spaces.
kro_formats::LoadSetTable load_set_table(std::span<const std::filesystem::path> candidates);
std::optional<kro_formats::CardTable> card_table(std::span<const std::filesystem::path> candidates);

// ---- the session ----

// One run of the original front end: its state, the script machine with
// every script linked, the screen flow and the tables. A plain owned value
// of the thread that runs the front end.
struct FrontEndSession {
    kro_plix::FrontEnd front_end;
    kro_plix::Vm vm;
    kro_plix::Screens screens;
    kro_formats::LoadSetTable load_sets;
    std::vector<std::string> script_names;                // in link order
    std::vector<std::vector<std::uint8_t>> script_bytes;  // index = module index
    Catalogue catalogue;
    bool booted = false;  // opened at the flow's boot entry

    // This tick's frame; empty on the start-game check screen while no
    // memory-card message is up.
    kro_plix::ScreenFrame frame(kro_plix::DiscResources* disc);

    // The node's first name, else its index.
    std::string node_name(std::uint32_t node) const;
    // The lines that print_flow_log prints from position `from`; `verbose`
    // adds the followed links and the screen states.
    std::vector<std::string> flow_log_lines(std::size_t from, bool verbose) const;
    // Prints those lines to standard error, verbose under KRO_FLOW_LOG.
    void print_flow_log(std::size_t from) const;
    // The front end's log lines from `printed` on as "[tick card a.b] line".
    std::vector<std::string> fe_log_lines(std::uint64_t tick, std::size_t printed) const;
    // Prints them under KRO_FE_LOG and sets `printed` past them; without it
    // nothing happens.
    void print_fe_log(std::uint64_t tick, std::size_t& printed) const;
};

struct StartedFrontEnd {
    kro_plix::FrontEnd front_end;
    kro_plix::Vm vm;
    std::vector<std::string> script_names;
    std::vector<std::vector<std::uint8_t>> script_bytes;
};

// Reads and links every script of the game data in key order (position =
// module index), keeping their names and bytes; the first that does not read
// or that the script machine refuses ends it, with the error naming the file.
std::expected<void, std::string> link_scripts(const GameData& data, kro_plix::Vm& vm,
                                              std::vector<std::string>& names,
                                              std::vector<std::vector<std::uint8_t>>& bytes);

// Links every script of the game data, installs the load-set CRCs, the US
// English strings and the languages, and initialises the data store.
std::expected<StartedFrontEnd, std::string> start_front_end(const GameData& data,
                                                            const kro_formats::LoadSetTable& load_sets);

// The front end over the game data, at the boot entry (no node, or "boot" in
// any letter case) or at the named node, in the given language when the game
// data holds it.
std::expected<FrontEndSession, std::string> open_session(const GameData& data,
                                                         std::span<const std::filesystem::path> candidates,
                                                         const std::optional<std::string>& node,
                                                         const std::optional<std::string>& language);

// Every game-data key ending in ".vso", in key order (position = module index).
std::vector<std::string> script_files(const GameData& data);

// The "language/{folder}/COMMON.STS" tables of LANGUAGES in order; missing or
// unreadable ones are left out.
std::vector<kro_formats::StsTable> load_languages(const GameData& data);

// A kind-5 resource's file after its four-byte prefix, with the prefix's third byte.
struct PrefixedResource {
    std::shared_ptr<const std::vector<std::uint8_t>> text;
    std::uint8_t kind = 0;
};
std::unordered_map<std::uint32_t, PrefixedResource> prefixed_resources(const GameData& data,
                                                                        const Catalogue& catalogue);

// A copy of every table but `selection`, which both share.
Catalogue clip_source_copy(const Catalogue& catalogue);

// The session's puppet clips: the animation set a puppet's resource names,
// with its companion file and skeleton, loaded once per set file and kept
// (a set that fails is remembered and its message printed once). The game
// data must outlive it. The front end's thread only.
class SessionClipSource : public kro_plix::PuppetClipSource {
public:
    SessionClipSource(Catalogue tables, const GameData& data) : tables_(std::move(tables)), data_(data) {}
    // `bank` is the layer's resource bank; the entry's id names the set.
    std::optional<kro_plix::PuppetClips> clips(std::uint32_t bank, const kro_formats::VsoResource& entry) override;

private:
    std::expected<kro_plix::PuppetClips, std::string> load(const std::string& key) const;

    Catalogue tables_;
    const GameData& data_;
    std::unordered_map<std::string, std::optional<kro_plix::PuppetClips>> cache_;  // by set file key
};

}  // namespace kro_frontend
