/*
 * Finds, checks, backs up and restores the game's save file. A backup is a folder named after its
 * time, holding a copy of the save, and the side file is copied too when there is one. That folder
 * name is the only record of the backup's time and kind, so make_backup, which writes it, and
 * list_backups, which takes it apart, must agree on its form. restore_backup reads and checks the
 * chosen copy and backs up the current save before it overwrites anything.
 */
#include "kro_launcher/files/save_file.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include <kro_formats/name_hash.hpp>
#include <kro_os/file.hpp>
#include <kro_records/match.hpp>
#include <kro_ron/text.hpp>

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t CHECK_SEED = 0x9CA1F2CA;
constexpr std::uint32_t MAX_SLOTS = 16;

// Reads four bytes with the lowest first: 10 02 00 00 in hexadecimal gives 0x210, or 528. The
// caller must make sure that at + 3 lies inside b.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Copies a file through the safe save; errors name `named` with the reason.
std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to, const fs::path& named) {
    // The whole file passes through memory, so the MAX_SAVE_FILE cap holds for side files too.
    auto bytes = read_save_file(from);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", named.string(), kro_os::reason_of(bytes.error(), from)));
    if (auto saved = kro_os::save(to, std::span<const std::uint8_t>(*bytes)); !saved)
        return std::unexpected(fmt::format("{}: {}", named.string(), kro_os::reason_of(saved.error(), to)));
    return {};
}

// A folder name as text: a name that is not UTF-8 has its high bytes
// replaced by U+FFFD.
std::string name_text(const fs::path& name) {
    std::string raw = name.string();
    if (kro_ron::is_utf8(raw)) return raw;
    std::string out;
    // Each high byte gets its own replacement, so a character of two bytes in such a name becomes
    // two marks.
    for (char c : raw) {
        if (static_cast<unsigned char>(c) < 0x80)
            out.push_back(c);
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

}  // namespace

std::optional<fs::path> save_file_path(const kro_records::SaveEnv& env) {
    auto files = kro_records::save_files(env);
    if (!files) return std::nullopt;
    return files->save_file;
}

std::optional<fs::path> save_file_path() { return save_file_path(kro_records::SaveEnv::from_process()); }

std::expected<SaveSummary, std::string> read_save(std::span<const std::uint8_t> bytes) {
    // The 20 bytes are the header: checksum at 0, slot count at 4, slot size at 12 and last used
    // slot at 16. This check must come before the first u32_at.
    if (bytes.size() < 20) return std::unexpected(std::string("too short for a save"));
    const std::uint32_t count = u32_at(bytes, 4);
    if (count == 0 || count > MAX_SLOTS) return std::unexpected(fmt::format("{} slots: not a save", count));
    // 64 bits: a slot size near 2^32 must not wrap to a small total.
    const std::uint64_t stride = std::uint64_t{u32_at(bytes, 12)} + 8;
    // Four slots of size 100 have a stride of 108 and need 4 * 108 + 20 = 452 bytes. Bytes after
    // the last slot are accepted.
    if (bytes.size() < stride * count + 20) return std::unexpected(std::string("shorter than its slots"));
    SaveSummary summary;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The stride is at least 8, so the seven bytes read here stay inside the length checked
        // above even when the slot size is 0.
        const std::size_t at = static_cast<std::size_t>(20 + i * stride);
        summary.slots.push_back({bytes[at] != 0, bytes[at + 1], bytes[at + 2], bytes[at + 3], bytes[at + 4],
                                 bytes[at + 5], bytes[at + 6]});
    }
    // The checksum covers everything after its own four bytes. A mismatch does not fail the read;
    // it only leaves intact false, and the caller decides what that means.
    summary.intact = kro_formats::crc32_continue(bytes.subspan(4), CHECK_SEED) == u32_at(bytes, 0);
    summary.last_used = u32_at(bytes, 16);
    return summary;
}

std::expected<std::vector<std::uint8_t>, std::string> read_save_file(const fs::path& path) {
    auto bytes = kro_os::read_regular(path, MAX_SAVE_FILE);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // A missing file is an empty success in read_regular; here it becomes an ENOENT error, so
    // callers have one failure path.
    if (!*bytes) return std::unexpected(kro_os::failure(path, ENOENT));
    return std::move(**bytes);
}

std::string time_stamp(std::chrono::system_clock::time_point time) {
    return kro_records::format_when(std::chrono::floor<std::chrono::seconds>(time));
}

std::expected<fs::path, std::string> make_backup(const fs::path& save, const fs::path& backups, bool before_playing,
                                                 std::chrono::system_clock::time_point now) {
    std::string name = time_stamp(now);
    if (before_playing) name += BEFORE_PLAYING;
    // GAME_FOLDER names the copied file itself here; the folder is its parent, which carries the
    // stamp.
    const fs::path target = backups / name / kro_records::GAME_FOLDER;
    std::error_code ec;
    // A launcher that ended while copying left its temporary file in a
    // folder of its own that nothing writes again: cleared, and the folder
    // with it when it held nothing else.
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // is_directory follows links, so links are ruled out first; otherwise the clearing could
        // reach folders outside the backups.
        if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
        if (kro_os::clear_stale_temporaries(it->path()) == 0) continue;
        std::error_code gone;
        if (fs::is_empty(it->path(), gone) && !gone) fs::remove(it->path(), gone);
    }
    // Errors of the clearing do not stop the backup. Before the first backup the folder may not
    // exist yet, and the loop then ends at once with an error.
    ec.clear();
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", backups.string(), ec.message()));
    if (auto copied = copy_file(save, target, save); !copied) return std::unexpected(copied.error());
    const fs::path side = kro_records::side_file_path(save);
    if (kro_os::is_file(side)) {
        if (auto copied = copy_file(side, kro_records::side_file_path(target), save); !copied)
            return std::unexpected(copied.error());
    }
    // The list comes newest first, so the count passes the backups to keep before it reaches older
    // ones: with a limit of 3, the fourth and later go. Only backups made before playing are
    // counted or removed, and a removal that fails is ignored.
    if (before_playing) {
        std::size_t seen = 0;
        for (const Backup& b : list_backups(backups)) {
            if (!b.before_playing || ++seen <= PLAY_BACKUPS_KEPT) continue;
            fs::remove_all(b.save.parent_path(), ec);
        }
    }
    return target;
}

std::expected<fs::path, std::string> make_backup(const fs::path& save, const fs::path& backups, bool before_playing) {
    return make_backup(save, backups, before_playing, std::chrono::system_clock::now());
}

std::vector<Backup> list_backups(const fs::path& backups) {
    std::vector<Backup> out;
    std::error_code ec;
    fs::directory_iterator it(backups, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path copy = it->path() / kro_records::GAME_FOLDER;
        // Folders without a copy of the save, such as those of a backup that failed early, are not
        // listed.
        if (!kro_os::is_file(copy)) continue;
        Backup b;
        b.save = copy;
        const std::string name = name_text(it->path().filename());
        b.before_playing = name.size() > 14 && name.ends_with(BEFORE_PLAYING);
        // The marker is cut off so that both kinds of backup sort by their time alone.
        b.stamp = name;
        while (b.stamp.ends_with(BEFORE_PLAYING)) b.stamp.resize(b.stamp.size() - BEFORE_PLAYING.size());
        out.push_back(std::move(b));
    }
    // Stamps are compared as text, so newest first holds only while time_stamp gives text that
    // sorts in the order of time.
    std::stable_sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
    return out;
}

std::expected<void, std::string> restore_backup(const fs::path& copy, const fs::path& save, const fs::path& backups) {
    auto bytes = read_save_file(copy);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto summary = read_save(*bytes); !summary) return std::unexpected(std::move(summary.error()));
    // With no current save there is nothing to keep, so the restore goes on without a backup.
    // Otherwise a failed backup stops it before the save is touched.
    if (kro_os::is_file(save)) {
        if (auto made = make_backup(save, backups, false); !made) return std::unexpected(std::move(made.error()));
    }
    std::error_code ec;
    fs::create_directories(save.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", save.parent_path().string(), ec.message()));
    if (auto saved = kro_os::save(save, std::span<const std::uint8_t>(*bytes)); !saved)
        return std::unexpected(fmt::format("{}: {}", save.string(), kro_os::reason_of(saved.error(), save)));
    const fs::path copy_side = kro_records::side_file_path(copy);
    const fs::path save_side = kro_records::side_file_path(save);
    // Without a side file in the backup, the current one is removed, since its rules belong to the
    // save just replaced.
    if (!kro_os::is_file(copy_side)) {
        fs::remove(save_side, ec);
        return {};
    }
    if (auto copied = copy_file(copy_side, save_side, save); !copied) return std::unexpected(copied.error());
    return {};
}

}  // namespace kro_launcher
