// What the fe and screen commands share: the times, presses and display
// modes of their command lines, the picture they write and the disc's
// resources set up for it.

#include "kro_game/commands/fe_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_render/lib.hpp"
#include "kro_plix/draw.hpp"

namespace kro_game {

// Turns seconds into ticks at 24 a second, rounded down: 1.5 s gives 36. Zero, negative and NaN
// times fail the first test and give the default of 48, or two seconds. A positive time too short
// for a tick, such as 0.01 s, still gives 1.
std::uint64_t fe_ticks(double seconds) {
    if (!(seconds > 0.0)) return 48;
    const double ticks = std::floor(seconds * 24.0);
    // The bound is tested on the double, before the cast, because converting a value too large for
    // the integer type is undefined.
    if (!(ticks < static_cast<double>(MAX_FE_TICKS))) return MAX_FE_TICKS;
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(ticks), 1);
}

// Only the exact text "1" stretches the full 512 by 512 area over the picture. Any other value
// acts as if the variable were unset.
std::array<float, 4> fe_visible_rect(std::uint32_t width, std::uint32_t height) {
    const char* stretch = std::getenv("KRO_STRETCH_SCREEN");
    if (stretch != nullptr && std::string_view(stretch) == "1") return {0.0f, 0.0f, 512.0f, 512.0f};
    return kro_plix::screen_view_rect(width, height);
}

// One leading plus sign is allowed: "+5" gives 5, while a plus on its own gives nothing.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    return parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

namespace {

constexpr std::pair<std::string_view, PadButton> PAD_NAMES[] = {
    {"Up", PadButton::Up},       {"Down", PadButton::Down},     {"Left", PadButton::Left},
    {"Right", PadButton::Right}, {"Choose", PadButton::Choose}, {"Cancel", PadButton::Cancel}};

// The tick and button of one KRO_PADS item, if it is one.
std::optional<std::pair<std::uint64_t, PadButton>> pad_item(std::string_view item) {
    // Spaces around the tick are dropped but the button name must match exactly, including its
    // case: " 12 :Up" is tick 12 and Up, while "12: Up" is no item.
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view tick = item.substr(0, colon);
    while (!tick.empty() && tick.front() == ' ') tick.remove_prefix(1);
    while (!tick.empty() && tick.back() == ' ') tick.remove_suffix(1);
    const std::string_view name = item.substr(colon + 1);
    const auto at = whole_number(tick);
    const auto found =
        std::find_if(std::begin(PAD_NAMES), std::end(PAD_NAMES), [&](const auto& n) { return n.first == name; });
    if (!at || found == std::end(PAD_NAMES)) return std::nullopt;
    return std::pair{*at, found->second};
}

}  // namespace

// Gives the changes for tick t alone, 1 for a press and 0 for a release. A press lasts one tick:
// "10:Up" yields Up with 1 at t = 10, Up with 0 at t = 11 and nothing at other ticks. Items that
// cannot be read are passed over here; pad_changes_skipped is what reports them.
std::vector<std::pair<PadButton, std::uint16_t>> pad_changes(std::string_view text, std::uint64_t t) {
    std::vector<std::pair<PadButton, std::uint16_t>> out;
    while (true) {
        const std::size_t comma = text.find(',');
        if (const auto item = pad_item(text.substr(0, comma))) {
            const auto [at, button] = *item;
            if (at == t)
                out.emplace_back(button, 1);
            else if (at != std::numeric_limits<std::uint64_t>::max() && at + 1 == t)
                out.emplace_back(button, 0);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Applies the same item test as pad_changes, so it names what that function ignores. Blank items,
// as after a trailing comma, are not counted. At most eight are quoted and the others are only
// numbered: ten bad items give eight quotes and "and 2 more".
std::optional<std::string> pad_changes_skipped(std::string_view text) {
    std::vector<std::string_view> skipped;
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (item.find_first_not_of(' ') != std::string_view::npos && !pad_item(item)) {
            ++count;
            if (skipped.size() < 8) skipped.push_back(item);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (count == 0) return std::nullopt;
    std::string list;
    for (const std::string_view s : skipped) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", s);
    if (count > skipped.size()) list += fmt::format(" and {} more", count - skipped.size());
    // The quoted items come from the command's surroundings as they are, so control characters are
    // escaped in the finished message.
    return kro_formats::text::escape_controls(
        fmt::format("KRO_PADS: {} skipped: each item is TICK:BUTTON, the button one of Up, Down, Left, Right, "
                    "Choose, Cancel",
                    list));
}

// Presses on one tick in 36, first at t = 35 and then at 71, which is every 1.5 seconds at 24
// ticks a second. The ticks between return 0, a release, and not an empty result. Empty means that
// this function has no say: the run was not booted, or the limit has been reached.
std::optional<std::uint16_t> boot_press(bool booted, std::optional<std::uint64_t> limit, std::uint64_t t) {
    if (!booted || (limit && t >= *limit)) return std::nullopt;
    return static_cast<std::uint16_t>(t % 36 == 35 ? 1 : 0);
}

// Turns two numbers into three bit masks, with all bits set for a number outside the handled
// ranges. For a, 5 gives 0x10, 33 starts again at bit 0 and gives 1, and 41 gives 0x100; 31, 32
// and anything above 42 give all bits. For b, 3 gives 4 and 0x20, while 4 gives 8 and 1.
std::array<std::uint32_t, 3> challenge_speech_values(std::uint32_t a, std::uint32_t b) {
    constexpr std::uint32_t ALL = 0xFFFFFFFF;
    std::uint32_t first = ALL;
    if (a == 0) first = 0;
    else if (a == 42) first = 0x200;
    else if (a >= 1 && a <= 30) first = 1u << (a - 1);
    else if (a >= 33 && a <= 41) first = 1u << (a - 33);
    std::uint32_t second = ALL, third = ALL;
    if (b >= 1 && b <= 11) {
        second = 1u << (b - 1);
        third = (b == 2 || b == 3 || b == 11) ? 0x20 : 1;
    }
    return {first, second, third};
}

// Parts that are not whole numbers or do not fit 32 bits are dropped, and exactly two must remain:
// "3, 7" gives 3 and 7, while "3" alone gives nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> brief_pair(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (const auto n = whole_number(part); n && *n <= 0xFFFFFFFFu) numbers.push_back(static_cast<std::uint32_t>(*n));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (numbers.size() != 2) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

std::vector<std::array<std::uint32_t, 3>> picture_display_modes(std::uint32_t width, std::uint32_t height) {
    // The set removes a repeated size and sorts by width, then height. Asking for 800 by 600
    // leaves five modes, while 1280 by 720 makes six and falls between 1152 and 1600.
    std::set<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1600, 1200}, {width, height}};
    std::vector<std::array<std::uint32_t, 3>> out;
    for (const auto& [w, h] : sizes) out.push_back({w, h, 32});
    return out;
}

// Both commands call this first, so a missing output path or an impossible size ends the run
// early. A width or height of 0 is raised to 1.
FePicture command_picture(const Args& args, std::string_view command) {
    if (!args.out) fail_with_text(fmt::format("{} needs --out FILE.png", command));
    FePicture picture;
    picture.out = *args.out;
    picture.width = std::max<std::uint32_t>(args.size.width, 1);
    picture.height = std::max<std::uint32_t>(args.size.height, 1);
    picture.remastered = args.look == kro_settings::Look::Remastered;
    // The size against the device before the flow runs and its sound is written.
    auto gpu = kro_render::Gpu::headless();
    if (!gpu) fail(gpu.error());
    // The check uses the adjusted size, the one the picture will really have.
    check_picture_size(*gpu, Size{picture.width, picture.height});
    // The same device draws the picture.
    picture.gpu = std::make_shared<kro_render::Gpu>(std::move(*gpu));
    return picture;
}

// The disc is given a pointer to the font list, which is why the list is kept in a member. This
// object must outlive the drawing that uses the disc.
PictureDisc::PictureDisc(const Args& args, const kro_assets::GameData& data, kro_frontend::Catalogue catalogue,
                         kro_plix::FrontEnd& fe, const FePicture& picture) {
    // The files are read before the disc is made, because the catalogue is moved away there.
    auto files = kro_frontend::read_catalogue_files(data, catalogue);
    if (auto list = command_fonts(args)) fonts_.emplace(std::move(*list));
    disc_ = kro_frontend::Disc::create(data, std::move(catalogue), std::move(files), texture_replacements(args, &data),
                                       fonts_ ? &*fonts_ : nullptr);
    fe.disc = disc_;
    const std::array<float, 4> rect = fe_visible_rect(picture.width, picture.height);
    // The text size follows from the visible area and the picture size together, so stretching the
    // screen changes it too.
    const auto [pw, ph] = kro_plix::screen_pixel_size(rect, picture.width, picture.height);
    disc_->set_text_size(pw, ph);
    // The widening is how far the visible area reaches beyond the left and top edges: a left edge
    // at -80 gives 80, and the stretched screen, which starts at 0, gives none.
    fe.widening = {-rect[0], -rect[1]};
}

// The picture is taken by value, so the time and flags filled in here do not reach the caller's
// copy.
void write_command_picture(FePicture picture, std::uint64_t ticks, const kro_plix::ScreenFrame& frame,
                           const kro_plix::FrontEnd& fe, const kro_plix::Vm& vm, kro_frontend::Disc& disc,
                           const kro_assets::GameData& data) {
    // Cuts that the last drawing asked for must be complete before the picture is rendered.
    disc.finish_cuts();
    // Ticks go back to seconds at the rate fe_ticks uses, so 48 ticks become 2.0.
    picture.seconds = static_cast<double>(ticks) / 24.0;
    picture.flag_context = fe_flag_context(fe, vm);
    render_fe_png(frame, fe, disc, data, picture);
}

}  // namespace kro_game
