// The screen command: the front end's whole screen flow, booted or started
// at a node, run headless for a number of ticks with scripted presses, its
// last frame written to a PNG file (and its speech to a WAV file).

#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_audio/lib.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/sound.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/commands/fe_commands.hpp"
#include "kro_game/commands/sound.hpp"
#include "kro_game/frontend/fe_listing.hpp"
#include "kro_game/frontend/fe_match_session.hpp"
#include "kro_game/frontend/fe_saves.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"
#include "kro_packs/active.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Runs the front end without a window for a fixed number of ticks and leaves a picture, and on
// request a sound file, of the result. screen_command opens the session, gives it display modes,
// saves and the disc's resources, and then repeats one tick: presses, screen update, cutscene
// replies, load sets, frame, speech and log. The order within a tick matters, since each step
// reads what the one before left in the session. Environment variables switch on the extra inputs
// and logs, and the small helpers shape values for those logs.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

// The game's save files as the script machine's save device.
class FileSaves final : public kro_plix::SaveDevice {
public:
    explicit FileSaves(fe_saves::FileSaveDevice device) : device_(std::move(device)) {}
    // An unusable device gives no value at all, which keeps it apart from a usable one with 0
    // bytes free.
    std::optional<std::uint64_t> check() override {
        const auto c = device_.check();
        return c.usable ? std::optional(c.free_space) : std::nullopt;
    }
    bool exists() override { return device_.exists(); }
    // The device's error kinds are folded into one flag: kind 0 gives false, every other kind
    // true. The bytes of a good read are moved out, not copied.
    std::expected<std::vector<std::uint8_t>, kro_plix::ReadFailure> read(std::uint64_t limit) override {
        auto r = device_.read(limit);
        if (!r) return std::unexpected(kro_plix::ReadFailure{r.error().kind != 0});
        return std::move(*r);
    }
    std::uint32_t write(std::span<const std::uint8_t> bytes) override { return device_.write(bytes); }
    bool remove() override { return device_.remove(); }

private:
    fe_saves::FileSaveDevice device_;
};

// Puts the items in quotes with commas between them, as in ["a", "b"]; an empty list gives []. The
// items are not escaped, so the result is for reading, not for parsing.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", items[i]);
    return out + "]";
}

// Prints the counts in the map's key order, for example {"run": 1, "walk": 2}. The keys go through
// escape_controls, so a control character in a name cannot upset the log line.
std::string count_map(const std::map<std::string, std::uint32_t>& m) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : m) {
        // Clip names are the scripts' texts.
        out += fmt::format("{}\"{}\": {}", first ? "" : ", ", kro_formats::text::escape_controls(k), v);
        first = false;
    }
    return out + "}";
}

std::string number_list(const std::vector<std::uint32_t>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", v[i]);
    return out + "]";
}

// No node at all counts as booting, and so does the word boot in any mix of ASCII upper and lower
// case.
bool is_boot(const std::optional<std::string>& node) {
    if (!node) return true;
    return kro_formats::text::ascii_iequals(*node, "boot");
}

// Gives a question mark for a missing index and for one past the end of the list, so a log line
// can be written while no screen is up.
std::string screen_name(const kro_frontend::FrontEndSession& s, std::optional<std::size_t> index) {
    if (!index || *index >= s.screens.screen_list.size()) return "?";
    return s.screens.screen_list[*index].name;
}

}  // namespace

// Works on a copy of the arguments for the session, while the picture, the run time and the disc
// use the ones given. The listing and the picture at the end come from the last tick's frame.
void screen_command(const Args& args, std::unique_ptr<kro_assets::GameData>& data_ptr) {
    const FePicture picture = command_picture(args, "screen");
    const kro_assets::GameData& data = *data_ptr;

    // A1-A2: the session; booted without a node or at "boot".
    Args session_args = args;
    // With the word left in, the session would be handed "boot" as if it were a node to start at.
    if (!session_args.words.empty() && is_boot(session_args.words.front())) session_args.words.clear();
    kro_frontend::FrontEndSession session = open_command_session(session_args, data);
    kro_plix::FrontEnd& fe = session.front_end;
    const std::uint32_t width = picture.width;
    const std::uint32_t height = picture.height;

    // A3: the display modes of the picture size.
    fe.display_modes.clear();
    // The selected mode becomes the index of the entry with the picture's width and height and a
    // third value of 32. If no entry matches, the mode already set stays; if several do, the last
    // one wins.
    const auto modes = picture_display_modes(width, height);
    for (std::size_t i = 0; i < modes.size(); ++i) {
        fe.display_modes.push_back({modes[i][0], modes[i][1], modes[i][2]});
        if (modes[i][0] == width && modes[i][1] == height && modes[i][2] == 32)
            fe.display_mode = static_cast<std::uint32_t>(i);
    }
    // Called once the list and the selected mode are both in place, as it passes the front end's
    // modes on to the script machine.
    fe.set_display_modes(session.vm);

    // A4: real saves and the key configuration under KRO_SAVE_DIR.
    if (env("KRO_SAVE_DIR")) {
        // The folder is opened twice because this first device is moved into the memory card's
        // owner; the second one serves just to find the key configuration's path.
        if (auto device = fe_saves::save_folder()) fe.memcard.device = std::make_unique<FileSaves>(std::move(*device));
        if (auto device = fe_saves::save_folder())
            fe.key_bindings = kro_plix::KeyBindings::load(device->files.folder / "KeyConfig data");
    }

    // A5-A7: the disc's resources, the visible rectangle, the text size and the layouts.
    kro_frontend::Catalogue catalogue = std::move(session.catalogue);
    // The catalogue now belongs to the disc. Assigning a fresh one leaves the session with a known
    // empty catalogue instead of a moved-from one.
    session.catalogue = kro_frontend::Catalogue{};
    PictureDisc disc(args, data, std::move(catalogue), fe, picture);
    {
        kro_frontend::Layouts layouts = kro_frontend::Layouts::load(kro_packs::active_packs());
        layouts.apply(fe, *disc);
    }

    // A8-A10.
    const std::optional<std::uint64_t> boot_limit =
        env("KRO_BOOT_UNTIL") ? whole_number(*env("KRO_BOOT_UNTIL")) : std::nullopt;
    std::optional<std::string> wav_path = env("KRO_FE_WAV");
    if (wav_path && wav_path->empty()) {
        kro_os::print::err("KRO_FE_WAV is empty: it names no sound file; none is written");
        wav_path.reset();
    }
    // Reported once before the loop, which reads the same variable again on each tick.
    if (const auto pads = env("KRO_PADS"))
        if (const auto skipped = pad_changes_skipped(*pads)) kro_os::print::err("{}", *skipped);
    std::optional<GameSound> sound;
    std::vector<std::int16_t> samples;
    // The offline audio has no device to pull from it: the loop below renders its samples itself,
    // one block a tick.
    if (wav_path) sound.emplace(data, kro_audio::Audio::offline(FE_SOUND_RATE));
    const std::uint64_t ticks = fe_ticks(args.time);
    // The capture is held at a sound file's length, as the cutscene's is.
    std::size_t wav_cap = 0;
    if (wav_path) {
        const SoundLength length = capped_sound_length(*wav_path, static_cast<double>(ticks) / 24.0, FE_SOUND_RATE,
                                                       SOUND_FILE_MAX_SECONDS);
        if (length.cut) kro_os::print::err("{}", *length.cut);
        // Counted in single samples, two to a stereo frame: a cap of 1000 frames gives 2000
        // samples.
        wav_cap = static_cast<std::size_t>(2 * length.frames);
    }

    kro_plix::ScreenFrame previous, current;
    std::optional<std::uint32_t> printed_node;
    std::size_t cutscenes_seen = 0;
    // Commands already queued while the session was opened count as handled, so the loop speaks
    // just those that arrive later.
    std::size_t requests_handled = fe.host_commands.size();
    std::size_t fe_log_printed = 0;
    const bool audio_log = env("KRO_AUDIO_LOG").has_value();
    // Room for one tick of stereo sound, left and right interleaved; it is reused on each tick.
    std::vector<float> block(std::size_t{FE_TICK_FRAMES} * 2);

    for (std::uint64_t t = 0; t < ticks; ++t) {
        auto& buttons = fe.key_state.raw[0].a;
        // A value is written only when there is a change for this tick; otherwise the entry is
        // left as it was, so a press lasts until something sets it back. The scripted pad changes
        // come second and win over the boot press on the same button.
        if (const auto press = boot_press(session.booted, boot_limit, t))
            buttons[static_cast<std::size_t>(PadButton::Choose)] = static_cast<std::int16_t>(*press);
        if (const auto pads = env("KRO_PADS"))
            for (const auto& [button, value] : pad_changes(*pads, t))
                buttons[static_cast<std::size_t>(button)] = static_cast<std::int16_t>(value);

        session.screens.update(fe, session.vm);
        const std::uint32_t node = session.screens.current_node;
        // The printed node starts without a value, so the first tick always logs its node; after
        // that a line appears just when the node changes.
        if (printed_node != node) {
            const auto& nodes = session.screens.flow.nodes;
            const std::string name = node < nodes.size() && nodes[node].name ? *nodes[node].name : std::string("?");
            kro_os::print::err("[{}] at {}", t, name);
            printed_node = node;
        }

        const auto cutscenes =
            static_cast<std::size_t>(fe.host_commands.count(kro_plix::HostCommand::Kind::PlayCutScene));
        // The count is a running total, so a rise means that this tick asked for a cutscene. No
        // film is shown here: the current screen's layers are sent event 2 at once, so that
        // scripts waiting for the end can go on. Two requests in one tick still bring one round of
        // events.
        if (cutscenes > cutscenes_seen && session.screens.current &&
            *session.screens.current < session.screens.instances.size() &&
            session.screens.instances[*session.screens.current]) {
            // A copy, so the loop does not depend on the screen's own list staying unchanged while
            // the layers handle the event.
            const std::vector<std::size_t> layers = session.screens.instances[*session.screens.current]->layers;
            for (const std::size_t layer : layers)
                if (auto sent = fe.send_layer_event(session.vm, layer, 2); !sent)
                    kro_os::print::err("cutscene end: {}", sent.error());
        }
        cutscenes_seen = cutscenes;

        disc->apply_load_sets(session.screens.load_sets, session.load_sets);
        // Keeps the last two frames: the older one is needed after the loop if a blend is asked
        // for. It has to move aside before the new frame is made.
        previous = std::move(current);
        current = session.frame(disc.get());
        disc->finish_cuts();  // a crop asked for shows from the next tick, whatever the machine's pace
        session.print_fe_log(t, fe_log_printed);

        if (sound) {
            if (t == 0)
                if (const auto brief = env("KRO_FE_BRIEF"))
                    if (const auto pair = brief_pair(*brief))
                        if (FeSpeech* speech = sound->fe_speech()) speech->play_team_speech(pair->first, pair->second);
            using Kind = kro_plix::HostCommand::Kind;
            // Positions count from the start of the run, though the queue may no longer hold its
            // oldest entries. Raising the position to first() skips those that are gone instead of
            // indexing them.
            for (requests_handled = std::max(requests_handled, fe.host_commands.first());
                 requests_handled < fe.host_commands.size(); ++requests_handled) {
                const kro_plix::HostCommand& c = fe.host_commands[requests_handled];
                if (c.kind != Kind::ResultsSpeech && c.kind != Kind::FrontendSpeech && c.kind != Kind::ChallengeSpeech)
                    continue;
                FeSpeech* speech = sound->fe_speech();
                if (speech == nullptr) continue;
                if (c.kind == Kind::ResultsSpeech)
                    speech->play_results_speech(c.values[0], c.values[1], c.values[2]);
                else if (c.kind == Kind::FrontendSpeech)
                    speech->play_frontend_speech(c.values[0], c.values[1], c.values[2]);
                else {
                    const auto v = challenge_speech_values(c.values[0], c.values[1]);
                    speech->play_event(11, {v[0], v[1], v[2]});
                }
            }
            sound->update_fe_speech();
            {
                // The mixer is shared, so its lock is held while the block is rendered and
                // released before the samples are converted.
                const kro_audio::SharedMixer& mixer = sound->mixer();
                std::lock_guard lock(mixer->lock);
                mixer->mixer.render(block);
            }
            // Turns floats into 16-bit samples: NaN becomes silence, values outside -1 to 1 are
            // clamped, and the fraction is cut off, so 0.5 gives 16383 and -1.0 gives -32767. Once
            // the cap is reached the rest is dropped, but the mixer is still rendered on later
            // ticks.
            for (const float s : block) {
                if (samples.size() >= wav_cap) break;
                const double v = std::clamp(static_cast<double>(std::isnan(s) ? 0.0f : s), -1.0, 1.0) * 32767.0;
                samples.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
            }
        }

        // The events are taken on each tick even when nothing is logged, so they do not pile up.
        // The clear makes the moved-from list surely empty.
        std::vector<std::uint32_t> events = std::move(fe.audio_events);
        fe.audio_events.clear();
        if (audio_log && !events.empty()) {
            // A screen on its way in is named in preference to the current one.
            const std::string name = session.screens.incoming ? screen_name(session, session.screens.incoming)
                                                              : screen_name(session, session.screens.current);
            kro_os::print::err("[{}] {}: audio events {} (the front end's score {})", t, name, number_list(events),
                       disc->is_loaded("audio/music/fe") ? "loaded" : "not loaded");
        }
    }

    // C1: the speech.
    if (sound && wav_path) {
        kro_formats::Pcm pcm;
        pcm.samples = std::move(samples);
        pcm.channels = 2;
        pcm.sample_rate = FE_SOUND_RATE;
        // One frame is a left and a right sample, so 96000 samples make 48000 frames; the length
        // printed below is frames divided by the rate.
        const std::size_t frames = pcm.samples.size() / 2;
        // A capture that cannot be made or written is a failed run.
        const auto wav = pcm.to_wav();
        if (!wav) fail_with_text(fmt::format("{}: {}", *wav_path, wav.error().to_string()));
        if (auto saved = kro_os::save(*wav_path, *wav); !saved) fail_with_text(saved.error());
        kro_os::print::err("wrote {} ({:.1f} s)", *wav_path, static_cast<double>(frames) / FE_SOUND_RATE);
    }
    session.print_flow_log(0);

    if (env("KRO_SPEC_LOG")) {
        fematch::SessionPort port(session);
        kro_os::print::err("{}", fematch::debug_text(fematch::MatchSpec::from_store(port)));
        for (const char* name : {"Team1LoadSet", "Team2LoadSet"}) {
            // A global that cannot be read counts as id 0. An id with no load set prints as None,
            // so the two cases look alike except for the id in the line.
            const std::uint32_t id = fe.global(session.vm, kro_formats::name_hash(name)).value_or(0);
            std::string set = "None";
            if (const kro_formats::LoadSet* s = kro_frontend::find_load_set(session.load_sets, id)) {
                set = "Some([";
                for (std::size_t i = 0; i < s->entries.size(); ++i)
                    set += fmt::format("{}(\"{}\", \"{}\")", i ? ", " : "", s->entries[i].first, s->entries[i].second);
                set += "])";
            }
            kro_os::print::err("{} {:#x}: {}", name, id, set);
        }
    }

    const auto& screens = session.screens;
    // Stays null if there is no current screen, if its index is out of range or if its slot is
    // empty. The reports below test this pointer instead of repeating the three checks.
    const kro_plix::ScreenInstance* shown =
        screens.current && *screens.current < screens.instances.size() && screens.instances[*screens.current]
            ? &*screens.instances[*screens.current]
            : nullptr;
    const auto& nodes = screens.flow.nodes;
    // A node without a name, or one outside the flow, is shown by its number.
    const std::string node_text = screens.current_node < nodes.size() && nodes[screens.current_node].name
                                      ? *nodes[screens.current_node].name
                                      : fmt::format("{}", screens.current_node);
    std::vector<std::string> layer_names;
    if (shown)
        for (const std::size_t l : shown->layers)
            if (l < fe.layers.size()) layer_names.push_back(fe.layers[l].name);
    kro_os::print::err("at {} (state {}), layers {}", node_text,
               shown ? fmt::format("Some({})", static_cast<int>(shown->state)) : std::string("None"),
               quoted_list(layer_names));
    if (shown) {
        std::vector<std::string> sets;
        for (const std::uint32_t id : shown->load_sets) {
            const kro_formats::LoadSet* s = kro_frontend::find_load_set(session.load_sets, id);
            // An id with no matching load set is shown in hexadecimal, so the list keeps one entry
            // for each id.
            sets.push_back(s ? s->name : fmt::format("{:#x}", id));
        }
        kro_os::print::err("load sets {}", quoted_list(sets));
    }
    if (env("KRO_FE_LIST")) {
        print_frame_listing(current, fe, *disc);
        kro_os::print::err("clips not found {}; natives not ported {}", count_map(fe.missing_clips),
                   count_map(fe.native_counts));
    }

    // Moved after the listing above, which still needs the current frame.
    kro_plix::ScreenFrame frame = std::move(current);
    if (const auto blend = env("KRO_FE_BLEND")) {
        // Text that is not a number leaves the frame unblended without a message, while infinity
        // and NaN are refused with one. Other values are clamped, so 1.5 acts as 1.0. After a run
        // of one tick the previous frame is still the empty one it started as.
        const auto f = parse_f64(*blend);
        const auto refused = f ? kro_formats::text::env_non_finite("KRO_FE_BLEND", *blend, std::array{*f}) : std::nullopt;
        if (refused)
            kro_os::print::err("{}", *refused);
        else if (f)
            frame = kro_plix::ScreenFrame::lerp(frame, previous, static_cast<float>(std::clamp(*f, 0.0, 1.0)));
    }
    write_command_picture(picture, ticks, frame, fe, session.vm, *disc, data);
}

}  // namespace kro_game
