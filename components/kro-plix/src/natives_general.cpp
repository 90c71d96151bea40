// The general natives (host commands, the front end's values, lights and
// cards), the PLIX natives and the rand native's generator.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "natives.hpp"
#include "kro_os/print.hpp"

namespace kro_plix::natives {

namespace {

using R = VmResult<std::uint32_t>;
using Kind = HostCommand::Kind;

// These six keys pick out values by hash: store_entry takes the first five, and set_global takes
// LOADING_CONTROLLER_ENTRY. Where store_entry returns null, the natives below carry on with a
// default or skip that write, so a missing entry is not a fault.
constexpr std::uint32_t ASIAN_INPUT_ENTRY = 0x31F6'94A1;
constexpr std::uint32_t MATCH_SIDE_ENTRY = 0x1E39'4BDC;
constexpr std::uint32_t MATCH_RESET_ENTRY = 0x5B41'EE60;
constexpr std::uint32_t CARDS_COPY_ENTRY = 0x1527'016B;
constexpr std::uint32_t CARDS_ENTRY = 0xACFE'6233;
constexpr std::uint32_t LOADING_CONTROLLER_ENTRY = 0xE659'B2FC;
// change_language hands this back as an ordinary result, not as a VM fault, so the script keeps
// running and can test for it.
constexpr std::uint32_t UNLISTED_LANGUAGE = 0x8002'0005;

// A native's result is one 32-bit word, so a float goes back as its bit pattern and not as a
// rounded integer: 1.0f becomes 0x3F800000.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Queues a command for the host and answers 0. When the queue has no room the command is dropped
// and the answer is still 0, so callers can ignore the result, as frontend_entry does.
R command(Call& c, Kind kind, std::array<std::uint32_t, 3> values = {}, std::string text = {}) {
    if (c.fe.queue_room(Queue::HostCommands)) c.fe.host_commands.push_back(HostCommand{kind, values, std::move(text)});
    return 0;
}
std::uint32_t flag(bool b) { return b ? 1 : 0; }

// ---- host commands ----

R frontend_entry(Call& c) {
    // The two commands go out in this order before the state changes, and a fade with value 0
    // follows on entry. Leaving queues no fade and does not clear frontend_entered, which
    // therefore records that an entry has happened.
    const bool entering = c.flag_arg(0);
    command(c, Kind::FrontendEntry, {flag(entering)});
    command(c, Kind::InFrontend, {flag(entering)});
    c.fe.in_frontend = entering ? 1 : 0;
    if (entering) {
        command(c, Kind::ScreenFade, {0});
        c.fe.frontend_entered = 1;
    }
    return 0;
}
R cut_scene_entry(Call& c) {
    // The sense is the reverse of frontend_entry: an argument of 0 means that the front end is in,
    // and a nonzero one means that it is out.
    const bool in = c.arg(0) == 0;
    c.fe.in_frontend = in ? 1 : 0;
    return command(c, Kind::InFrontend, {flag(in)});
}
// An argument of 0 queues the command; other values do nothing and still answer 0.
R load_screen(Call& c) { return c.arg(0) == 0 ? command(c, Kind::LoadScreen) : R(0); }
R change_language(Call& c) {
    const std::uint32_t l = c.arg(0);
    // Asking for the current language ends here, so no strings are switched and no command is
    // queued.
    if (l == c.fe.language) return 0;
    // With a list of languages present, the strings must switch before the new language is stored.
    // If the switch fails, the old language stays and the host hears nothing. With an empty list
    // the value is accepted unchecked.
    if (!c.fe.languages.empty() && !c.fe.switch_strings(c.vm, l)) return UNLISTED_LANGUAGE;
    c.fe.language = l;
    return command(c, Kind::Language, {l});
}
R play_movie(Call& c) {
    // A missing or null name is allowed and leaves the text empty, so the command still goes out.
    // A non-null pointer that cannot be read as a string is a fault, and then nothing is queued.
    std::string name;
    if (!c.args.empty() && c.arg(0) != 0) {
        auto s = c.string_arg(0);
        if (!s) return std::unexpected(fault(s.error()));
        name = std::move(*s);
    }
    return command(c, Kind::PlayMovie, {c.arg(1)}, std::move(name));
}
R controls_screen(Call& c) {
    // Two natives share this handler and the called name decides between them. The choice is
    // written to the data store as a single byte, then sent to the host as the path of the screen
    // to show. A failed write returns before the command is queued.
    const bool asian = c.name == "General_SetAsianInput";
    if (const DataStoreEntry* e = store_entry(c.fe, ASIAN_INPUT_ENTRY)) {
        const std::uint8_t b[1] = {static_cast<std::uint8_t>(asian ? 1 : 0)};
        if (auto w = c.vm.memory.write(e->address, b); !w) return std::unexpected(fault(w.error()));
    }
    return command(c, Kind::ControlsScreen, {}, asian ? "FrontEnd/Common/AControl" : "FrontEnd/Common/Controls");
}
R init_match(Call& c) {
    // The side defaults to true when the entry is missing. Otherwise the stored word is read as
    // signed, so 0 and 5 give 1, while 0xFFFFFFFF reads as -1 and gives 0.
    bool side = true;
    if (const DataStoreEntry* e = store_entry(c.fe, MATCH_SIDE_ENTRY)) {
        auto v = c.vm.memory.read_u32(e->address);
        if (!v) return std::unexpected(fault(v.error()));
        side = static_cast<std::int32_t>(*v) >= 0;
    }
    // The reset comes after the side has been read and before the command is queued, so a fault in
    // either memory access leaves the host without an InitMatch command.
    if (const DataStoreEntry* e = store_entry(c.fe, MATCH_RESET_ENTRY))
        if (auto w = c.vm.memory.write_u32(e->address, 0); !w) return std::unexpected(fault(w.error()));
    return command(c, Kind::InitMatch, {flag(side)});
}
R load_set_from_crc(Call& c) {
    const auto& crcs = c.fe.load_set_crcs;
    // The answer is the position of the first matching CRC: in a list of three, a match on the
    // last gives 2. A CRC that is not listed gives 0, the same number as the first entry.
    const auto it = std::find(crcs.begin(), crcs.end(), c.arg(0));
    return it == crcs.end() ? 0 : static_cast<std::uint32_t>(it - crcs.begin());
}
R execute_cli(Call& c) {
    if (c.args.empty() || c.arg(0) == 0) return 0;
    // The string is read before the queue is asked for room, so a bad pointer faults even when the
    // command would be dropped. An empty string is ignored.
    auto s = c.string_arg(0);
    if (!s) return std::unexpected(fault(s.error()));
    if (!s->empty() && c.fe.queue_room(Queue::CliCommands)) c.fe.cli_commands.push_back(std::move(*s));
    return 0;
}

// ---- front-end values ----

R block_input(Call& c) {
    // Blocks or frees input for the object's layer and for the other layers with the same owning
    // screen. A bad handle gives 0 and changes nothing.
    const auto i = quiet_object(c, 0);
    if (!i) return 0;
    const std::size_t layer = c.fe.objects[*i].layer;
    const std::uint8_t block = c.byte_flag_arg(1) ? 1 : 0;
    auto& bytes = c.fe.layer_input_block;
    // The byte array can be shorter than the list of layers, so its size is checked here and again
    // in the loop below.
    if (layer < bytes.size()) bytes[layer] = block;
    const auto owner = c.fe.layers[layer].owning_screen;
    // Without an owner the work ends at the object's own layer. Going on would compare empty
    // owners as equal and so change unrelated layers that have none either.
    if (!owner) return 0;
    for (std::size_t l = 0; l < c.fe.layers.size() && l < bytes.size(); ++l)
        if (l != layer && c.fe.layers[l].owning_screen == owner) bytes[l] = block;
    return 0;
}
R verify_display(Call& c) {
    const auto& modes = c.fe.display_modes;
    // Answers the index of the first mode that equals the width, height and depth asked for. The
    // depth must also be 16 or 32, so a listed mode of another depth is passed over. No match
    // gives 0xFFFFFFFF, which a script sees as -1 when it reads the result as signed.
    for (std::size_t k = 0; k < modes.size(); ++k) {
        const DisplayMode& m = modes[k];
        if (m.width == c.arg(0) && m.height == c.arg(1) && m.depth == c.arg(2) && (m.depth == 16 || m.depth == 32))
            return static_cast<std::uint32_t>(k);
    }
    return 0xFFFF'FFFFu;
}
R puppet_hack(Call& c) {
    // 0xFFFFFFFF is not stored but acts as a request to clear: it turns a current value of 2 into
    // 0 and leaves other values as they are.
    if (c.arg(0) != 0xFFFF'FFFFu) c.fe.puppet_hack = c.arg(0);
    else if (c.fe.puppet_hack == 2) c.fe.puppet_hack = 0;
    return 0;
}
R controller_present(Call& c) {
    if (!c.fe.controllers_present) return 0;
    // With controllers present, a call without arguments answers 1, and so do pad numbers 0 and 1;
    // higher numbers answer 0.
    return flag(c.args.empty() || c.byte_arg(0) <= 1);
}
R set_loading_controller(Call& c) {
    // Reads one 16-bit element of the card store, stepping by the entry's own element size. A
    // missing entry or a failed read counts as 0, so this native does not fault on them.
    auto element = [&](std::uint32_t index) -> std::uint16_t {
        const DataStoreEntry* e = store_entry(c.fe, CARDS_COPY_ENTRY);
        if (e == nullptr) return 0;
        return c.vm.memory.read_u16(e->address + std::uint32_t{e->element_size} * index).value_or(0);
    };
    // Each value is a single bit: bit 2 of element 1, bit 3 of element 0 and bit 3 of element 3.
    const std::uint32_t a = (element(1) >> 2) & 1, b = (element(0) >> 3) & 1, cc = (element(3) >> 3) & 1;
    // The global is set before the test of cc, so it is written even when the answer is 0.
    c.fe.set_global(c.vm, LOADING_CONTROLLER_ENTRY, 325);
    if (cc != 0) return 0;
    static constexpr std::uint8_t PADS[4] = {1, 4, 5, 2};
    // The two bits form an index from 0 to 3. With a = 0 and b = 1 the index is 2 and the answer
    // 5; with both set it is 3 and the answer 2.
    return PADS[a + 2 * b];
}

// ---- lights ----

// The light of the natives that end in _0, _1 or _2.
std::size_t light(const Call& c) { return static_cast<std::size_t>(std::clamp(c.name.back() - '0', 0, 2)); }

// The script passes three addresses, one for each component, and the floats are stored there as
// bit patterns. A failed write stops the loop, and components already written stay written.
R write_triple(Call& c, const std::array<float, 3>& v) {
    for (std::size_t k = 0; k < 3; ++k)
        if (auto w = c.vm.memory.write_u32(c.arg(k), bits(v[k])); !w) return std::unexpected(fault(w.error()));
    return 0;
}
R set_ambient(Call& c) {
    c.fe.ambient_colour = {c.float_arg(0), c.float_arg(1), c.float_arg(2)};
    return 0;
}
R set_diffuse(Call& c) {
    // The digit at the end of the native's name picks the slot through light(), so one handler
    // serves the three lights.
    c.fe.diffuse_colours[light(c)] = {c.float_arg(0), c.float_arg(1), c.float_arg(2)};
    return 0;
}
R set_direction(Call& c) {
    std::array<float, 3> d = {c.float_arg(0), c.float_arg(1), c.float_arg(2)};
    const float sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A zero vector has no direction and would mean a division by zero, so it is stored unchanged.
    // Others are scaled to length 1: (3, 0, 4) has the squared length 25, is multiplied by 0.2 and
    // becomes (0.6, 0, 0.8).
    if (sq != 0.0f) {
        const float inv = 1.0f / std::sqrt(sq);
        for (float& v : d) v *= inv;
    }
    c.fe.light_directions[light(c)] = d;
    return 0;
}

// ---- cards ----

R total_cards(Call& c) { return c.fe.count_cards(c.vm); }
R set_card(Call& c) {
    // The second argument is a bit number taken modulo 32, which keeps the shift defined. Bit 3
    // gives the mask 0x0008; bits 16 to 31 fall outside the 16-bit word, so the mask is 0 and no
    // card changes.
    const std::uint16_t mask = static_cast<std::uint16_t>(1u << (c.arg(1) & 31));
    struct Place {
        std::optional<std::uint32_t> addr;
        std::uint16_t value = 0;
    };
    // Finds and reads one word without writing it. A missing entry yields a Place without an
    // address, which the write loop skips.
    auto place = [&](std::uint32_t hash) -> VmResult<Place> {
        const DataStoreEntry* e = store_entry(c.fe, hash);
        if (e == nullptr) return Place{};
        const std::uint32_t addr = e->address + std::uint32_t{e->element_size} * c.arg(0);
        auto v = c.vm.memory.read_u16(addr);
        if (!v) return std::unexpected(fault(v.error()));
        return Place{addr, *v};
    };
    // Both words are read before either is written, so a fault while reading leaves the two stores
    // as they were.
    auto a = place(CARDS_COPY_ENTRY);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = place(CARDS_ENTRY);
    if (!b) return std::unexpected(std::move(b.error()));
    // Setting a card marks it in both stores, but clearing takes it out of CARDS_ENTRY alone. The
    // copy keeps its bit and is written back with the value it had.
    if (c.args.size() >= 3 && c.arg(2) != 0) {
        a->value |= mask;
        b->value |= mask;
    } else {
        b->value &= static_cast<std::uint16_t>(~mask);
    }
    for (const Place* p : {&*a, &*b}) {
        if (!p->addr) continue;
        // The word is split low byte first, which makes it little-endian in memory whatever the
        // byte order of the host.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(p->value), static_cast<std::uint8_t>(p->value >> 8)};
        if (auto w = c.vm.memory.write(*p->addr, bytes); !w) return std::unexpected(fault(w.error()));
    }
    return 0;
}

// The text between double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted_form(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        switch (b) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (b < 0x20 || b == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", b);
        } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out + "\"";
}

// Both strings are read before anything is stored, so a fault keeps the old texture. The log line
// must come before the assignment, which moves the strings away. An empty second string removes
// the texture, whatever the first one says.
R set_card_texture(Call& c) {
    auto first = c.string_arg(0);
    if (!first) return std::unexpected(fault(first.error()));
    auto second = c.string_arg(1);
    if (!second) return std::unexpected(fault(second.error()));
    if (std::getenv("KRO_CARD_LOG") != nullptr) {
        kro_os::print::err("General_SetSkyvaultCardTexture({}, {})", quoted_form(*first), quoted_form(*second));
    }
    if (second->empty()) c.fe.card_texture.reset();
    else c.fe.card_texture = std::pair{std::move(*first), std::move(*second)};
    return 0;
}

// ---- PLIX and random numbers ----

R calc_crc(Call& c) {
    // The arguments are address, length and the value to continue from.
    auto bytes = c.vm.memory.slice(c.arg(0), c.arg(1));
    if (!bytes) return std::unexpected(fault(bytes.error()));
    return kro_formats::crc32_continue(*bytes, c.arg(2));
}
R calc_crc_char(Call& c) {
    auto bytes = c.string_bytes(0);
    if (!bytes) return std::unexpected(fault(bytes.error()));
    return kro_formats::crc32_continue(*bytes, 0);
}
// Finds the length of a string of 16-bit units, then takes the CRC of its bytes as they lie in
// memory, without the terminator. A string of two units covers four bytes. A null pointer and an
// empty string both give 0.
R calc_crc_wchar(Call& c) {
    const std::uint32_t a = c.arg(0);
    if (a == 0) return 0;
    std::uint32_t n = 0;
    for (;; ++n) {
        auto unit = c.vm.memory.read_u16(a + 2 * n);
        if (!unit) return std::unexpected(fault(unit.error()));
        if (*unit == 0) break;
    }
    if (n == 0) return 0;
    auto bytes = c.vm.memory.slice(a, 2 * n);
    if (!bytes) return std::unexpected(fault(bytes.error()));
    return kro_formats::crc32_continue(*bytes, 0);
}
R rand_native(Call& c) {
    // One step of a linear congruential generator, with the product wrapping at 32 bits. The
    // 15-bit result is also what is kept as the next state: from state 1 the sum is 2745024, which
    // shifted by 16 gives 41.
    const std::uint32_t s = ((c.fe.rand_state * 214013u + 2531011u) >> 16) & 0x7FFF;
    c.fe.rand_state = s;
    // The factor is the float closest to 1/32767, so results run from 0 up to and including 1;
    // state 41 gives about 0.00125.
    return bits(static_cast<float>(s) * std::bit_cast<float>(0x3800'0100u));
}

// Backs the natives that have a constant answer and no effect.
R fixed(std::uint32_t v) { return v; }

// Pairs native names with handlers. Several handlers serve more than one name and read c.name to
// tell which was called, so a renamed entry can behave differently even though its handler is
// unchanged.
constexpr Handlers HANDLERS[] = {
    {"General_FrontendEntry", frontend_entry},
    {"General_FrontendCutSceneEntry", cut_scene_entry},
    {"General_LoadScreen", load_screen},
    {"General_TimeoutEnable", [](Call& c) { return command(c, Kind::Timeout, {c.arg(0)}); }},
    {"General_ChangeLanguage", change_language},
    {"General_AudioVolumeEvent", [](Call& c) { return command(c, Kind::AudioVolume, {c.byte_arg(0), c.arg(1)}); }},
    {"General_SendAudioEvent",
     [](Call& c) -> R {
         if (c.fe.queue_room(Queue::AudioEvents)) c.fe.audio_events.push_back(c.arg(0));
         return 0;
     }},
    {"General_PlayResultsSpeech",
     [](Call& c) { return command(c, Kind::ResultsSpeech, {c.arg(0), c.arg(1), c.arg(2)}); }},
    {"General_PlayFrontendSpeech",
     [](Call& c) { return command(c, Kind::FrontendSpeech, {c.arg(0), c.arg(1), c.arg(2)}); }},
    {"General_PlayCutSceneSpeech", [](Call& c) { return command(c, Kind::CutSceneSpeech, {c.arg(0), c.arg(1)}); }},
    {"General_PlayChallengeSpeech", [](Call& c) { return command(c, Kind::ChallengeSpeech, {c.arg(0), c.arg(1)}); }},
    {"General_PlayCutScene", [](Call& c) { return command(c, Kind::PlayCutScene, {c.arg(0)}); }},
    {"General_PlayMovie", play_movie},
    {"General_RefreshWavyFlags", [](Call& c) { return command(c, Kind::RefreshWavyFlags); }},
    {"General_SetAsianInput", controls_screen},
    {"General_SetNonAsianInput", controls_screen},
    {"General_ScreenFade", [](Call& c) { return command(c, Kind::ScreenFade, {flag(c.flag_arg(0))}); }},
    {"General_EnableWideScreen",
     [](Call& c) {
         // The flag is reduced to 0 or 1 before it is stored, and the host is sent the stored
         // value, so the two sides agree.
         c.fe.wide_screen = c.byte_flag_arg(0) ? 1 : 0;
         return command(c, Kind::WideScreen, {c.fe.wide_screen});
     }},
    {"General_ChangeDisplay",
     [](Call& c) {
         // The mode is stored at once, so General_GetCurrentDisplaymode reports it without waiting
         // for the host to act.
         c.fe.display_mode = c.arg(0);
         return command(c, Kind::ChangeDisplay, {c.arg(0)});
     }},
    {"General_InitMatch", init_match},
    {"General_DeInitMatch", [](Call& c) { return command(c, Kind::DeInitMatch); }},
    {"General_GameInitGameAudio", [](Call& c) { return command(c, Kind::GameInitGameAudio); }},
    {"General_LoadSet", [](Call& c) { return command(c, Kind::LoadSet, {c.arg(0)}); }},
    {"General_UnloadSet", [](Call& c) { return command(c, Kind::UnloadSet, {c.arg(0)}); }},
    {"General_LoadSetIDFromCRC", load_set_from_crc},
    {"General_ExecuteCLICommand", execute_cli},
    {"General_IsPaused", [](Call& c) -> R { return c.fe.paused; }},
    {"General_SetPaused",
     [](Call& c) {
         c.fe.paused = c.flag_arg(0) ? 1 : 0;
         return command(c, Kind::Pause, {c.fe.paused});
     }},
    {"General_BlockInput", block_input},
    {"General_EnableForceFeedback",
     [](Call& c) -> R {
         c.fe.force_feedback = c.byte_flag_arg(0) ? 1 : 0;
         return 0;
     }},
    {"General_EnableStadiumRender",
     [](Call& c) -> R {
         c.fe.stadium_render = c.byte_flag_arg(0) ? 1 : 0;
         return 0;
     }},
    {"General_UseRenderToTexture", [](Call& c) -> R { return flag(c.fe.render_to_texture); }},
    {"General_GetCurrentDisplaymode", [](Call& c) -> R { return c.fe.display_mode; }},
    {"General_VerifyDisplay", verify_display},
    {"General_PuppetHack", puppet_hack},
    {"General_IsPlayersControllerPresent", controller_present},
    {"General_SetLoadingController", set_loading_controller},
    {"General_Light_SetAmbientColour", set_ambient},
    {"General_Light_GetAmbientColour", [](Call& c) { return write_triple(c, c.fe.ambient_colour); }},
    {"General_Light_SetDiffuseColour_0", set_diffuse},
    {"General_Light_SetDiffuseColour_1", set_diffuse},
    {"General_Light_SetDiffuseColour_2", set_diffuse},
    {"General_Light_GetDiffuseColour_0", [](Call& c) { return write_triple(c, c.fe.diffuse_colours[light(c)]); }},
    {"General_Light_GetDiffuseColour_1", [](Call& c) { return write_triple(c, c.fe.diffuse_colours[light(c)]); }},
    {"General_Light_GetDiffuseColour_2", [](Call& c) { return write_triple(c, c.fe.diffuse_colours[light(c)]); }},
    {"General_Light_SetDirection_0", set_direction},
    {"General_Light_SetDirection_1", set_direction},
    {"General_Light_SetDirection_2", set_direction},
    {"General_Light_GetDirection_0", [](Call& c) { return write_triple(c, c.fe.light_directions[light(c)]); }},
    {"General_Light_GetDirection_1", [](Call& c) { return write_triple(c, c.fe.light_directions[light(c)]); }},
    {"General_Light_GetDirection_2", [](Call& c) { return write_triple(c, c.fe.light_directions[light(c)]); }},
    {"General_TotalSkyvaultCards", total_cards},
    {"General_SetSkyvaultCard", set_card},
    {"General_SetSkyvaultCardTexture", set_card_texture},
    {"General_GetPlatformType", [](Call&) { return fixed(1); }},
    {"General_GetBuildType", [](Call&) { return fixed(1); }},
    {"General_GetNumPadsConnected", [](Call&) { return fixed(0); }},
    {"General_NoAxesPlayerControls", [](Call&) { return fixed(0); }},
    {"General_SetDepthOfField", [](Call&) { return fixed(0); }},
    {"General_SetScreenOffsets", [](Call&) { return fixed(0); }},
    {"General_MoveScreenOffset", [](Call&) { return fixed(0); }},
    {"General_MoveScreenOffsetUp", [](Call&) { return fixed(0); }},
    {"General_MoveScreenOffsetDown", [](Call&) { return fixed(0); }},
    {"General_MoveScreenOffsetLeft", [](Call&) { return fixed(0); }},
    {"General_MoveScreenOffsetRight", [](Call&) { return fixed(0); }},
    {"General_Varadir", [](Call&) { return fixed(0); }},
    {"PLIX_CalcCRC", calc_crc},
    {"PLIX_CalcCRCFromCHAR", calc_crc_char},
    {"PLIX_CalcCRCFromWCHAR", calc_crc_wchar},
    {"PLIX_CheckCRC", [](Call& c) -> R { return c.arg(1); }},
    {"rand", rand_native},
    {"srand",
     [](Call& c) -> R {
         // The seed is stored whole; the first call of rand then reduces the state to 15 bits.
         c.fe.rand_state = c.arg(0);
         return 0;
     }},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Handlers> general_handlers() { return HANDLERS; }

}  // namespace kro_plix::natives
