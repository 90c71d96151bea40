/*
 * Writes files for the studio, asking the record of unreadable files before it replaces anything.
 * Text and bytes share one checked path; save_file uses the caller's record, save_made_file one
 * that lives for a single call. A failure carries its text and whether it came from that question,
 * which failure_text needs to word it.
 */
#include "kro_studio/save_path.hpp"

#include <system_error>

#include <fmt/format.h>

#include "kro_os/file.hpp"

namespace kro_studio {

namespace {

// Something there that is no regular file (a folder, a FIFO) is never
// replaced: the write tells so, with no question first (one that did not
// read is asked about as every unreadable file is).
bool special_file_there(const fs::path& path) {
    // A missing path or a failed status gives false. Links are followed, so a link to a folder
    // counts as special.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_regular_file(st);
}

// The moved folder is tested first, then the question, then the write. The record forgets the path
// only after the write succeeded, so a failed save keeps its entry.
template <typename Bytes>
std::expected<void, SaveFailure> save_checked(UnreadableFiles& files, const fs::path& path, Bytes bytes) {
    if (auto moved = files.folder_moved(path)) return std::unexpected(SaveFailure{false, std::move(*moved)});
    SaveFailure refused{true, {}};
    const bool asks = files.contains(path) || !special_file_there(path);
    if (asks && !files.may_write(path, &refused.text)) return std::unexpected(std::move(refused));
    if (auto saved = kro_os::save(path, bytes); !saved) return std::unexpected(SaveFailure{false, saved.error()});
    files.forget(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return {};
}

template <typename Bytes>
std::expected<void, std::string> save_made(const fs::path& path, Bytes bytes) {
    UnreadableFiles own;
    own.note_read(path);
    auto saved = save_checked(own, path, bytes);
    if (!saved) return std::unexpected(std::move(saved.error().text));
    return {};
}

}  // namespace

std::expected<void, SaveFailure> save_file(UnreadableFiles& files, const fs::path& path, std::string_view text) {
    return save_checked(files, path, text);
}

std::expected<void, SaveFailure> save_file(UnreadableFiles& files, const fs::path& path,
                                           std::span<const std::uint8_t> bytes) {
    return save_checked(files, path, bytes);
}

std::expected<void, std::string> save_made_file(const fs::path& path, std::string_view text) {
    return save_made(path, text);
}

std::expected<void, std::string> save_made_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return save_made(path, bytes);
}

std::string failure_text(const SaveFailure& failure, const fs::path& path) {
    // A refusal from the question is already a full message; other reasons get the path in front.
    if (failure.asked) return failure.text;
    return fmt::format("{}: {}", path.string(), kro_os::reason_of(failure.text, path));
}

}  // namespace kro_studio
