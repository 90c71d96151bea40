/*
 * Keeps the texture list of a pack, textures/textures.txt, and confines the paths the pack's files
 * are made, copied and removed under. A list entry reads "png = name name # remark", and names are
 * compared by kro_assets::normalise_key. Adding a name first takes it off the lines that carry it,
 * then appends a new line. Both list edits note the file, read it, change the text in memory and
 * hand the note to save_file, so that order must stay. inside_pack is the gate that the path
 * builders, the copies and the removal go through. Failures come back as text for the caller to
 * show.
 */
#include "kro_studio/pack_textures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <system_error>

#include "kro_assets/remaster.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/save_path.hpp"

namespace kro_studio {

namespace {

constexpr std::string_view SPACE = " \t\r\n\v\f";

// Runs of white space count as one separator, so no empty words come out: " a  b " gives "a" and
// "b", and blank text gives nothing.
std::vector<std::string> split_space(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        i = s.find_first_not_of(SPACE, i);
        if (i == std::string_view::npos) break;
        // npos is the largest size_t, so min turns "no more space" into the end of the text.
        const auto e = std::min(s.find_first_of(SPACE, i), s.size());
        out.emplace_back(s.substr(i, e - i));
        i = e;
    }
    return out;
}

// Lines split at line feeds, a carriage return before one dropped; a final
// line feed ends the last line rather than starting an empty one.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        auto e = text.find('\n', i);
        const bool ended = e != std::string_view::npos;
        if (!ended) e = text.size();
        std::string_view line = text.substr(i, e - i);
        // Only a line that had its line feed loses the carriage return: "a\r\nb\r" gives "a" and
        // "b\r".
        if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // For a last line without a line feed this steps past the size, which ends the loop.
        i = e + 1;
    }
    return lines;
}

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

// The texture list, bounded and only when it is a regular file (a FIFO must
// not block the window); none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_list(const fs::path& list) {
    auto bytes = kro_os::read_regular(list, MAX_TEXTURE_LIST);
    if (!bytes) return std::unexpected(bytes.error());
    // Absence is a success holding nothing, apart from a read failure: removal then has nothing to
    // do, and adding starts a new list.
    if (!*bytes) return std::optional<std::string>{};
    return std::optional<std::string>(std::string((*bytes)->begin(), (*bytes)->end()));
}

}  // namespace

fs::path texture_list_path(const fs::path& pack_folder) { return pack_folder / "textures" / "textures.txt"; }

// Maps a texture name to its PNG under textures, keeping the folders: "ui\icons/sword.tga.fsh"
// becomes textures/ui/icons/sword.png.
std::expected<fs::path, std::string> texture_png_path(const fs::path& pack_folder, std::string_view name) {
    std::string n = slashes(std::string(name));
    // The ending goes first so that the image ending below it is the one replaced; otherwise
    // "a.tga.fsh" would become "a.tga.png".
    if (n.size() >= 4 && (n.ends_with(".fsh") || n.ends_with(".FSH"))) n.resize(n.size() - 4);
    fs::path out = pack_folder / "textures";
    std::size_t i = 0;
    std::string last;
    for (;;) {
        const auto e = std::min(n.find('/', i), n.size());
        const std::string part = n.substr(i, e - i);
        // An empty part comes from an empty name, a leading or trailing slash, or a doubled one. A
        // name of just ".fsh" is empty by now and is refused here too.
        if (part.empty() || part == "." || part == "..")
            return std::unexpected(fmt::format("{}: not a texture name a pack can hold", name));
        if (e == n.size()) {
            last = part;
            break;
        }
        out /= part;
        i = e + 1;
    }
    const auto dot = last.rfind('.');
    // A dot in first place starts the name rather than an ending: ".a" becomes ".a.png", where
    // cutting at the dot would leave only ".png".
    if (dot == std::string::npos || dot == 0)
        last += ".png";
    else
        last = last.substr(0, dot) + ".png";
    return inside_pack(pack_folder, out / last);
}

// The remark is cut before "=" is looked for, so "# a.png = b" is no entry. The names come back
// normalised, not as spelled; the index is handed through for the caller.
std::optional<ParsedTextureLine> parse_texture_line(std::size_t index, std::string_view line) {
    line = kro_formats::text::ascii_trim(line.substr(0, std::min(line.find('#'), line.size())));
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    ParsedTextureLine p;
    p.index = index;
    p.png = std::string(kro_formats::text::ascii_trim(line.substr(0, eq)));
    for (const std::string& n : split_space(line.substr(eq + 1))) p.names.push_back(kro_assets::normalise_key(n));
    return p;
}

// Takes the name off every line that carries it and returns a PNG that no remaining line uses, if
// there is one. The PNG itself is not deleted here. The list is written back with plain line
// feeds, the last line included.
std::expected<std::optional<fs::path>, std::string> remove_texture_line(const fs::path& pack_folder,
                                                                        std::string_view name) {
    const fs::path list = texture_list_path(pack_folder);
    if (auto in = inside_pack(pack_folder, list); !in) return std::unexpected(in.error());
    // The list is this change's to replace only as it was read.
    UnreadableFiles as_read;
    // Noted before the read, so the note cannot describe a file newer than the text being edited.
    as_read.note_read(list);
    auto read = read_list(list);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<fs::path>{};
    const std::string key = kro_assets::normalise_key(name);
    std::vector<std::string> lines = split_lines(**read);
    // Lines are marked rather than erased, so the indexes stay good while the loop runs.
    std::vector<bool> dropped(lines.size(), false);
    std::optional<std::string> emptied_png;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto parsed = parse_texture_line(i, lines[i]);
        if (!parsed || std::find(parsed->names.begin(), parsed->names.end(), key) == parsed->names.end()) continue;
        // The raw line is split again because the parsed names are normalised; the names that stay
        // keep their spelling. Removing "bar" from "a.png = foo bar" leaves "a.png = foo".
        std::string_view rest = lines[i];
        rest = rest.substr(rest.find('=') + 1);
        rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
        std::vector<std::string> kept;
        for (std::string& n : split_space(rest))
            if (kro_assets::normalise_key(n) != key) kept.push_back(std::move(n));
        if (kept.empty()) {
            dropped[i] = true;
            emptied_png = parsed->png;
        } else {
            lines[i] = fmt::format("{} = {}", parsed->png, fmt::join(kept, " "));
        }
    }
    std::string text;
    // Settled only after all lines are edited, as a later line may name the same PNG. With "a.png
    // = foo" and "a.png = bar", removing "foo" drops the first line, but the second still uses
    // a.png, so no path is returned.
    bool png_still_used = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (dropped[i]) continue;
        text += lines[i];
        text += '\n';
        if (emptied_png) {
            const auto p = parse_texture_line(i, lines[i]);
            if (p && p->png == *emptied_png) png_still_used = true;
        }
    }
    if (auto saved = save_file(as_read, list, text); !saved) return std::unexpected(saved.error().text);
    if (emptied_png && !png_still_used) return std::optional<fs::path>{pack_folder / "textures" / *emptied_png};
    return std::optional<fs::path>{};
}

// The PNG must lie under the textures folder, since the list holds paths relative to it:
// textures/ui/a.png for the name "foo" appends "ui/a.png = foo".
std::expected<void, std::string> add_texture_line(const fs::path& pack_folder, std::string_view name,
                                                  const fs::path& png) {
    const fs::path list = texture_list_path(pack_folder);
    if (auto in = inside_pack(pack_folder, list); !in) return std::unexpected(in.error());
    const fs::path dir = list.parent_path();
    const fs::path rel = png.lexically_normal().lexically_relative(dir.lexically_normal());
    // The relative path is empty when none can be formed, "." for the textures folder itself, and
    // starts with ".." for anything outside it.
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return std::unexpected(fmt::format("{} is not under {}", png.string(), dir.string()));
    const std::string r = slashes(rel.generic_string());
    // An existing list that cannot be read must not be replaced by a new one.
    auto before = read_list(list);
    if (!before) return std::unexpected(before.error());
    if (auto removed = remove_texture_line(pack_folder, name); !removed) return std::unexpected(removed.error());
    // A fresh note is needed, because the removal above may just have saved the list.
    UnreadableFiles as_read;
    as_read.note_read(list);
    auto read = read_list(list);
    if (!read) return std::unexpected(read.error());
    std::string text;
    if (!*read) {
        text = std::string(TEXTURE_LIST_HEADER) + "\n";
    } else {
        text = std::move(**read);
        // Without the line feed the new entry would run on from the last line.
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    text += fmt::format("{} = {}\n", r, name);
    std::error_code ec;
    // A pack's first texture may come before its textures folder exists; a folder already there is
    // no error.
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), system_text(ec)));
    if (auto saved = save_file(as_read, list, text); !saved) return std::unexpected(saved.error().text);
    return {};
}

// Checks the spelling first, then the disk. With the pack at /p, "/p/a/../../x" normalises to /x
// and is refused, and so is /p itself. The returned path is the normalised one, and callers go on
// with that.
std::expected<fs::path, std::string> inside_pack(const fs::path& pack_folder, const fs::path& path) {
    const fs::path root = pack_folder.lexically_normal();
    const fs::path rel = path.lexically_normal().lexically_relative(root);
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return std::unexpected(fmt::format("{}: not inside the pack {}", path.string(), pack_folder.string()));
    // The walk starts below the root, so the pack folder itself may be a link. symlink_status
    // looks at the link, where status would report what it points at.
    fs::path at = root;
    for (const fs::path& part : rel) {
        at /= part;
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(at, ec).type();
        // Nothing can exist below a missing part, so a path still to be made passes.
        if (type == fs::file_type::not_found) break;
        if (type == fs::file_type::symlink) return std::unexpected(fmt::format("{}: a link, not followed", at.string()));
    }
    return root / rel;
}

// Takes the pack to be two folders above the file, as for pack/textures/a.png. Where no regular
// pack.ron lies there, the rule does not apply and nothing is refused.
std::optional<std::string> link_in_pack_part(const fs::path& file) {
    const fs::path pack = file.parent_path().parent_path();
    std::error_code ec;
    if (pack.empty() || fs::symlink_status(pack / "pack.ron", ec).type() != fs::file_type::regular) return std::nullopt;
    if (auto in = inside_pack(pack, file); !in) return in.error();
    return std::nullopt;
}

// Only forward slashes separate parts here; a backslash is refused, where texture_png_path
// converts it. "/a", "a//b" and "a/" fail on their empty part.
std::expected<fs::path, std::string> pack_path(const fs::path& pack_folder, std::string_view relative) {
    fs::path dest = pack_folder;
    std::size_t i = 0;
    for (;;) {
        const auto e = std::min(relative.find('/', i), relative.size());
        const std::string_view part = relative.substr(i, e - i);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos)
            return std::unexpected(fmt::format("{}: not a path inside the pack", relative));
        dest /= std::string(part);
        if (e == relative.size()) break;
        i = e + 1;
    }
    return inside_pack(pack_folder, dest);
}

// Returns nothing on success, and a path that is already gone counts as success. Without
// recursive, a folder that still has content gives an error.
std::optional<std::string> remove_in_pack(const fs::path& pack_folder, const fs::path& path, bool recursive) {
    auto in = inside_pack(pack_folder, path);
    if (!in) return in.error();
    std::error_code ec;
    // remove_all removes links it meets rather than what they point at.
    if (recursive)
        fs::remove_all(*in, ec);
    else
        fs::remove(*in, ec);
    if (ec) return fmt::format("{}: {}", in->string(), system_text(ec));
    return std::nullopt;
}

std::expected<fs::path, std::string> copy_into_pack(const fs::path& pack_folder, std::string_view relative,
                                                    const fs::path& source, std::uint64_t max_bytes) {
    // Opened before the destination is touched, so a source that cannot be opened leaves no new
    // folders in the pack.
    auto opened = kro_os::open_regular(source);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return copy_into_pack(pack_folder, relative, *opened, source, max_bytes);
}

std::expected<fs::path, std::string> copy_into_pack(const fs::path& pack_folder, std::string_view relative,
                                                    const kro_os::Fd& opened, const fs::path& source,
                                                    std::uint64_t max_bytes) {
    // The path is checked before any folder is made, as create_directories would follow a link on
    // the way.
    auto dest = pack_path(pack_folder, relative);
    if (!dest) return std::unexpected(dest.error());
    std::error_code ec;
    fs::create_directories(dest->parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dest->parent_path().string(), system_text(ec)));
    // The folders just made are the pack's own; one made a link meanwhile is refused.
    if (auto again = inside_pack(pack_folder, *dest); !again) return std::unexpected(again.error());
    if (auto copied = kro_os::copy_open(opened, source, *dest, max_bytes); !copied)
        return std::unexpected(copied.error());
    return *dest;
}

std::expected<void, std::string> write_png_file(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba) {
    std::error_code ec;
    // A bare file name has no parent, and create_directories would report an error for an empty
    // path.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), system_text(ec)));
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, more than 32 bits hold. A 2 x 3
    // image needs exactly 24 bytes.
    if (std::uint64_t{width} * height * 4 != rgba.size())
        return std::unexpected(fmt::format("{}: {} pixel bytes for {} x {} RGBA", path.string(), rgba.size(), width,
                                           height));
    auto encoded = kro_assets::remaster::encode_png(width, height, rgba);
    if (!encoded) return std::unexpected(fmt::format("{}: {}", path.string(), encoded.error()));
    return save_made_file(path, std::span<const std::uint8_t>(*encoded));
}

}  // namespace kro_studio
