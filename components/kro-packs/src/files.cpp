/*
 * Gives the pack readers bounded text reading, conversion between paths and UTF-8, and answers
 * about links and existence. File-system failures become return values: a reason in ReadError, a
 * fallback EntryKind, or false. The path conversions exist twice, for UTF-16 names on Windows and
 * byte names elsewhere, and both sets keep one contract: path_utf8 gives nothing for a name that
 * is not valid Unicode, while display substitutes U+FFFD.
 */
#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/util.hpp"
#include "kro_os/file.hpp"
#include "kro_ron/error.hpp"
#include "kro_ron/text.hpp"

namespace kro_packs::detail {

namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

}  // namespace

// There are two layers of result: an error from the read keeps its own reason, while a successful
// read holding no bytes object means the file is absent and sets not_found. An empty file is
// neither, and gives empty text.
std::expected<std::string, ReadError> read_text(const fs::path& path, std::size_t max_bytes) {
    auto bytes = kro_os::read_regular(path, max_bytes);
    if (!bytes) {
        // The caller names the file its own way: keep the reason alone.
        std::string message = std::move(bytes.error());
        // For path "a.ron", "a.ron: Permission denied" becomes "Permission denied"; a message
        // without that prefix is kept whole.
        if (const std::string prefix = path.string() + ": "; message.starts_with(prefix)) {
            message.erase(0, prefix.size());
        }
        return std::unexpected(ReadError{false, std::move(message)});
    }
    if (!*bytes) return std::unexpected(ReadError{true, system_text(ENOENT)});
    std::string text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    if (!kro_ron::is_utf8(text)) return std::unexpected(ReadError{false, kro_ron::INVALID_UTF8});
    return text;
}

// Compares part by part, not as text, so root "/packs/a" does not contain "/packs/ab". Nothing is
// resolved here: both paths must already be canonical, or ".." and links would mislead the
// comparison.
bool inside(const fs::path& root, const fs::path& canonical) {
    auto [r, c] = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
    // A root given with a trailing separator ends in an empty part.
    return r == root.end() || (std::next(r) == root.end() && r->empty());
}

std::string lossy(std::string_view bytes) {
    if (kro_ron::is_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, len] = kro_formats::decode_utf8(bytes, i);
        // A U+FFFD really present in the text decodes to the same value and is written as the same
        // three bytes, so it survives unchanged.
        if (c == 0xfffd) {
            out += "\xef\xbf\xbd";
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

#ifdef _WIN32
namespace {
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, or fails when strict.
std::optional<std::string> from_wide(std::wstring_view w, bool strict) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < w.size() && w[i + 1] >= 0xdc00 && w[i + 1] <= 0xdfff) {
            // Joins a surrogate pair and steps past its low half: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<char16_t>(w[++i]) - 0xdc00);
        } else if (c >= 0xd800 && c <= 0xdfff) {
            if (strict) return std::nullopt;
            c = 0xfffd;
        }
        kro_ron::append_utf8(out, c);
    }
    return out;
}
}  // namespace

std::optional<std::string> path_utf8(const fs::path& path) { return from_wide(path.native(), true); }
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }
// The dereference holds because from_wide returns nothing only when strict.
std::string display(const fs::path& path) { return *from_wide(path.native(), false); }
#else
std::optional<std::string> path_utf8(const fs::path& path) {
    if (!kro_ron::is_utf8(path.native())) return std::nullopt;
    return path.native();
}
fs::path utf8_path(std::string_view text) { return fs::path(std::string(text)); }
std::string display(const fs::path& path) { return lossy(path.native()); }
#endif

// The entry is examined without following it first, since otherwise a link would look like its
// target. An entry that cannot be examined counts as a File.
EntryKind classify(const fs::path& root, const fs::path& entry) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (ec) return EntryKind::File;
    if (fs::is_symlink(st)) {
        const fs::path target = fs::canonical(entry, ec);
        if (ec) return EntryKind::File;
        if (!inside(root, target)) return EntryKind::LinkOut;
        return fs::is_directory(target, ec) ? EntryKind::Folder : EntryKind::File;
    }
    return fs::is_directory(st) ? EntryKind::Folder : EntryKind::File;
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

using kro_os::is_file;

}  // namespace kro_packs::detail
