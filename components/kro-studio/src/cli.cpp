/*
 * Turns the command line into a CommandLine or into an exit with its text and status. Two words
 * are picked out by separate scans, --profile and --no-packs; parse_command_line still accepts
 * both, so that they don't count as unknown.
 */
#include "kro_studio/cli.hpp"

#include <fmt/format.h>

namespace kro_studio {

// Takes off every trailing ".ron", so "match.ron.ron" gives "match" as well.
std::string scene_name(std::string_view word) {
    while (word.ends_with(".ron")) word.remove_suffix(4);
    return std::string(word);
}

// The first --profile that has a word after it counts. One at the very end gives nothing here, and
// parse_command_line reports its missing value.
std::optional<fs::path> profile_word(std::span<const std::string> argv) {
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--profile") return fs::path(argv[i + 1]);
    return std::nullopt;
}

bool no_packs_word(std::span<const std::string> argv) {
    for (const std::string& w : argv)
        if (w == "--no-packs") return true;
    return false;
}

namespace {

// A word that is wrong: one line naming it, then the usage, status 2.
CliExit usage_error(std::string_view problem) {
    CliExit e{2, {}, {}};
    e.err.add("kro-studio: {}", problem);
    e.err.own(USAGE);
    return e;
}

}  // namespace

// The words are laid over the values c comes in with, so anything not named keeps its default. A
// later word replaces an earlier one, except --mods, which adds up.
std::expected<CommandLine, CliExit> parse_command_line(std::span<const std::string> words, CommandLine c) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.empty() || w[0] != '-') {
            c.scene = scene_name(w);
            continue;
        }
        if (w == "-h" || w == "--help") {
            CliExit help{0, {}, {}};
            help.out.own(USAGE);
            return std::unexpected(std::move(help));
        }
        if (w == "--packs") {
            c.packs = true;
            continue;
        }
        if (w == "--no-packs") continue;
        static constexpr std::string_view WITH_VALUE[] = {"--screen", "--look",   "--open", "--data", "--mods",
                                                          "--scenes", "--pack",   "--exe",  "--profile"};
        bool known = false;
        for (std::string_view o : WITH_VALUE) known = known || w == o;
        if (!known) return std::unexpected(usage_error(fmt::format("unknown option {}", w)));
        if (i + 1 >= words.size()) return std::unexpected(usage_error(fmt::format("{} needs a value", w)));
        const std::string& v = words[++i];
        if (w == "--screen") c.screen = v;
        else if (w == "--look") c.look = v;
        else if (w == "--open") c.open = v;
        else if (w == "--data") c.data = v;
        else if (w == "--mods") c.mods.emplace_back(v);
        else if (w == "--scenes") c.scenes = v;
        else if (w == "--pack") c.pack = v;
        else if (w == "--exe") c.exe = v;
        // --profile was taken before the words are read.
    }
    // The first match decides, whatever the order of the words: --look with --screen opens Looks,
    // and --packs or --open beats both.
    c.mode = c.packs || c.open ? Mode::Packs : c.look ? Mode::Looks : c.screen ? Mode::Screens : Mode::Hud;
    return c;
}

}  // namespace kro_studio
