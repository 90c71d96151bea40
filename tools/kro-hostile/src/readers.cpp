// The readers family: the files of the game data a pack's disc lays over
// (effects, cutscenes, mix levels, sound banks, flags, models, archives),
// the front end's replacement models and movies, and HUD scenes under every
// mode of play, each pushed along one axis: multiplicity, numbers, a huge
// file small on disk, a broken file, the kinds of file in its place.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <variant>
#include <stdexcept>

#include <fmt/format.h>

#include "hostile.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/sound/fe_mixer.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/fknl_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/quicktime_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/fx_writer.hpp"

namespace kro_hostile {

namespace {

using kro_testkit::FxBlockPlan;

// A valid effect file of every definition kind, numbers in every field the
// effects take a number from.
std::string effect_text(std::size_t copies) {
    // One material, hm, serves all copies. Each copy then adds four blocks, so 2 copies make 1 + 2
    // * 4 = 9 blocks. The number k keeps the names apart and ties descriptor hd{k} to its
    // behaviour hb{k}.
    std::vector<FxBlockPlan> blocks = {{"MATERIAL", "hm", {{"texture", "fx_glow"}, {"blend_mode", "SRCALPHA_ADD"}}}};
    for (std::size_t k = 0; k < copies; ++k) {
        blocks.push_back({"GEOM",
                          fmt::format("hg{}", k),
                          {{"locator_parent", "ACTOR"}, {"trigger_node", "ACTIVE"}, {"material", "hm"}, {"shape", "sphere"},
                           {"tess", "16"}, {"flag_burst", "1"}, {"time_life", "0.6"}, {"time_mid", "0.2"},
                           {"width_start", "0.5"}, {"width_mid", "2"}, {"width_end", "3"}, {"height_start", "0.5"},
                           {"height_mid", "2"}, {"height_end", "3"}, {"pos_base", "0 -0.3 0"}, {"rot_base", "1.5708 0 0"},
                           {"colour_start", "1 1 1 0"}, {"colour_mid", "1 0.8 0.3 0.7"}, {"colour_end", "1 0.5 0 0"}}});
        blocks.push_back({"DESCRIPTOR",
                          fmt::format("hd{}", k),
                          {{"locator_parent", "PELLOCK"}, {"trigger_parent", "WORLD"}, {"trigger_node", "ALWAYS_ON"},
                           {"behaviour", fmt::format("hb{}", k)}, {"material", "hm"}, {"rgba", "255 200 120 128"}}});
        blocks.push_back({"BEHAVIOUR",
                          fmt::format("hb{}", k),
                          {{"pos_variance", "0.3 0.3 0.3"}, {"vel_base", "0 0.5 -2"}, {"vel_variance", "1 1 1"},
                           {"acc_base", "0 -1 0"}, {"size_base", "0.6"}, {"size_variance", "0.2"}, {"size_vel_base", "-0.4"},
                           {"size_clamp_min", "0.05"}, {"emission_rate_base", "40"}, {"emission_rate_variance", "10"},
                           {"life_base", "0.8"}, {"life_variance", "0.3"}, {"alpha_fadein", "0.1"}, {"alpha_fadeout", "0.5"},
                           {"do_rotate", "1"}, {"rot_vel_base", "90"}, {"ring_radius", "3 3 0"}}});
        blocks.push_back({"TRAIL",
                          fmt::format("ht{}", k),
                          {{"locator_parent", "PELLOCK"}, {"trigger_parent", "GLOBAL"}, {"trigger_node", "PELLOCK_NORMALTRAIL"},
                           {"material", "hm"}, {"width_start", "0.35"}, {"width_end", "0.05"}, {"alpha_fadeout", "0.8"},
                           {"life", "0.6"}, {"vel_thresh", "1"}}});
    }
    return kro_testkit::fx_blocks(blocks);
}

// The first group has a fixed name and the rest are numbered, so even a single copy holds
// pellock_normal.
std::string group_text(std::size_t copies) {
    std::vector<kro_testkit::FxGroupPlan> groups;
    for (std::size_t k = 0; k < copies; ++k)
        groups.push_back({k == 0 ? std::string("pellock_normal") : fmt::format("hgroup{}", k),
                          {{"map fx_glow", "rgbgen const 1 0.55 0.3", "alphagen wave sin 0.75 0.25 0 2", "tcmod rotate 90",
                            "tcmod stretch sin 1 0.25 0 1.5", "tcmod scroll 0.5 0.25", "alphamode srcalpha_add"}}});
    return kro_testkit::fx_groups(groups);
}

// The head with its camera and ball is fixed; only the roles after it grow. Even roles use the
// ball character defined there and odd ones TEAM1_CHASER2, all with the same animation.
std::string cutscene_text(std::size_t roles) {
    std::string out = "<CUTSCENE NAME=\"demogoal\">\r\n{\r\n    FADE_IN_INITIAL_SECS = 0.25\r\n    FADE_OUT_SECS = 0.5\r\n"
                      "    CROWDBOX = 0\r\n    POSITION = 1 2 3\r\n}\r\n"
                      "<ROLE NAME=\"camera1\">\r\n{\r\n    CHARACTER = cam1\r\n    ANIM_NAME = demogoal_cam1\r\n}\r\n"
                      "<CHARACTER NAME=\"cam1\">\r\n{\r\n    CHARACTER_TYPE = eCAMERA\r\n}\r\n"
                      "<CHARACTER NAME=\"ball\">\r\n{\r\n    MODEL_NAME = Pellock\r\n    SKELETON_NODE_INDEX = 0\r\n}\r\n";
    for (std::size_t k = 0; k < roles; ++k)
        out += fmt::format("<ROLE NAME=\"r{}\">\r\n{{\r\n    CHARACTER = {}\r\n    ANIM_NAME = Demogoal_Scorer\r\n}}\r\n", k,
                           k % 2 ? "TEAM1_CHASER2" : "ball");
    return out;
}

// One line for each fader, the first under a fixed name. The command word comes from the game's
// own constant, so the text follows if that constant changes.
std::string mix_text(std::size_t faders) {
    std::string out;
    for (std::size_t k = 0; k < faders; ++k)
        out += fmt::format("{} {} 0.5\r\n", kro_game::fe_mixer::FADER_COMMAND, k == 0 ? std::string("animSound")
                                                                                       : fmt::format("fader{}", k));
    return out;
}

// NumFlags states exactly as many flags as the loop writes. They stand 5 apart from -170, so flag
// 3 is at -155, and the three textures take turns.
std::string flags_text(std::size_t flags) {
    std::string out = fmt::format("WavyFlags.NumFlags {}\r\nWavyFlags.Size 6 3\r\nWavyFlags.WindDir 90\r\n"
                                  "WavyFlags.WindParams 1 2 3 4 5 6\r\n",
                                  flags);
    for (std::size_t k = 0; k < flags; ++k)
        out += fmt::format("WavyFlags.Pos {} {} 10 -20\r\nWavyFlags.Rot {} 180\r\nWavyFlags.Size {} 6 3\r\n"
                           "WavyFlags.Texture {} {}\r\n",
                           k, -170.0 + 5.0 * static_cast<double>(k), k, k, k,
                           k % 3 == 0 ? "demoflag" : k % 3 == 1 ? "team1_teamflag" : "team2_teamflag");
    return out;
}

// Each sound carries the same encoded 280 samples, while `frames` is only the length stated for
// it. Passing 280 makes the two agree; a larger value states more sound than the bank holds.
std::vector<std::uint8_t> bank_bytes(std::size_t sounds, std::uint32_t frames) {
    const auto blip = kro_testkit::encode_xa(std::vector<std::int16_t>(280, 1000), true);
    std::vector<kro_testkit::BankEntry> entries;
    for (std::size_t k = 0; k < sounds; ++k) entries.push_back({{{0x85, frames}}, {blip.bytes}});
    return kro_testkit::bnk_bank(entries, 4);
}

// Odd members all share one name and even ones get their own: 5 members are m0, Same, m2, Same,
// m4. The archive thus tests repeated names as well as a large count.
std::vector<std::uint8_t> archive_bytes(std::size_t members) {
    std::vector<kro_testkit::FknlMemberPlan> plans;
    for (std::size_t k = 0; k < members; ++k) {
        kro_testkit::FknlMemberPlan m;
        m.name = k % 2 ? "Hostile\\Same.txt" : fmt::format("Hostile\\m{}.txt", k);
        m.bytes = {'x'};
        plans.push_back(std::move(m));
    }
    return kro_testkit::build_fknl(plans);
}

// HUD scenes nested `depth` deep in repeats counted by a param the game
// sets in a mode of play (taken from the params it gives the scene), the
// leaf naming a picture by another such param.
std::string mode_scene_text(Case& c, std::string_view name, std::size_t depth) {
    // The names are taken from the params the game itself gives for an empty scene, so they follow
    // the game without a list kept here.
    const kro_hud::Scene empty;
    const std::vector<kro_hud::ParamValues> modes = kro_game::hud_mode_params(empty, name, {"England", "France"});
    std::vector<std::string> scalars, texts;
    for (const kro_hud::ParamValues& mode : modes)
        for (const auto& [param, value] : mode.all()) {
            // A colour can neither count a repeat nor name a picture, so it is left out; text goes
            // to one list and the other kinds to the second.
            if (std::holds_alternative<kro_hud::Value::Colour>(value.v)) continue;
            auto& to = std::holds_alternative<kro_hud::Value::Text>(value.v) ? texts : scalars;
            // A param set in several modes is listed once, so it is no likelier to be drawn than
            // the others.
            if (std::find(to.begin(), to.end(), param) == to.end()) to.push_back(param);
        }
    // Gives the draw below something to index when no mode sets a usable param. An empty text list
    // is handled by the fixed picture name instead.
    if (scalars.empty()) scalars.push_back("n");
    const std::string count = scalars[c.pick(scalars.size())];
    const std::string picture = texts.empty() ? std::string("topbar") : "{" + texts[c.pick(texts.size())] + "}";
    c.notes.push_back(fmt::format("repeats counted by {}, pictures named by {}", count, picture));
    std::string inner = fmt::format("(name: \"leaf\", kind: Image(texture: \"{}\"), size: (4.0, 4.0))", picture);
    // Built from the inside out, each turn wrapping the scene so far in one more repeat. The
    // counts multiply: three levels at the maximum of 1000 ask for 1000 * 1000 * 1000 leaves.
    for (std::size_t d = 0; d < depth; ++d)
        inner = fmt::format("(name: \"r{}\", repeat: (count: \"{}\", max: 1000, step: (1.0, 1.0)), children: [{}])", d, count,
                            inner);
    // The scene declares the count param itself with the value 0.
    return fmt::format("#![enable(unwrap_variant_newtypes)]\n(params: [(name: \"{}\", value: Scalar(0.0))], elements: [{}])\n",
                       count, inner);
}

// Every number word of a text (after a blank, "=" or the start of a line)
// replaced by the hostile value, or one of them.
std::string with_numbers(const std::string& text, std::string_view value, bool every, Case& c) {
    // `at` is the end of what has been copied, and text is only added when a word is replaced.
    // "Size 6 3" with the value 1e99 copies "Size ", adds 1e99, copies the blank and adds 1e99
    // again. The last line brings whatever remains, which is the whole text if nothing was
    // replaced.
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const bool digit = (ch >= '0' && ch <= '9') || ch == '-';
        const bool after = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '=';
        if (!digit || !after) continue;
        std::size_t e = i;
        while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != '\r' && text[e] != '\n') ++e;
        // With `every` set no draw is made; otherwise each number has one chance in four, so a
        // short text may come out unchanged.
        if (every || c.pick(4) == 0) {
            out += text.substr(at, i - at);
            out += value;
            at = e;
        }
        // Stops on the character that ended the word, and the loop's own step passes it. The next
        // word then still sees that character as the one before it.
        i = e;
    }
    return out + text.substr(at);
}

struct Target {
    // Also the key that `valid` in write_readers compares, so an entry renamed in the table must
    // be renamed there too.
    std::string_view what;
    std::string_view path;  // under the pack
    bool text;              // a text whose numbers a case can push
    // The list does not own its names; they last because the table that holds them is static.
    std::initializer_list<std::string_view> aims;
};

// The order is that of the switch in write_readers, where the last entry is the default case.
constexpr std::string_view AXES[] = {"multiplicity", "numbers", "huge file", "broken file", "file kind"};

}  // namespace

void write_readers(Case& c) {
    static const Target TARGETS[] = {
        {"effect file", "disc/stadium/Common/fx/hostile.got", true, {"check", "play", "challenge"}},
        {"effect groups", "disc/stadium/Common/fx/hostile.gro", true, {"check", "play"}},
        {"goal effect settings", "disc/stadium/Common/fx/goalfx.cli", true, {"check", "play"}},
        {"cutscene script", "disc/root/cs/demogoal/demogoal.txt", true, {"check", "cutscene", "cutscene-sound"}},
        {"cutscene set", "disc/root/cs/demogoal/demogoal_sml.fas", false, {"check", "cutscene"}},
        {"mix levels", "disc/root/audio/cli/mix.cli", true, {"check", "screen-sound", "cutscene-sound"}},
        {"sound bank", "disc/Audio/banks.dat", false, {"check", "screen-sound", "cutscene-sound"}},
        {"stadium flags", "disc/stadium/arena/gfx/wavyflags.cli", true, {"check", "play", "play-two"}},
        {"team flag picture", "disc/teams/England/flags/teamflag.fsh", false, {"check", "play"}},
        {"front-end model", "disc/frontend/Title/pupbody.fpm", false, {"check", "screen", "fe"}},
        {"archive", "disc/Data/hostile.ccd", false, {"check", "play", "screen", "launcher-check"}},
        {"movie", "movies/demo.mp4", false, {"check", "frontend"}},
        {"match HUD in its modes", "hud/match.ron", false, {"check", "play", "play-two", "play-seeker"}},
        {"challenge HUD in its modes", "hud/challenge.ron", false, {"check", "challenge"}},
    };
    // The table's size and order decide what a seed draws, so adding or moving an entry changes
    // the cases of existing seeds.
    const Target& t = TARGETS[c.pick(std::size(TARGETS))];
    std::size_t axis = c.pick(std::size(AXES));
    const bool hud = t.path.starts_with("hud/");
    if (hud) axis = 0;  // the HUD in its modes is the multiplicity its modes give
    c.axis = fmt::format("{} of the {}", AXES[axis], t.what);
    write_base_textures(c);
    const fs::path at = c.pack / t.path;
    for (const std::string_view p : t.aims) c.programs.emplace(p);
    // programs is a set, so the archive, which already names launcher-check, does not list it
    // twice.
    if (t.path.starts_with("disc/")) c.aim({"launcher-check"});

    // The valid file, with `copies` of what it holds.
    const auto valid = [&](std::size_t copies) -> std::vector<std::uint8_t> {
        // The text kinds fill `text` and are turned into bytes at the end; the binary kinds return
        // early. The last else is the movie. HUD scenes must not come here, and they don't, since
        // their axis is forced to 0 and that case leaves before calling this.
        std::string text;
        if (t.what == "effect file") text = effect_text(copies);
        else if (t.what == "effect groups") text = group_text(copies);
        else if (t.what == "goal effect settings")
            for (std::size_t k = 0; k < copies; ++k) text += "GoalRender.Size 3.5\r\nGoalRender.RotSpeed 1.0\r\n";
        else if (t.what == "cutscene script") text = cutscene_text(copies);
        else if (t.what == "mix levels") text = mix_text(copies);
        else if (t.what == "stadium flags") text = flags_text(std::min<std::size_t>(copies, 1000));
        else if (t.what == "sound bank") return bank_bytes(std::min<std::size_t>(copies, 60000), 280);
        else if (t.what == "archive") return archive_bytes(copies);
        else if (t.what == "front-end model") {
            std::vector<std::string> materials;
            // Two of three entries use puppet_face, so the list repeats two names however long it
            // gets.
            for (std::size_t k = 0; k < copies; ++k) materials.push_back(k % 3 == 0 ? "puppet_coat" : "puppet_face");
            return kro_testkit::fpm_quads(materials);
        } else if (t.what == "team flag picture") {
            // Only the width grows, and the cap keeps it at 4004 at most, well within 16 bits.
            const std::uint16_t side = static_cast<std::uint16_t>(4 + std::min<std::size_t>(copies, 4000));
            // The height is fixed at 4, so the pixel count is side * 4, the same two sizes the
            // image block is given below.
            std::vector<std::array<std::uint8_t, 4>> px(std::size_t{side} * 4, {200, 40, 40, 255});
            auto block = kro_testkit::fsh_image_block(0x7D, side, 4, {kro_testkit::fsh_pixels_32bit(px)});
            return kro_testkit::write_fsh({"SHPI", "G264", {{"flag", {block}}}});
        } else {
            // Here `copies` is the number of chunks in the movie.
            return kro_testkit::quicktime_movie({.chunks = copies});
        }
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };

    switch (axis) {
    case 0: {
        if (hud) {
            // From 2 to 5 levels of repeats.
            const std::size_t depth = 2 + c.pick(4);
            write_text(at, mode_scene_text(c, t.path == "hud/match.ron" ? "match" : "challenge", depth));
            break;
        }
        // From 2 to 20001.
        const std::size_t copies = 2 + c.pick(20000);
        c.notes.push_back(fmt::format("{} entries", copies));
        write_file(at, valid(copies));
        // The same file under many names beside it, in many spellings.
        const std::size_t names = c.pick(3) == 0 ? 1 + c.pick(500) : 0;
        // One case in three gets 1 to 500 neighbours, the others none.
        for (std::size_t k = 0; k < names; ++k) {
            fs::path other = at;
            // The number keeps the names apart even where letter case is ignored: x0, X1, x2. The
            // extension stays, so the neighbours look like files of the same kind.
            other.replace_filename(fmt::format("{}{}{}", k % 2 ? "X" : "x", k, at.extension().string()));
            write_file(other, valid(copies));
        }
        if (names) c.notes.push_back(fmt::format("and {} files more of the same", names));
        break;
    }
    case 1: {
        const std::string_view value = hostile_numbers()[c.pick(hostile_numbers().size())];
        const bool every = c.pick(2) == 0;
        // Only 1 to 4 copies, since the pressure here comes from the values and not from the
        // count.
        auto bytes = valid(1 + c.pick(4));
        if (t.text) {
            const std::string text = with_numbers(std::string(bytes.begin(), bytes.end()), value, every, c);
            bytes.assign(text.begin(), text.end());
            c.notes.push_back(fmt::format("{} in {} numbers", value, every ? "all" : "some"));
        } else if (t.what == "sound bank") {
            // The largest signed and the largest unsigned 32-bit number. The bank is built afresh
            // around it, because the count is stated inside the format and is no text to replace.
            const std::uint32_t frames = c.pick(2) ? 0x7FFF'FFFFu : 0xFFFF'FFFFu;
            bytes = bank_bytes(1 + c.pick(8), frames);
            c.notes.push_back(fmt::format("sounds of {} frames", frames));
        } else {
            // A binary file's words: every fourth byte run set to the value's pattern.
            for (std::size_t i = 8; i + 4 <= bytes.size(); i += 16) bytes[i] = bytes[i + 1] = bytes[i + 2] = bytes[i + 3] = 0xFF;
            // The loop above spares the first 8 bytes and then sets 4 of every 16 to 0xFF: bytes 8
            // to 11, 24 to 27 and so on. A run that would pass the end is not written.
            c.notes.push_back("words at their largest");
        }
        write_file(at, bytes);
        break;
    }
    case 2: {
        // 2 to the power of 28 to 32, so 256 MiB to 4 GiB, plus up to 4095 bytes. The top of the
        // range no longer fits a 32-bit size.
        const std::uint64_t size = (std::uint64_t{1} << (28 + c.pick(5))) + c.pick(4096);
        c.notes.push_back(fmt::format("{} bytes, sparse", size));
        write_file(at, valid(1));
        // The file begins with valid content and is then stretched; the added part reads as zeros
        // and takes hardly any disk space where the file system keeps holes.
        fs::resize_file(at, size);
        break;
    }
    case 3: {
        auto bytes = valid(1 + c.pick(8));
        // pick stays below the size, so at least one byte is always lost, and 0 leaves an empty
        // file.
        const std::size_t keep = bytes.empty() ? 0 : c.pick(bytes.size());
        bytes.resize(keep);
        // Half of the cases go on with four stray bytes after the cut, so a reader meets wrong
        // data there and not just the end of the file.
        if (c.pick(2)) bytes.insert(bytes.end(), {0xFF, 0xFE, 0x00, 0x80});
        c.notes.push_back(fmt::format("cut at {} bytes", keep));
        write_file(at, bytes);
        break;
    }
    default: {
        // The order is that of the cases below; the sixth kind is the default.
        constexpr std::string_view KINDS[] = {"link out of the pack", "dangling link", "FIFO", "folder", "link loop",
                                              "link to /dev/zero"};
        const std::size_t kind = c.pick(std::size(KINDS));
        c.notes.push_back(std::string(KINDS[kind]));
        // write_file would make these folders itself, but a link or a FIFO needs its parent to be
        // there already.
        make_folders(at.parent_path());
        std::error_code ec;
        switch (kind) {
        case 0:
            // The target lies beside the pack folder, so it is out of the pack but still inside
            // the case's own folder.
            write_text(c.out / "outside/secret.bin", "outside the pack\n");
            // A relative target is resolved from the link's own folder, so it is worked out from
            // there: for movies/demo.mp4 it is ../../outside/secret.bin. The link keeps working if
            // the whole case folder is moved.
            fs::create_symlink(fs::relative(c.out / "outside/secret.bin", at.parent_path()), at, ec);
            break;
        case 1: fs::create_symlink("no/such/file", at, ec); break;
        case 2:
            if (::mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error(at.string() + ": mkfifo failed");
            break;
        // A folder stands where the file should be, and holding another folder it isn't empty
        // either.
        case 3: make_folders(at / "inside"); break;
        case 4:
            // Two links that name each other: demo.mp4 leads to demo.mp4.b and that leads back, so
            // following either never reaches a file.
            fs::create_symlink(at.filename().string() + ".b", at, ec);
            fs::create_symlink(at.filename(), fs::path(at.string() + ".b"), ec);
            break;
        // Opens like a file but never comes to an end, so reading until the end would not stop.
        default: fs::create_symlink("/dev/zero", at, ec); break;
        }
        if (ec) throw std::runtime_error(fmt::format("{}: {}", at.string(), ec.message()));
        break;
    }
    }
    // Reached from every axis, so the odd file sits in a pack that has its manifest.
    write_base_manifest(c);
}

}  // namespace kro_hostile
