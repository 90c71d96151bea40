/*
 * Turns a stadium name into look settings and the active packs' shader entries into lists ready
 * for the renderer. For a look, a file path is chosen, its text read with a size limit, and the
 * text parsed; LookWatch repeats the last two steps when the file's modification time changes. For
 * shaders, entries are loaded up to a cap per pack, tried pack by pack, and merged without the
 * packs whose trial failed or was never begun. Problems with a shader are printed and cost that
 * entry or its pack, while the rest carry on.
 */
#include "kro_game/match/looks.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_render/custom.hpp"

namespace kro_game {

namespace fs = std::filesystem;

namespace {

// A look file is read whole; a larger one is taken as unreadable.
constexpr std::uint64_t MAX_LOOK_FILE = std::uint64_t{1} << 20;


// Gives nullopt on any error, so a missing file and one whose time can't be read look the same to
// LookWatch.
std::optional<fs::file_time_type> modified_time(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

// A relative path that stays inside its folder.
bool stays_inside(std::string_view relative) {
    std::string s(relative);
    // Backslashes count as separators on every platform, so "a\..\b" is checked as "a/../b" and
    // refused.
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.empty() || s.front() == '/') return false;
    std::size_t at = 0;
    // Only a whole part equal to ".." is refused: "a/../b" fails at its second part, while "a..b"
    // passes. After the last part, end is s.size() and at becomes one more, which ends the loop,
    // also for a name with a trailing slash.
    while (at <= s.size()) {
        const std::size_t end = std::min(s.find('/', at), s.size());
        if (s.substr(at, end - at) == "..") return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

// A look name must be a single path part, because it is joined to a folder to make a file name.
// The NUL check matters since a string_view can carry one, and a C path would end there.
bool is_look_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> looks_folder_from_env() {
    if (const char* folder = std::getenv("KRO_LOOKS")) return fs::path(folder);
    return std::nullopt;
}

// The first source that applies wins: the given looks folder, then a pack's own look file, then
// the place in the first pack where one would be. The first and last are returned without checking
// that the file exists, which lets LookWatch notice a look created later. File names are lower
// case, so "Arena" gives "arena.ron", but the packs are asked with the name as passed.
std::optional<fs::path> find_look_file(std::string_view stadium, const kro_packs::ActivePacks& packs,
                                       const std::optional<fs::path>& looks_folder) {
    if (!is_look_name(stadium)) return std::nullopt;
    const std::string name = kro_formats::text::ascii_lower(stadium) + ".ron";
    if (looks_folder) return *looks_folder / name;
    if (auto file = packs.look_file(stadium)) return file;
    if (!packs.packs.empty()) return packs.packs.front().folder / "looks" / name;
    return std::nullopt;
}

std::optional<fs::path> find_look_file(std::string_view stadium, const kro_packs::ActivePacks& packs) {
    return find_look_file(stadium, packs, looks_folder_from_env());
}

std::optional<fs::path> find_look_file(std::string_view stadium) {
    return find_look_file(stadium, kro_packs::active_packs());
}

std::expected<kro_render::remaster::Settings, std::string> parse_look(std::string_view text) {
    auto look = kro_render::remaster::read_look_settings(text);
    if (!look) return std::unexpected(look.error().to_string());
    return *look;
}

// There are three outcomes: an error for a failed read or text that isn't UTF-8, an empty optional
// when there is no such file, and otherwise the text.
std::expected<std::optional<std::string>, std::string> read_look_text(const fs::path& path) {
    auto bytes = kro_os::read_regular(path, MAX_LOOK_FILE);
    if (!bytes) return std::unexpected(kro_os::reason_of(bytes.error(), path));
    if (!*bytes) return std::optional<std::string>{};
    if (!kro_formats::text::check_utf8(**bytes)) return std::unexpected(std::string("not UTF-8 text"));
    return std::optional<std::string>(std::in_place, (*bytes)->begin(), (*bytes)->end());
}

kro_render::remaster::Settings stadium_look(std::string_view stadium, const kro_packs::ActivePacks& packs) {
    const auto path = find_look_file(stadium, packs);
    if (!path) return {};
    const auto text = read_look_text(*path);
    // A missing or unreadable file gives the default look without a message; only text that fails
    // to parse is reported.
    if (!text || !*text) return {};
    auto look = parse_look(**text);
    if (!look) {
        kro_os::print::err("{}: {}; the default look is drawn", path->string(), look.error());
        return {};
    }
    return *look;
}

kro_render::remaster::Settings stadium_look(std::string_view stadium) {
    return stadium_look(stadium, kro_packs::active_packs());
}

// Records the file's present time as the baseline, so the first poll reports only changes made
// after this point. The path is fixed here and never looked up again. A clock is needed even when
// there is no file, as it is called either way.
LookWatch LookWatch::on_file(std::optional<fs::path> file, Clock clock) {
    LookWatch w;
    w.file_ = std::move(file);
    w.clock_ = std::move(clock);
    w.last_check_ = w.clock_();
    if (w.file_) {
        ++w.checks_;
        if (const auto t = modified_time(*w.file_)) {
            w.known_ = true;
            w.modified_ = *t;
        }
    }
    return w;
}

LookWatch LookWatch::create(std::string_view stadium, const kro_packs::ActivePacks& packs, Clock clock) {
    return on_file(find_look_file(stadium, packs), std::move(clock));
}

LookWatch LookWatch::create(std::string_view stadium, Clock clock) {
    return create(stadium, kro_packs::active_packs(), std::move(clock));
}

// Returns settings only when the file has changed and its text parses; nullopt means keep the
// current look. The file is looked at no more than once per PERIOD, counted from the last look or
// from on_file.
std::optional<kro_render::remaster::Settings> LookWatch::poll() {
    if (!file_) return std::nullopt;
    const auto now = clock_();
    if (now - last_check_ < PERIOD) return std::nullopt;
    last_check_ = now;
    ++checks_;
    if (const auto t = modified_time(*file_)) {
        // Any different time counts, even an older one, as when a backup is copied back. A file
        // that vanished and returned is read again even with its old time, because known_ was
        // cleared meanwhile.
        if (known_ && *t == modified_) return std::nullopt;
        known_ = true;
        modified_ = *t;
    } else {
        if (!known_) return std::nullopt;
        known_ = false;
    }
    const auto text = read_look_text(*file_);
    // A file that is gone or unreadable is parsed as empty text. The new state is already stored,
    // so a parse error is printed once per change and not at every poll.
    auto look = parse_look(text && *text ? std::string_view(**text) : std::string_view());
    if (!look) {
        kro_os::print::err("{}: {}", file_->string(), look.error());
        return std::nullopt;
    }
    return *look;
}

std::optional<std::pair<std::string, std::string>> load_pack_shader(std::string_view pack_id,
                                                                    const fs::path& shaders_dir,
                                                                    std::string_view file) {
    std::string label = fmt::format("{}:shaders/{}", pack_id, file);
    // A name that climbs out of the shaders folder is not looked for, nor a
    // file reached through a link out of the pack.
    if (!stays_inside(file)) {
        kro_os::print::err("{}: outside shaders/ (an absolute name, or one with ..): not read", label);
        return std::nullopt;
    }
    const auto path = kro_packs::pack_part_file(shaders_dir.parent_path(), shaders_dir, file);
    if (!path) {
        kro_os::print::err("{}: {}", kro_formats::text::escape_controls(label), kro_packs::fault_text(path.error()));
        return std::nullopt;
    }
    // A text past what a pack shader may have is not read.
    std::error_code ec;
    // Checked ahead of the read so that the message can give the size. If the size can't be had,
    // the read below reports the trouble, and its own limit also covers a file that grows in
    // between.
    if (const std::uintmax_t size = fs::file_size(*path, ec); !ec && size > kro_render::custom::MAX_PACK_SHADER_BYTES) {
        kro_os::print::err("{}: {}", label, kro_render::custom::too_large_reason(size));
        return std::nullopt;
    }
    auto bytes = kro_os::read_regular(*path, kro_render::custom::MAX_PACK_SHADER_BYTES);
    if (!bytes || !*bytes) {
        kro_os::print::err("{}: {}", label, bytes ? std::string("no such file") : bytes.error());
        return std::nullopt;
    }
    auto text = kro_formats::text::utf8_text(**bytes);
    if (!text) {
        kro_os::print::err("{}: {}", label, text.error());
        return std::nullopt;
    }
    return std::pair{std::move(label), std::string(*text)};
}

kro_render::PackShaders pack_shaders(const kro_packs::ActivePacks& packs) {
    namespace custom = kro_render::custom;
    // Each pack's shaders in the list's order, read up to the pack's caps.
    std::vector<std::string> order;
    // References handed out by pack() stay valid while other packs are added, since std::map
    // doesn't move its elements. The separate order list keeps the packs as first met, which the
    // map's sorted keys would lose.
    std::map<std::string, kro_render::PackShaders, std::less<>> of_pack;
    const auto pack = [&](const std::string& id) -> kro_render::PackShaders& {
        auto [at, added] = of_pack.try_emplace(id);
        if (added) order.push_back(id);
        return at->second;
    };
    const auto past_cap = [&](bool posts, const std::string& id, std::string_view file) {
        // Counts all of the pack's entries, including those past the cap, for the message.
        std::size_t count = 0;
        if (posts) {
            for (const kro_packs::PackPost& p : packs.post_passes()) count += p.id == id;
        } else {
            for (const kro_packs::PackMaterial& m : packs.shader_materials()) count += m.id == id;
        }
        const std::size_t cap = posts ? custom::MAX_PACK_POST_PASSES : custom::MAX_PACK_MATERIALS;
        if (auto reason = custom::past_cap_reason(posts, cap, count))
            kro_os::print::err("{}:shaders/{}: {}", id, file, *reason);
    };
    std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> seen;  // entries met per pack
    for (const kro_packs::PackMaterial& m : packs.shader_materials()) {
        std::size_t& met = seen[m.id].first;
        // The count goes up before loading, so an entry that fails to load still uses a place.
        // With a cap of 4, the fifth entry finds met at 4 and prints the message; the sixth finds
        // 5 and is skipped silently.
        if (met++ >= custom::MAX_PACK_MATERIALS) {
            if (met - 1 == custom::MAX_PACK_MATERIALS) past_cap(false, m.id, m.material.file);
            continue;
        }
        kro_render::PackShaders& into = pack(m.id);
        auto loaded = load_pack_shader(m.id, m.shaders_dir, m.material.file);
        if (!loaded) continue;
        // Material-name patterns pick meshes by name, texture patterns by
        // the texture's source path.
        into.materials.push_back({std::move(loaded->first), std::move(loaded->second), m.material.materials,
                                  m.material.textures});
    }
    for (const kro_packs::PackPost& p : packs.post_passes()) {
        // Post passes have their own count, so a pack's materials don't use up its places here.
        std::size_t& met = seen[p.id].second;
        if (met++ >= custom::MAX_PACK_POST_PASSES) {
            if (met - 1 == custom::MAX_PACK_POST_PASSES) past_cap(true, p.id, p.post.file);
            continue;
        }
        kro_render::PackShaders& into = pack(p.id);
        auto loaded = load_pack_shader(p.id, p.shaders_dir, p.post.file);
        if (!loaded) continue;
        if (auto odd = kro_packs::non_finite_param(p.post)) {
            kro_os::print::err("{}: {}; the pass is left out", kro_formats::text::escape_controls(loaded->first), *odd);
            continue;
        }
        kro_render::PackPostShader pass{std::move(loaded->first), std::move(loaded->second), {}};
        // Stops at the shorter of the two lists: surplus values are dropped, and slots without a
        // value keep their initial one.
        for (std::size_t k = 0; k < pass.params.size() && k < p.post.params.size(); ++k)
            pass.params[k] = p.post.params[k];
        into.posts.push_back(std::move(pass));
    }
    // Each pack's shaders are tried once, together; a pack with a shader
    // that is not built or does not finish in time has them all turned off.
    std::set<std::string, std::less<>> off;
    // All the packs' trials within one bound: those not begun within it are
    // not tried, and a trial begun runs to its own bound.
    const auto trials_end = std::chrono::steady_clock::now() + std::chrono::seconds(kro_render::GPU_STEP_SECONDS);
    for (const std::string& id : order) {
        if (!of_pack[id].materials.empty() || !of_pack[id].posts.empty()) {
            // The time is tested only before a trial, so one begun just in time may end after
            // trials_end. Packs with nothing loaded skip this test and aren't reported as turned
            // off for lateness.
            if (std::chrono::steady_clock::now() >= trials_end) {
                kro_os::print::err("{}: the packs' shaders were not all tried within {} s; this pack's are turned off",
                                   id, kro_render::GPU_STEP_SECONDS);
                off.insert(id);
                continue;
            }
        }
        const custom::ShaderTrial trial = custom::try_pack_shaders(of_pack[id]);
        switch (trial.end) {
        case custom::ShaderTrial::End::NotFinished:
            kro_os::print::err("{}: the shader did not finish within {} s; the pack's shaders are turned off", trial.name,
                               kro_render::GPU_STEP_SECONDS);
            off.insert(id);
            break;
        case custom::ShaderTrial::End::NotBuilt:
            kro_os::print::err("{}: the shader was not built within {} s; the pack's shaders are turned off", trial.name,
                               kro_render::GPU_STEP_SECONDS);
            off.insert(id);
            break;
        case custom::ShaderTrial::End::NotTried:
            kro_os::print::err("{}: the pack's shaders are not tried while the GPU that tried another pack's still runs "
                               "one that never ended; they are turned off",
                               id);
            off.insert(id);
            break;
        // Any other end leaves the pack's shaders on.
        default: break;
        }
    }
    // Each pack's entries stand together in both lists: the renderer's lists
    // keep the packs' orders (profile order for materials, last pack first
    // for post passes).
    kro_render::PackShaders out;
    // A pack's entries are all moved out where its id first appears, and placed skips its later
    // appearances, which would find only moved-from entries. Materials listed as A, B, A come out
    // as both of A's, then B's.
    std::set<std::string, std::less<>> placed;
    for (const kro_packs::PackMaterial& m : packs.shader_materials()) {
        if (off.contains(m.id) || !placed.insert(m.id).second) continue;
        for (auto& entry : of_pack[m.id].materials) out.materials.push_back(std::move(entry));
    }
    // The post passes follow their own list, so every pack must count as unplaced again.
    placed.clear();
    for (const kro_packs::PackPost& p : packs.post_passes()) {
        if (off.contains(p.id) || !placed.insert(p.id).second) continue;
        for (auto& entry : of_pack[p.id].posts) out.posts.push_back(std::move(entry));
    }
    return out;
}

std::shared_ptr<const kro_render::PackShaders> shared_pack_shaders() {
    // The packs are read and their shaders tried once per process; threads arriving meanwhile wait
    // for that result, and later changes to the packs aren't picked up. If the work throws, the
    // flag stays unset and the next call tries again.
    static std::once_flag once;
    static std::shared_ptr<const kro_render::PackShaders> shared;
    std::call_once(once, [] {
        shared = std::make_shared<const kro_render::PackShaders>(pack_shaders(kro_packs::active_packs()));
    });
    return shared;
}

}  // namespace kro_game
