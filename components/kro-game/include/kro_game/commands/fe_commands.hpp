#pragma once
// The fe and screen tool commands: one front-end layer, or the whole screen
// flow run headless for a number of ticks of 1/24 s, written to a PNG file;
// with the set-up they share. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/frontend/fe_png.hpp"
#include "kro_game/frontend/fe_resources.hpp"

namespace kro_game {

// Ticks are capped so that no --time makes a run without end (about a day
// of front-end time).
inline constexpr std::uint64_t MAX_FE_TICKS = 24ull * 60 * 60 * 24;
// --time as ticks: seconds x 24 cut to a whole number, at least 1 and at
// most MAX_FE_TICKS; 48 for 0, a negative time or one that is not a number.
std::uint64_t fe_ticks(double seconds);

// The visible part of the 512 x 512 screen for a picture: the whole screen
// under KRO_STRETCH_SCREEN=1, else the screen widened to its proportions.
std::array<float, 4> fe_visible_rect(std::uint32_t width, std::uint32_t height);

// A whole number with an optional leading "+" (KRO_BOOT_UNTIL, KRO_PADS' ticks).
std::optional<std::uint64_t> whole_number(std::string_view text);

// The pad entries that the commands press.
enum class PadButton : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3, Choose = 4, Cancel = 7 };
// KRO_PADS' changes at tick t, in order: (button, 1) on its tick, (button, 0)
// on the tick after; items without ":", with another name or a tick that is
// not a whole number are skipped.
std::vector<std::pair<PadButton, std::uint16_t>> pad_changes(std::string_view text, std::uint64_t t);
// One line naming the KRO_PADS items that pad_changes skips; none when every
// item is a tick and a button.
std::optional<std::string> pad_changes_skipped(std::string_view text);
// The boot press: Choose held on ticks 35, 71, 107, ... while below the limit.
std::optional<std::uint16_t> boot_press(bool booted, std::optional<std::uint64_t> limit, std::uint64_t t);

// The three parameter values of a challenge-speech request (a, b).
std::array<std::uint32_t, 3> challenge_speech_values(std::uint32_t a, std::uint32_t b);
// KRO_FE_BRIEF: exactly two whole numbers among its comma-separated parts.
std::optional<std::pair<std::uint32_t, std::uint32_t>> brief_pair(std::string_view text);

// The load-set folders by kind, in table order.
using FolderTable = std::unordered_map<std::string, std::vector<std::string>>;
// The fe command's layer runs outside its screens: the first folder of each
// kind counts as loaded, and no load set is applied.
void add_first_folders(kro_frontend::Disc& disc, const FolderTable& folders);

// The display modes offered for a picture size: the standard sizes and the
// picture's, sorted and unique, at 32 bits each.
std::vector<std::array<std::uint32_t, 3>> picture_display_modes(std::uint32_t width, std::uint32_t height);

// The sample frames of the front end's speech capture a second, and a tick.
inline constexpr std::uint32_t FE_SOUND_RATE = 44160;
inline constexpr std::uint32_t FE_TICK_FRAMES = FE_SOUND_RATE / 24;

// The command's picture: the --out file, the --size with each side at
// least 1, and the look; without --out "{command} needs --out FILE.png"
// ends the program.
FePicture command_picture(const Args& args, std::string_view command);

// The disc's resources of the catalogue for the picture, set as the front
// end's disc: the catalogue's font files, the command's vector fonts and
// remastered textures, and the text sized to the picture's visible
// rectangle, to which the front end is widened. The font list is kept here:
// the disc opens its fonts through it.
class PictureDisc {
public:
    PictureDisc(const Args& args, const kro_assets::GameData& data, kro_frontend::Catalogue catalogue,
                kro_plix::FrontEnd& fe, const FePicture& picture);
    PictureDisc(const PictureDisc&) = delete;
    PictureDisc& operator=(const PictureDisc&) = delete;

    kro_frontend::Disc& operator*() const { return *disc_; }
    kro_frontend::Disc* operator->() const { return disc_.get(); }
    kro_frontend::Disc* get() const { return disc_.get(); }

private:
    std::optional<PackFontList> fonts_;
    std::shared_ptr<kro_frontend::Disc> disc_;
};

// The frame written as the picture (render_fe_png), at the time of the
// ticks run and with the flags of the script machine's globals.
void write_command_picture(FePicture picture, std::uint64_t ticks, const kro_plix::ScreenFrame& frame,
                           const kro_plix::FrontEnd& fe, const kro_plix::Vm& vm, kro_frontend::Disc& disc,
                           const kro_assets::GameData& data);

void fe_command(const Args& args, std::unique_ptr<kro_assets::GameData>& data);
void screen_command(const Args& args, std::unique_ptr<kro_assets::GameData>& data);

}  // namespace kro_game
