#pragma once
// The Settings page: its six cards (display, graphics, gameplay, sound,
// language, controls), the defaults row, and the small helpers they share
// (dates, the game's languages, the percent slider). Every final change is
// saved in the frame it happens. Window thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kro_plix/keys.hpp>
#include <kro_settings/settings.hpp>

#include "kro_launcher/files/lookups.hpp"
#include "kro_launcher/pages/pages.hpp"

struct SDL_Window;

namespace kro_launcher {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// "5 Mar 2024" from a timestamp beginning 2024-03-05; the text unchanged
// when its date part does not read.
std::string format_date(std::string_view text);

// The languages of the game data's "language" folder, in table order.
std::vector<LanguageRow> game_languages(const std::optional<std::filesystem::path>& data);

// The monitor the window is on, in physical pixels; none when unknown.
std::optional<Size> monitor_size(SDL_Window* window);
// Points times pixels per point, each side rounded and held to 32 bits.
Size to_pixels(float width, float height, float pixels_per_point);

// The sizes the Display card offers: the common ones, the monitor's and
// the setting's own, sorted by width then height.
std::vector<Size> display_sizes(const kro_settings::Display& display, std::optional<Size> monitor);
std::string size_text(Size size, std::optional<Size> monitor);

// The display name of a stored language (any case), or none.
std::optional<std::string_view> language_name(std::string_view stored);

// A 0..100 % slider over the fraction; true once the change is final (a
// click or typed value, or the end of a drag).
bool percent_slider(kro_style::Context& context, std::string_view label, float& fraction);

// One radio choice with its hint; a click on another value sets changed.
template <class T>
void setting_option(kro_style::Context& context, bool& changed, T& current, T value, std::string_view label,
                    std::string_view hint);
void momentum_setting(kro_style::Context& context, bool& changed, bool& momentum);

void display_section(kro_style::Context& context, kro_settings::Display& display, std::optional<Size> monitor,
                     const kro_style::Art& art, bool& changed);
void graphics_section(kro_style::Context& context, bool& changed, kro_settings::Graphics& graphics);
void gameplay_section(kro_style::Context& context, bool& changed, kro_settings::Gameplay& gameplay);
void sound_section(kro_style::Context& context, kro_settings::Sound& sound, bool& changed);
void language_section(kro_style::Context& context, std::optional<std::string>& language, const kro_style::Art& art,
                      const std::vector<LanguageRow>& languages, bool& changed);
void controls_section(kro_style::Context& context, kro_plix::KeyBindings& keys, const kro_style::Art& art,
                      bool& changed);

// "Back to the defaults" and the settings file's place.
void settings_defaults_ui(kro_style::Context& context, kro_settings::Settings& settings,
                          const std::optional<std::filesystem::path>& file, bool& changed);

void settings_page_ui(App& app, PageFrame& frame);

}  // namespace kro_launcher
