/*
 * Draws the pack editing screen with ImGui and passes the user's choices to the PackEditor it
 * owns. draw polls the file dialogs, the build and the game, then draws the panels, then the
 * questions still waiting for an answer. An overwrite is held as a stored request, and its dialog
 * either repeats the action with leave to replace or drops it. File choosers answer later through
 * callbacks given to ask, so these hold copies of what they need and a pointer to this object.
 * Outcomes reach the user as the editor's status text.
 */
#include "kro_studio/pack_mode.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

namespace tx = kro_formats::text;

using kro_style::Context;

namespace {

// Call it with the cursor in the label column: it moves on to the next column, where the caller
// puts the control. Aligning to the frame padding keeps the text level with that control.
void row_label(Context& look, const char* text) {
    ImGui::AlignTextToFramePadding();
    kro_style::label(look, {text, kro_style::PROPORTIONAL, 0, std::nullopt});
    ImGui::TableNextColumn();
}

// Belongs to the item drawn just before it, so it must directly follow the control it explains.
// The text goes through "%s" so that a percent sign in it is not read as a format.
void tip(const char* text) {
    if (text != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

PackMode::PackMode(PackEditor editor, const std::optional<std::filesystem::path>& open) : editor_(std::move(editor)) {
    editor_.refresh_installed();
    if (open) editor_.open(*open);
}

// Uses the same three conditions as PackEditor::is_dirty, so the two should be changed together.
// With an edited manifest and an edited tuning file "x.ron" it gives "the pack's manifest and
// x.ron"; with nothing unsaved it gives an empty string.
std::string PackMode::unsaved_name() const {
    const PackEditor& e = editor_;
    std::vector<std::string> names;
    if (e.open_pack && e.form_manifest() != e.open_pack->pack) names.emplace_back("the pack's manifest");
    if (e.tuning.unsaved()) names.push_back(e.tuning.file->filename().string());
    if (e.shaders.unsaved()) names.push_back(fs::path(e.shaders.open_file()).filename().string());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " and ") + n;
    return out;
}

// The name comes from the manifest last read or saved, so a name being typed does not show here
// until it is saved.
std::optional<std::string> PackMode::subject() const {
    if (!editor_.open_pack) return std::nullopt;
    return editor_.open_pack->pack.name;
}

void PackMode::draw(Context& look, Panels& panels) {
    // Cleared at the start of a frame and set again by textures_tab, so the steady repainting ends
    // when that tab is no longer drawn.
    repaint_soon_ = false;
    // Polled before drawing, so that what has finished since the last frame already shows in this
    // one.
    dialogs.poll();
    editor_.poll_build();
    editor_.poll_game();
    panels.panel({"pack", Edge::Left, true, 360, 96, false}, [&] {
        ImGui::BeginChild("pack scroll");
        pack_panel(look);
        ImGui::EndChild();
    });
    // Pushed before the panel begins, since ImGui takes the window background when the window
    // opens; the matching pop follows the panel.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kro_style::to_im(kro_style::INK));
    panels.central(
        "pack area",
        [&] {
            // Leaves a margin of 8 on each side, which is why the child is 16 smaller than the
            // window both ways.
            ImGui::SetCursorPos({8, 8});
            ImGui::BeginChild("pack area inner", {ImGui::GetWindowWidth() - 16, ImGui::GetWindowHeight() - 16});
            central_area(look);
            ImGui::EndChild();
        },
        true);
    ImGui::PopStyleColor();
    // The questions are drawn after the panels, so one raised by a button there can open in the
    // same frame.
    if (editor_.new_pack) new_pack_dialog(look);
    if (editor_.replace_prompt) replace_installed_dialog(look);
    if (editor_.build_replace_prompt) replace_built_dialog(look);
    if (scenery_replace_) replace_scenery_dialog(look);
    if (texture_replace_) replace_texture_dialog(look);
    // A save held for "changed on disk: replace it?": Replace saves again.
    if (editor_.files.prompt(look) || editor_.tuning.files.prompt(look)) editor_.save();
    // Copied before prompt is called, so the answer can still be matched to its file if prompt
    // clears the question.
    const std::optional<fs::path> asked = editor_.shaders.files.asking;
    if (editor_.shaders.files.prompt(look)) {
        // shaders.ron is written by write_lists, not by save, so leave to replace it has to repeat
        // that call. For other files save is run again.
        if (asked && asked->filename() == "shaders.ron") {
            if (auto written = editor_.shaders.write_lists(); written && !written->message.empty())
                editor_.status = written->message;
            editor_.refresh();
        } else {
            editor_.save();
        }
    }
}

// Has to be called while build_replace_prompt is set, as the text reads it. No answer yet means
// the question stays and is drawn again next frame.
void PackMode::replace_built_dialog(Context& look) {
    const auto answer = replace_question(
        look, "replace built", "Replace the file?",
        fmt::format("{} is there already: building puts the new archive in its place.",
                    editor_.build_replace_prompt->string()));
    if (!answer) return;
    // Cleared before the build starts, so a prompt set by that call would not be wiped out.
    editor_.build_replace_prompt.reset();
    if (*answer)
        editor_.start_build(true);
    else
        editor_.status = "Not built: the file is kept.";
}

void PackMode::replace_scenery_dialog(Context& look) {
    // File and stadium names go into the text, so control characters are escaped before it is
    // shown.
    const auto answer = replace_question(
        look, "replace scenery", "Replace the files?",
        kro_formats::text::escape_controls(
            fmt::format("{} in stadiums/{}/ of the pack already: adding puts the new files in their places.",
                        fmt::join(scenery_replace_->taken, ", "), scenery_replace_->stadium)));
    if (!answer) return;
    // Takes the request and empties the member in one step, so add_scenery works from a local copy
    // and may store a new request.
    const SceneryAdd add = *std::exchange(scenery_replace_, std::nullopt);
    if (*answer) {
        add_scenery(add.folder, add.stadium, add.sources, true);
        editor_.refresh();
    } else {
        editor_.status = "Not added: the stadium's files are kept.";
    }
}

void PackMode::replace_installed_dialog(Context& look) {
    const auto answer = replace_question(
        look, "replace installed", "Replace the installed pack?",
        fmt::format("{} is in your library already: installing puts this pack in its place, and what was saved "
                    "into that folder goes with it.",
                    editor_.replace_prompt->string()));
    if (!answer) return;
    // Cleared before installing, for the same reason as in replace_built_dialog; the refusal also
    // ends the question.
    editor_.replace_prompt.reset();
    if (*answer)
        editor_.install_and_play(true);
    else
        editor_.status = "Not installed: the installed pack is kept.";
}

void PackMode::pack_panel(Context& look) {
    PackEditor& e = editor_;
    kro_style::label(look, panel_title("Pack", 20));
    // Setting new_pack is what makes draw show the dialog. The form starts empty with the library
    // ticked.
    if (plain_button(look, "New pack...")) e.new_pack = NewPackForm{"", "", true};
    ImGui::SameLine();
    // front() is valid here because ask does not call back with an empty choice.
    if (dialog_button(look, "Open a folder..."))
        ask(kro_style::DialogKind::PickFolder, {}, [this](std::vector<fs::path> chosen) { editor_.open(chosen.front()); });
    // The folder to open may be typed (or pasted) too.
    text_field(look, "open folder", e.open_text, -72, 0, "a pack folder");
    ImGui::SameLine();
    if (plain_button(look, "Open", !tx::ascii_trim(e.open_text).empty()))
        e.open(fs::path(std::string(tx::ascii_trim(e.open_text))));
    if (!e.installed.empty() && ImGui::CollapsingHeader("Your installed packs")) {
        // The click is remembered and acted on after the loop, so the pack is not switched while
        // the list is being drawn.
        std::optional<fs::path> chosen;
        for (std::size_t i = 0; i < e.installed.size(); ++i) {
            const InstalledEntry& p = e.installed[i];
            // Two installed packs may share a label, and ImGui tells buttons apart by label, so
            // the index is added to the id.
            ImGui::PushID(static_cast<int>(i));
            if (plain_button(look, fmt::format("{}  ({})", p.name, p.id).c_str())) chosen = p.folder;
            ImGui::PopID();
        }
        if (chosen) e.open(*chosen);
    }
    // What follows needs an open pack; without one the panel ends after the ways to make or open
    // one.
    if (!e.open_pack) return;

    ImGui::Separator();
    ImGui::TextDisabled("%s", e.open_pack->folder.string().c_str());
    if (plain_button(look, "Show the folder")) show(e.open_pack->folder);
    ImGui::SameLine();
    if (plain_button(look, "Read again")) e.refresh();
    ImGui::Dummy({1, 6});
    manifest_form(look);

    // Worked out after the form is drawn, so an edit made in this frame already enables the
    // buttons.
    const bool dirty = e.is_dirty();
    if (plain_button(look, "Save    Ctrl+S", dirty)) e.save();
    ImGui::SameLine();
    if (plain_button(look, "Revert", dirty)) {
        // Copied because open takes a reference and replaces open_pack, which holds this path.
        const fs::path folder = e.open_pack->folder;
        e.open(folder);
    }
    ImGui::Separator();
    kro_style::label(look, {fmt::format("Changes: {}", changes_summary(e.parts)), kro_style::HEADING, 0, std::nullopt});
    if (e.findings.empty()) coloured_line(look, "No problems found.", GREEN);
    // Findings at Error level use the theme's error colour and the remaining levels its warning
    // colour.
    for (const auto& f : e.findings)
        coloured_line(look, f.text,
                      f.level == kro_packs::FindingLevel::Error ? look.look.theme.error : look.look.theme.warning);
}

// Edits go straight into the editor's manifest_form, apart from the comma-separated lists, which
// stay as text until form_manifest splits them. Nothing is written to disk here; is_dirty notices
// the difference and save writes it.
void PackMode::manifest_form(Context& look) {
    PackEditor& e = editor_;
    kro_packs::Pack& m = e.manifest_form;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4, 3});
    if (ImGui::BeginTable("manifest", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
        // Draws one label and text field, and returns whether the text was edited in this frame.
        // The hover text may be null, which tip accepts.
        const auto row = [&](const char* label, const char* id, std::string& text, const char* hover) {
            ImGui::TableNextColumn();
            row_label(look, label);
            const bool edited = text_field(look, id, text, -1);
            tip(hover);
            return edited;
        };
        row("Id", "id", m.id, "author.name: lower case, digits, - and _");
        row("Name", "name", m.name, nullptr);
        ImGui::TableNextColumn();
        row_label(look, "Version");
        text_field(look, "version", m.version, 80);
        static constexpr std::pair<const char*, VersionPart> BUMPS[] = {
            {"+patch", VersionPart::Patch}, {"+minor", VersionPart::Minor}, {"+major", VersionPart::Major}};
        for (const auto& [text, part] : BUMPS) {
            // A button the row has no room for goes on the next line.
            const float width = ImGui::CalcTextSize(text).x + ImGui::GetStyle().FramePadding.x * 2 + 3;
            // The right edge of the item just drawn, plus this button and its gap, is compared
            // with the right edge of the content. The content limit is relative to the window, so
            // the window position is added to bring both into screen coordinates.
            if (ImGui::GetItemRectMax().x + width <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x)
                ImGui::SameLine(0, 3);
            const bool clicked = ImGui::SmallButton(text);
            look.record({"button", text, text, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                         clicked});
            // Text that is not a version is left as it is by bump_version, so the click then
            // changes nothing.
            if (clicked) m.version = bump_version(m.version, part);
        }
        row("Authors", "authors", e.authors_text, "Separated by commas");
        ImGui::TableNextColumn();
        row_label(look, "Kind");
        if (ImGui::RadioButton("Visual", m.kind == kro_packs::Kind::Visual)) m.kind = kro_packs::Kind::Visual;
        ImGui::SameLine();
        if (ImGui::RadioButton("Gameplay", m.kind == kro_packs::Kind::Gameplay)) m.kind = kro_packs::Kind::Gameplay;
        tip("Changes how the game plays (tuning/): marked in the launcher, recorded in results");
        row("Remaster", "engine", m.engine, "The versions it works with, as >=0.1");
        // Written back just when edited, so opening a pack does not by itself change its source.
        // Blank text means no source; other text is kept as typed.
        if (row("Source", "source", e.source_text, "Where the pack and its updates come from"))
            m.source = tx::ascii_trim(e.source_text).empty() ? std::nullopt : std::optional<std::string>(e.source_text);
        row("Needs", "requires", e.requires_text, "Other packs' ids, separated by commas");
        row("Not with", "conflicts", e.conflicts_text, "Packs' ids it must not be on with");
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();

    kro_style::label(look, {"Description", kro_style::PROPORTIONAL, 0, std::nullopt});
    text_field(look, "description", m.description, -1, ImGui::GetTextLineHeight() * 3 + 8);
    ImGui::Dummy({1, 6});
    kro_style::label(look, {"For the pack store", kro_style::HEADING, 0, std::nullopt});
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("Only needed to share the pack in the store, which lists packs with this statement ticked. "
                        "Packs for yourself don't need it.");
    ImGui::PopTextWrapPos();
    // A working copy: a pack without a declaration still gets controls to tick, and the copy is
    // stored back below once they have been drawn.
    kro_packs::Declaration d = m.declaration.value_or(kro_packs::Declaration{});
    check_box(look, "Everything in this pack is our own work, or used with permission and credited below", d.own_work,
              "Nothing from the game's files or made from them (upscales, edits, redraws, extracted models), and no "
              "logos, names or artwork of the remastered game's publisher, of its licensor or of their partners");
    check_box(look, "Some of it is recipes applied to the player's own game files", d.recipes,
              "Instructions such as crops or filters, carrying none of the game's files");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Licence");
    ImGui::SameLine();
    if (ImGui::BeginCombo("##store licence", d.licence.empty() ? "Choose..." : d.licence.c_str())) {
        for (std::string_view l : STORE_LICENCES) {
            // Selectable needs a null-terminated string, which a string_view does not promise, so
            // the licence is copied.
            const std::string text(l);
            if (ImGui::Selectable(text.c_str(), d.licence == text)) d.licence = text;
        }
        ImGui::EndCombo();
    }
    kro_style::label(look, {"Credits and permissions", kro_style::PROPORTIONAL, 0, std::nullopt});
    text_field(look, "credits", d.credits, -1, ImGui::GetTextLineHeight() * 2 + 8);
    if (d.credits.empty()) {
        // The hint of an empty multi-line field, drawn over it.
        const ImVec2 at{ImGui::GetItemRectMin().x + 4, ImGui::GetItemRectMin().y + 3};
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                            "Who made what; for anything not your own, whose it is and their permission");
    }
    // A declaration with nothing filled in is stored as none. Ticking a box and unticking it again
    // therefore leaves the pack unchanged, and a pack not meant for the store gets no warning.
    const bool empty = !d.own_work && !d.recipes && d.licence.empty() && d.credits.empty();
    m.declaration = empty ? std::nullopt : std::optional<kro_packs::Declaration>(d);
    if (m.declaration)
        if (const auto problem = store_problem(*m.declaration))
            coloured_line(look, fmt::format("Not ready for the store: {}.", *problem), look.look.theme.warning);
}

// Draws the caption with the picture's size and then the picture, and returns the size drawn.
// Without a picture just the caption appears and the size is zero.
ImVec2 texture_cell(Context& look, std::string_view label, const kro_style::TextureRef& picture) {
    if (!picture) {
        kro_style::label(look, {fmt::format("{}: none", label), kro_style::PROPORTIONAL, 0, std::nullopt});
        return {0, 0};
    }
    const auto w = picture->width(), h = picture->height();
    kro_style::label(look, {fmt::format("{}: {} x {}", label, w, h), kro_style::PROPORTIONAL, 0, std::nullopt});
    // The longer side is fitted to 256, but enlargement stops at 4 times. A 1024 x 512 picture is
    // drawn at 256 x 128, while a 32 x 32 one would need 8 times and so is drawn at 128 x 128.
    const float k = std::min(256.0f / static_cast<float>(std::max(w, h)), 4.0f);
    const ImVec2 size{static_cast<float>(w) * k, static_cast<float>(h) * k};
    ImGui::Image(picture->id(), size);
    return size;
}

// Draws the form and reports what was decided without making anything itself. A request means the
// pack can be made now, pick_parent means a folder must still be chosen, and close ends the dialog
// with either of these or alone on Cancel.
NewPackOutcome new_pack_form(Context& look, NewPackForm& form, const std::optional<fs::path>& library,
                             std::string& parent_text) {
    NewPackOutcome out;
    kro_style::label(look, panel_title("A new pack", 20));
    if (ImGui::BeginTable("new pack form", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextColumn();
        row_label(look, "Id");
        text_field(look, "new id", form.id, -1);
        tip("author.name, as you.my-pack");
        ImGui::TableNextColumn();
        row_label(look, "Name");
        text_field(look, "new name", form.name, -1);
        ImGui::EndTable();
    }
    check_box(look, "In my library (the game reads it as it is made)", form.in_library);
    // Without the library the parent folder is typed, or picked after "Make it".
    if (!form.in_library)
        text_field(look, "new parent", parent_text, -1, 0, "the folder to make it in (or pick it after Make it)");
    if (const auto problem = new_pack_id_problem(form)) coloured_line(look, *problem, look.look.theme.warning);
    if (plain_button(look, "Make it", new_pack_form_valid(form))) {
        std::optional<fs::path> parent = library;
        if (!form.in_library) {
            const std::string_view typed = tx::ascii_trim(parent_text);
            // With the library unticked, typed text is the parent folder. A blank field leaves no
            // parent and sets pick_parent, so the caller asks for one.
            parent = typed.empty() ? std::nullopt : std::optional<fs::path>(std::string(typed));
            out.pick_parent = typed.empty();
        }
        if (!out.pick_parent) out.request = new_pack_request(form, parent);
        out.close = true;
    }
    ImGui::SameLine();
    if (plain_button(look, "Cancel")) out.close = true;
    return out;
}

void PackMode::new_pack_dialog(Context& look) {
    PackEditor& e = editor_;
    // ImGui needs the popup opened once under the same name that BeginPopupModal uses; the check
    // avoids opening it again each frame.
    if (!ImGui::IsPopupOpen("new pack")) ImGui::OpenPopup("new pack");
    // The padding is added so that the content itself is 460 wide; a height of 0 lets the window
    // fit its content.
    ImGui::SetNextWindowSize({460 + ImGui::GetStyle().WindowPadding.x * 2, 0});
    NewPackOutcome outcome;
    if (ImGui::BeginPopupModal("new pack", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
        // Stays empty when the editor has no library, and then gives the form no default parent.
        std::optional<fs::path> library;
        if (e.library) library = e.library->packs;
        outcome = new_pack_form(look, *e.new_pack, library, e.new_parent_text);
        if (outcome.close) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (outcome.pick_parent && e.new_pack) {
        // The form is copied into the callback because new_pack is reset below, before a folder
        // has been chosen. The request is built once the answer supplies the parent.
        ask(kro_style::DialogKind::PickFolder, {}, [this, form = *e.new_pack](std::vector<fs::path> chosen) {
            if (auto request = new_pack_request(form, chosen.front())) editor_.make_pack(*request);
        });
    }
    if (outcome.close) e.new_pack.reset();
    if (outcome.request) e.make_pack(*outcome.request);
}

// Disabled while a file dialog is open, so a second one cannot be started from these buttons.
bool PackMode::dialog_button(Context& look, const char* text, const char* tip) {
    return plain_button(look, text, !dialogs.open(), tip);
}

// Starts a file dialog and handles its outcome in one place: an error becomes the status, an empty
// choice does nothing, and then is called with at least one path. The callback keeps this, so the
// PackMode must stay at its address until the dialog has ended.
void PackMode::ask(kro_style::DialogKind kind, std::vector<kro_style::FileFilter> filters,
                   std::function<void(std::vector<fs::path>)> then) {
    dialogs.start({kind, std::move(filters)}, [this, then = std::move(then)](const kro_style::DialogPaths& chosen) {
        if (!chosen.has_value())
            editor_.status = chosen.error();
        else if (!chosen->empty())
            then(*chosen);
    });
}

// Returns true when the write must wait for the user. In that case the request is stored in
// texture_replace_, and replace_texture_dialog later repeats it with may_replace set.
bool PackMode::texture_png_taken(const fs::path& folder, const std::string& name, const std::optional<fs::path>& source,
                                 bool may_replace) {
    if (may_replace) return false;
    auto png = texture_png_path(folder, name);
    std::error_code ec;
    // A name that gives no path is not held up here, since the caller works out the path again and
    // reports the error. A link counts as taken even when its target is gone.
    if (!png || fs::symlink_status(*png, ec).type() == fs::file_type::not_found) return false;
    texture_replace_ = TextureWrite{folder, name, source, *png};
    editor_.status = fmt::format("{} is there already: replace it?", png->string());
    return true;
}

void PackMode::export_texture(const fs::path& folder, const std::string& name, bool may_replace) {
    PackEditor& e = editor_;
    if (texture_png_taken(folder, name, std::nullopt, may_replace)) return;
    // The lambda runs at once, so whichever return is reached, error or success, becomes the
    // status.
    e.status = [&]() -> std::string {
        auto png = texture_png_path(folder, name);
        if (!png) return png.error();
        if (e.game_data == nullptr) return fmt::format("{}: no game data", name);
        // A list that cannot be read is not replaced: say so before writing the PNG.
        if (auto list = kro_os::read_regular(texture_list_path(folder), MAX_TEXTURE_LIST); !list)
            return list.error();
        auto image = kro_assets::load_fsh(*e.game_data, name);
        if (!image) return fmt::format("{}", image.error());
        if (image->levels.empty()) return fmt::format("{}: no picture", name);
        // The PNG is written before its line is added, so a failed write does not leave the list
        // naming a picture that was not made.
        if (auto w = write_png_file(*png, image->width, image->height, image->levels[0]); !w) return w.error();
        if (auto l = add_texture_line(folder, name, *png); !l) return l.error();
        return fmt::format("Exported {}: paint it, it is shown here as it changes.", png->string());
    }();
}

void PackMode::replace_texture_dialog(Context& look) {
    const auto answer = replace_question(
        look, "replace texture png", "Replace the file?",
        kro_formats::text::escape_controls(
            fmt::format("{} is there already (a picture of the pack, maybe another texture's): {} puts a new one "
                        "in its place.",
                        texture_replace_->png.string(), texture_replace_->source ? "replacing" : "exporting")));
    if (!answer) return;
    // A local copy, so the call below cannot change the request it is working from.
    const TextureWrite w = *std::exchange(texture_replace_, std::nullopt);
    if (!*answer) {
        editor_.status = fmt::format("Not written: {} is kept.", w.png.string());
        return;
    }
    // A source means the question came from replace_texture; without one it came from
    // export_texture.
    if (w.source)
        replace_texture(w.folder, w.name, *w.source, true);
    else
        export_texture(w.folder, w.name, true);
    // The write happens outside textures_tab here, so the refresh at the end of that method does
    // not cover it.
    editor_.refresh();
}

void PackMode::replace_texture(const fs::path& folder, const std::string& name, const fs::path& source,
                               bool may_replace) {
    PackEditor& e = editor_;
    if (texture_png_taken(folder, name, source, may_replace)) return;
    e.status = [&]() -> std::string {
        auto png = texture_png_path(folder, name);
        if (!png) return png.error();
        // copy_into_pack takes the target relative to the pack, with forward slashes, so the full
        // path is cut back to that form.
        const fs::path rel = png->lexically_relative(folder);
        auto copied = copy_into_pack(folder, rel.generic_string(), source);
        if (!copied) return copied.error();
        // Uses the path that copy_into_pack returned, so the list names the file as it was really
        // stored.
        if (auto l = add_texture_line(folder, name, *copied); !l) return l.error();
        return fmt::format("{} replaces {}.", copied->string(), name);
    }();
}

// Lists the game's texture archives on the left and compares the game's picture with the pack's on
// the right. It needs an open pack. The pictures are kept between frames, and the pack's is loaded
// again when its path or time changes.
void PackMode::textures_tab(Context& look) {
    PackEditor& e = editor_;
    const fs::path& folder = e.open_pack->folder;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Find");
    ImGui::SameLine();
    text_field(look, "find", e.texture_filter, 240);
    ImGui::SameLine();
    check_box(look, "Only the pack's", e.only_pack_textures);
    ImGui::SameLine();
    kro_style::label(look, {fmt::format("{} in the pack", e.replaced_textures.map.size()), kro_style::PROPORTIONAL, 0,
                            std::nullopt});

    // Lowered once here, because texture_matches expects the search text in lower case.
    const std::string find = tx::ascii_lower(e.texture_filter);
    // Holds positions in keys and not copies of the names, as the filter runs again in each frame.
    std::vector<std::size_t> shown;
    const auto& keys = e.lists.texture_archives;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (texture_matches(keys[i], find, e.only_pack_textures, e.replaced_textures)) shown.push_back(i);

    if (!ImGui::BeginTable("textures", 2)) return;
    ImGui::TableNextColumn();
    kro_style::label(look, {fmt::format("{} textures", shown.size()), kro_style::PROPORTIONAL, 0, std::nullopt});
    ImGui::BeginChild("texture list");
    ImGuiListClipper clip;
    // The clipper works out which rows are in view from this height, so it must equal the
    // Selectable's height plus the item spacing; otherwise the rows and the scroll bar would drift
    // apart.
    clip.Begin(static_cast<int>(shown.size()), ImGui::GetTextLineHeight() + 4 + ImGui::GetStyle().ItemSpacing.y);
    while (clip.Step())
        for (int r = clip.DisplayStart; r < clip.DisplayEnd; ++r) {
            const std::string& key = keys[shown[static_cast<std::size_t>(r)]];
            const bool replaced = e.replaced_textures.map.contains(kro_assets::normalise_key(key));
            const std::string text = (replaced ? "* " : "  ") + key;
            ImGui::PushID(r);
            const bool clicked = ImGui::Selectable(text.c_str(), e.selected_texture == key, 0,
                                                   {0, ImGui::GetTextLineHeight() + 4});
            look.record({"row", key, text, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                         clicked});
            if (clicked) e.selected_texture = key;
            ImGui::PopID();
        }
    ImGui::EndChild();

    ImGui::TableNextColumn();
    if (!e.selected_texture) {
        ImGui::TextUnformatted("Pick a texture. A * marks those the pack replaces.");
        ImGui::EndTable();
        return;
    }
    // A copy, so the name stays the same for the rest of the frame and can be captured by the
    // callback below.
    const std::string name = *e.selected_texture;
    kro_style::label(look, {name, kro_style::HEADING, 0, std::nullopt});
    const std::optional<fs::path> found = e.replaced_textures.get(name);
    // Both the texture and the pack are compared, since two packs may replace the same texture
    // with different pictures.
    if (pictures_of_ != name || pictures_in_ != folder) {
        game_picture_.reset();
        pack_picture_.reset();
        pictures_of_ = name;
        pictures_in_ = folder;
    }
    // Gives no texture when there is nowhere to upload to or the picture is empty. Refusing zero
    // sizes here also keeps the ratio below from dividing by zero.
    const auto upload = [&](std::string_view key, const kro_assets::TextureImage& image) -> kro_style::TextureRef {
        if (look.textures == nullptr || image.levels.empty() || image.width == 0 || image.height == 0) return nullptr;
        return look.textures->upload(key, image.width, image.height, image.levels[0], {});
    };
    if (!game_picture_ && e.game_data != nullptr)
        if (auto image = kro_assets::load_fsh(*e.game_data, name); image)
            if (auto t = upload(fmt::format("original {}", name), *image)) game_picture_ = Picture{t, {}, {}};
    if (!found) {
        pack_picture_.reset();
    } else {
        const fs::path& png = *found;
        std::error_code ec;
        const auto stamp = fs::last_write_time(png, ec);
        // An unreadable time is kept as no value and not as an error, so it can still be compared
        // with the stored one.
        const std::optional<fs::file_time_type> now = ec ? std::nullopt : std::optional(stamp);
        // Read again when the file, or its time, is not the one shown.
        if (!pack_picture_ || pack_picture_->path != png || pack_picture_->stamp != now) {
            // Dropped before reading, so a failure, such as a paint program being halfway through
            // its write, leaves no picture and the next frame tries again.
            pack_picture_.reset();
            // Only a regular file inside the pack is read (a FIFO would block the window).
            const bool readable =
                inside_pack(folder, png) && fs::symlink_status(png, ec).type() == fs::file_type::regular;
            if (auto image = readable ? kro_assets::remaster::read_png(png)
                                      : std::expected<kro_assets::TextureImage, std::string>(std::unexpected(""));
                image)
                if (auto t = upload(fmt::format("pack {}", png.string()), *image)) pack_picture_ = Picture{t, png, now};
        }
    }
    // Grouping makes a caption and its picture one item, so that SameLine can put the two cells
    // side by side.
    ImGui::BeginGroup();
    texture_cell(look, "The game's", game_picture_ ? game_picture_->texture : nullptr);
    ImGui::EndGroup();
    ImGui::SameLine(0, 16);
    ImGui::BeginGroup();
    texture_cell(look, "The pack's", pack_picture_ ? pack_picture_->texture : nullptr);
    ImGui::EndGroup();
    if (game_picture_ && pack_picture_) {
        const auto ratio = [](const kro_style::TextureRef& t) {
            return static_cast<float>(t->width()) / static_cast<float>(t->height());
        };
        // A larger picture of the same shape passes: 256 x 128 and 512 x 256 are both 2.0. A 512 x
        // 250 one is 2.048 and brings up the warning.
        if (std::fabs(ratio(game_picture_->texture) - ratio(pack_picture_->texture)) > 0.01f)
            coloured_line(look, "Its proportions differ from the game's: it is drawn fitted inside the original's area.",
                          look.look.theme.warning);
    }
    ImGui::Dummy({1, 6});
    // Notes a write made in this frame, so that refresh runs once, after the table is closed.
    bool wrote = false;
    if (!found) {
        if (plain_button(look, "Export into the pack to paint", true,
                         "The game's picture as a PNG in the pack, listed in textures.txt")) {
            wrote = true;
            export_texture(folder, name);
        }
        ImGui::SameLine();
        if (dialog_button(look, "Replace with a PNG...")) {
            // folder and name are captured by value, because the answer comes after this call has
            // returned. For the same reason the callback refreshes by itself and does not use
            // wrote.
            ask(kro_style::DialogKind::OpenFile, {{"PNG", {"png"}}},
                [this, folder, name](std::vector<fs::path> chosen) {
                    replace_texture(folder, name, chosen.front());
                    editor_.refresh();
                });
        }
        // The PNG may be typed (or pasted) too.
        text_field(look, "replace png", e.replace_png_text, 300, 0, "a PNG file");
        ImGui::SameLine();
        if (plain_button(look, "Replace with this PNG", !tx::ascii_trim(e.replace_png_text).empty())) {
            wrote = true;
            replace_texture(folder, name, fs::path(std::string(tx::ascii_trim(e.replace_png_text))));
        }
    } else {
        const fs::path& png = *found;
        ImGui::TextDisabled("%s", png.string().c_str());
        // Only what lies inside the pack is handed to the desktop's opener.
        const auto inside = inside_pack(folder, png);
        if (plain_button(look, "Open the PNG", inside.has_value())) show(png);
        ImGui::SameLine();
        if (plain_button(look, "Show it in its folder", inside.has_value())) show(png.parent_path());
        ImGui::SameLine();
        if (plain_button(look, "Take it out of the pack", true,
                         "Its line goes from textures.txt; the PNG is deleted when no other texture uses it")) {
            wrote = true;
            // The line leaves the list first. The result then holds a path when the PNG should be
            // deleted too, and is empty when the file stays, as when another texture uses it.
            auto removed = remove_texture_line(folder, name);
            pack_picture_.reset();
            if (!removed) {
                e.status = removed.error();
            } else {
                std::error_code ec;
                if (*removed) {
                    // The path comes from a list that can be edited by hand, so the file is
                    // deleted just when it lies inside the pack.
                    if (auto in = inside_pack(folder, **removed); in)
                        fs::remove(*in, ec);
                    else
                        ec = std::make_error_code(std::errc::operation_not_permitted);
                }
                e.status = fmt::format("{} is the game's again.", name);
            }
        }
    }
    ImGui::EndTable();
    if (wrote) e.refresh();
    // An outside edit of the pack's PNG shows without input.
    repaint_soon_ = true;
}

}  // namespace kro_studio
