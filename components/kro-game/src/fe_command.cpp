// The fe command: one front-end layer loaded on its own, initialised,
// constructed and run for a number of ticks without the screen flow, its
// picture written to a PNG file; and the set-up it shares with screen.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_frontend/session.hpp"
#include "kro_game/fatal.hpp"
#include "kro_game/fe_commands.hpp"
#include "kro_game/fe_listing.hpp"
#include "kro_game/fe_png.hpp"
#include "kro_game/fe_resources.hpp"
#include "kro_plix/draw.hpp"

namespace kro_game {

namespace {

// Indexed by the kind number, so the order matters: 0 is Null and 11 is PageMenu. Kinds from 12 up
// print as "?".
constexpr std::string_view KIND_NAMES[] = {"Null",   "Menu",           "Sprite",    "Text", "Camera", "Model",
                                           "Puppet", "AnimatedSprite", "Particles", "Card", "Slider", "PageMenu"};

std::string_view kind_name(std::uint8_t kind) { return kind < std::size(KIND_NAMES) ? KIND_NAMES[kind] : "?"; }

// Invalid UTF-8 as U+FFFD, backslashes as slashes.
std::string script_text(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one. A bad
        // sequence costs one byte and one U+FFFD, then reading resumes at the next byte: E2 82 at
        // the end of the text gives two of them.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test comes first, so the loop below cannot read past the end.
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        for (std::size_t k = 0; k < n; ++k) out += s[i + k] == '\\' ? '/' : s[i + k];
        i += n;
    }
    return out;
}

// A whole number gets ".0", so 3 prints as "3.0". Text with a point or an exponent stays as it is,
// and the "n" in the search set keeps "inf" and "nan" from gaining a suffix.
std::string debug_float(float f) {
    std::string s = fmt::format("{}", f);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

// Converts seconds at 24 ticks each, rounding down: 1.5 gives 36. Zero, negative and NaN times
// give 48, which is two seconds, and a tiny time such as 0.01 still gives 1. The cap is tested as
// a double because casting a value too large for the integer is undefined.
std::uint64_t fe_ticks(double seconds) {
    if (!(seconds > 0.0)) return 48;
    const double ticks = std::floor(seconds * 24.0);
    if (!(ticks < static_cast<double>(MAX_FE_TICKS))) return MAX_FE_TICKS;
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(ticks), 1);
}

// Only the exact value "1" of the variable selects the full 512 by 512 square; otherwise the
// rectangle follows from the picture's size.
std::array<float, 4> fe_visible_rect(std::uint32_t width, std::uint32_t height) {
    const char* stretch = std::getenv("KRO_STRETCH_SCREEN");
    if (stretch != nullptr && std::string_view(stretch) == "1") return {0.0f, 0.0f, 512.0f, 512.0f};
    return kro_plix::screen_view_rect(width, height);
}

// One leading plus is accepted, so "+5" is 5, while "" and "+" alone give nullopt.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    return parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

// Returns the button changes due at tick t: 1 on the tick named, 0 on the one after. With
// "5:Up,8:Choose", t = 5 presses Up, t = 6 releases it and t = 7 gives nothing. Items with no
// colon, a bad number or an unknown name are skipped. Spaces are dropped around the tick only, so
// "5: Up" matches no name.
std::vector<std::pair<PadButton, std::uint16_t>> pad_changes(std::string_view text, std::uint64_t t) {
    static constexpr std::pair<std::string_view, PadButton> NAMES[] = {
        {"Up", PadButton::Up},         {"Down", PadButton::Down},     {"Left", PadButton::Left},
        {"Right", PadButton::Right},   {"Choose", PadButton::Choose}, {"Cancel", PadButton::Cancel}};
    std::vector<std::pair<PadButton, std::uint16_t>> out;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
            std::string_view tick = item.substr(0, colon);
            while (!tick.empty() && tick.front() == ' ') tick.remove_prefix(1);
            while (!tick.empty() && tick.back() == ' ') tick.remove_suffix(1);
            const std::string_view name = item.substr(colon + 1);
            const auto at = whole_number(tick);
            const auto found = std::find_if(std::begin(NAMES), std::end(NAMES), [&](const auto& n) { return n.first == name; });
            if (at && found != std::end(NAMES)) {
                // The release branch leaves out the largest tick, where adding 1 would wrap to 0
                // and release the button at the start.
                if (*at == t)
                    out.emplace_back(found->second, 1);
                else if (*at != std::numeric_limits<std::uint64_t>::max() && *at + 1 == t)
                    out.emplace_back(found->second, 0);
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Gives a one-tick press at the end of every 36 ticks: 1 at t = 35 and 71, and 0 between them.
// Before the boot, or once t reaches the limit, nullopt says there is no value to send, which
// differs from a released button.
std::optional<std::uint16_t> boot_press(bool booted, std::optional<std::uint64_t> limit, std::uint64_t t) {
    if (!booted || (limit && t >= *limit)) return std::nullopt;
    return static_cast<std::uint16_t>(t % 36 == 35 ? 1 : 0);
}

// Turns two numbers into masks, with all bits set where no case fits. For a = 5 the first is 1 <<
// 4 = 0x10, and for a = 35 it is 1 << 2 = 4; 31, 32 and anything above 42 keep all bits. For b = 3
// the second is 4 and the third 0x20, while b = 0 leaves both full.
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

// Parts that are not whole numbers of at most 32 bits are dropped before the count is checked. "3,
// x, 7" therefore gives {3, 7}, while "3" and "1,2,3" give nullopt.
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
    // The set sorts by width, then height, and drops a repeated size. A picture of 1280 by 720
    // lands between 1152 by 864 and 1600 by 1200, while 800 by 600 adds no new row.
    std::set<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1600, 1200}, {width, height}};
    std::vector<std::array<std::uint32_t, 3>> out;
    for (const auto& [w, h] : sizes) out.push_back({w, h, 32});
    return out;
}

void fe_command(const Args& args, std::unique_ptr<kro_assets::GameData>& data_ptr) {
    if (!args.out) fail_with_text("fe needs --out FILE.png");
    const std::filesystem::path out = *args.out;
    if (args.words.empty()) usage_exit();
    const kro_assets::GameData& data = *data_ptr;
    // Both this text and the script names go through script_text, so either kind of slash matches
    // in the search below.
    const std::string wanted = script_text(args.words.front());

    // The front end without its screen flow.
    const auto candidates = kro_frontend::exe_candidates(args.exe, data.root());
    const kro_formats::LoadSetTable load_sets = kro_frontend::load_set_table(candidates);
    auto started = kro_frontend::start_front_end(data, load_sets);
    if (!started) fail_with_text(started.error());
    kro_plix::FrontEnd& fe = started->front_end;
    kro_plix::Vm& vm = started->vm;
    fe.card_table = kro_frontend::card_table(candidates);
    const auto folders = kro_frontend::folders_by_kind(load_sets);
    {
        // This first catalogue is built with no machine or front end, as no layer has run yet, and
        // serves only the puppet clips. It ends with the block, so the clip source gets a copy.
        kro_frontend::Catalogue plain =
            kro_frontend::build_frontend_catalogue(data, started->script_bytes, nullptr, nullptr, folders);
        fe.puppet_clips =
            std::make_unique<kro_frontend::SessionClipSource>(kro_frontend::clip_source_copy(plain), data);
    }

    // The layer whose script file's path ends with the text.
    std::optional<std::size_t> module;
    for (std::size_t m = 0; m < started->script_names.size(); ++m)
        if (script_text(started->script_names[m]).ends_with(wanted)) {
            // The first match wins, so a short ending shared by several scripts picks the earliest
            // one.
            module = m;
            break;
        }
    if (!module) fail_with_text(fmt::format("no layer script {}", wanted));
    auto layer_at = fe.add_layer(vm, *module, started->script_bytes[*module]);
    if (!layer_at) fail(layer_at.error());
    const std::size_t layer = *layer_at;

    const std::uint32_t init = kro_formats::name_hash("__Initialise");
    // The export is optional, and it runs before the layer is started. An error in it, or in the
    // start below, is printed and the run goes on.
    if (*module < vm.modules.size() && vm.modules[*module].find_export(init) != nullptr)
        if (auto r = vm.call_export(fe, *module, init, {}); !r) fmt::print(stderr, "__Initialise: {}\n", r.error());
    if (auto r = fe.start_layer(vm, layer); !r) fmt::print(stderr, "construct: {}\n", r.error());
    (void)fe.dispatch_input(vm);
    const std::uint64_t ticks = fe_ticks(args.time);
    for (std::uint64_t t = 0; t < ticks; ++t)
        if (auto r = fe.update_layer(vm, layer); !r) {
            // A failed tick ends the ticking but not the command: the picture is still drawn from
            // the state reached.
            fmt::print(stderr, "process: {}\n", r.error());
            break;
        }
    fe.format_layer_texts(vm, layer);

    // The disc's resources, the scripts choosing their variants.
    kro_frontend::Catalogue catalogue =
        kro_frontend::build_frontend_catalogue(data, started->script_bytes, &vm, &fe, folders);
    // The files are read while the catalogue is still here; the call below moves both into the
    // disc.
    auto files = kro_frontend::read_catalogue_files(data, catalogue);
    std::optional<PackFontList> fonts;
    if (auto list = command_fonts(args)) fonts.emplace(std::move(*list));
    std::shared_ptr<kro_frontend::Disc> disc = kro_frontend::Disc::create(
        data, std::move(catalogue), std::move(files), texture_replacements(args, &data), fonts ? &*fonts : nullptr);
    fe.disc = disc;

    // A size of 0 becomes 1, which keeps the view and pixel sizes below from being worked out for
    // an empty picture.
    const std::uint32_t width = std::max<std::uint32_t>(args.size.width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(args.size.height, 1);
    const std::array<float, 4> rect = fe_visible_rect(width, height);
    const auto [pw, ph] = kro_plix::screen_pixel_size(rect, width, height);
    disc->set_text_size(pw, ph);
    // The negated origin of the visible rectangle: a left edge of -85 gives a widening of 85.
    fe.widening = {-rect[0], -rect[1]};
    // Every load set's folders count as loaded: the layer runs outside its screens.
    std::vector<std::uint32_t> all;
    for (const auto& set : load_sets.sets) all.push_back(set.slot);
    disc->apply_load_sets(all, load_sets);

    const std::size_t order[] = {layer};
    std::vector<std::size_t> drawn;
    (void)fe.draw_layers(order, drawn, disc.get());
    // The layer is drawn twice and only the second frame is kept. The list is emptied so that both
    // passes start with the same input.
    drawn.clear();
    kro_plix::ScreenFrame frame = fe.draw_layers(order, drawn, disc.get());

    // Any value switches the listing on, even an empty one, since only the variable's presence is
    // tested.
    if (std::getenv("KRO_FE_LIST") != nullptr) {
        print_frame_listing(frame, fe, *disc);
        for (std::size_t i = 0; i < fe.objects.size(); ++i) {
            const kro_plix::LayerObject& o = fe.objects[i];
            if (o.layer != layer) continue;
            std::string parent = "None";
            // A parent index outside the object list prints as None instead of being followed.
            if (o.parent && *o.parent < fe.objects.size())
                parent = fmt::format("Some(({:x}, {}))", fe.objects[*o.parent].id, kind_name(fe.objects[*o.parent].kind));
            fmt::print(stderr, "object {} {} {:#x} pos [{}, {}] parent {}\n", i, kind_name(o.kind), o.id,
                       debug_float(o.position[0]), debug_float(o.position[1]), parent);
        }
    }

    FePicture picture;
    picture.width = width;
    picture.height = height;
    picture.out = out;
    // Taken from the tick count and not from args.time, so it fits whole ticks: 1.03 seconds gives
    // 24 ticks and 1.0 here. It counts the ticks asked for, even when an error ended the loop
    // early.
    picture.seconds = static_cast<double>(ticks) / 24.0;
    picture.flag_context = fe_flag_context(fe, vm);
    picture.remastered = args.look == kro_settings::Look::Remastered;
    render_fe_png(frame, fe, *disc, data, picture);
}

}  // namespace kro_game
