// The families of hostile cases. Each picks its axis and its sizes from the
// case's seed, writes a small valid pack and then pushes one part of it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "hostile.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_testkit/fe_mod_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/glb_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace kro_hostile {

namespace {

constexpr std::string_view NUMBERS[] = {
    "NaN",  "inf",        "-inf",       "1e38",       "-1e38",       "3.5e38",      "1073741824",          "2147483648",
    "4294967296", "4294967295", "-2147483649", "-0", "-0.0", "1e-45", "1e-310", "18446744073709551616", "1e308"};

std::vector<std::uint8_t> fsh_picture(std::uint16_t w, std::uint16_t h, bool cut = false) {
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{w} * h, {200, 100, 50, 255});
    auto block = kro_testkit::fsh_image_block(0x7D, w, h, {kro_testkit::fsh_pixels_32bit(px)});
    auto bytes = kro_testkit::write_fsh({"SHPI", "G264", {{"host", {block}}}});
    if (cut) bytes.resize(std::min<std::size_t>(bytes.size(), 64));
    return bytes;
}

void symlink_to(const fs::path& target, const fs::path& link) {
    make_folders(link.parent_path());
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    if (ec) throw std::runtime_error(fmt::format("{}: {}", link.string(), ec.message()));
}

void fifo_at(const fs::path& path) {
    make_folders(path.parent_path());
    std::error_code ec;
    fs::remove(path, ec);
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error(path.string() + ": mkfifo failed");
}

std::string wgsl_post(std::string_view body) {
    return fmt::format("@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {{\n{}}}\n", body);
}

std::string wgsl_material(std::string_view body) {
    return fmt::format("@fragment\nfn fs_main(in: VsOut, @builtin(front_facing) front: bool) -> FsOut {{\n{}}}\n", body);
}

std::string material_looping_body() {
    return "    var x = 0.0;\n    loop { if (in.depth > 1e30) { break; } x = x + 1.0; }\n"
           "    return shade(in, front, vec4<f32>(x, 0.0, 0.0, 1.0));\n";
}

std::string looping_body() {
    return "    var x = 0.0;\n    loop { if (param(0u) > 1e30) { break; } x = x + 1.0; }\n"
           "    return vec4<f32>(x, 0.0, 0.0, 1.0);\n";
}

std::string straight_line_body(std::size_t bytes) {
    std::string body = "    var x = picture_at(in.uv).x;\n";
    while (body.size() < bytes) body += "    x = x * 1.0001 + 0.5;\n";
    return body + "    return vec4<f32>(x, x, x, 1.0);\n";
}

// The same texture path in another spelling: letter case, "./" and doubled
// separators, as far as a list's reader may fold them.
std::string spelling(std::string_view name, std::size_t k) {
    std::string s(name);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(s[i])) && ((k >> (i % 20)) & 1))
            s[i] = static_cast<char>(std::isupper(static_cast<unsigned char>(s[i])) ? std::tolower(s[i]) : std::toupper(s[i]));
    }
    return s;
}

// The header the scene writer opens its texts with, for the texts written here.
constexpr std::string_view SCENE_HEADER = "#![enable(unwrap_variant_newtypes)]\n";

// HUD scene text of `n` image elements each naming `texture(k)`.
std::string scene_of_images(std::size_t n, const std::function<std::string(std::size_t)>& texture) {
    std::string out = std::string(SCENE_HEADER) + "(design: (640.0, 480.0), elements: [\n";
    for (std::size_t k = 0; k < n; ++k)
        out += fmt::format("(name: \"e{}\", kind: Image(texture: \"{}\"), size: (16.0, 16.0), position: ({}.0, {}.0)),\n", k,
                           texture(k), k % 40 * 16, k / 40 % 30 * 16);
    return out + "])\n";
}

std::string ron_quoted(std::string_view raw) {
    std::string out = "\"";
    for (const char ch : raw) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

void finish_base(Case& c) {
    write_base_manifest(c);
}

}  // namespace

std::span<const std::string_view> hostile_numbers() { return NUMBERS; }

std::size_t hostile_text_count() { return 10; }

std::string hostile_text(std::size_t which) {
    switch (which % hostile_text_count()) {
    case 0: return "esc\x1b[2J\x1b]0;title\x07 here";
    case 1: return "c1\xc2\x9b" "31m\xc2\x85 next";
    case 2: return "bidi\xe2\x80\xae" "txet\xe2\x81\xa6" "x\xe2\x80\x8f";
    case 3: return "bad\xff\xfe\xc0\x80\xed\xa0\x80utf8";
    case 4: return std::string(1 << 20, 'w');
    case 5: return "sep\xe2\x80\xa8line\xe2\x80\xa9para";
    case 6: return "\r\nok\nnot ok\r";
    case 7: return std::string(100000, '\x07');
    case 8: return "fmt %s%n%x {} {:>99999} \\u{1b}";
    default: return "tab\tdel\x7f\x01\x02\x1f end";
    }
}

// ---------------------------------------------------------------- multiplicity

void write_multiplicity(Case& c) {
    constexpr std::string_view AXES[] = {"include fan-out", "include chain", "texture entries", "images in spellings",
                                         "driver keys",     "repeats",       "shader entries",  "tuning files",
                                         "many files",      "nested elements", "look members",   "font entries",
                                         "layout adds"};
    const std::size_t axis = c.pick(std::size(AXES));
    c.axis = AXES[axis];
    write_base_textures(c);
    const fs::path tex = c.pack / "textures";
    switch (axis) {
    case 0: {  // lists each including the next many times, the last empty
        const std::size_t depth = 4 + c.pick(6), fan = 4 + c.pick(13);
        c.notes.push_back(fmt::format("{} lists, each including the next {} times", depth, fan));
        for (std::size_t d = 0; d < depth; ++d) {
            std::string text = d == 0 ? "pngs/grass.png = Data/Stadiums/Meadow/GFX/Grass01.fsh\n" : "";
            if (d + 1 < depth)
                for (std::size_t k = 0; k < fan; ++k) text += fmt::format("include l{}.txt\n", d + 1);
            write_text(tex / (d == 0 ? "textures.txt" : fmt::format("l{}.txt", d)), text);
        }
        c.aim({"list", "check", "play", "screen", "build"});
        break;
    }
    case 1: {  // one long chain
        const std::size_t depth = 100 + c.pick(5000);
        c.notes.push_back(fmt::format("a chain of {} included lists", depth));
        for (std::size_t d = 0; d < depth; ++d)
            write_text(tex / (d == 0 ? "textures.txt" : fmt::format("c/l{}.txt", d)),
                       d + 1 < depth ? fmt::format("include {}l{}.txt\n", d == 0 ? "c/" : "", d + 1) : "");
        c.aim({"list", "check", "play"});
        break;
    }
    case 2: {  // entries naming one picture
        const std::size_t n = 10000 + c.pick(400000);
        c.notes.push_back(fmt::format("{} entries naming one picture", n));
        std::string text;
        for (std::size_t k = 0; k < n; ++k) text += fmt::format("pngs/grass.png = Data/T/t{}.fsh\n", k);
        write_text(tex / "textures.txt", text);
        c.aim({"list", "check", "play", "screen"});
        break;
    }
    case 3: {  // HUD elements naming one picture in many spellings
        const std::size_t n = 256 + c.pick(9700);
        c.notes.push_back(fmt::format("{} HUD images naming topbar in many spellings", n));
        write_file(c.pack / "disc/root/HUD/topbar.fsh", fsh_picture(724, 724));  // 2 MB
        write_text(c.pack / "hud/match.ron", scene_of_images(n, [](std::size_t k) { return spelling("topbar", k); }));
        c.aim({"check", "play", "challenge", "launcher-check", "launcher-install"});
        break;
    }
    case 4: {  // drivers of many keys, NaN among them
        const std::size_t drivers = 100 + c.pick(9900), keys = 2 + c.pick(255);
        c.notes.push_back(fmt::format("{} drivers of {} keys each, one NaN", drivers, keys));
        std::string out = std::string(SCENE_HEADER) + "(params: [(name: \"p\", value: Scalar(0.5))], elements: [(name: \"e\", kind: Image(texture: \"topbar\"), drivers: [\n";
        for (std::size_t d = 0; d < drivers; ++d) {
            out += "(value: \"p\", property: Width, keys: [";
            for (std::size_t k = 0; k < keys; ++k) out += k == keys / 2 ? "(NaN, 1.0), " : fmt::format("({}.0, 1.0), ", k);
            out += "]),\n";
        }
        write_text(c.pack / "hud/match.ron", out + "])])\n");
        c.aim({"check", "play", "challenge"});
        break;
    }
    case 5: {  // repeats inside repeats
        const std::size_t depth = 2 + c.pick(8);
        const std::uint64_t max = std::uint64_t{1} << (8 + c.pick(25));
        c.notes.push_back(fmt::format("{} nested repeats of max {}", depth, max));
        std::string inner = "(name: \"leaf\", kind: Image(texture: \"topbar\"))";
        for (std::size_t d = 0; d < depth; ++d)
            inner = fmt::format("(name: \"r{}\", repeat: (count: \"n\", max: {}, step: (1.0, 1.0)), children: [{}])", d,
                                std::min<std::uint64_t>(max, 4294967295u), inner);
        write_text(c.pack / "hud/match.ron",
                   fmt::format("{}(params: [(name: \"n\", value: Scalar(1e9))], elements: [{}])\n", SCENE_HEADER, inner));
        c.aim({"check", "play", "challenge"});
        break;
    }
    case 6: {  // many shader entries naming one shader
        const std::size_t n = 30 + c.pick(200);
        const bool post = c.pick(2) == 0;
        c.notes.push_back(fmt::format("{} {} entries naming one shader", n, post ? "post" : "material"));
        std::string text = post ? "(post: [\n" : "(materials: [\n";
        for (std::size_t k = 0; k < n; ++k)
            text += post ? "(file: \"one.wgsl\", params: [1.0]),\n" : "(file: \"one.wgsl\", textures: [\"*\"]),\n";
        write_text(c.pack / "shaders/shaders.ron", text + "])\n");
        write_text(c.pack / "shaders/one.wgsl", post ? wgsl_post("    return picture_at(in.uv);\n")
                                                   : wgsl_material("    return shade(in, front, material_texel(in.uv));\n"));
        c.aim({"check", "play"});
        break;
    }
    case 7: {  // many tuning files
        c.gameplay = true;
        const std::size_t files = 50 + c.pick(3000), lines = 1 + c.pick(200);
        c.notes.push_back(fmt::format("{} tuning files of {} lines", files, lines));
        for (std::size_t f = 0; f < files; ++f)
            write_text(c.pack / fmt::format("tuning/t{}.cli", f), base_tuning_text(lines, c.rng));
        c.aim({"check", "play", "sim", "build"});
        break;
    }
    case 8: {  // many files over the game data, in deep folders
        const std::size_t files = 1000 + c.pick(20000), depth = 1 + c.pick(60);
        c.notes.push_back(fmt::format("{} files at folder depth {}", files, depth));
        fs::path deep = c.pack / "disc";
        for (std::size_t d = 0; d < depth; ++d) deep /= "d";
        for (std::size_t f = 0; f < files; ++f) write_text((f % 2 ? deep : c.pack / "disc/many") / fmt::format("f{}.txt", f), "x");
        c.aim({"list", "check", "build", "install", "screen", "launcher-check", "launcher-install"});
        break;
    }
    case 9: {  // elements nested deeper than any writer goes
        const std::size_t depth = 100 + c.pick(20000);
        c.notes.push_back(fmt::format("HUD elements nested {} deep", depth));
        std::string text = std::string(SCENE_HEADER) + "(elements: [";
        for (std::size_t d = 0; d < depth; ++d) text += "(name: \"n\", children: [";
        for (std::size_t d = 0; d < depth; ++d) text += "])";
        write_text(c.pack / "hud/match.ron", text + "])\n");
        c.aim({"check", "play"});
        break;
    }
    case 10: {  // one look member written many times, many look files
        const std::size_t n = 1000 + c.pick(100000);
        c.notes.push_back(fmt::format("a look of {} members and {} look files", n, n / 100));
        std::string text = "(\n";
        for (std::size_t k = 0; k < n; ++k) text += fmt::format("    unknown_{}: (1.0, [2.0, 3.0]),\n", k);
        write_text(c.pack / "looks/arena.ron", text + "    sun: 2.0,\n)\n");
        for (std::size_t k = 0; k < n / 100; ++k) write_text(c.pack / fmt::format("looks/s{}.ron", k), base_look_text());
        c.aim({"check", "play"});
        break;
    }
    case 12: {  // objects added by a screen layout, each naming one picture
        const std::size_t n = 1000 + c.pick(30000);
        c.notes.push_back(fmt::format("{} added objects naming one picture", n));
        write_text(c.pack / "screens/title_buttons.ron", base_screen_layout_text(n));
        write_file(c.pack / "screens/logo.png", png_of_size(1024, 1024, false));
        c.aim({"check", "screen", "fe"});
        break;
    }
    default: {  // font entries naming one font file
        const std::size_t n = 100 + c.pick(50000);
        c.notes.push_back(fmt::format("{} font entries naming one file", n));
        write_text(c.pack / "fonts/one.ttf", "not a font");
        std::string text;
        for (std::size_t k = 0; k < n; ++k) text += fmt::format("Fam{} = fonts/one.ttf\n", k);
        write_text(c.pack / "fonts.txt", text);
        c.aim({"check", "screen", "fe"});
        break;
    }
    }
    finish_base(c);
}

// ---------------------------------------------------------------- numbers

void write_numbers(Case& c) {
    constexpr std::string_view TARGETS[] = {"hud scene", "look", "stadium", "shaders", "tuning", "screen layout"};
    const std::size_t target = c.pick(std::size(TARGETS));
    const std::string_view value = NUMBERS[c.pick(std::size(NUMBERS))];
    const bool every = c.pick(3) == 0;
    write_base_textures(c);
    if (target == 4) {  // console entries of number kinds, from the console's table
        c.gameplay = true;
        std::string text = base_tuning_text(200, c.rng);
        std::string out;
        std::size_t at = 0;
        // Every number word of the text, or one in ten.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool starts = (text[i] == '1' || text[i] == '0') && i > 0 && text[i - 1] == ' ';
            if (!starts) continue;
            std::size_t e = i;
            while (e < text.size() && text[e] != ' ' && text[e] != '\n') ++e;
            if (every || c.pick(10) == 0) {
                out += text.substr(at, i - at);
                out += value;
                at = e;
            }
        }
        out += text.substr(at);
        write_text(c.pack / "tuning/numbers.cli", out);
        c.axis = fmt::format("{} in console entries", value);
        c.aim({"check", "play", "sim"});
        finish_base(c);
        return;
    }
    std::string text, path;
    switch (target) {
    case 5:
        text = base_screen_layout_text(2);
        path = "screens/title_buttons.ron";
        write_file(c.pack / "screens/logo.png", png_of_size(32, 16, false));
        c.aim({"check", "screen", "fe", "frontend"});
        break;
    case 0: text = base_hud_scene_text(); path = "hud/match.ron"; c.aim({"check", "play", "challenge"}); break;
    case 1: text = base_look_text(); path = "looks/arena.ron"; c.aim({"check", "play", "cutscene"}); break;
    case 2:
        text = base_stadium_text();
        path = "stadiums/arena/stadium.ron";
        write_file(c.pack / "stadiums/arena/stadium.glb", kro_testkit::glb_of_triangles(1, 4));
        c.aim({"check", "play", "screen"});
        break;
    default:
        text = base_shaders_text();
        path = "shaders/shaders.ron";
        write_text(c.pack / "shaders/post.wgsl", wgsl_post("    return picture_at(in.uv) * param(0u);\n"));
        write_text(c.pack / "shaders/material.wgsl", wgsl_material("    return shade(in, front, material_texel(in.uv));\n"));
        c.aim({"check", "play"});
        break;
    }
    const auto tokens = ron_tokens(text);
    std::vector<std::size_t> numbers;
    for (std::size_t k = 0; k < tokens.size(); ++k)
        if (tokens[k].kind == RonToken::Number) numbers.push_back(k);
    std::vector<std::size_t> which;
    if (every) which = numbers;
    else if (!numbers.empty()) which.push_back(numbers[c.pick(numbers.size())]);
    c.axis = fmt::format("{} in {} of {} numbers of the {}", value, which.size(), numbers.size(), TARGETS[target]);
    write_text(c.pack / path, ron_replace(text, tokens, which, value));
    finish_base(c);
}

// ---------------------------------------------------------------- text

void write_text_fields(Case& c) {
    constexpr std::string_view TARGETS[] = {"manifest", "hud strings", "shader names", "texture list", "tuning",
                                            "file names", "font list", "screen layout"};
    const std::size_t target = c.pick(std::size(TARGETS));
    const std::size_t which = c.pick(hostile_text_count());
    const std::string hostile = hostile_text(which);
    c.axis = fmt::format("text {} in the {}", which, TARGETS[target]);
    write_base_textures(c);
    // A name a file may carry: no "/" or NUL, at most 200 bytes.
    std::string file_name = hostile.substr(0, 200);
    std::replace(file_name.begin(), file_name.end(), '/', '_');
    std::erase(file_name, '\0');
    switch (target) {
    case 0: {
        write_base_manifest(c);
        // Every string of the manifest replaced; the id stays readable so the pack is found.
        const fs::path p = c.pack / "pack.ron";
        std::string text;
        {
            std::ifstream in(p, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const auto tokens = ron_tokens(text);
        std::vector<std::size_t> strings;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const auto tok = std::string_view(text).substr(tokens[k].begin, tokens[k].end - tokens[k].begin);
            if (tokens[k].kind == RonToken::String && !tok.starts_with("\"hostile.") && !tok.starts_with("\"0.") &&
                !tok.starts_with("\">"))
                strings.push_back(k);
        }
        write_text(p, ron_replace(text, tokens, strings, ron_quoted(hostile)));
        c.aim({"list", "check", "build", "install", "screen"});
        return;
    }
    case 1: {
        const std::string text = base_hud_scene_text();
        const auto tokens = ron_tokens(text);
        std::vector<std::size_t> strings;
        for (std::size_t k = 0; k < tokens.size(); ++k)
            if (tokens[k].kind == RonToken::String && (c.pick(2) == 0)) strings.push_back(k);
        write_text(c.pack / "hud/match.ron", ron_replace(text, tokens, strings, ron_quoted(hostile)));
        c.aim({"check", "play", "challenge"});
        break;
    }
    case 2:
        write_text(c.pack / "shaders/shaders.ron",
                   fmt::format("(post: [(file: {}), (file: \"{}.wgsl\")], materials: [(file: {}, textures: [{}])])\n",
                               ron_quoted(hostile), "x", ron_quoted(hostile), ron_quoted(hostile)));
        write_text(c.pack / "shaders" / file_name, wgsl_post(fmt::format("    // {}\n    return picture_at(in.uv);\n", hostile)));
        c.aim({"check", "play"});
        break;
    case 3:
        write_file(c.pack / "textures/pngs" / (file_name + ".png"), png_of_size(8, 8, false));
        write_text(c.pack / "textures/textures.txt",
                   fmt::format("pngs/{}.png = Data/Stadiums/Meadow/GFX/Grass01.fsh\npngs/grass.png = {}\n{}\ninclude {}\n",
                               file_name, hostile, hostile, hostile));
        c.aim({"list", "check", "play", "screen"});
        break;
    case 4:
        c.gameplay = true;
        write_text(c.pack / "tuning/words.cli", fmt::format("{} 1\nAI.ShootingSkill {}\n\"{}\"\n", hostile, hostile, hostile));
        write_text(c.pack / "tuning" / (file_name + ".cli"), "AI.ShootingSkill 0.5\n");
        c.aim({"check", "play", "sim"});
        break;
    case 5:
        for (const std::string_view dir :
             {"hud", "looks", "disc", "disc/frontend", "tuning", "stadiums", "players", "models", "screens", ""})
            write_text(c.pack / dir / (file_name + (dir == "hud" || dir == "looks" ? ".ron" : "")), "()");
        c.aim({"list", "check", "build", "install", "play", "screen", "launcher-check", "launcher-install"});
        break;
    case 6:
        write_text(c.pack / "fonts.txt", fmt::format("{} = {}.ttf\nFam = {}\n", hostile, file_name, hostile));
        c.aim({"check", "screen", "fe"});
        break;
    default: {
        const std::string text = base_screen_layout_text(2);
        const auto tokens = ron_tokens(text);
        std::vector<std::size_t> strings;
        for (std::size_t k = 0; k < tokens.size(); ++k)
            if (tokens[k].kind == RonToken::String && c.pick(2) == 0) strings.push_back(k);
        write_text(c.pack / "screens/title_buttons.ron", ron_replace(text, tokens, strings, ron_quoted(hostile)));
        write_file(c.pack / "screens/logo.png", png_of_size(32, 16, false));
        write_file(c.pack / "screens" / (file_name + ".png"), png_of_size(8, 8, false));
        c.aim({"check", "screen", "fe", "frontend"});
        break;
    }
    }
    finish_base(c);
}

// ---------------------------------------------------------------- pictures

void write_pictures(Case& c) {
    struct Size {
        std::uint32_t w, h;
        bool one_bit;
    };
    constexpr Size PNG_SIZES[] = {{65536, 1, false}, {1, 65536, false}, {20000, 4, false}, {4, 20000, false},
                                  {65536, 256, false}, {16384, 16384, true}, {1000000, 1, true}, {1, 1000000, true},
                                  {32768, 32768, true}};
    constexpr std::uint16_t FSH_SIZES[][2] = {{20000, 4}, {4, 20000}, {65535, 1}, {1, 65535}, {16384, 16}};
    constexpr std::string_view TARGETS[] = {"texture list PNG", "HUD FSH", "effect FSH", "pitch FSH", "scenery glb PNG",
                                            "broken PNG", "broken FSH"};
    const std::size_t target = c.pick(std::size(TARGETS));
    const Size png = PNG_SIZES[c.pick(std::size(PNG_SIZES))];
    const auto fsh = FSH_SIZES[c.pick(std::size(FSH_SIZES))];
    write_base_textures(c);
    switch (target) {
    case 0:
        c.axis = fmt::format("a {}x{} PNG in the texture list", png.w, png.h);
        write_file(c.pack / "textures/pngs/grass.png", png_of_size(png.w, png.h, png.one_bit));
        c.aim({"check", "play", "screen"});
        break;
    case 1:
        c.axis = fmt::format("a {}x{} FSH as a HUD picture", fsh[0], fsh[1]);
        write_file(c.pack / "disc/root/HUD/topbar.fsh", fsh_picture(fsh[0], fsh[1]));
        c.aim({"check", "play", "challenge", "launcher-check"});
        break;
    case 2:
        c.axis = fmt::format("a {}x{} FSH as an effect picture", fsh[0], fsh[1]);
        write_file(c.pack / "disc/stadium/chal_01/fx/pass_ring.fsh", fsh_picture(fsh[0], fsh[1]));
        c.aim({"check", "challenge", "play", "launcher-check"});
        break;
    case 3:
        c.axis = fmt::format("a {}x{} FSH as the pitch picture", fsh[0], fsh[1]);
        write_file(c.pack / "disc/Data/Stadiums/Meadow/GFX/Grass01.fsh", fsh_picture(fsh[0], fsh[1]));
        c.aim({"check", "play", "screen", "launcher-check"});
        break;
    case 4: {
        c.axis = fmt::format("a {}x{} PNG inside the arena scenery", png.w, png.h);
        const auto picture = png_of_size(png.w, png.h, png.one_bit);
        // One textured triangle whose material's picture is the PNG above.
        std::vector<std::uint8_t> bin;
        const auto f32 = [&](float f) {
            std::uint32_t b;
            std::memcpy(&b, &f, 4);
            for (int i = 0; i < 4; ++i) bin.push_back(static_cast<std::uint8_t>(b >> (8 * i)));
        };
        for (const float v : {0.f, 0.f, 0.f, 10.f, 0.f, 0.f, 0.f, 0.f, 10.f}) f32(v);
        for (const float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) f32(v);
        const std::size_t image_at = bin.size();
        bin.insert(bin.end(), picture.begin(), picture.end());
        const std::string json = fmt::format(
            R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
            R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0,"TEXCOORD_0":1}},"material":0}}]}}],)"
            R"("materials":[{{"pbrMetallicRoughness":{{"baseColorTexture":{{"index":0}}}}}}],)"
            R"("textures":[{{"source":0}}],"images":[{{"bufferView":2,"mimeType":"image/png"}}],)"
            R"("accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[10,0,10]}},)"
            R"({{"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}}],)"
            R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":36}},{{"buffer":0,"byteOffset":36,"byteLength":24}},)"
            R"({{"buffer":0,"byteOffset":{},"byteLength":{}}}],"buffers":[{{"byteLength":{}}}]}})",
            image_at, picture.size(), (bin.size() + 3) / 4 * 4);
        write_file(c.pack / "stadiums/arena/stadium.glb", kro_testkit::glb_container(json, bin));
        c.aim({"check", "play", "screen"});
        break;
    }
    case 5: {
        const int how = static_cast<int>(c.pick(4));
        c.axis = fmt::format("a PNG broken in way {} in the texture list and named by many entries", how);
        write_file(c.pack / "textures/pngs/grass.png", broken_png(how));
        std::string text;
        for (int k = 0; k < 2000; ++k) text += fmt::format("pngs/grass.png = Data/T/t{}.fsh\n", k);
        write_text(c.pack / "textures/textures.txt", text + "pngs/grass.png = Data/Stadiums/Meadow/GFX/Grass01.fsh\n");
        c.aim({"check", "play", "screen"});
        break;
    }
    default:
        c.axis = "FSH pictures cut short as HUD, effect and pitch pictures";
        write_file(c.pack / "disc/root/HUD/topbar.fsh", fsh_picture(64, 64, true));
        write_file(c.pack / "disc/stadium/chal_01/fx/pass_ring.fsh", fsh_picture(64, 64, true));
        write_file(c.pack / "disc/Data/Stadiums/Meadow/GFX/Grass01.fsh", fsh_picture(64, 64, true));
        c.aim({"check", "play", "challenge", "screen", "launcher-check"});
        break;
    }
    finish_base(c);
}


// ---------------------------------------------------------------- decoded

// A 4-bit FSH picture of w × h with `mips` more levels whose pixel bytes are
// all there but never written: a sparse file, a few KB on disk, that decodes
// to eight times its size.
void sparse_fsh(const fs::path& path, std::uint16_t w, std::uint16_t h, std::uint16_t mips) {
    std::uint64_t pixels = 0;
    for (std::uint32_t i = 0; i <= mips; ++i)
        pixels += ((std::uint64_t{w} >> i) * (std::uint64_t{h} >> i) / 2 + 15) & ~std::uint64_t{15};
    // The palette block's header lies at the start of the pixel bytes.
    auto block = kro_testkit::fsh_image_block(0x79, w, h, {});
    block.aux[3] = static_cast<std::uint16_t>(mips << 12);
    block.next = 16;
    auto palette = kro_testkit::fsh_grey_palette(16);
    auto bytes = kro_testkit::write_fsh({"SHPI", "G264", {{"host", {block, palette}}}});
    const std::uint64_t size = 32 + 16 + pixels + 16;
    write_file(path, bytes);
    fs::resize_file(path, std::max<std::uint64_t>(size, bytes.size()));
}

void write_decoded(Case& c) {
    constexpr std::uint16_t SIZES[][3] = {{16384, 16384, 14}, {16384, 16384, 0}, {8192, 8192, 13}, {4097, 4096, 0},
                                          {65535, 4096, 0}};
    constexpr std::string_view TARGETS[] = {"a HUD picture", "an effect picture", "the pitch picture",
                                            "each of the common effects' four pictures", "the flag of each of many teams"};
    constexpr std::string_view PATHS[] = {"disc/root/HUD/topbar.fsh", "disc/stadium/chal_01/fx/pass_ring.fsh",
                                          "disc/Data/Stadiums/Meadow/GFX/Grass01.fsh"};
    const std::size_t target = c.pick(std::size(TARGETS));
    const auto size = SIZES[c.pick(std::size(SIZES))];
    write_base_textures(c);
    if (target == 4) {
        // One flag a team, each shown in every stadium whose flags wave the teams'.
        constexpr std::size_t TEAMS = 64, STADIUMS = 64;
        c.axis = fmt::format("a sparse 4-bit 4096x4096 FSH as {}: {} teams, waved in {} stadiums", TARGETS[target],
                             TEAMS, STADIUMS);
        for (std::size_t k = 0; k < TEAMS; ++k)
            sparse_fsh(c.pack / fmt::format("disc/teams/T{:02}/flags/teamflag.fsh", k), 4096, 4096, 0);
        for (std::size_t k = 0; k < STADIUMS; ++k)
            write_text(c.pack / fmt::format("disc/stadium/s{:02}/gfx/wavyflags.cli", k),
                       "WavyFlags.NumFlags 2\r\nWavyFlags.Size 6 3\r\nWavyFlags.Texture 0 team1_teamflag\r\n"
                       "WavyFlags.Texture 1 team2_teamflag\r\n");
    } else if (target == 3) {
        // Pictures within every bound, which a match in each of the pack's
        // many stadiums draws again: the check's cost, not one picture's.
        constexpr std::size_t STADIUMS = 64;
        c.axis = fmt::format("a sparse 4-bit 4096x4096 FSH as {}, in a pack of {} stadiums", TARGETS[target], STADIUMS);
        for (const std::string_view name : {"fx_spark", "Goal_flare", "fx_glow", "Goal_plasma"})
            sparse_fsh(c.pack / fmt::format("disc/stadium/Common/fx/{}.fsh", name), 4096, 4096, 0);
        for (std::size_t k = 0; k < STADIUMS; ++k) {
            const fs::path folder = c.pack / fmt::format("stadiums/s{:02}", k);
            write_text(folder / "stadium.ron", base_stadium_text());
            write_file(folder / "stadium.glb", kro_testkit::glb_of_triangles(1, 4));
        }
    } else {
        c.axis = fmt::format("a sparse 4-bit {}x{} FSH of {} more levels as {}", size[0], size[1], size[2], TARGETS[target]);
        sparse_fsh(c.pack / PATHS[target], size[0], size[1], size[2]);
    }
    c.aim({"check", "play", "challenge", "screen", "studio-hud", "studio-packs", "launcher-check"});
    finish_base(c);
}

// ---------------------------------------------------------------- shaders

void write_shaders(Case& c) {
    constexpr std::string_view AXES[] = {"looping post pass", "straight-line bomb", "many entries of a loop",
                                         "many entries of a bomb", "looping material", "deep expression"};
    const std::size_t axis = c.pick(std::size(AXES));
    c.axis = AXES[axis];
    write_base_textures(c);
    const fs::path s = c.pack / "shaders";
    std::size_t entries = 1;
    std::string body;
    bool material = false;
    switch (axis) {
    case 0: body = looping_body(); break;
    case 1: body = straight_line_body(20000 + c.pick(400000)); break;
    case 2: body = looping_body(); entries = 10 + c.pick(100); break;
    case 3: body = straight_line_body(20000 + c.pick(300000)); entries = 10 + c.pick(100); break;
    case 4: body = material_looping_body(); material = true; entries = 1 + c.pick(50); break;
    default: {
        const std::size_t depth = 500 + c.pick(20000);
        body = "    let x = " + std::string(depth, '(') + "picture_at(in.uv).x" + std::string(depth, ')') +
               ";\n    return vec4<f32>(x, x, x, 1.0);\n";
        break;
    }
    }
    c.notes.push_back(fmt::format("{} entries, {} bytes of shader", entries, body.size()));
    write_text(s / "one.wgsl", material ? wgsl_material(body) : wgsl_post(body));
    std::string text = material ? "(materials: [\n" : "(post: [\n";
    for (std::size_t k = 0; k < entries; ++k)
        text += material ? "(file: \"one.wgsl\", textures: [\"*\"], materials: [\"*\"]),\n" : "(file: \"one.wgsl\", params: [1.0]),\n";
    write_text(s / "shaders.ron", text + "])\n");
    c.aim({"check", "play"});
    finish_base(c);
}

// ---------------------------------------------------------------- file kinds

void write_file_kinds(Case& c) {
    // The files a pack's readers open, each in turn made hostile.
    constexpr std::string_view FILES[] = {"hud/match.ron", "looks/arena.ron", "shaders/shaders.ron", "textures/textures.txt",
                                          "textures/pngs/grass.png", "stadiums/arena/stadium.ron", "tuning/a.cli",
                                          "fonts.txt", "disc/root/HUD/topbar.fsh", "stadiums/arena/stadium.glb",
                                          "disc/frontend/Common/Title/title_menu.vso"};
    constexpr std::string_view KINDS[] = {"link out of the pack", "link to /dev/zero", "dangling link", "FIFO",
                                          "folder", "link loop", "link to a FIFO outside", "folder link out"};
    const std::string_view file = FILES[c.pick(std::size(FILES))];
    const std::size_t kind = c.pick(std::size(KINDS));
    c.axis = fmt::format("{} at {}", KINDS[kind], kind == 7 ? "disc" : file);
    c.gameplay = file.starts_with("tuning");
    write_base_textures(c);
    write_text(c.pack / "hud/challenge.ron", base_hud_scene_text());
    const fs::path at = c.pack / file;
    const fs::path outside = c.out / "outside";
    write_text(outside / "secret.txt", "outside the pack\n");
    switch (kind) {
    case 0: symlink_to(fs::relative(outside / "secret.txt", at.parent_path()), at); break;
    case 1: symlink_to("/dev/zero", at); break;
    case 2: symlink_to("no/such/file", at); break;
    case 3: fifo_at(at); break;
    case 4: {
        std::error_code ec;
        fs::remove(at, ec);
        make_folders(at / "inside");
        break;
    }
    case 5: symlink_to(at.filename().string() + ".b", at); symlink_to(at.filename(), fs::path(at.string() + ".b")); break;
    case 6: fifo_at(outside / "pipe"); symlink_to(outside / "pipe", at); break;
    default: symlink_to("/usr", c.pack / "disc"); break;
    }
    c.aim({"list", "check", "build", "install", "play", "screen"});
    // What lies in or over the data overlay, the launcher's game folder holds.
    if (file.starts_with("disc/") || kind == 7) c.aim({"launcher-check", "launcher-install"});
    finish_base(c);
}

// ---------------------------------------------------------------- scripts

void write_scripts(Case& c) {
    constexpr std::string_view AXES[] = {"tick handler loops", "tick handler floods the log", "tick handler grows the store",
                                         "tick handler refills the menu queue", "large bss", "start handler loops"};
    const std::size_t axis = c.pick(std::size(AXES));
    c.axis = AXES[axis];
    write_base_textures(c);
    const std::uint32_t tick = kro_formats::name_hash("Tick");
    std::string code, imports, data_extra, lit;
    int handler = 10;  // the tick event
    switch (axis) {
    case 0: code = "enter 0 0\nagain:\ncnstp4 again\njumpv\n"; break;
    case 1:
        imports = "import PLIX_Printf 0x6462FA0B\n";
        code = "enter 0 4\nagain:\naddrg text\nargp\ncnstp4 @PLIX_Printf\ncallv\ncnstp4 again\njumpv\n";
        lit = fmt::format("text:\nstring \"{}\"\n", std::string(1000 + c.pick(60000), 'a'));
        break;
    case 2:
        imports = "import DataStore_CreateEntry\n";
        code = "enter 4 16\nagain:\naddrl 0\nindiri4\nargi\ncnsti4 2\nargi\ncnsti4 1\nargi\ncnsti4 1\nargi\n"
               "cnstp4 @DataStore_CreateEntry\ncallv\naddrl 0\naddrl 0\nindiri4\ncnsti4 1\naddi\nasgni4\ncnstp4 again\njumpv\n";
        break;
    case 3:
        imports = "import LayerObj_Menu_ForceChildUpdate\n";
        code = fmt::format("enter 0 4\nagain:\ncnsti4 {:#x}\nargi\ncnstp4 @LayerObj_Menu_ForceChildUpdate\ncallv\ncnstp4 again\njumpv\n",
                           0x8000'0000u);
        break;
    case 4: data_extra = fmt::format("bss {}\n", std::uint64_t{1} << (20 + c.pick(12))); code = "enter 0 0\nretv\n"; break;
    default: code = "enter 0 0\nagain:\ncnstp4 again\njumpv\n"; handler = 3; break;
    }
    const std::size_t objects = 1 + c.pick(2000);
    std::string records = "object NULL tail 1 0\n";
    for (std::size_t k = 0; k < objects; ++k)
        records += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail {} 0\nproperty OVNT {} {}\nclose 1\n", 10 + k, handler, tick);
    const std::string src = fmt::format("header {:#x}\n{}{}.code\nfunc Tick\n{}end\n.data\n_LayerData:\n{}close 1\nword 0\n"
                                        "export _LayerData\n.lit\n{}",
                                        kro_formats::name_hash("title_menu"), data_extra, imports, code, records, lit);
    auto layer = kro_testkit::assemble_vso(src);
    if (!layer) throw std::runtime_error("script assembly: " + layer.error());
    c.notes.push_back(fmt::format("{} objects with the handler", objects));
    write_file(c.pack / "disc/frontend/Common/Title/title_menu.vso", layer->bytes);
    c.aim({"screen", "frontend", "fe", "check", "launcher-check"});
    finish_base(c);
}

// ---------------------------------------------------------------- queues

void write_queues(Case& c) {
    using kro_testkit::FeModKind;
    constexpr std::string_view AXES[] = {"console command every tick", "host command every tick",
                                         "wipe watchers every tick",  "exits to an unlinked node every tick",
                                         "texts per frame",           "pictures past the budget",
                                         "adds over many pictures"};
    constexpr FeModKind KINDS[] = {FeModKind::Cli,   FeModKind::Host,     FeModKind::Wipes, FeModKind::Exits,
                                   FeModKind::Texts, FeModKind::Pictures, FeModKind::Adds};
    const std::size_t axis = c.pick(std::size(AXES));
    c.axis = AXES[axis];
    write_base_textures(c);
    kro_testkit::FeMod mod{.kind = KINDS[axis]};
    switch (mod.kind) {
    case FeModKind::Host:
        mod.host_command = c.pick(3);
        c.notes.push_back(fmt::format("host command {} of 3", mod.host_command + 1));
        break;
    case FeModKind::Texts:  // past the glyphs a frame lays out, up to the longest string
        mod.texts = 50 + c.pick(2951);
        mod.text_units = 1000 + c.pick(64521);
        c.notes.push_back(fmt::format("{} texts of a {}-unit string", mod.texts, mod.text_units));
        break;
    case FeModKind::Pictures:  // past the pictures' memory budget
        mod.pictures = 4 + c.pick(21);
        mod.side = c.pick(3) == 0 ? 2048 : 4096;
        mod.adds = mod.pictures;
        c.notes.push_back(fmt::format("{} pictures of {}x{}", mod.pictures, mod.side, mod.side));
        break;
    case FeModKind::Adds:
        mod.pictures = 200 + c.pick(2801);
        mod.side = 2;
        mod.adds = 2000 + c.pick(38001);
        c.notes.push_back(fmt::format("{} adds over {} pictures", mod.adds, mod.pictures));
        break;
    default: break;
    }
    const fs::path disc = c.pack / "disc";
    if (auto w = kro_testkit::write_fe_mod(mod, disc, c.pack / "screens"); !w) throw std::runtime_error(w.error());
    if (mod.kind == FeModKind::Pictures || mod.kind == FeModKind::Adds) {
        c.aim({"check", "screen", "frontend", "studio-screens"});
    } else {
        // The same handler in the layer the fe program runs.
        mod.layer = "title_menu";
        mod.layer_file = "frontend/Common/Title/title_menu.vso";
        if (auto w = kro_testkit::write_fe_mod(mod, disc, c.pack / "screens"); !w) throw std::runtime_error(w.error());
        c.aim({"screen", "frontend", "fe", "check", "launcher-check"});
    }
    finish_base(c);
}

// The valid pack every case starts from, with every part a case pushes:
// its plain run on the demo data sets the limits of the hostile ones.
void write_plain(Case& c) {
    c.axis = "the valid base";
    c.gameplay = true;
    write_base_textures(c);
    write_text(c.pack / "hud/match.ron", base_hud_scene_text());
    write_text(c.pack / "looks/arena.ron", base_look_text());
    write_text(c.pack / "stadiums/arena/stadium.ron", base_stadium_text());
    write_file(c.pack / "stadiums/arena/stadium.glb", kro_testkit::glb_of_triangles(1, 4));
    write_text(c.pack / "shaders/shaders.ron", base_shaders_text());
    write_text(c.pack / "shaders/post.wgsl", wgsl_post("    return picture_at(in.uv) * param(0u);\n"));
    write_text(c.pack / "shaders/material.wgsl", wgsl_material("    return shade(in, front, material_texel(in.uv));\n"));
    write_text(c.pack / "tuning/plain.cli", base_tuning_text(20, c.rng));
    write_text(c.pack / "screens/title_buttons.ron", base_screen_layout_text(2));
    write_file(c.pack / "screens/logo.png", png_of_size(32, 16, false));
    c.aim({"list", "check", "build", "install", "play", "play-two", "play-seeker", "screen", "screen-sound", "fe", "frontend", "challenge",
           "cutscene", "cutscene-sound", "shot", "sim", "launcher-check", "launcher-install"});
    finish_base(c);
}

std::span<const Family> families() {
    static constexpr Family FAMILIES[] = {
        {"plain", "the valid pack every case starts from (the plain runs)", write_plain},
        {"multiplicity", "lists, includes, entries, elements, drivers, repeats, files, names", write_multiplicity},
        {"numbers", "NaN, infinities, huge, -0 and denormal numbers in every number field", write_numbers},
        {"text", "controls, escapes, bidi marks, bad UTF-8 and a 1 MB word in texts and file names", write_text_fields},
        {"pictures", "pictures wider or taller than a device takes, thin, huge on screen, broken", write_pictures},
        {"decoded", "pictures a few KB on disk that decode to many times that: sparse 4-bit FSH pictures", write_decoded},
        {"shaders", "looping and straight-line shaders, many entries", write_shaders},
        {"files", "links in and out, dangling links, FIFOs, folders where files go", write_file_kinds},
        {"scripts", "front-end tick handlers that loop, flood the log, grow the heap, fill queues", write_scripts},
        {"queues", "front-end handlers filling the host's queues every tick, texts and pictures past a frame's budgets",
         write_queues},
        {"readers", "effects, cutscenes, mix levels, banks, flags, models, archives, movies, HUD modes: many, numbers, huge, broken, file kinds",
         write_readers},
    };
    return FAMILIES;
}

}  // namespace kro_hostile
