/*
 * Runs the live preview of the game's screens and turns the user's changes to them into layout
 * files. frame_update drives it: the first calls open a session through start_runner, later ones
 * feed elapsed time to advance_play_clock, which steps the session with tick. Editing methods
 * change runner->edits or runner->crops and then call apply_edits, which rebuilds the front end's
 * overrides from them. Undo compares those edits with undo_point, while save and
 * has_unsaved_changes compare them with saved_edits, so the three copies must be kept in step. The
 * runner is empty until a start succeeds, so most methods return early without one.
 */
#include "kro_studio/screens_editor.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "kro_frontend/layout_limits.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_frontend/crops_writer.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_frontend/names.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_plix/draw.hpp"
#include "kro_studio/pack_textures.hpp"

namespace kro_studio {

namespace fs = std::filesystem;
namespace fe = kro_frontend;

namespace {

// The kind is cast by number, so fe::Edge::Kind and kro_plix::PinMode must list their values in
// the same order. The position is carried for At alone and is 0 for the other kinds.
kro_plix::Pin pin_of(const fe::Edge& e) {
    return kro_plix::Pin{static_cast<kro_plix::PinMode>(static_cast<std::uint8_t>(e.kind)),
                         e.kind == fe::Edge::Kind::At ? e.at : 0.0f};
}

// Half away from zero at 10^-digits, in 32-bit floats.
float rounded(float v, float scale) { return std::round(v * scale) / scale; }

// The pad slot of a button index: a0..a7, c0, c1, m0..m3 of player 0.
void press_pad(kro_plix::RawInput& raw, std::size_t button) {
    // The button index is split into three runs: 7 sets a[7], 9 sets c[1] and 12 sets m[2]. An
    // index of 14 or more sets nothing.
    if (button < 8) {
        raw.a[button] = 1;
    } else if (button < 10) {
        raw.c[button - 8] = 1;
    } else if (button < 14) {
        raw.m[button - 10] = 1;
    }
}

}  // namespace

// Passes no replacement textures, unlike the maker that packs_disc returns.
std::shared_ptr<fe::Disc> plain_disc(const fe::GameData& data, const fe::FrontEndSession& session) {
    return fe::Disc::create(data, session.catalogue, fe::read_catalogue_files(data, session.catalogue), std::nullopt,
                            nullptr);
}

// The list paths are gathered now and moved into the returned function, so it needs nothing from
// packs when it runs later. The textures themselves are built only when a disc is made.
DiscMaker packs_disc(const kro_packs::ActivePacks& packs) {
    std::vector<fs::path> lists = packs.texture_lists();
    return [lists = std::move(lists)](const fe::GameData& data, const fe::FrontEndSession& session) {
        std::optional<kro_assets::TextureList> replacements;
        if (!lists.empty()) {
            // A list that fails to build leaves replacements empty, and the disc is still made
            // without them.
            if (auto built = kro_assets::TextureList::build(lists)) replacements = std::move(*built);
        }
        return fe::Disc::create(data, session.catalogue, fe::read_catalogue_files(data, session.catalogue),
                                std::move(replacements), nullptr);
    };
}

// Keeps just the part of the edits that moves, scales, pins or hides an object, keyed by layer
// hash and object id.
std::map<kro_plix::ObjectKey, kro_plix::ObjectOverride> placement_edits(const LayoutEdits& edits) {
    std::map<kro_plix::ObjectKey, kro_plix::ObjectOverride> out;
    for (const auto& [hash, layer] : edits) {
        for (const fe::ObjectLayout& o : layer.objects) {
            if (fe::is_default(o)) continue;
            // An object can differ from the default through its text or picture alone. It then has
            // no placement to override and gets no entry here; apply_layout_edits handles those
            // two fields itself.
            if (o.hidden || o.scale != 1.0f || o.offset[0] != 0.0f || o.offset[1] != 0.0f ||
                o.pin_x.kind != fe::Edge::Kind::None || o.pin_y.kind != fe::Edge::Kind::None)
                out[{hash, o.id}] = kro_plix::ObjectOverride{o.hidden, o.scale, o.offset, pin_of(o.pin_x), pin_of(o.pin_y)};
        }
    }
    return out;
}

// Rebuilds every override from scratch instead of patching, so an edit that was undone or reverted
// leaves nothing behind in the front end. The crops are handed to the disc before any picture is
// interned.
void apply_layout_edits(const LayoutEdits& edits, const fs::path& images, const fe::Crops& crops,
                        kro_plix::FrontEnd& front_end, fe::Disc& disc) {
    disc.set_crops(crops);
    front_end.object_layouts.clear();
    front_end.text_overrides.clear();
    front_end.image_overrides.clear();
    front_end.added_objects.clear();
    front_end.object_layouts = placement_edits(edits);
    for (const auto& [hash, layer] : edits) {
        for (const fe::ObjectLayout& o : layer.objects) {
            if (fe::is_default(o)) continue;
            const kro_plix::ObjectKey key{hash, o.id};
            // An empty text still counts as an override, whereas an empty picture name is skipped
            // below.
            if (o.text) front_end.text_overrides[key] = fe::override_text_units(*o.text);
            // A picture that is not usable sets no override, so a missing image does not stop the
            // rest of the edits from applying.
            if (o.image && !o.image->empty() && fe::image_is_usable(crops, images, *o.image))
                front_end.image_overrides[key] = disc.intern_image(fe::image_key(images, *o.image));
        }
        if (!layer.adds.empty()) front_end.added_objects[hash] = layer_add_pictures(layer.adds, crops, images, disc);
    }
    // Comes last because the new layout has to see all the maps filled above.
    front_end.relayout();
}

std::string layer_display_name(const PreviewRunner& runner, std::uint32_t layer) {
    // A layer without a known name is shown by its hash as eight hex digits: 0x1a2b becomes
    // "00001a2b".
    if (const auto it = runner.layer_names.find(layer); it != runner.layer_names.end()) return it->second;
    return fmt::format("{:08x}", layer);
}

// The main folder's layout files the store could not read, and its crops
// file when it does not read: the author's, kept until they choose otherwise.
// The files that read are noted as they are, for a save to see changes.
void note_unreadable_layouts(UnreadableFiles& out, const fe::Layouts& layouts) {
    // Without a main folder there is nothing to note. A folder that cannot be listed sets ec,
    // which ends the loop without an entry.
    const auto main = layouts.main();
    if (!main) return;
    std::error_code ec;
    for (fs::directory_iterator it(*main, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string lower = kro_formats::text::ascii_lower(name);
        // A separate error code, so that a failed check on one entry does not end the walk, which
        // stops on ec.
        std::error_code tec;
        // The size test skips a file named just ".ron", which has no stem.
        if (!lower.ends_with(".ron") || lower.size() <= 4 || it->is_directory(tec)) continue;
        const bool crops = lower == fe::crops::FILE_NAME;
        const fs::path path = it->path();
        // A layer file the store already holds has been parsed, so it is not read again. The crops
        // file is always parsed here.
        if (!crops && layouts.own_file_hash(name)) {
            out.note_read(path);
            continue;
        }
        auto bytes = kro_os::read_regular(path, fe::MAX_LAYOUT_FILE_BYTES);
        if (!bytes) {
            out.add(path, kro_os::reason_of(bytes.error(), path));
            continue;
        }
        // The read can succeed and still bring no bytes. Such a file is neither noted as read nor
        // added as unreadable.
        if (!*bytes) continue;
        const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
        if (crops) {
            if (auto parsed = fe::crops::parse(text); !parsed) out.add(path, parsed.error().to_string());
            else out.note_read(path);
        } else if (auto parsed = fe::layouts::parse_layer(text); !parsed) {
            out.add(path, parsed.error().to_string());
        } else {
            out.note_read(path);
        }
    }
}

// The main folder's file a layer's edits are written to (as the writer picks it).
fs::path layer_file_of(const fe::Layouts& store, const fe::LayerLayout& layer) {
    // The choice goes in order: the file that already holds this layer, then the plain stem if it
    // is free or held by the same hash, then the stem with the hash. With stem "Foo" and hash
    // 0x1a2b, a Foo.ron held by another layer leads to Foo_00001a2b.ron. The store must have a
    // main folder, since main() is dereferenced unchecked; save calls this only after testing it.
    if (auto own = store.own_file_of(layer.hash)) return *store.main() / *own;
    const std::string stem = fe::layout_file_stem(layer.layer);
    const std::string plain = stem + ".ron";
    const auto holder = store.own_file_hash(plain);
    if (!holder || *holder == layer.hash) return *store.main() / plain;
    return *store.main() / fmt::format("{}_{:08x}.ron", stem, layer.hash);
}

// Serves as the prefix of save's failure messages, so without a main folder they read "Not saved:
// ..." in place of a path.
std::string saved_folder_text(const PreviewRunner& runner) {
    const auto folder = runner.layouts.main();
    return folder ? folder->string() : std::string("Not saved");
}

// Only stores its inputs. No session is opened until frame_update runs.
ScreensEditor::ScreensEditor(std::shared_ptr<const fe::GameData> data, std::vector<fs::path> exe,
                             std::optional<fs::path> pack, std::vector<fs::path> bases, std::optional<std::string> start)
    : exe_candidates(std::move(exe)), base_folders(std::move(bases)), start_at(start.value_or("StartScreen")),
      pack_folder(std::move(pack)), game_data(std::move(data)) {}

ScreensEditor ScreensEditor::with_packs(std::shared_ptr<const fe::GameData> data, std::vector<fs::path> exe,
                                        std::optional<fs::path> pack, const kro_packs::ActivePacks& packs,
                                        std::optional<std::string> start) {
    // Must be worked out before the next line moves pack away.
    std::vector<fs::path> bases = fe::Layouts::base_folders(packs, pack);
    ScreensEditor ed(std::move(data), std::move(exe), std::move(pack), std::move(bases), std::move(start));
    // Has to be set before the first start, because start_runner makes the disc once and then
    // keeps it.
    ed.make_disc = packs_disc(packs);
    return ed;
}

// The first call only sets the loading status and returns, which gives the caller a chance to show
// it before a later call does the slow start. A failed start replaces that status with one
// beginning "Could not start", so it is not retried on every frame.
bool ScreensEditor::frame_update(std::chrono::steady_clock::time_point now) {
    if (!runner) {
        if (status.empty()) {
            status = SCREENS_LOADING;
            return true;
        }
        if (status.starts_with("Loading")) start_runner();
        return runner.has_value();
    }
    return advance_play_clock(now);
}

void ScreensEditor::start_runner() {
    // The old runner stays until the new session has opened, so a start that
    // fails loses none of the author's unsaved work.
    auto opened = fe::open_session(*game_data, exe_candidates, start_at, std::nullopt);
    if (!opened) {
        status = fmt::format("Could not start {}: {}", start_at, opened.error());
        return;
    }
    std::optional<PreviewRunner> old = std::move(runner);
    // Moving from an optional leaves it engaged with a moved-from value, so it has to be emptied
    // explicitly.
    runner.reset();

    // The disc outlives the runner: a restart hands the same one to the new session.
    if (!disc) disc = make_disc(*game_data, *opened);
    opened->front_end.disc = disc;

    // Resets the list to the single entry "boot", so a restart does not add the names twice. Only
    // named flow nodes that have a screen follow it.
    start_choices.assign(1, "boot");
    for (const kro_formats::FlowNode& node : opened->screens.flow.nodes) {
        if (node.name && opened->screens.screen_of(node.hash)) start_choices.push_back(*node.name);
    }

    PreviewRunner r{std::move(*opened)};
    r.disc = disc;
    index_names_by_hash(r.layer_names, r.session.script_names);
    const auto link = pack_link();
    // When pack_link reports something, the pack folder is left out and only the base folders are
    // read. The status line at the end says so.
    r.layouts = fe::Layouts::load(link ? std::nullopt : pack_folder, base_folders);
    unreadable.files.clear();
    note_unreadable_layouts(unreadable, r.layouts);

    // The first candidate that yields bytes wins. With none, the display names are built from the
    // scripts alone.
    std::optional<std::vector<std::uint8_t>> program;
    for (const fs::path& candidate : exe_candidates) {
        auto bytes = kro_os::read_regular(candidate, fe::PROGRAM_FILE_LIMIT);
        if (bytes && *bytes) {
            program = std::move(**bytes);
            break;
        }
    }
    r.names = fe::screen_display_names(r.session.script_bytes,
                                       program ? std::optional<std::span<const std::uint8_t>>(*program) : std::nullopt);

    // On a restart the author's edits, crops and undo history move over from the old runner, in
    // place of what was just loaded from disk.
    if (old) {
        r.undo = std::move(old->undo);
        r.redo = std::move(old->redo);
        r.edits = std::move(old->edits);
        r.saved_edits = std::move(old->saved_edits);
        r.undo_point = std::move(old->undo_point);
        r.crops = std::move(old->crops);
    } else {
        // On a first start the edits, the saved state and the undo point are equal copies, so
        // record_undo_step sees no step until something changes.
        for (const fe::LayerLayout& layer : r.layouts.layers()) layout_insert(r.edits, layer.hash, layer);
        r.saved_edits = r.edits;
        r.undo_point = r.edits;
        r.crops = r.layouts.crops();
    }
    old.reset();
    // Added objects are known by the hash of their name, so their names are entered here for
    // labels to find them by id.
    for (const auto& [hash, layer] : r.edits) {
        for (const fe::AddLayout& a : layer.adds) r.names[fe::name_hash_string(a.name)] = a.name;
    }
    // Commands queued while the session opened count as already read, so tick reacts only to newer
    // ones.
    r.host_commands_read = r.session.front_end.host_commands.size();
    // The runner must be in place before the three calls below, which all return at once without
    // one. The view rectangle comes first because tick sizes the text from it.
    runner = std::move(r);
    update_view_rect();
    apply_edits();
    tick(resolution.first, resolution.second);
    status = fmt::format("Started at {}", start_at);
    if (link) status = fmt::format("{}; not read: {}", status, *link);
    if (!unreadable.files.empty()) {
        // Only the first unreadable file is named, even when there are several.
        const auto& [path, error] = *unreadable.files.begin();
        status = fmt::format("{}; {}", status, UnreadableFiles::status_of(path, error));
    }
}

void ScreensEditor::update_view_rect() {
    if (!runner) return;
    // The widening is the negated left and top of the view: a left edge of -85 gives 85. The
    // stretched view starts at 0, so it has no widening.
    runner->view_rect = stretched ? std::array<float, 4>{0.0f, 0.0f, 512.0f, 512.0f}
                                  : kro_plix::screen_view_rect(resolution.first, resolution.second);
    runner->session.front_end.widening = {-runner->view_rect[0], -runner->view_rect[1]};
}

// Turns real time into whole ticks of SCREENS_TICK seconds. What is left over stays in time_bank
// for the next call, so the preview speed does not depend on how often this is called.
bool ScreensEditor::advance_play_clock(std::chrono::steady_clock::time_point now) {
    if (!runner) return false;
    double elapsed = 0.0;
    if (runner->last_frame_time) elapsed = std::chrono::duration<double>(now - *runner->last_frame_time).count();
    // Updated while paused too, so that resuming does not count the pause as elapsed time.
    runner->last_frame_time = now;
    if (!runner->playing) {
        runner->time_bank = 0.0;
        return false;
    }
    // The cap keeps a long stall from being followed by a long run of catch-up ticks.
    runner->time_bank = std::min(runner->time_bank + std::max(elapsed, 0.0), SCREENS_BANK_LIMIT);
    while (runner && runner->time_bank >= SCREENS_TICK) {
        runner->time_bank -= SCREENS_TICK;
        tick(resolution.first, resolution.second);
    }
    return true;
}

void ScreensEditor::tick(std::uint32_t width, std::uint32_t height) {
    if (!runner) return;
    PreviewRunner& r = *runner;
    kro_plix::FrontEnd& front = r.session.front_end;
    // Input is cleared on each tick, and a pending press is used up at once, so one press lasts
    // exactly one tick.
    front.key_state.raw[0] = {};
    if (r.pending_pad) {
        press_pad(front.key_state.raw[0], *r.pending_pad);
        r.pending_pad.reset();
    }
    r.session.screens.update(front, r.session.vm);
    // Runs after the screen update, which may have changed the load sets, and before the frame is
    // built from the disc.
    r.disc->apply_load_sets(r.session.screens.load_sets, r.session.load_sets);
    const auto [pw, ph] = kro_plix::screen_pixel_size(r.view_rect, width, height);
    r.disc->set_text_size(pw, ph);
    front.widening = {-r.view_rect[0], -r.view_rect[1]};

    // A cutscene is not played: the shown screen's layers hear at once that it ended.
    const auto& commands = front.host_commands;
    for (std::size_t i = r.host_commands_read; i < commands.size(); ++i) {
        if (commands[i].kind != kro_plix::HostCommand::Kind::PlayCutScene) continue;
        const auto& screens = r.session.screens;
        if (screens.current && *screens.current < screens.instances.size() && screens.instances[*screens.current]) {
            // A copy, so the loop does not depend on the screen instance while the events run with
            // the script VM.
            const std::vector<std::size_t> layers = screens.instances[*screens.current]->layers;
            for (const std::size_t layer : layers) (void)front.send_layer_event(r.session.vm, layer, 2);
        }
        // One cutscene command is enough to notify the layers. Any others from this tick are
        // skipped by the line below.
        break;
    }
    // Taken after the events are sent, so commands they queue in turn also count as read.
    r.host_commands_read = front.host_commands.size();
    front.audio_events.clear();
    r.override_copy = front.object_layouts;
    r.frame = r.session.frame(r.disc.get());
    ++r.ticks;
}

void ScreensEditor::apply_edits() {
    if (!runner) return;
    apply_layout_edits(runner->edits, runner->layouts.images_dir(), runner->crops, runner->session.front_end,
                       *runner->disc);
}

// Finds the edit entry of an object, creating the layer and the object if needed. The runner must
// exist. The reference points into runner->edits, so use it before the edits are replaced or gain
// objects.
fe::ObjectLayout& ScreensEditor::object_layout_mut(std::uint32_t layer, std::uint32_t id) {
    PreviewRunner& r = *runner;
    const kro_plix::FrontEnd& front = r.session.front_end;
    std::string label;
    for (const kro_plix::ScreenLayer& l : front.layers) {
        // The label can only come from an active layer. For an object not on screen it stays
        // empty, and the note is left blank until a later edit finds it.
        if (!l.active || l.name_hash != layer) continue;
        const auto it = std::find_if(l.objects.begin(), l.objects.end(),
                                     [&](std::size_t i) { return i < front.objects.size() && front.objects[i].id == id; });
        if (it != l.objects.end()) {
            label = object_label(front, r.names, r.sprite_names, *it);
            break;
        }
    }
    auto found = r.edits.find(layer);
    if (found == r.edits.end()) found = r.edits.emplace(layer, fe::LayerLayout{layer_display_name(r, layer), layer, {}, {}}).first;
    fe::ObjectLayout& o = fe::object_mut_or_insert(found->second, id);
    // A note that is already there, such as one read from a file, is kept.
    if (o.note.empty()) o.note = std::move(label);
    return o;
}

void ScreensEditor::nudge_selected(float dx, float dy) {
    if (!runner || !runner->selection) return;
    const auto [layer, id] = *runner->selection;
    // An object without an edit entry starts from no offset.
    std::array<float, 2> offset{0.0f, 0.0f};
    if (auto it = runner->edits.find(layer); it != runner->edits.end()) {
        if (const fe::ObjectLayout* o = fe::object_mut(it->second, id)) offset = o->offset;
    }
    fe::ObjectLayout& o = object_layout_mut(layer, id);
    // The axis not nudged keeps its value as read.
    // Within what a layout file may hold, so that the move saves.
    const auto moved = [](float v, float d) {
        // Two decimals are kept: 10.126 nudged by 0.5 is 10.626 and is stored as 10.63.
        return std::clamp(rounded(v + d, 100.0f), -fe::MAX_LAYOUT_COORDINATE, fe::MAX_LAYOUT_COORDINATE);
    };
    if (dx != 0.0f) o.offset[0] = moved(offset[0], dx);
    if (dy != 0.0f) o.offset[1] = moved(offset[1], dy);
    apply_edits();
}

void ScreensEditor::scale_selected(float factor) {
    if (!runner || !runner->selection) return;
    const auto [layer, id] = *runner->selection;
    float scale = 1.0f;
    if (auto it = runner->edits.find(layer); it != runner->edits.end()) {
        if (const fe::ObjectLayout* o = fe::object_mut(it->second, id)) scale = o->scale;
    }
    // The factor multiplies the current scale, so repeated calls compound: 1.331 times 1.1 is
    // 1.4641, stored as 1.464. The lower bound also keeps the scale from reaching 0, which no
    // factor could bring back.
    const float next = std::clamp(factor * scale, 0.05f, 20.0f);
    object_layout_mut(layer, id).scale = rounded(next, 1000.0f);
    apply_edits();
}

// An object added by the layout holds its picture in its own entry, so that entry is changed
// directly; other objects get an override. An empty picture removes the override, but leaves an
// added object's image as it was.
void ScreensEditor::set_picture(std::uint32_t layer, std::uint32_t id, std::optional<std::string> picture) {
    if (!runner) return;
    bool done = false;
    if (auto it = runner->edits.find(layer); it != runner->edits.end()) {
        for (fe::AddLayout& a : it->second.adds) {
            if (fe::name_hash_string(a.name) != id) continue;
            if (picture) a.image = *picture;
            done = true;
            break;
        }
    }
    if (!done) object_layout_mut(layer, id).image = std::move(picture);
    apply_edits();
}

// The edits are passed along with the crops so that both follow the new name. Undo steps hold
// edits only, so the crops side is not undone.
void ScreensEditor::rename_crop(const std::string& old_name, const std::string& new_name) {
    if (!runner) return;
    kro_studio::rename_crop(runner->crops, runner->edits, old_name, new_name);
    apply_edits();
}

// Compares the edits with the last recorded state and waits while the pointer is held or a field
// has the keyboard. A whole drag or a typed text thus becomes one step.
void ScreensEditor::record_undo_step(bool pointer_held, bool keyboard_focus) {
    if (!runner || pointer_held || keyboard_focus || runner->edits == runner->undo_point) return;
    runner->undo.push_back(std::move(runner->undo_point));
    // Must follow at once, as the line above has moved undo_point away.
    runner->undo_point = runner->edits;
    // A new change makes the undone states unreachable.
    runner->redo.clear();
    if (runner->undo.size() > SCREENS_UNDO_STEPS) runner->undo.erase(runner->undo.begin());
}

void ScreensEditor::undo() {
    if (!runner) return;
    PreviewRunner& r = *runner;
    // Changes not recorded yet become a step first. With undo point A and edits B, A is pushed and
    // then taken back below, so the edits return to A and B goes to redo.
    if (r.edits != r.undo_point) {
        r.undo.push_back(r.undo_point);
        if (r.undo.size() > SCREENS_UNDO_STEPS) r.undo.erase(r.undo.begin());
    }
    if (r.undo.empty()) return;
    r.redo.push_back(std::exchange(r.edits, std::move(r.undo.back())));
    r.undo.pop_back();
    // Matching the undo point to the edits keeps record_undo_step from taking the undo itself for
    // a new change and clearing redo.
    r.undo_point = r.edits;
    apply_edits();
}

void ScreensEditor::redo() {
    if (!runner || runner->redo.empty()) return;
    PreviewRunner& r = *runner;
    r.undo.push_back(std::exchange(r.edits, std::move(r.redo.back())));
    r.redo.pop_back();
    // Redo grows the undo list too, so the same limit is applied by dropping the oldest step.
    if (r.undo.size() > SCREENS_UNDO_STEPS) r.undo.erase(r.undo.begin());
    r.undo_point = r.edits;
    apply_edits();
}

bool ScreensEditor::has_unsaved_changes() const {
    if (!runner) return false;
    // The edits are pruned before comparing because save stores the pruned form in saved_edits.
    return pruned(runner->edits) != runner->saved_edits || !crops_eq(runner->crops, runner->layouts.crops());
}

// Leaves the undo lists and undo_point alone, so record_undo_step later sees the revert as a
// change and it can be undone.
void ScreensEditor::revert() {
    if (!runner) return;
    runner->edits = runner->saved_edits;
    runner->crops = runner->layouts.crops();
    apply_edits();
}

// Gives a text when a link is found on the way to the pack's images folder. start_runner then does
// not read the pack, and save refuses to write.
std::optional<std::string> ScreensEditor::pack_link() const {
    if (!pack_folder) return std::nullopt;
    return link_in_pack_part(*pack_folder / "images");
}

// Works in two passes: first every file that would change is checked, then the crops and the
// layers are written. A refusal in the first pass therefore leaves the disk untouched. Returns the
// text to show in either case.
std::string ScreensEditor::save() {
    if (!runner) return "Nothing to save";
    if (auto link = pack_link()) return fmt::format("Not saved: {}", *link);
    PreviewRunner& r = *runner;
    const LayoutEdits next = pruned(r.edits);
    for (const std::string& name : crops_to_prune(r.crops, r.edits)) r.crops.erase(name);
    std::vector<std::string> written;
    const auto failed = [&](const fe::WriteError& e) { return fmt::format("{}: {}", saved_folder_text(r), e); };
    // Nothing is written while a file it would replace did not read.
    if (const auto main = r.layouts.main()) {
        std::string refusal;
        if (!crops_eq(r.crops, r.layouts.crops()) && !unreadable.may_write(*main / fe::crops::FILE_NAME, &refusal))
            return refusal;
        for (const auto& [hash, layer] : next) {
            const auto before = r.saved_edits.find(hash);
            // A layer equal to its saved state will not be written, so an unreadable file does not
            // block saving over it.
            if (before != r.saved_edits.end() && before->second == layer) continue;
            if (!unreadable.may_write(layer_file_of(r.layouts, layer), &refusal)) return refusal;
        }
        // A layer whose edits are gone has its file removed: that is a write too.
        for (const auto& [hash, layer] : r.saved_edits)
            if (!next.contains(hash) && !unreadable.may_write(layer_file_of(r.layouts, layer), &refusal)) return refusal;
    }
    if (!crops_eq(r.crops, r.layouts.crops())) {
        auto path = fe::save_crops_into_pack(r.layouts, r.crops);
        if (!path) return failed(path.error());
        // The file now holds what was just written, so its earlier read state no longer applies.
        unreadable.forget(*path);
        written.push_back(path->string());
    }
    // The union of current and saved layers, so one whose edits are all gone is still visited, and
    // each hash is handled once.
    std::set<std::uint32_t> hashes;
    for (const auto& [hash, layer] : next) hashes.insert(hash);
    for (const auto& [hash, layer] : r.saved_edits) hashes.insert(hash);
    for (const std::uint32_t hash : hashes) {
        const auto now = next.find(hash);
        const auto before = r.saved_edits.find(hash);
        // Three levels: the outer optional is empty when the layer needs no write, the expected
        // carries a write error, and the inner optional holds the path if there is one to report.
        std::optional<std::expected<std::optional<fs::path>, fe::WriteError>> result;
        if (now == next.end()) {
            // The layer is passed with no objects or additions. Its name comes from the saved
            // state, as the current edits no longer have it.
            result = fe::write_layer_layout(r.layouts, fe::LayerLayout{before->second.layer, hash, {}, {}});
        } else if (before == r.saved_edits.end() || !(before->second == now->second)) {
            result = fe::write_layer_layout(r.layouts, now->second);
        }
        if (!result) continue;
        if (!*result) return failed(result->error());
        if (**result) {
            unreadable.forget(***result);
            written.push_back((***result).string());
        }
    }
    // Reached only when every write succeeded. After a failure the old saved state remains, so the
    // next save tries the changed layers again.
    r.saved_edits = next;
    if (written.empty()) return "Nothing to save";
    return fmt::format("Saved {}", fmt::join(written, ", "));
}

}  // namespace kro_studio
