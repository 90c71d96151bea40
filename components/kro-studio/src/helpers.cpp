/*
 * Supports the studio's editor: lists of choices for drop-downs, small parsers for file and
 * texture names, hit tests on boxes, a pack build that leaves its outcome in a shared slot, and a
 * guard against saving over files the editor does not own. The guard works in a cycle. Reads and
 * writes are noted as stamps, and before a save may_write compares the file on disk with its
 * stamp. A refusal sets asking, prompt puts that question to the user, and a Replace answer lets
 * the next may_write for that path through.
 */
#include "kro_studio/helpers.hpp"

#include <algorithm>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/packs_build.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

namespace tx = kro_formats::text;

namespace {

// Borders count as inside on all four sides, so a point on the line shared by two boxes is in both
// and the order of the search decides.
bool inside(float x, float y, float x0, float y0, float x1, float y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// Asks about each ancestor and then the box itself: for path {2, 0, 1} that is {2}, {2, 0} and {2,
// 0, 1}. One locked level rules the box out, while a level the callback cannot answer for counts
// as unlocked.
bool pickable(const PickBox& box, const LockedAt& locked) {
    for (std::size_t n = 1; n <= box.path.size(); ++n)
        if (locked(std::span<const std::size_t>(box.path.data(), n)).value_or(false)) return false;
    return true;
}

// A selectable row of a drop-down's list; true when clicked.
bool choice_row(kro_style::Context& look, const std::string& text, bool selected) {
    const bool clicked = ImGui::Selectable(text.c_str(), selected);
    // Recorded right after the row is drawn, because GetItemRectMin and GetItemRectMax speak of
    // the last item submitted.
    look.record({"row", text, text, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    return clicked;
}

}  // namespace

void fill_edge_choices(kro_style::Context& look, kro_hud::Edge& edge) {
    for (std::size_t i = 0; i < FILL_EDGE_NAMES.size(); ++i) {
        // The row number is cast straight to the enum, so the order of FILL_EDGE_NAMES must match
        // the values of kro_hud::Edge.
        const auto value = static_cast<kro_hud::Edge>(i);
        if (choice_row(look, std::string(FILL_EDGE_NAMES[i]), edge == value) && edge != value) edge = value;
    }
}

void screen_size_choices(kro_style::Context& look, std::uint32_t& width, std::uint32_t& height, CanvasFit view) {
    for (const ScreenSize& s : SCREEN_SIZE_PRESETS) {
        if (!choice_row(look, std::string(s.label), width == s.width && height == s.height)) continue;
        width = s.width;
        height = s.height;
        view.fit = true;
        view.pan = {0.0f, 0.0f};
    }
}

void crop_name_choices(kro_style::Context& look, std::span<const std::string> names, std::string_view selected,
                       const std::function<void(const std::string&)>& select) {
    for (const std::string& name : names) {
        // The string's address serves as the ID, so two rows with the same text stay separate
        // items to ImGui.
        ImGui::PushID(&name);
        if (choice_row(look, name, name == selected)) select(name);
        ImGui::PopID();
    }
}

// Lists the crops with two points or fewer that no edited layer refers to, neither as an object's
// replaced image nor as an added picture. Layers hold the reference form made by crop_ref, so that
// is what is compared, while the plain name is returned.
std::vector<std::string> crops_to_prune(const kro_frontend::Crops& crops, const LayoutEdits& edits) {
    std::vector<std::string> out;
    for (const auto& [name, crop] : crops) {
        if (crop.points.size() > 2) continue;
        const std::string ref = kro_frontend::crops::crop_ref(name);
        bool used = false;
        for (const auto& [hash, layer] : edits) {
            for (const auto& o : layer.objects) used = used || (o.image && *o.image == ref);
            for (const auto& a : layer.adds) used = used || a.image == ref;
        }
        if (!used) out.push_back(name);
    }
    return out;
}

std::vector<kro_plix::AddedObject> layer_add_pictures(std::span<const kro_frontend::AddLayout> adds,
                                                      const kro_frontend::Crops& crops, const fs::path& images,
                                                      kro_frontend::Disc& disc) {
    // Captures crops and images by reference, which holds because the check is handed to a call
    // made within this function.
    const kro_frontend::ImageCheck usable = [&](std::string_view name) {
        return kro_frontend::image_is_usable(crops, images, name);
    };
    return kro_frontend::collect_added_images(adds, usable, disc, images);
}

// Puts first at the head when it is given, then the names of objects whose id is in ids, in the
// order of objects and not of ids. Unnamed objects are left out and repeated names are kept.
std::vector<std::string> tracked_names(const std::optional<std::string>& first, std::span<const TrackedObject> objects,
                                       std::span<const std::uint32_t> ids) {
    std::vector<std::string> out;
    if (first) out.push_back(*first);
    for (const TrackedObject& o : objects)
        if (!o.name.empty() && std::find(ids.begin(), ids.end(), o.id) != ids.end()) out.push_back(o.name);
    return out;
}

// Pairs the name of each team colour parameter with the text that values holds for the team named
// in its hint.
std::vector<std::pair<std::string, std::string>> team_colour_params(const kro_hud::Scene& scene,
                                                                    const kro_hud::ParamValues& values) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const kro_hud::Param& p : scene.params)
        if (p.hint.kind == kro_hud::Hint::Kind::TeamColour) out.emplace_back(p.name, values.text(p.hint.team));
    return out;
}

void sort_names_ignore_case(std::vector<std::string>& names) {
    // A stable sort keeps names that differ only in case in the order they came in, so the list
    // does not shuffle between calls.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return tx::ascii_iless(a, b); });
}

// Gives the index of the first preset that matches on both sides, or none for a custom size.
std::optional<std::size_t> marked_screen_size(std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i < SCREEN_SIZE_PRESETS.size(); ++i)
        if (SCREEN_SIZE_PRESETS[i].width == width && SCREEN_SIZE_PRESETS[i].height == height) return i;
    return std::nullopt;
}

// Cuts at the first dot of the last path part, with either slash as separator: "a\b/c.tar.gz"
// gives "c", and a name that starts with a dot gives an empty stem.
std::string name_stem(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(last.substr(0, last.find('.')));
}

void index_names_by_hash(std::unordered_map<std::uint32_t, std::string>& names, std::span<const std::string> files) {
    for (const std::string& f : files) {
        std::string stem = name_stem(f);
        // std::move is only a cast here; the stem is emptied inside the assignment, after the hash
        // was taken from it. When two stems share a hash, the later file's name stays.
        names[kro_formats::name_hash(stem)] = std::move(stem);
    }
}

// Takes its arguments by value and shares ownership of the slot, so it can go on after the caller
// has dropped its own copies.
void pack_build_worker(fs::path pack_folder, fs::path destination, std::shared_ptr<BuildSlot> slot) {
    std::expected<kro_packs::BuiltArchive, std::string> result = std::unexpected(std::string("the build did not run"));
    // An exception in the build must not end the studio: it becomes the
    // build's error text, and the slot always gets a result.
    try {
        result = build_pack(pack_folder, destination);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string("the build failed: ") + e.what());
    } catch (...) {
        result = std::unexpected(std::string("the build failed"));
    }
    try {
        // The build runs before the lock is taken, so whoever polls the slot waits only for the
        // move of the result and not for the build.
        const std::lock_guard lock(slot->mutex);
        slot->result = std::move(result);
    } catch (...) {
        // A lock that cannot be taken leaves the slot as it was.
    }
}

// Trims the parts and drops empty ones: "a, ,b" split at a comma gives "a" and "b", and empty text
// gives an empty list.
std::vector<std::string> split_list(std::string_view text, char sep) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t at = text.find(sep);
        const std::string_view part = tx::ascii_trim(text.substr(0, at));
        if (!part.empty()) out.emplace_back(part);
        // Tested after the part is stored, so the text behind the last separator is kept too; it
        // also stops at + 1 from wrapping round when there is no separator.
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

bool is_glb_name(std::string_view name) {
    // The length test comes first because size() - 4 would wrap round on a shorter name. A bare
    // ".glb" passes, and case does not matter.
    return name.size() >= 4 && tx::ascii_iequals(name.substr(name.size() - 4), ".glb");
}

// Walks the drawn rectangles from last to first, so the one drawn on top wins. A rectangle whose
// box index is out of range, or whose box is locked, is passed over and the search goes on below
// it.
std::optional<std::size_t> pick_drawn(float x, float y, std::span<const DrawnRect> drawn, std::span<const PickBox> boxes,
                                      const LockedAt& locked) {
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
        if (inside(x, y, it->x0, it->y0, it->x1, it->y1) && it->box < boxes.size() && pickable(boxes[it->box], locked))
            return it->box;
    return std::nullopt;
}

std::optional<std::size_t> pick_box(float x, float y, std::span<const PickBox> boxes, const LockedAt& locked) {
    // The decrement sits in the condition because i is unsigned: the body sees size - 1 down to 0,
    // and an empty span is never entered. Later boxes win over earlier ones.
    for (std::size_t i = boxes.size(); i-- > 0;) {
        const PickBox& b = boxes[i];
        if (b.shown && inside(x, y, b.x0, b.y0, b.x1, b.y1) && pickable(b, locked)) return i;
    }
    return std::nullopt;
}

// Swaps both words in one pass, so a word just written is not swapped back: "left_right" becomes
// "right_left". Only lower case matches, and the words are found inside longer ones too.
std::string swap_left_right(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 4) == "left") {
            out += "right";
            i += 4;
        } else if (text.substr(i, 5) == "right") {
            out += "left";
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Swaps sides only inside braces and keeps the braces: "left_{left}" becomes "left_{right}".
std::string mirror_texture_name(std::string_view name) {
    std::string out;
    while (true) {
        const std::size_t open = name.find('{'), close = name.find('}');
        // Without a well-ordered pair of braces the rest is copied as it stands, which also ends
        // the loop.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            out += name;
            return out;
        }
        out += name.substr(0, open);
        out += swap_left_right(name.substr(open, close - open + 1));
        name.remove_prefix(close + 1);
    }
}

// Cuts at the last dot, unlike name_stem: "x/b.c.FSH" gives "b.c". Only a forward slash separates
// folders here, and another extension or none gives no result.
std::optional<std::string> fsh_archive_stem(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || !tx::ascii_iequals(last.substr(dot + 1), "fsh")) return std::nullopt;
    return std::string(last.substr(0, dot));
}

// Accepts exactly three parts, the first and last compared without regard to case, and returns the
// middle one as spelled: "Teams/Abc/kro_gui_glimletbar.fsh" gives "Abc".
std::optional<std::string> bar_team_name(std::string_view key) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = key.find('/', at);
        parts.push_back(key.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + 1;
    }
    if (parts.size() != 3 || !tx::ascii_iequals(parts[0], "teams") ||
        !tx::ascii_iequals(parts[2], "kro_gui_glimletbar.fsh"))
        return std::nullopt;
    return std::string(parts[1]);
}

namespace {

// One spelling per path for use as a map key: "a/./b/../c" becomes "a/c". The work is on the text
// alone, so links are not followed and a relative path stays relative.
fs::path file_key(const fs::path& path) { return path.lexically_normal(); }

}  // namespace

// The error is kept without the file's name: the lines that show it name
// the file themselves.
void UnreadableFiles::add(const fs::path& path, std::string error) {
    files[file_key(path)] = kro_os::reason_of(error, path);
    // A new failed read withdraws an earlier Replace answer, so the user is asked again before
    // this file is overwritten.
    replace_chosen.erase(file_key(path));
}

namespace {

using Stamp = UnreadableFiles::Stamp;

// 64-bit FNV-1a, carried on from h over more bytes.
std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
    for (const char c : bytes) {
        // Without the cast a byte above 127 could be sign-extended where char is signed, and would
        // flip the high bits of h as well.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}
constexpr std::uint64_t FNV_BASIS = 0xcbf29ce484222325ULL;

// Device and inode tell a replaced file from the same one, size and modification time in
// nanoseconds tell an edited one. The hash is left empty for the caller to fill.
Stamp identity_of(const struct stat& st) {
    return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::uint64_t>(st.st_size),
                 std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, std::nullopt};
}

// The hash of the descriptor's bytes, read from the start; none when a read
// fails or the file grows past MAX_HASHED.
std::optional<std::uint64_t> hash_of(int fd) {
    std::vector<char> buffer(std::size_t{1} << 16);
    std::uint64_t h = FNV_BASIS, at = 0;
    for (;;) {
        // pread takes its own offset, so the descriptor's position does not matter and a short
        // read simply continues at the next byte.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return h;
        at += static_cast<std::uint64_t>(n);
        if (at > UnreadableFiles::MAX_HASHED) return std::nullopt;
        h = fnv1a(h, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// The file the path names as it is now (none: not there). Through a link,
// the file it leads to; a link to nothing, or what is no regular file, as
// it stands. hashed: whether to read the bytes for the hash.
std::optional<Stamp> stamp_of(const fs::path& path, bool hashed) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    Stamp stamp = identity_of(st);
    auto fd = kro_os::open_regular(path);
    // The descriptor is examined from here on, not the path, so identity and hash describe the
    // same file even if the path is replaced meanwhile. When it cannot be opened, the lstat stamp
    // stands.
    if (!fd || ::fstat(fd->get(), &st) != 0) return stamp;
    stamp = identity_of(st);
    if (hashed && stamp.size <= UnreadableFiles::MAX_HASHED) stamp.hash = hash_of(fd->get());
    return stamp;
}

// The folder the file lies in, through links; none when it is not there.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_of(const fs::path& key) {
    // A bare file name has no parent path, and its folder is then the working directory.
    const fs::path dir = key.has_parent_path() ? key.parent_path() : fs::path(".");
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Records the folder as it is now, or drops the old record when there is none, so folder_moved
// does not compare against a stale folder.
void note_folder(UnreadableFiles& files, const fs::path& key) {
    if (const auto dir = folder_of(key))
        files.folders[key] = *dir;
    else
        files.folders.erase(key);
}

bool is_link(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string link_target(const fs::path& path) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    return ec ? std::string("?") : to.string();
}

// Clears the failed read, the Replace answer and the open question together; key must already have
// been through file_key.
void forget_refusals(UnreadableFiles& files, const fs::path& key) {
    files.files.erase(key);
    files.replace_chosen.erase(key);
    if (files.asking && *files.asking == key) files.asking.reset();
}

}  // namespace

// Ends the refusal for this path and takes the file as it now stands, bytes included, as the state
// later saves are compared with.
void UnreadableFiles::forget(const fs::path& path) {
    forget_refusals(*this, file_key(path));
    note_read(path);
}

void UnreadableFiles::forget(const fs::path& path, std::string_view written) {
    const fs::path key = file_key(path);
    forget_refusals(*this, key);
    // What was written is the editor's: a file there now with other bytes
    // (another writer's, between the write and this) is asked about.
    auto stamp = stamp_of(path, false);
    // Identity comes from the disk but the hash from the written bytes. If another writer got in
    // between, the hash read by may_write differs from this one and the save is refused. Above
    // MAX_HASHED no hash is kept, and identity alone decides.
    if (stamp && written.size() <= MAX_HASHED) stamp->hash = fnv1a(FNV_BASIS, written);
    seen[key] = stamp;
    note_folder(*this, key);
}

void UnreadableFiles::note_read(const fs::path& path) {
    // A file that is absent is noted as an empty stamp, which is not the same as no entry, though
    // may_write refuses in both cases once a file turns up there.
    seen[file_key(path)] = stamp_of(path, true);
    note_folder(*this, file_key(path));
}

void UnreadableFiles::unnote(const fs::path& path) {
    seen.erase(file_key(path));
    folders.erase(file_key(path));
}

// Gives the message when the noted folder is now a different one or gone, and none when no folder
// was noted for this path.
std::optional<std::string> UnreadableFiles::folder_moved(const fs::path& path) const {
    const fs::path key = file_key(path);
    const auto was = folders.find(key);
    if (was == folders.end() || folder_of(key) == was->second) return std::nullopt;
    return fmt::format("{}: not saved: its folder was moved or replaced since the file was read", key.string());
}

bool UnreadableFiles::contains(const fs::path& path) const { return files.contains(file_key(path)); }

std::string UnreadableFiles::status_of(const fs::path& path, std::string_view error) {
    return fmt::format("{}: {}", path.string(), kro_os::reason_of(error, path));
}

// Decides in order: a Replace answer allows the save, a failed read refuses it, and otherwise the
// file on disk is compared with its noted stamp. A refusal sets asking even when refusal is null.
// The Replace answer is not used up here; it lasts until add or forget is called for the path.
bool UnreadableFiles::may_write(const fs::path& path, std::string* refusal) {
    const fs::path key = file_key(path);
    if (replace_chosen.contains(key)) return true;
    if (const auto found = files.find(key); found != files.end()) {
        asking = key;
        if (refusal != nullptr)
            *refusal = fmt::format("Not saved over {}, which did not read ({}): {}", key.string(), found->second,
                                   REPLACE_UNREADABLE);
        return false;
    }
    // A file that is not there now holds nothing of anyone's. One that is
    // there is the editor's only as it was when the editor noted it: a file
    // that was absent then, or never noted, is another program's.
    auto now = stamp_of(key, false);
    if (!now) return true;
    const auto was = seen.find(key);
    // The bytes are read only when all else is as it was.
    bool unchanged = false;
    if (was != seen.end() && was->second) {
        // Borrowing the noted hash makes the next comparison turn on identity, size and time
        // alone. Only if those agree, and a hash was noted, is the file read and compared in full.
        now->hash = was->second->hash;
        if (*now == *was->second)
            unchanged = !was->second->hash || [&] {
                const auto read = stamp_of(key, true);
                return read && *read == *was->second;
            }();
    }
    // A link is saved as a file of its own in its place: the file it leads
    // to keeps its bytes, which the author is told first.
    if (unchanged && !is_link(key)) return true;
    asking = key;
    if (unchanged) {
        if (refusal != nullptr)
            *refusal = fmt::format("Not saved: {} is a link to {}: {}", key.string(), link_target(key), REPLACE_LINK);
        return false;
    }
    if (refusal != nullptr) *refusal = fmt::format("Not saved: {} {}", key.string(), CHANGED_ON_DISK);
    return false;
}

// Called per frame; it draws nothing while there is no question. It returns true only in the frame
// Replace is clicked, which is the caller's cue to save again. Both buttons end the question, but
// only Replace is remembered.
bool UnreadableFiles::prompt(kro_style::Context& look) {
    if (!asking) return false;
    if (!ImGui::IsPopupOpen("unreadable")) ImGui::OpenPopup("unreadable");
    ImGui::SetNextWindowSize({520, 0});
    bool replace = false;
    if (ImGui::BeginPopupModal("unreadable", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar)) {
        using kro_style::Button;
        ImGui::PushTextWrapPos(0);
        const auto found = files.find(*asking);
        const bool link = is_link(*asking);
        const auto was = seen.find(*asking);
        const bool changed =
            was == seen.end() || !was->second || [&] {
                // Compares without reading the file's bytes, so a drawn frame does not hash a
                // file. A file that has since vanished counts as changed.
                auto now = stamp_of(*asking, false);
                if (now) now->hash = was->second->hash;
                return now != was->second;
            }();
        const std::string heading = found != files.end() ? std::string(REPLACE_UNREADABLE)
                                    : link && !changed   ? std::string(REPLACE_LINK)
                                                         : fmt::format("Changed on disk: replace it?");
        kro_style::label(look, kro_style::RichText{heading, kro_style::PROPORTIONAL, 20, std::nullopt});
        std::string why = found != files.end() ? found->second
                          : changed            ? std::string("another program wrote it since it was read")
                                               : std::string();
        if (link)
            why += fmt::format("{}a link to {}: Replace puts a file of its own in its place; {} keeps what it holds",
                               why.empty() ? "" : "; ", link_target(*asking), link_target(*asking));
        ImGui::TextUnformatted(fmt::format("{}: {}", asking->string(), why).c_str());
        ImGui::PopTextWrapPos();
        replace = kro_style::add_button(look, Button{.label = {"Replace", kro_style::PROPORTIONAL, 0, std::nullopt}})
                      .clicked;
        ImGui::SameLine();
        const bool keep =
            kro_style::add_button(look, Button{.label = {"Keep the file", kro_style::PROPORTIONAL, 0, std::nullopt}})
                .clicked;
        // The path must be stored before asking is reset below, since it is read from there.
        if (replace) replace_chosen.insert(*asking);
        if (replace || keep) {
            asking.reset();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return replace;
}

}  // namespace kro_studio
