// The packs mode's central area: the tab strip and the tabs other than the
// Textures tab (pack_mode.cpp).
#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include "kro_assets/glb.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/remaster_look.hpp"
#include "kro_sim/entry_defs.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/pack_mode.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/paint.hpp"
#include "kro_style/theme.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

namespace tx = kro_formats::text;

using kro_style::Colour;
using kro_style::Context;

namespace {

// A script past a link out of the pack is shown read-only, never saved over.
void open_script_in_pack(TuningEditor& t, const fs::path& pack, const fs::path& script) {
    // The open comes first, then the pack check, because the error and the cleared text have to
    // replace whatever open() left behind. With read_error set, tuning_tab draws the editor
    // read-only and takes no added lines. Both copies are emptied together, so nothing of the
    // outside file is shown or counted as an edit.
    t.open(script);
    if (auto in = inside_pack(pack, script); !in) {
        t.read_error = in.error();
        t.text.clear();
        t.saved_text.clear();
    }
}


void text_line(Context& look, std::string_view text) {
    kro_style::label(look, {std::string(text), kro_style::PROPORTIONAL, 0, std::nullopt});
}

// A wrap position of 0 means the right edge of the window or table column, so the same call fits
// the full tab and a half-width column. The push and pop must stay paired, or later text would
// wrap too.
void wrapped(Context& look, std::string_view text) {
    ImGui::PushTextWrapPos(0);
    text_line(look, text);
    ImGui::PopTextWrapPos();
}

void strong(Context& look, std::string_view text) {
    kro_style::label(look, {std::string(text), kro_style::HEADING, 0, std::nullopt});
}

// Draws through ImGui directly instead of kro_style::label, so it has to record itself. The text
// goes through "%s" because TextDisabled takes a format string, and a percent sign in a file name
// would otherwise be read as a conversion.
void weak(Context& look, std::string_view text) {
    const std::string shown = kro_style::shown_text(text);
    ImGui::TextDisabled("%s", shown.c_str());
    look.record({"weak", std::string(text), std::string(text), std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
}

// The label doubles as the ImGui id, so callers in a loop push an index first to keep equal labels
// apart. A height of 0 takes the label's own height; the clipped lists pass a fixed one. The
// record must follow at once, since the item rectangle is that of the last widget drawn.
bool selectable(Context& look, const std::string& text, bool selected, float height = 0) {
    const bool clicked = ImGui::Selectable(kro_os::print::line(text).c_str(), selected, 0, {0, height});
    look.record({"row", text, text, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    return clicked;
}

// A multi-line code editor: monospace, the Tab key typed into it; read-only
// when asked. True in the frame it was edited.
bool code_editor(Context& look, const char* id, std::string& text, float rows, bool read_only) {
    const float height = ImGui::GetTextLineHeight() * rows + 8;
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AllowTabInput;
    if (read_only) flags |= ImGuiInputTextFlags_ReadOnly;
    ImGui::PushID(id);
    // ImGui edits the string's own buffer in place. capacity() + 1 counts the terminator's byte,
    // and the reserve leaves room beyond the present text before the resize callback has to step
    // in.
    text.reserve(text.size() + 1);
    // Called by ImGui when the text's length changes; UserData is the string being edited.
    // Resizing may move the characters, so Buf has to be pointed at the new storage or ImGui would
    // go on writing to the old one. It also keeps size() in step with what was typed.
    const auto grow = [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
            auto* s = static_cast<std::string*>(data->UserData);
            s->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = s->data();
        }
        return 0;
    };
    // The width of -1 stretches the box to the right edge of its column. "##code" shows no label
    // and is the same for both editors, so the id pushed above is what tells them apart.
    const bool edited =
        ImGui::InputTextMultiline("##code", text.data(), text.capacity() + 1, {-1, height},
                                  flags | ImGuiInputTextFlags_CallbackResize, grow, &text) &&
        !read_only;
    ImGui::PopID();
    look.record({"field", id, text, std::nullopt, !read_only, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                 edited});
    return edited;
}

// No file and a file whose time cannot be read both give an empty stamp, and the error_code
// overload keeps a file that vanishes between frames from throwing. model_preview compares stamps
// to notice that a GLB was saved again by another program.
std::optional<fs::file_time_type> stamp_of(const std::optional<fs::path>& file) {
    if (!file) return std::nullopt;
    std::error_code ec;
    const auto t = fs::last_write_time(*file, ec);
    if (ec) return std::nullopt;
    return t;
}

}  // namespace

// The early return without a pack is what lets the tabs below dereference open_pack unchecked; a
// tab function must not be called from anywhere that skips this test. The strip is drawn before
// the switch, so a click on a tab shows its contents in the same frame.
void PackMode::central_area(Context& look) {
    PackEditor& e = editor_;
    if (!e.open_pack) {
        kro_style::label(look, panel_title("No pack open", 20));
        wrapped(look, "Make a new pack or open one on the left. A pack lays its files over the game's: textures, "
                      "movies, screens, fonts, looks and stadiums.");
        return;
    }
    pack_tabs(look);
    ImGui::Separator();
    switch (e.tab) {
        case PackTab::Contents: contents_tab(look); break;
        case PackTab::Textures: textures_tab(look); break;
        case PackTab::Movies:
            wrapped(look, "An MP4 named as the game's movie plays in its place (the remastered movies' setting on).");
            movies_tab(look);
            break;
        case PackTab::Stadiums:
            wrapped(look, "A stadium's scenery as GLB files: stadium.glb the arena, any others its surroundings. "
                          "sum_fe is the front end's stadium; the others stand in for the stadium in matches and "
                          "their cutscenes. Its settings say whether the game's hoops and flags are still drawn, how "
                          "much the sky grows round it and how far the camera sees.");
            stadiums_tab(look);
            break;
        case PackTab::Models: models_tab(look); break;
        case PackTab::Shaders: shaders_tab(look); break;
        case PackTab::Tuning: tuning_tab(look); break;
        case PackTab::Build: build_tab(look); break;
    }
}

void PackMode::pack_tabs(Context& look) {
    for (std::size_t i = 0; i < PACK_TAB_TEXTS.size(); ++i) {
        // The enum's value is used as an index here and turned back into a PackTab on a click, so
        // PACK_TAB_TEXTS must list the tabs in the enum's order, starting from zero.
        const bool selected = static_cast<std::size_t>(editor_.tab) == i;
        kro_style::Button tab;
        tab.label = {PACK_TAB_TEXTS[i], kro_style::HEADING, 16,
                     selected ? std::optional<Colour>(kro_style::INK) : std::nullopt};
        if (selected) tab.fill = kro_style::GOLD;
        ImGui::PushID(static_cast<int>(i));
        if (kro_style::add_button(look, tab).clicked) editor_.tab = static_cast<PackTab>(i);
        ImGui::PopID();
        if (i + 1 < PACK_TAB_TEXTS.size()) ImGui::SameLine();
    }
}

void PackMode::contents_tab(Context& look) {
    text_line(look, "What the pack fills, by kind. The game reads these when the pack is on.");
    const auto groups = contents_grouping(editor_.parts);
    // EndChild must be called whatever BeginChild returns, unlike the tables, where EndTable
    // belongs only to a BeginTable that returned true. That is why the empty case is an else
    // branch and not an early return.
    ImGui::BeginChild("contents");
    if (groups.empty()) {
        wrapped(look, "Nothing yet: add textures, movies or stadiums in the other tabs, or files in the pack's folder.");
    } else {
        for (const auto& [kind, entries] : groups) {
            const std::string title = fmt::format("{} ({})", kind, entries.size());
            const bool open = ImGui::CollapsingHeader(title.c_str());
            look.record({"section", title, title, std::nullopt, true,
                         {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
            if (open)
                for (const std::string& entry : entries) text_line(look, entry);
        }
    }
    ImGui::EndChild();
}

void PackMode::movies_tab(Context& look) {
    PackEditor& e = editor_;
    const fs::path folder = e.open_pack->folder;
    // An MP4 is picked in the system's dialog ("Add an MP4..."), or typed here.
    text_field(look, "movie file", e.movie_file_text, 400, 0, "an MP4 file to add");
    // Trimmed so a path pasted with spaces round it still works. It is taken once, before the
    // rows, because the one typed path serves whichever movie's button is pressed.
    const std::string source(tx::ascii_trim(e.movie_file_text));
    ImGui::BeginChild("movies scroll");
    // Changes are noted here and the refresh waits until the table has closed: the loop holds a
    // reference into e.lists.movies, which must not be rebuilt while the rows are being drawn.
    bool changed = false;
    if (ImGui::BeginTable("movies", 3, ImGuiTableFlags_RowBg)) {
        for (std::size_t i = 0; i < e.lists.movies.size(); ++i) {
            const std::string& name = e.lists.movies[i];
            const fs::path mp4 = folder / "movies" / fmt::format("{}.mp4", name);
            // The buttons carry the same text in each row, so the row number is what gives them
            // separate ids.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text_line(look, name);
            ImGui::TableNextColumn();
            std::error_code ec;
            if (fs::is_regular_file(mp4, ec)) {
                // The size is in millions of bytes with no decimals: 25,400,000 bytes reads "25
                // MB". If the size cannot be read after the file was found, the row shows 0 MB
                // instead of failing.
                const auto size = fs::file_size(mp4, ec);
                text_line(look, fmt::format("{}.mp4 ({:.0f} MB)", name, ec ? 0.0 : static_cast<double>(size) / 1e6));
                ImGui::TableNextColumn();
                if (plain_button(look, "Take it out")) {
                    changed = true;
                    // remove_in_pack gives back text when something went wrong and nothing when it
                    // worked, so value_or picks the error if there is one and the success line
                    // otherwise. The last argument is false for a single file; stadiums_tab passes
                    // true for a whole folder.
                    e.status = remove_in_pack(folder, mp4, false).value_or(fmt::format("{}: the game's again.", name));
                }
            } else {
                weak(look, "the game's");
                ImGui::TableNextColumn();
                if (dialog_button(look, "Add an MP4...")) {
                    // The folder and name are captured by value, because the answer may come after
                    // this frame's locals are gone. The callback refreshes by itself for the same
                    // reason: this frame's "changed" can no longer carry the news. It takes the
                    // first path, so it must be called with at least one.
                    ask(kro_style::DialogKind::OpenFile, {{"MP4", {"mp4"}}},
                        [this, folder, name](std::vector<fs::path> chosen) {
                            add_movie(folder, name, chosen.front());
                            editor_.refresh();
                        });
                }
                ImGui::SameLine();
                // The ending is compared in lower case, so "Clip.MP4" is accepted. Only the name
                // is tested here; a file that is missing or cannot be copied is reported by
                // add_movie in the status.
                if (plain_button(look, "Add the MP4", tx::ascii_lower(source).ends_with(".mp4"),
                                 "Copies the MP4 typed above into the pack in this movie's place")) {
                    changed = true;
                    add_movie(folder, name, fs::path(source));
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
    if (changed) e.refresh();
}

// The copy takes the game's movie name whatever the source was called: for a movie "intro", a
// source "clip.mp4" lands at movies/intro.mp4. The status gets the success line or the copy's
// error; refreshing is left to the caller.
void PackMode::add_movie(const fs::path& folder, const std::string& name, const fs::path& source) {
    auto copied = copy_into_pack(folder, fmt::format("movies/{}.mp4", name), source);
    editor_.status = copied ? fmt::format("{} plays in place of {}.", copied->string(), name) : copied.error();
}

void PackMode::add_scenery(const fs::path& folder, const std::string& name, const std::vector<fs::path>& sources,
                           bool replace_chosen) {
    // The first pass only looks. If even one target name is taken, nothing is copied, not even the
    // files that would not clash, and the whole request is kept in scenery_replace_ with all that
    // a second call with replace_chosen set needs.
    if (!replace_chosen) {
        std::vector<std::string> taken;
        for (const fs::path& path : sources) {
            std::error_code ec;
            const fs::path at = folder / "stadiums" / name / path.filename();
            // symlink_status looks at the link itself, so a link whose target is gone still counts
            // as taken. Anything but a plain "not found", including a status that could not be
            // read, leads to the question before a file is written.
            if (fs::symlink_status(at, ec).type() != fs::file_type::not_found) taken.push_back(path.filename().string());
        }
        if (!taken.empty()) {
            // The message has to be built before the next line, which moves the list of names
            // away. Two clashes for a stadium "park" would read "a.glb, b.glb in stadiums/park/
            // already: replace?".
            editor_.status = fmt::format("{} in stadiums/{}/ already: replace?", fmt::join(taken, ", "), name);
            scenery_replace_ = SceneryAdd{folder, name, sources, std::move(taken)};
            return;
        }
    }
    std::vector<std::string> messages;
    for (const fs::path& path : sources) {
        const std::string file = path.filename().string();
        // A file is parsed as a GLB before it is copied, so one that does not read never reaches
        // the pack. A failure skips that file alone and the rest go on, giving a status such as
        // "arena.glb added; sky.glb: " and the reason.
        if (auto imported = kro_assets::import_glb(path); !imported) {
            messages.push_back(fmt::format("{}: {}", file, imported.error().to_string()));
            continue;
        }
        auto copied = copy_into_pack(folder, fmt::format("stadiums/{}/{}", name, file), path);
        messages.push_back(copied ? fmt::format("{} added", file) : copied.error());
    }
    editor_.status = fmt::format("{}", fmt::join(messages, "; "));
}

void PackMode::stadiums_tab(Context& look) {
    PackEditor& e = editor_;
    const fs::path folder = e.open_pack->folder;
    // GLB files are picked in the system's dialog ("Add GLB files..."), or typed here.
    text_field(look, "scenery files", e.scenery_files_text, 400, 0, "GLB files to add, separated by ;");
    const std::vector<std::string> sources = split_list(e.scenery_files_text, ';');
    ImGui::BeginChild("stadiums scroll");
    // Set by a button in any row, and it affects the rest of this frame: the scenery lists were
    // read from disk before the click and may no longer hold, so settings are neither read nor
    // offered until the next frame.
    bool changed = false;
    if (ImGui::BeginTable("stadiums", 3, ImGuiTableFlags_RowBg)) {
        for (std::size_t i = 0; i < e.lists.stadiums.size(); ++i) {
            const std::string& name = e.lists.stadiums[i];
            const fs::path dir = folder / "stadiums" / name;
            // Read before the buttons are drawn. An empty list means the game's own stadium is in
            // use, which hides both the removal button and the settings below.
            const std::vector<std::string> scenery = stadium_scenery(dir);
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text_line(look, name);
            ImGui::TableNextColumn();
            if (scenery.empty())
                weak(look, "the game's");
            else
                text_line(look, fmt::format("{}", fmt::join(scenery, ", ")));
            ImGui::TableNextColumn();
            if (dialog_button(look, "Add GLB files...")) {
                ask(kro_style::DialogKind::OpenFiles, {{"glTF binary", {"glb"}}},
                    [this, folder, name](std::vector<fs::path> chosen) {
                        add_scenery(folder, name, chosen);
                        editor_.refresh();
                    });
            }
            ImGui::SameLine();
            if (plain_button(look, "Add the GLB files", !sources.empty(),
                             "Copies the GLB files typed above into this stadium's folder of the pack")) {
                changed = true;
                add_scenery(folder, name, std::vector<fs::path>(sources.begin(), sources.end()));
            }
            // Settings and removal apply to a stadium the pack fills. The removal takes the
            // stadium's whole folder, so its settings file goes along with the scenery.
            if (!scenery.empty()) {
                ImGui::SameLine();
                if (plain_button(look, "Take them out")) {
                    changed = true;
                    e.status = remove_in_pack(folder, dir, true).value_or(fmt::format("{}: the game's again.", name));
                }
            }
            // A stadium file that does not read is named, and its settings are
            // not offered: a change would write the defaults over the author's file.
            auto stadium_file = !scenery.empty() && !changed
                                    ? kro_packs::read_stadium(dir)
                                    : std::expected<kro_packs::Stadium, std::string>(kro_packs::Stadium{});
            // With no scenery, or after a click in this frame, stadium_file holds a default value
            // and not an error, so this row appears only when a read was really tried and failed.
            // The first column is passed over to put the message under the scenery's names.
            if (!stadium_file) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TableNextColumn();
                coloured_line(look, stadium_file.error(), look.look.theme.error);
            }
            if (!scenery.empty() && !changed && stadium_file) {
                // stadium_drag_ carries an unfinished drag from frame to frame. The file is read
                // afresh each time, so without it the number would jump back to the file's value
                // in the next frame. The name ties the drag to its own row.
                const bool dragging = stadium_drag_ && stadium_drag_->stadium == name;
                const kro_packs::Stadium read = *stadium_file;
                // The dragged setting over the file as it reads now: a change
                // made to the file since the drag began is kept.
                kro_packs::Stadium s = read;
                if (dragging) {
                    // Just the setting being dragged is laid over. With 2.0 in the file and the
                    // sky dragged to 3.5, s holds 3.5 for the sky while "far" still comes from the
                    // file, because its drag value is empty.
                    s.sky_scale = stadium_drag_->sky_scale.value_or(s.sky_scale);
                    s.far = stadium_drag_->far.value_or(s.far);
                }
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TableNextColumn();
                bool write = check_box(look, "the game's hoops too", s.hoops);
                // The box is called before the "|| write", since the other order would skip
                // drawing it in the frame the first box was ticked. Both boxes edit s and leave
                // "read" untouched for the comparison further down.
                write = check_box(look, "the game's flags too", s.flags) || write;
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(120);
                const bool sky = number_drag("##sky", s.sky_scale, 0.1f, 1.0f, 20.0f, "sky x%.3f");
                look.record({"drag", "sky x", fmt::format("{}", s.sky_scale), std::nullopt, true,
                             {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, sky});
                // These two questions are about the last widget drawn, so they have to be asked
                // before the next one. "Done" is true in the single frame a changed value is let
                // go; "held" is true while the mouse or keyboard still has it.
                const bool sky_done = ImGui::IsItemDeactivatedAfterEdit();
                const bool sky_held = ImGui::IsItemActive();
                ImGui::SameLine();
                ImGui::SetNextItemWidth(140);
                const bool far = number_drag("##far", s.far, 50.0f, 1000.0f, 50000.0f, "sees %.3f");
                look.record({"drag", "sees", fmt::format("{}", s.far), std::nullopt, true,
                             {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, far});
                const bool far_done = ImGui::IsItemDeactivatedAfterEdit();
                const bool far_held = ImGui::IsItemActive();
                // A drag is written once, when it ends; a tick at once.
                if (sky_held || far_held) {
                    // The first held frame starts a drag with both values empty, replacing one
                    // left over from another stadium. Later frames update the held value alone.
                    // Pressing without moving stores the file's own value, so letting go finds no
                    // difference and writes nothing.
                    if (!dragging) stadium_drag_ = StadiumDrag{name, {}, {}};
                    if (sky_held) stadium_drag_->sky_scale = s.sky_scale;
                    if (far_held) stadium_drag_->far = s.far;
                } else {
                    // The stored drag can be dropped before the write because its values were
                    // already laid over s above.
                    if (dragging) stadium_drag_.reset();
                    // The last condition catches a drag that ended without either widget reporting
                    // it, for instance when the row was not drawn in the frame of the release. The
                    // inner comparison then keeps an edit that came back to the same value from
                    // rewriting the file.
                    if (write || sky_done || far_done || (dragging && s != read)) {
                        if (s != read) {
                            // The folder is checked just before the write, so a stadium folder
                            // that is a link to somewhere else is refused and the reason goes to
                            // the status.
                            if (auto in = inside_pack(folder, dir); !in)
                                e.status = in.error();
                            else if (auto err = write_stadium(s, dir))
                                e.status = *err;
                        }
                    }
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
    if (changed) e.refresh();
}

void PackMode::models_tab(Context& look) {
    PackEditor& e = editor_;
    const fs::path folder = e.open_pack->folder;
    wrapped(look, "A model's .glb stands in for the game's: a player on the original skeleton (its animations play "
                  "it, its shape keys named morphNN move its face), a ball or any other model as it is. Export one "
                  "to start from.");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Find");
    ImGui::SameLine();
    text_field(look, "model find", e.model_filter, 240);
    ImGui::SameLine();
    check_box(look, "Only the pack's", e.only_pack_models);

    const std::string find = tx::ascii_lower(e.model_filter);
    const auto& models = e.lists.models;
    // Holds positions in e.lists.models, not copies of the names. The text test comes before the
    // pack lookup, so with the box ticked the lookup is made only for names that match the search.
    // An empty search matches all of them.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (!find.empty() && tx::ascii_lower(models[i]).find(find) == std::string::npos) continue;
        if (e.only_pack_models && !kro_packs::pack_model_file(folder, models[i])) continue;
        shown.push_back(i);
    }

    // When the table is not drawn EndTable must not be called, so leaving at once is correct.
    // Nothing is lost, because no button has been pressed yet.
    if (!ImGui::BeginTable("models", 2)) return;
    ImGui::TableNextColumn();
    text_line(look, fmt::format("{} models", shown.size()));
    ImGui::BeginChild("model list");
    ImGuiListClipper clip;
    // The clipper works out which rows are visible from a fixed distance between them: the row's
    // height plus ImGui's spacing. With a line height of 16 and a spacing of 4, a row is 20 high
    // and the next starts 24 further down. The same height must be passed to selectable, or the
    // list would drift as it scrolls.
    const float row = ImGui::GetTextLineHeight() + 4;
    clip.Begin(static_cast<int>(shown.size()), row + ImGui::GetStyle().ItemSpacing.y);
    while (clip.Step())
        for (int r = clip.DisplayStart; r < clip.DisplayEnd; ++r) {
            const std::string& key = models[shown[static_cast<std::size_t>(r)]];
            // Looked up for the visible rows alone. Keys without a star get two spaces in its
            // place to keep the names apart from the mark.
            const bool replaced = kro_packs::pack_model_file(folder, key).has_value();
            ImGui::PushID(r);
            if (selectable(look, (replaced ? "* " : "  ") + key, e.selected_model == key, row)) {
                e.selected_model = key;
                // Cleared on a click, so picking the model that is already selected checks its
                // file again.
                e.model_check = {};
            }
            ImGui::PopID();
        }
    ImGui::EndChild();

    ImGui::TableNextColumn();
    // The table is open here, so this early way out has to close it before returning.
    if (!e.selected_model) {
        text_line(look, "Pick a model. A * marks those the pack replaces.");
        ImGui::EndTable();
        return;
    }
    // A copy, because the dialog's callback needs the key later and the user may have picked
    // another model by then. The replacement goes to the model that was selected when the button
    // was pressed.
    const std::string key = *e.selected_model;
    const std::string slot = kro_packs::model_slot(key);
    const std::optional<fs::path> pack_file = kro_packs::pack_model_file(folder, key);
    strong(look, key);
    ImGui::TextDisabled("in the pack: %s", slot.c_str());

    // Checking a GLB against the game's model is too much to repeat in each frame, so the result
    // is kept until the key changes or model_check is cleared. The code that alters the pack's
    // file clears it further down.
    if (e.model_check.kind == ModelNote::None || e.model_check.key != key) {
        e.model_check.key = key;
        if (!pack_file) {
            e.model_check.kind = ModelNote::Note;
            e.model_check.text = "The game's own.";
        } else if (e.game_data == nullptr) {
            e.model_check.kind = ModelNote::Error;
            e.model_check.text = "no game data";
        } else if (auto checked = check_pack_model(*e.game_data, key, *pack_file)) {
            e.model_check.kind = ModelNote::Note;
            e.model_check.text = fmt::format("The pack's: {}", *checked);
        } else {
            e.model_check.kind = ModelNote::Error;
            e.model_check.text = checked.error();
        }
    }
    if (e.model_check.kind == ModelNote::Error)
        coloured_line(look, e.model_check.text, look.look.theme.error);
    else
        wrapped(look, e.model_check.text);
    ImGui::Dummy({1, 6});

    bool reread = false;
    if (plain_button(look, pack_file ? "Export the game's again (over the pack's)" : "Export into the pack to edit",
                     true, "The game's model as a .glb at its slot: open it in Blender")) {
        // Into the pack only: never through a link out of it on the way.
        const auto inside = pack_path(folder, slot);
        // The first obstacle supplies the message: a slot that leads out of the pack, then missing
        // game data. Otherwise the status is whatever export_game_model reports, whether it worked
        // or not. The lists are read again in all three cases.
        e.status = !inside         ? inside.error()
                   : e.game_data ? export_game_model(*e.game_data, key, *inside)
                                 : std::string("no game data");
        reread = true;
    }
    ImGui::SameLine();
    if (dialog_button(look, "Replace with a GLB...")) {
        ask(kro_style::DialogKind::OpenFile, {{"glTF binary", {"glb"}}},
            [this, folder, key](std::vector<fs::path> chosen) {
                // The callback clears the check and refreshes for itself, as "reread" belongs to
                // the frame in which the dialog was opened.
                replace_model(folder, key, chosen.front());
                editor_.model_check = {};
                editor_.refresh();
            });
    }
    // The GLB may be typed (or pasted) too.
    text_field(look, "model file", e.model_file_text, 300, 0, "a GLB file");
    ImGui::SameLine();
    const std::string source(tx::ascii_trim(e.model_file_text));
    if (plain_button(look, "Replace with this GLB", !source.empty())) {
        reread = true;
        replace_model(folder, key, fs::path(source));
    }
    ImGui::Dummy({1, 6});
    // pack_file was looked up before the buttons above, so a file exported or replaced in this
    // frame shows in the preview and in the buttons below from the next frame on.
    model_preview(look, key, pack_file);
    if (pack_file) {
        if (plain_button(look, "Show it in its folder")) show(pack_file->parent_path());
        ImGui::SameLine();
        if (plain_button(look, "Take it out of the pack")) {
            e.status = remove_in_pack(folder, *pack_file, false).value_or(fmt::format("{} is the game's again.", key));
            reread = true;
        }
    }
    ImGui::EndTable();
    // Done after the table is closed and nothing more is read from the lists in this frame.
    if (reread) {
        e.model_check = {};
        e.refresh();
    }
}

// The source is checked where it lies and copied only if it passes, so a GLB that does not fit
// leaves the pack's present file as it was. Without game data there is nothing to check against
// and the file is refused. The copy takes the model's slot as its path, whatever the source was
// named.
void PackMode::replace_model(const fs::path& folder, const std::string& key, const fs::path& source) {
    PackEditor& e = editor_;
    auto checked = e.game_data ? check_pack_model(*e.game_data, key, source)
                               : std::expected<std::string, std::string>(std::unexpected("no game data"));
    if (!checked) {
        e.status = fmt::format("Not added: {}", checked.error());
    } else if (auto copied = copy_into_pack(folder, kro_packs::model_slot(key), source); !copied) {
        e.status = copied.error();
    } else {
        e.status = fmt::format("{} stands in for {}: {}.", copied->string(), key, *checked);
    }
}

// Keeps one rendered picture and makes a new one when the model, the pack file's time or the turn
// differs from what it was made for. While the slider is held the old picture stays up, and the
// new angle is rendered once on release.
void PackMode::model_preview(Context& look, const std::string& key, const std::optional<fs::path>& pack_file) {
    PackEditor& e = editor_;
    ImGui::SetNextItemWidth(240);
    number_slider("Turn", e.model_turn, -180.0f, 180.0f, "%.1f deg");
    look.record({"slider", "Turn", fmt::format("{}", e.model_turn), std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
    const bool dragging = ImGui::IsItemActive();
    const auto stamp = stamp_of(pack_file);
    // The angle is compared as an integer key, which avoids testing floats for equality.
    const std::int32_t turn = turn_key(e.model_turn);
    const bool stale = !preview_.made || preview_.key != key || preview_.stamp != stamp || preview_.turn != turn;
    if (!dragging && stale) {
        preview_ = {};
        // What the picture was made for is stored before the rendering, so a failure counts as
        // made too. The error then stays on screen, and the next attempt waits for another model,
        // a newer file or a different turn instead of coming in every frame.
        preview_.key = key;
        preview_.stamp = stamp;
        preview_.turn = turn;
        preview_.made = true;
        // The editor's own device is used if it has one, otherwise the one preview_gpu() gives.
        const kro_render::Gpu* gpu = e.gpu != nullptr ? e.gpu : preview_gpu();
        auto pixels = e.game_data == nullptr
                          ? std::expected<PreviewPixels, std::string>(std::unexpected("no game data"))
                          : render_model_preview(gpu, *e.game_data, key, pack_file, e.model_turn);
        if (!pixels) {
            preview_.error = pixels.error();
        } else {
            // Without a texture store the picture stays empty, which the next test turns into an
            // error, so success and failure both leave something to show. The pixels are moved
            // into preview_pixels_ last because the upload still reads them.
            if (look.textures != nullptr)
                preview_.picture = look.textures->upload(fmt::format("preview {}", key), pixels->width, pixels->height,
                                                         pixels->rgba, {true, false, false});
            if (!preview_.picture) preview_.error = "the picture could not be shown";
            preview_pixels_ = std::move(*pixels);
        }
    }
    if (preview_.picture) {
        ImGui::Image(preview_.picture->id(), {336, 336});
        look.record({"image", fmt::format("preview {}", key), "", std::nullopt, true,
                     {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
    } else if (preview_.error) {
        coloured_line(look, fmt::format("No preview: {}", *preview_.error), look.look.theme.error);
    }
}

void PackMode::shaders_tab(Context& look) {
    PackEditor& e = editor_;
    ShadersEditor& s = e.shaders;
    const fs::path folder = e.open_pack->folder / "shaders";
    // Comes before the rest of the tab, since the lists, the open entry and list_error read below
    // are what it fills for this pack's folder.
    s.load(folder);
    std::optional<SaveOutcome> message;
    // Gathers the outcome of whichever action ran in this frame. An empty outcome leaves an
    // earlier one standing. It is acted on after the table has closed, so a refresh does not
    // happen in the middle of drawing.
    const auto take = [&](std::optional<SaveOutcome> outcome) {
        if (outcome) message = std::move(outcome);
    };

    wrapped(look, "WGSL for the remastered look. A material shader draws the materials it names in place of the stock "
                  "shading; the post passes run in order over the picture after its tone mapping (the menus and HUD "
                  "are drawn after them). A shader that does not compile is reported and the stock one draws. See "
                  "docs/SHADERS.md.");
    if (s.list_error)
        coloured_line(look, fmt::format("{} (the lists are not written until it reads)", *s.list_error),
                      look.look.theme.error);
    if (!ImGui::BeginTable("shaders", 2)) return;
    ImGui::TableNextColumn();
    strong(look, "Material shaders (the first naming a material draws it)");
    for (std::size_t i = 0; i < s.lists.materials.size(); ++i) {
        const kro_packs::Material& m = s.lists.materials[i];
        // The texture and material patterns are joined just for the row's text: textures "*water*"
        // and materials "lake" show as "(*water*, lake)". The shader's own two lists are not
        // touched.
        std::vector<std::string> patterns = m.textures;
        patterns.insert(patterns.end(), m.materials.begin(), m.materials.end());
        ImGui::PushID(static_cast<int>(i));
        if (selectable(look, fmt::format("{}  ({})", m.file, fmt::join(patterns, ", ")),
                       s.open == OpenShader{ShaderList::Material, i}))
            s.open_entry(ShaderList::Material, i);
        ImGui::PopID();
    }
    strong(look, "Post passes, in the order they run");
    for (std::size_t i = 0; i < s.lists.post.size(); ++i) {
        const kro_packs::Post& p = s.lists.post[i];
        // Both lists are drawn in the same column and both count from zero, so the offset keeps a
        // post pass from sharing its pushed id with the material shader of the same position.
        ImGui::PushID(static_cast<int>(1000000 + i));
        if (selectable(look, fmt::format("{}. {}  [{}]", i + 1, p.file, params_text(p.params)),
                       s.open == OpenShader{ShaderList::Post, i}))
            s.open_entry(ShaderList::Post, i);
        ImGui::PopID();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("New shader");
    ImGui::SameLine();
    text_field(look, "new shader", s.new_name, 140, 0, "water");
    ImGui::SameLine();
    const bool can_make = s.can_make();
    if (plain_button(look, "Material shader", can_make)) take(s.make(ShaderList::Material));
    ImGui::SameLine();
    if (plain_button(look, "Post pass", can_make)) take(s.make(ShaderList::Post));
    // s.open is tested again at several points from here on, because making, moving or taking out
    // an entry can change it in the middle of a frame.
    if (!s.open) {
        text_line(look, "Open a shader above, or make one.");
    } else if (s.open->list == ShaderList::Post) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Numbers");
        ImGui::SameLine();
        // The numbers are handed on in the frame they are edited, as are the patterns below,
        // whereas the shader's text waits for its save button.
        if (text_field(look, "numbers", s.numbers_text, -1, 0, "0.5, 1")) take(s.edit_numbers());
        ImGui::TextDisabled("Up to eight, read in the shader as param(0u) to param(7u).");
    } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Textures");
        ImGui::SameLine();
        if (text_field(look, "textures", s.textures_text, -1, 0, "*water*, stadium/*/gfx/sky*"))
            take(s.edit_textures());
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Materials");
        ImGui::SameLine();
        if (text_field(look, "materials", s.materials_text, -1, 0, "lake, glass*")) take(s.edit_materials());
        ImGui::TextDisabled("By the texture's game path or the material's name: * any run of characters, ? any one, "
                            "case aside.");
    }
    if (s.open) {
        // The length of the list the open entry belongs to, needed for the "Later" limit: with 3
        // entries, position 1 can still move down (2 < 3) but position 2 cannot. All three buttons
        // are off while the lists do not read, since using them would write the lists.
        const std::size_t count =
            s.open->list == ShaderList::Material ? s.lists.materials.size() : s.lists.post.size();
        const bool lists_ok = !s.list_error;
        if (plain_button(look, "Earlier", lists_ok && s.open->index > 0)) take(s.move(-1));
        ImGui::SameLine();
        if (plain_button(look, "Later", lists_ok && s.open && s.open->index + 1 < count)) take(s.move(1));
        ImGui::SameLine();
        if (plain_button(look, "Take it out of the list", lists_ok, "The file stays in the pack")) take(s.take_out());
    }

    ImGui::TableNextColumn();
    // Tested afresh because "Take it out of the list" just above may have closed the entry.
    if (s.open) {
        const auto path = shader_file_path(folder, s.open_file());
        std::string shown = s.open_file();
        if (path) {
            const fs::path rel = path->lexically_relative(e.open_pack->folder);
            // A path within the pack is shown from the pack's folder, such as shaders/water.wgsl.
            // An empty result (no relative path exists) or one that starts with ".." lies
            // elsewhere and is shown in full. The empty test must come first, as begin() of an
            // empty path cannot be read.
            shown = rel.empty() || rel.begin()->string() == ".." ? path->string() : rel.generic_string();
            std::replace(shown.begin(), shown.end(), '\\', '/');
        }
        strong(look, shown);
        code_editor(look, "shader text", s.text, 20, s.file_error.has_value());
        if (s.file_error) {
            coloured_line(look, fmt::format("{} (shown read-only)", *s.file_error), look.look.theme.error);
        } else {
            const kro_render::Gpu* gpu = e.gpu != nullptr ? e.gpu : preview_gpu();
            // The check is passed as a function, so compile() decides when to run it. The list
            // picks the check because post passes and material shaders are compiled against
            // different engine code. A missing device is returned as an error, which keeps the
            // dereference below from being reached.
            const auto& error = s.compile([&](ShaderList list, std::string_view text) {
                if (gpu == nullptr)
                    return std::expected<void, std::string>(std::unexpected("no graphics adapter for the check"));
                return list == ShaderList::Post ? kro_render::custom::check_post_shader(*gpu, text)
                                                : kro_render::custom::check_lighting_shader(*gpu, text);
            });
            if (error)
                coloured_line(look, *error, look.look.theme.error);
            else
                coloured_line(look, "It compiles.", GREEN);
        }
        // Taken after the editor was drawn, so a key typed in this frame already enables both
        // buttons.
        const bool unsaved = s.unsaved();
        if (plain_button(look, "Save the shader", unsaved)) {
            take(s.save());
            editor_.refresh();  // the check reads what was saved
        }
        ImGui::SameLine();
        if (plain_button(look, "Revert", unsaved)) s.text = s.saved_text;
        ImGui::SameLine();
        check_box(look, "Show the engine's interface", s.show_interface);
        if (s.show_interface && s.open) {
            ImGui::BeginChild("interface", {0, 320});
            // The interface shown is the one matching the open shader's list, viewed without a
            // copy. Both ends are given when it is drawn, so it need not end in a null character.
            // The font scale belongs to this child window and is put back before it closes.
            const std::string_view text = s.open->list == ShaderList::Post ? kro_render::remaster::post_text()
                                                                            : kro_render::remaster::remaster_text();
            ImGui::SetWindowFontScale(0.85f);
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            ImGui::SetWindowFontScale(1.0f);
            ImGui::EndChild();
        }
    }
    ImGui::EndTable();
    // An action may succeed with nothing to say; the status line then keeps its text, but the pack
    // is read again all the same.
    if (message) {
        if (!message->message.empty()) e.status = message->message;
        e.refresh();
    }
}

void PackMode::tuning_tab(Context& look) {
    PackEditor& e = editor_;
    TuningEditor& t = e.tuning;
    const fs::path folder = e.open_pack->folder;
    if (e.manifest_form.kind != kro_packs::Kind::Gameplay) {
        wrapped(look, "Tuning changes how the game plays, so it is for Gameplay packs only: set the pack's kind to "
                      "Gameplay (on the left) and save, then come back.");
        return;
    }
    wrapped(look, "Console scripts in the game's own syntax, one entry a line (Pitch.GoalHeight 40). tuning/*.cli run "
                  "after the game's own scripts for every match; tuning/teams/<team folder>/*.cli run into that "
                  "team's slot.");
    std::optional<SaveOutcome> message;
    if (!ImGui::BeginTable("tuning", 2)) return;
    ImGui::TableNextColumn();
    const std::vector<fs::path> scripts = tuning_scripts(folder);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string label = script_label(folder, scripts[i]);
        // The label's own size is given because a selectable otherwise fills the whole line, and
        // the scripts are meant to stand side by side.
        const bool clicked = ImGui::Selectable(label.c_str(), t.file == scripts[i], 0,
                                               ImGui::CalcTextSize(label.c_str()));
        look.record({"row", label, label, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                     clicked});
        // A click is ignored while the open script has unsaved edits, since opening another would
        // throw them away. "Make it" below is held back for the same reason.
        if (clicked && !t.unsaved()) open_script_in_pack(t, folder, scripts[i]);
        ImGui::PopID();
        // The next script stays on this line if 200 pixels are left for it. The content's edge is
        // relative to the window, so the window's position is added: at 300 with an edge of 600
        // the limit is 900, and a label ending at 690 keeps the line while one ending at 710
        // breaks it.
        if (i + 1 < scripts.size() &&
            ImGui::GetItemRectMax().x + 200 < ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x)
            ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("New file");
    ImGui::SameLine();
    text_field(look, "new script", t.new_file_name, 220, 0, "match.cli or teams/Vorne/aim.cli");
    ImGui::SameLine();
    // The typed text is turned into a script name first and the result is what gets tested, so the
    // name that was judged is the name that is made.
    const std::string name = new_script_name(t.new_file_name);
    if (plain_button(look, "Make it", new_script_name_valid(name) && !t.unsaved())) {
        open_script_in_pack(t, folder, make_script(folder, name));
        t.new_file_name.clear();
        // The empty message asks for a refresh without changing the status line, so the new file
        // joins the lists.
        message = SaveOutcome{true, ""};
    }
    // This way out skips the end of the function, so it has to close the table and do the refresh
    // for a pending message itself.
    if (!t.file) {
        text_line(look, "Open a script above, or make one.");
        ImGui::EndTable();
        if (message) e.refresh();
        return;
    }
    // Shown relative to the pack. A script that lies outside it gives an empty line here, and the
    // error below the editor explains why.
    const fs::path rel = t.file->lexically_relative(folder);
    text_line(look, rel.empty() || rel.begin()->string() == ".." ? std::string() : rel.string());
    code_editor(look, "script text", t.text, 18, t.read_error.has_value());
    if (t.read_error) {
        coloured_line(look, fmt::format("{} (shown read-only; it is not saved over)", *t.read_error),
                      look.look.theme.error);
    } else {
        const auto& errors = t.check();
        if (errors.empty()) coloured_line(look, "Every line reads.", GREEN);
        for (const std::string& err : errors) coloured_line(look, err, look.look.theme.error);
    }
    const bool unsaved = t.unsaved();
    if (plain_button(look, "Save the script", unsaved)) {
        message = t.save();
        editor_.refresh();  // the check reads what was saved
    }
    ImGui::SameLine();
    if (plain_button(look, "Revert", unsaved)) t.text = t.saved_text;

    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Find a setting");
    ImGui::SameLine();
    text_field(look, "setting find", t.filter, -1);
    // Positions in ENTRY_DEFS, not copies, so the rows below go through this list to reach their
    // entry.
    const std::vector<std::size_t> shown = shown_entries(t.filter);
    text_line(look, fmt::format("{} entries; click one to add its line", shown.size()));
    ImGui::BeginChild("registry");
    ImGuiListClipper clip;
    const float row = ImGui::GetTextLineHeight() + 4;
    clip.Begin(static_cast<int>(shown.size()), row + ImGui::GetStyle().ItemSpacing.y);
    while (clip.Step())
        for (int r = clip.DisplayStart; r < clip.DisplayEnd; ++r) {
            const kro_sim::EntryDef& entry = kro_sim::ENTRY_DEFS[shown[static_cast<std::size_t>(r)]];
            ImGui::PushID(r);
            // The row comes first in the condition so that it is drawn even when the script is
            // read-only; the error then merely stops the click from adding a line.
            if (selectable(look, entry_row_text(entry), false, row) && !t.read_error) t.add_entry_line(entry);
            ImGui::PopID();
        }
    ImGui::EndChild();
    ImGui::EndTable();
    if (message) {
        if (!message->message.empty()) e.status = message->message;
        e.refresh();
    }
}

void PackMode::build_tab(Context& look) {
    PackEditor& e = editor_;
    // Counted once at the top, so the buttons and the message in this frame agree on whether the
    // pack can be built.
    const std::size_t problems = problem_count(e.findings);
    const bool in_library = e.in_library();
    kro_style::label(look, panel_title("Play it", 20));
    wrapped(look, in_library
                      ? "This pack is in your library: the game reads it as it is, whenever it is on."
                      : "This pack is outside your library: build and install it to play it, or make new packs in the "
                        "library.");
    if (in_library) {
        if (plain_button(look, "Turn it on, at the top, and play")) e.play_in_library();
        ImGui::SameLine();
    }
    if (plain_button(look, "Install into my library and play", problems == 0)) e.install_and_play();
    ImGui::Separator();
    kro_style::label(look, panel_title("Build the .kropack", 20));
    text_line(look, "Checked first; an error stops it. The file is what players install.");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Into");
    ImGui::SameLine();
    text_field(look, "build into", e.build_into, 400, 0, "a folder, or the archive's path");
    ImGui::SameLine();
    if (dialog_button(look, "Browse..."))
        ask(kro_style::DialogKind::PickFolder, {}, [this](std::vector<fs::path> chosen) {
            editor_.build_into = chosen.front().string();
        });
    const bool dirty = e.is_dirty();
    // Needs no build already running, no problems and nothing unsaved. The message after the
    // button gives the reason, with problems named before unsaved changes.
    if (plain_button(look, "Build", !e.build_slot && problems == 0 && !dirty)) e.start_build();
    // Tested after the button, so a build started by this click shows its spinner at once.
    if (e.build_slot) {
        ImGui::SameLine();
        const char* spin = "|/-\\";
        // Eight steps a second through four characters, which is two turns a second. At 1.3
        // seconds the product is 10.4, cut to 10, and 10 % 4 = 2 picks the dash.
        ImGui::Text("%c", spin[static_cast<int>(ImGui::GetTime() * 8) % 4]);
    }
    if (problems != 0) {
        ImGui::SameLine();
        coloured_line(look, fmt::format("{} problem(s) to fix first (on the left)", problems), look.look.theme.error);
    } else if (dirty) {
        ImGui::SameLine();
        text_line(look, "Save first (Ctrl+S).");
    }
    if (e.last_build) {
        // Two layers: the outer one is empty until a build has finished, the inner one holds
        // either the result or the error. Warnings are listed under a successful build, as they do
        // not stop it.
        if (!*e.last_build) {
            coloured_line(look, e.last_build->error(), look.look.theme.error);
        } else {
            const fs::path& archive = (*e.last_build)->archive;
            coloured_line(look, fmt::format("{} ({:.1f} MB)", archive.string(), archive_megabytes(archive)), GREEN);
            for (const std::string& w : (*e.last_build)->warnings) coloured_line(look, w, look.look.theme.warning);
            if (plain_button(look, "Show it in its folder")) show(archive.parent_path());
        }
    }
}

}  // namespace kro_studio
