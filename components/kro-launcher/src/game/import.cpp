#include "kro_launcher/game/import.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <kro_os/file.hpp>
#include <kro_packs/library_lock.hpp>
#include <kro_packs/profile.hpp>

namespace kro_launcher {

fs::path library_game_dir(const fs::path& library, const GameVerdict& game) {
    return library / "game" / (game.edition ? game.edition->first : std::string("custom"));
}

std::string path_error(const fs::path& path, const std::error_code& error) {
    return fmt::format("{}: {}", path.string(), error.message());
}

namespace {

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::expected<fs::path, std::string> import_game(const GameVerdict& game, const ExeVerdict& exe,
                                                 const fs::path& library, Progress& progress) {
    if (!game.missing_required.empty()) return std::unexpected(game_verdict_text(game));
    if (!exe.readable()) return std::unexpected(exe_verdict_text(exe));

    // The profile that will name the copy is read first: one that cannot be
    // read or written stops the import before anything is copied.
    const fs::path profile_file = library / "profile.ron";
    std::error_code ec;
    if (const auto st = fs::status(profile_file, ec); fs::exists(st)) {
        if (!fs::is_regular_file(st)) return std::unexpected(profile_file.string() + ": not a regular file");
        if (auto read = kro_packs::read_profile(profile_file); !read) return std::unexpected(std::move(read.error()));
    }

    const fs::path dest = library_game_dir(library, game);
    const fs::path games = dest.parent_path();
    fs::create_directories(games, ec);
    if (ec) return std::unexpected(path_error(games, ec));

    const std::string id = game.edition ? game.edition->first : std::string("custom");
    const fs::path temp = games / fmt::format(".{}.importing", id);
    const fs::path old = games / fmt::format(".{}.old", id);
    remove_quietly(temp);
    // A replacement cut short leaves the earlier copy aside: with the new
    // one in place it is stale; with nothing in place it goes back.
    if (exists_no_follow(old)) {
        if (exists_no_follow(dest)) {
            remove_quietly(old);
        } else {
            fs::rename(old, dest, ec);
            if (ec) return std::unexpected(path_error(dest, ec));
        }
    }

    const auto files = list_game_files(game.path);
    progress.done.store(0, std::memory_order_release);
    std::uint64_t total = 0;
    for (const auto& [key, path] : files) {
        std::error_code size_ec;
        const auto n = fs::file_size(path, size_ec);
        if (!size_ec) total += n;
    }
    progress.total.store(total);

    const auto fail = [&](std::string message) -> std::expected<fs::path, std::string> {
        remove_quietly(temp);
        return std::unexpected(std::move(message));
    };
    for (const auto& [key, path] : files) {
        const fs::path rel = path.lexically_relative(game.path);
        progress.set_stage(rel.generic_string());
        const fs::path target = temp / rel;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(path_error(target.parent_path(), ec));
        auto copied = kro_os::copy_regular(path, target);
        if (!copied) return fail(std::move(copied.error()));
        progress.done.fetch_add(*copied);
        if (progress.stop.load()) return fail("stopped");
    }
    fs::create_directories(temp, ec);
    if (ec) return fail(path_error(temp, ec));
    if (auto copied = kro_os::copy_regular(exe.path, temp / "KRO.exe"); !copied) return fail(std::move(copied.error()));

    // Old aside, new in, then the old removed: a failure in between leaves a
    // folder at the destination or the earlier copy restored there.
    const bool had_old = exists_no_follow(dest);
    if (had_old) {
        fs::rename(dest, old, ec);
        if (ec) return std::unexpected(path_error(dest, ec));
    }
    fs::rename(temp, dest, ec);
    if (ec) {
        const std::string message = path_error(dest, ec);
        if (had_old) {
            std::error_code back;
            fs::rename(old, dest, back);
        }
        return std::unexpected(message);
    }
    if (had_old) remove_quietly(old);

    // Read afresh under the library's write lock: what was changed in the
    // profile while the copy ran is kept.
    auto written = kro_packs::edit_profile(profile_file, [&](kro_packs::Profile& p) {
        p.data = dest;
        p.exe = dest / "KRO.exe";
    });
    if (!written) return std::unexpected(std::move(written.error()));
    return profile_file;
}

}  // namespace kro_launcher
