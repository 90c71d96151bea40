#pragma once
// The Set up page's three step cards (the program file, the game files, the
// import) and the rows they hold: a path field with a Browse button for the
// program file and for the game folder, and the lists of what differs from
// the edition. Window thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/window/file_dialog.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/widgets/palette.hpp"

namespace kro_launcher {

// The program-file row: `pending` becomes the trimmed text when the field
// loses focus holding some. Browse (disabled while a dialog is open) opens
// the file dialog; the file picked goes to `picked` in the frame it arrives.
void exe_path_row(App& app, PageFrame& frame, std::string& text, std::string_view label_id,
                  std::optional<std::filesystem::path>& pending, std::function<void(std::filesystem::path)> picked);
// The game-folder row: `check` is set when the field loses focus holding
// some text; the folder picked in its dialog goes to `picked`.
void game_folder_row(App& app, PageFrame& frame, std::string& text, std::string_view label_id, bool& check,
                     std::function<void(std::filesystem::path)> picked);
// "Changed", "Missing" and "Not in the edition", 30 entries each at most.
void difference_lists(kro_style::Context& look, const GameVerdict& verdict);

kro_style::Colour exe_verdict_colour(const ExeVerdict& verdict);
// The game files need nothing the remaster lacks: they can be imported.
bool usable_verdict(const GameVerdict& verdict);
kro_style::Colour game_verdict_colour(const GameVerdict& verdict);
// The "What differs" section shows: usable, not verified, some list not empty.
bool shows_differences(const GameVerdict& verdict);
// The import card's note line and its colour.
std::pair<std::string, kro_style::Colour> import_note(const std::optional<std::filesystem::path>& library,
                                                      const Answer<GameVerdict>& game_check);
// Import may be clicked.
bool import_enabled(const App& app);

void exe_step_card(App& app, PageFrame& frame);
void game_files_step_card(App& app, PageFrame& frame);
void import_step_card(App& app, PageFrame& frame);

}  // namespace kro_launcher
