// The text of settings.ron, written and read.

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "kro_ron/reader.hpp"
#include "kro_ron/writer.hpp"
#include "kro_settings/file.hpp"
#include "kro_os/print.hpp"

namespace kro_settings {

namespace {

// The order must follow the enumerators of WindowMode: writing uses the enum value as an index,
// and reading casts the index found back to the enum. LOOKS is tied to Look in the same way.
constexpr std::string_view MODES[] = {"Windowed", "Borderless", "Fullscreen"};
constexpr std::string_view LOOKS[] = {"Remastered", "Original"};

void write_display(kro_ron::Writer& w, const Display& d) {
    w.begin_struct("Display");
    w.field("width"), w.write_int(d.width);
    w.field("height"), w.write_int(d.height);
    // The index is not checked, so the mode must be one of the declared enumerators.
    w.field("mode"), w.unit_variant(MODES[static_cast<std::size_t>(d.mode)]);
    w.field("vsync"), w.write_bool(d.vsync);
    w.end_struct();
}

void write_graphics(kro_ron::Writer& w, const Graphics& g) {
    w.begin_struct("Graphics");
    w.field("look"), w.unit_variant(LOOKS[static_cast<std::size_t>(g.look)]);
    w.field("remastered_movies"), w.write_bool(g.remastered_movies);
    w.field("compress_textures"), w.write_bool(g.compress_textures);
    w.end_struct();
}

void write_sound(kro_ron::Writer& w, const Sound& s) {
    w.begin_struct("Sound");
    w.field("master"), w.write_f32(s.master);
    w.field("music"), w.write_f32(s.music);
    w.field("effects"), w.write_f32(s.effects);
    w.field("speech"), w.write_f32(s.speech);
    w.end_struct();
}

// Fills in only the members that the text names, so an absent one keeps the value that d came
// with.
void read_display(kro_ron::Reader& r, Display& d) {
    static constexpr std::string_view FIELDS[] = {"width", "height", "mode", "vsync"};
    kro_ron::StructReader s(r, "Display", FIELDS);
    // next() gives the position of the field's name in FIELDS, and the case numbers depend on that
    // order: vsync arrives as 3 and is read as a bool. Each turn must read exactly one value
    // before the next call to next().
    while (auto f = s.next()) {
        switch (*f) {
        case 0: d.width = r.read_int<std::uint32_t>(); break;
        case 1: d.height = r.read_int<std::uint32_t>(); break;
        case 2: d.mode = static_cast<WindowMode>(r.read_variant("WindowMode", MODES)); break;
        case 3: d.vsync = r.read_bool(); break;
        }
    }
}

void read_graphics(kro_ron::Reader& r, Graphics& g) {
    static constexpr std::string_view FIELDS[] = {"look", "remastered_movies",
                                                  "compress_textures"};
    kro_ron::StructReader s(r, "Graphics", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        // The index into LOOKS becomes the enum value, so "Original" gives 1 and Look::Original.
        case 0: g.look = static_cast<Look>(r.read_variant("Look", LOOKS)); break;
        case 1: g.remastered_movies = r.read_bool(); break;
        case 2: g.compress_textures = r.read_bool(); break;
        }
    }
}

// The levels are stored as read, even outside 0..1; Sound::levels() limits them when they are
// used.
void read_sound(kro_ron::Reader& r, Sound& snd) {
    static constexpr std::string_view FIELDS[] = {"master", "music", "effects", "speech"};
    kro_ron::StructReader s(r, "Sound", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: snd.master = r.read_f32(); break;
        case 1: snd.music = r.read_f32(); break;
        case 2: snd.effects = r.read_f32(); break;
        case 3: snd.speech = r.read_f32(); break;
        }
    }
}

// With a single field there is no index to tell apart, so any field that next() returns is
// momentum.
void read_gameplay(kro_ron::Reader& r, Gameplay& g) {
    static constexpr std::string_view FIELDS[] = {"momentum"};
    kro_ron::StructReader s(r, "Gameplay", FIELDS);
    while (s.next()) g.momentum = r.read_bool();
}

void read_updates(kro_ron::Reader& r, Updates& u) {
    static constexpr std::string_view FIELDS[] = {"check_on_start"};
    kro_ron::StructReader s(r, "Updates", FIELDS);
    while (s.next()) u.check_on_start = r.read_bool();
}

}  // namespace

// Writes every member, including those that still have their default value. The names and their
// nesting must match what parse_settings and its helpers accept, or a saved file could not be
// loaded again.
std::string settings_text(const Settings& settings) {
    kro_ron::Writer w(kro_ron::PRETTY);
    w.begin_struct("Settings");
    // The helper writes a whole struct, which serves as the one value that this field needs.
    w.field("display"), write_display(w, settings.display);
    w.field("graphics"), write_graphics(w, settings.graphics);
    w.field("sound"), write_sound(w, settings.sound);
    w.field("gameplay");
    w.begin_struct("Gameplay");
    w.field("momentum"), w.write_bool(settings.gameplay.momentum);
    w.end_struct();
    w.field("updates");
    w.begin_struct("Updates");
    w.field("check_on_start"), w.write_bool(settings.updates.check_on_start);
    w.end_struct();
    w.field("language");
    // The option is written explicitly, as Some("French") or None, which parse_settings takes back
    // with read_option.
    if (settings.language) {
        w.begin_some();
        w.write_string(*settings.language);
        w.end_some();
    } else {
        w.none();
    }
    w.end_struct();
    auto text = std::move(w).finish();
    if (!text) {
        // Fixed names and two levels of nesting: only a defect gets here.
        kro_os::print::err("settings always serialise");
        std::abort();
    }
    // The writer ends at the closing parenthesis, so the last line end is added by hand, as a bare
    // LF.
    text->push_back('\n');
    return std::move(*text);
}

std::expected<Settings, std::string> parse_settings(std::string_view text) {
    kro_ron::Reader r(text);
    // Starts from the defaults, so a section missing from the text keeps them.
    Settings out;
    static constexpr std::string_view FIELDS[] = {"display", "graphics", "sound",
                                                  "gameplay", "updates", "language"};
    kro_ron::StructReader s(r, "Settings", FIELDS);
    // All the nested readers share r, so each helper must consume its section completely before
    // the loop asks for the next field.
    while (auto f = s.next()) {
        switch (*f) {
        case 0: read_display(r, out.display); break;
        case 1: read_graphics(r, out.graphics); break;
        case 2: read_sound(r, out.sound); break;
        case 3: read_gameplay(r, out.gameplay); break;
        case 4: read_updates(r, out.updates); break;
        // The callback reads the string inside the option.
        case 5: out.language = r.read_option([&] { return r.read_string(); }); break;
        }
    }
    // The read calls return plain values, and their errors come out here with the position in the
    // text. Until this check passes, out may be only partly filled, so it is dropped on failure.
    if (auto done = r.finish(); !done) return std::unexpected(done.error().to_string());
    return out;
}

}  // namespace kro_settings
