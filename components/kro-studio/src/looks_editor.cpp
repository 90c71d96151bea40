/*
 * Holds the state behind the looks editor: the look being edited, the copy last read or saved, the
 * undo and redo stacks, and the stadium whose preview is still to be built. Choosing a stadium
 * saves unsaved changes, reads the new look at once and marks the stadium as pending; load_pending
 * builds the preview in a later frame. record_edits runs after the frame's widgets and turns their
 * changes into undo steps.
 */
#include "kro_studio/looks_editor.hpp"

#include <fmt/format.h>

namespace kro_studio {

// Compares just the settings whose change makes preview_area bake the lighting again; one left
// out, such as exposure, reaches the renderer without a bake.
bool lighting_differs(const LookSettings& a, const LookSettings& b) {
    return a.sun != b.sun || a.sun_tint != b.sun_tint || a.sun_turn != b.sun_turn || a.sun_raise != b.sun_raise ||
           a.baked != b.baked || a.baked_sun != b.baked_sun || a.sky_gain != b.sky_gain ||
           a.lightmaps != b.lightmaps || a.shadow_strength != b.shadow_strength;
}

LooksEditor LooksEditor::make(const kro_assets::GameData* data, std::optional<LooksGpu> gpu,
                              std::optional<std::string> look, LookPlaces places) {
    LooksEditor e;
    if (data != nullptr) e.stadiums = stadium_names(*data);
    e.stadium = look.value_or("england");
    e.places = places;
    e.take_look(e.stadium);
    e.before = e.look;
    e.pending = e.stadium;
    e.gpu = gpu;
    e.data = data;
    e.last_frame = e.now();
    if (gpu && gpu->gpu != nullptr && data != nullptr) {
        const kro_render::Gpu* device = gpu->gpu;
        e.builder = [device, data, places](const std::string& name) {
            return exact_preview(*device, *data, name, PREVIEW_FORMAT, places);
        };
    }
    return e;
}

void LooksEditor::undo() {
    if (undo_stack.empty()) return;
    redo_stack.push_back(look);
    look = undo_stack.back();
    undo_stack.pop_back();
}

void LooksEditor::redo() {
    if (redo_stack.empty()) return;
    undo_stack.push_back(look);
    look = redo_stack.back();
    redo_stack.pop_back();
}

void LooksEditor::take_look(const std::string& name) {
    LookRead read = read_look_file(name, places);
    look = read.look;
    saved = look;
    read_failure.reset();
    if (read.unreadable) {
        unreadable.add(*read.unreadable, read.error);
        read_failure = std::move(read);
    } else if (const auto file = find_look_file(name, places)) {
        unreadable.note_read(*file);
    }
}

std::string LooksEditor::with_read_failure(std::string text) const {
    if (!read_failure) return text;
    return fmt::format("{}; {}", text, UnreadableFiles::status_of(*read_failure->unreadable, read_failure->error));
}

void LooksEditor::save() {
    auto written = save_look(stadium, look, places, &unreadable);
    if (!written) {
        status = written.error();
        return;
    }
    // Reached only after a successful write: a failed save leaves the look dirty, which is how
    // choose_stadium notices it.
    saved = look;
    read_failure.reset();
    status = fmt::format("Saved {}", written->string());
}

void LooksEditor::choose_stadium(const std::string& name) {
    if (name == stadium) return;
    if (is_dirty()) {
        save();
        if (is_dirty()) {
            // The changes would be lost with the switch: stay, and say why.
            status = fmt::format("{} (still on {}, its changes kept)", status, stadium);
            return;
        }
    }
    stadium = name;
    take_look(name);
    undo_stack.clear();
    redo_stack.clear();
    gesture_open = false;
    before = look;
    pending = name;
    status = with_read_failure(fmt::format("Loading {}...", name));
}

void LooksEditor::load_pending() {
    if (!pending) return;
    // The build blocks, so a call without the loading text only sets it and asks for another
    // frame; the next call builds. After choose_stadium the text is already there.
    if (!status.starts_with("Loading")) {
        status = with_read_failure(fmt::format("Loading {}...", *pending));
        frame_requested = true;
        return;
    }
    const std::string name = std::move(*pending);
    // Cleared before the build, so a failed one is not tried again every frame.
    pending.reset();
    if (!builder) {
        status = with_read_failure("The preview needs the studio's GPU renderer, which this window does not have");
        return;
    }
    const auto start = now();
    auto built = builder(name);
    if (!built) {
        preview.reset();
        status = with_read_failure(built.error());
    } else {
        (*built)->renderer->settings = look;
        if (gpu && gpu->gpu != nullptr) (*built)->bake_lighting(*gpu->gpu);
        applied = look;
        preview = std::move(*built);
        const double seconds = std::chrono::duration<double>(now() - start).count();
        status = with_read_failure(fmt::format("{} loaded in {:.1f}s", name, seconds));
    }
    // preview_area advances play by the time since last_frame; without this the load itself would
    // count as play.
    last_frame = now();
}

// Folds a drag into one undo step: a slider dragged from 1 to 1.5 over ten frames pushes only the
// look holding 1, on release. A change with no button held opens and closes within one call. A
// drag that ends where it began pushes nothing and keeps the redo stack.
void LooksEditor::record_edits(bool pointer_held) {
    if (look != before && !gesture_open) {
        gesture_open = true;
        gesture_start = before;
    }
    if (!pointer_held && gesture_open) {
        gesture_open = false;
        if (look != gesture_start) {
            undo_stack.push_back(gesture_start);
            redo_stack.clear();
        }
    }
}

}  // namespace kro_studio
