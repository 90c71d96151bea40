#pragma once
// Stadium looks and pack shaders: where a stadium's remastered look file
// lies (KRO_LOOKS, the active packs, or where the studio would save it),
// the look read from it, a watch that picks up edits of the file at most
// twice a second, and the active packs' shader materials and post passes
// gathered once per process for every renderer.
//
// Main thread, apart from shared_pack_shaders, which any thread may call.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kro_packs/active.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/remaster.hpp"

namespace kro_game {

// The stadium's look file: "{name in lower case}.ron" in KRO_LOOKS when set
// (existing or not), else the first active pack's "looks/" file that exists,
// else that name under the first active pack's "looks" folder; none without
// a pack, or for a name that is empty, "." or "..", or holds a slash or a NUL.
std::optional<std::filesystem::path> find_look_file(std::string_view stadium);
std::optional<std::filesystem::path> find_look_file(std::string_view stadium, const kro_packs::ActivePacks& packs);
// The same with the looks folder given in place of KRO_LOOKS (none: not set).
std::optional<std::filesystem::path> find_look_file(std::string_view stadium, const kro_packs::ActivePacks& packs,
                                                    const std::optional<std::filesystem::path>& looks_folder);
// The KRO_LOOKS folder; none when it is not set.
std::optional<std::filesystem::path> looks_folder_from_env();
// Whether a stadium name can name a look file: not empty, not "." or "..",
// no slash of either kind, no NUL.
bool is_look_name(std::string_view stadium);

// The look of a look file's text, or its error as one line.
std::expected<kro_render::remaster::Settings, std::string> parse_look(std::string_view text);

// A look file's text as every reader of looks reads it: whole, at most
// 1 MiB, UTF-8. None when nothing is there; else the text, or why it cannot
// be read, as one line without the path.
std::expected<std::optional<std::string>, std::string> read_look_text(const std::filesystem::path& path);

// The stadium's look; the default look without a readable file, and with a
// line "{path}: {error}; the default look is drawn" for one that does not parse.
kro_render::remaster::Settings stadium_look(std::string_view stadium);
kro_render::remaster::Settings stadium_look(std::string_view stadium, const kro_packs::ActivePacks& packs);

// A watch on one stadium's look file. Owned by the scene that shows the
// stadium; main thread.
class LookWatch {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::nanoseconds PERIOD{500'000'000};

    static LookWatch create(std::string_view stadium, Clock clock = std::chrono::steady_clock::now);
    static LookWatch create(std::string_view stadium, const kro_packs::ActivePacks& packs,
                            Clock clock = std::chrono::steady_clock::now);
    // A watch on the given file (none: never anything).
    static LookWatch on_file(std::optional<std::filesystem::path> file, Clock clock = std::chrono::steady_clock::now);

    // The new look when the file changed (or went) since the last check and
    // reads well; none otherwise, also within PERIOD of the last check. A
    // look that does not read is one line "{path}: {error}".
    std::optional<kro_render::remaster::Settings> poll();

    const std::optional<std::filesystem::path>& file() const { return file_; }
    // Modification times read so far (the file system is touched once per check).
    std::uint64_t checks() const { return checks_; }

private:
    std::optional<std::filesystem::path> file_;
    std::chrono::steady_clock::time_point last_check_{};
    bool known_ = false;
    std::filesystem::file_time_type modified_{};
    Clock clock_;
    std::uint64_t checks_ = 0;
};

// One pack shader file: "{pack id}:shaders/{file}" and its WGSL text; none,
// with "{label}: no such file" or "{label}: {error}" on standard error.
std::optional<std::pair<std::string, std::string>> load_pack_shader(std::string_view pack_id,
                                                                    const std::filesystem::path& shaders_dir,
                                                                    std::string_view file);

// Every active pack's shader materials and post passes with their texts, in
// profile and file order; entries whose file cannot be read are left out.
// A post pass keeps its first eight params, missing ones 0.
kro_render::PackShaders pack_shaders(const kro_packs::ActivePacks& packs);
// pack_shaders of the process's active packs, made on the first call.
std::shared_ptr<const kro_render::PackShaders> shared_pack_shaders();

}  // namespace kro_game
