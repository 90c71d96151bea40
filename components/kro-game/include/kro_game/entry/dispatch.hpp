#pragma once
// The spine of every run: the command line, the pack subcommand, the game
// data and its layers, then the handler of the subcommand word.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"

namespace kro_game {

// How a handler gets the game data: not at all (pack: before it is opened),
// lent, handed over (it keeps it for a window, a session or a front end), or
// opened but not passed (pads).
enum class DataUse { BeforeOpening, Lent, HandedOver, NotPassed };

// A handler that returns has succeeded; one that fails ends the process. It
// takes the index out of `data` when it is handed over.
using Handler = void (*)(const Args& args, std::unique_ptr<kro_assets::GameData>& data);

struct Subcommand {
    std::string_view word;
    DataUse data;
    Handler run;  // null: its subsystem is not built yet
    CommandWords words = CommandWords::AtLeastOne;
};

// The dispatch table; words compared exactly.
std::span<const Subcommand> subcommands();
const Subcommand* find_subcommand(std::string_view word);
// What the subcommand of the word asks of its further words (the command
// line's lookup); none for no subcommand.
std::optional<CommandWords> subcommand_words(std::string_view word);

// The program: ends with status 0 when it returns.
void run_main(int argc, char** argv);

}  // namespace kro_game
