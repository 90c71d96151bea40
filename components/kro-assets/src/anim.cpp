/*
 * Finds the skeleton that fits an animation set, and the streamed animation file that a text
 * beside the set names. The skeleton search tries the file that shares the set's path before a
 * fixed table keyed by the end of the set's name, and takes the first with enough bones for the
 * set's largest group. The stream search opens the text named after the set's own folder and
 * follows the quoted path in it. Both ask the game data index whether a name exists before trying
 * to read it.
 */
#include "kro_assets/anim.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_formats/text_helpers.hpp"

namespace kro_assets::anim {

namespace {

using kro_formats::AnimSet;
using kro_formats::Skl;

// Keys are compared whole and against lower-cased text, so a new one must be in lower case. Two
// keys may share a skeleton, as "sma" and "sml" do. The "gqm" keys end in a bone count that
// load_set_skeleton appends: a set needing 12 bones looks up "gqm12".
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> SKELETONS{{
    {"sma", "root/Anims/sma_common.skl"},
    {"sml", "root/Anims/sma_common.skl"},
    {"med", "root/Anims/med_common.skl"},
    {"cam", "root/Anims/cam_cutscenes.skl"},
    {"pqk", "root/Anims/pqk_cutscenes.skl"},
    {"rqm", "root/Anims/rqm_cutscenes.skl"},
    {"rq1", "root/Anims/rqm_cutscenes.skl"},
    {"qnv", "root/csmodels/quennel/uni_qnv_common.skl"},
    {"box", "root/csmodels/ballbox/ballbox_cutscenes.skl"},
    {"bat", "root/csmodels/beatbat/beatbat_cutscenes.skl"},
    {"cup", "root/csmodels/tkqcup/thornwickcup_cutscenes.skl"},
    {"tic", "root/csmodels/ticket/ticket_cutscenes.skl"},
    {"wal", "root/csmodels/wall/wall_cutscenes.skl"},
    {"prp", "root/csmodels/vallomir/vallomir_cutscenes.skl"},
    {"firework", "root/csmodels/firework/firework_cutscenes.skl"},
    {"vallomir", "root/csmodels/vallomir/vallomir_cutscenes.skl"},
    {"micropho", "root/csmodels/micropho/micropho_cutscenes.skl"},
    {"gqm12", "root/Anims/gqm_cutscenes.skl"},
    {"gqm11", "root/csmodels/glimlet/gqm_cutscenes.skl"},
}};

constexpr std::string_view STREAM_KEY = "STREAMING_ANIMS_FILE";

// Unicode white space among the Latin-1 characters.
bool is_latin1_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0; }

// Gives the whole text back when the separator is absent, so a name without folders or underscores
// is its own last part.
std::string_view after_last(std::string_view s, char sep) {
    const auto at = s.rfind(sep);
    return at == std::string_view::npos ? s : s.substr(at + 1);
}

// The quoted value after one occurrence of the key: white space, "=", white
// space, then the text between two double quotes; none when malformed or empty.
std::optional<std::string_view> stream_value(std::string_view text, std::size_t pos) {
    auto skip_space = [&] {
        while (pos < text.size() && is_latin1_space(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    skip_space();
    if (pos >= text.size() || text[pos] != '=') return std::nullopt;
    ++pos;
    skip_space();
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    ++pos;
    const auto end = text.find('"', pos);
    if (end == std::string_view::npos || end == pos) return std::nullopt;
    // The view points into the caller's text and is valid no longer than that buffer.
    return text.substr(pos, end - pos);
}

}  // namespace

// Takes the largest count, not the sum: groups of 12 and 40 bones need 40. Empty group slots are
// skipped, and a set without groups gives 0, which a skeleton of any size meets.
std::uint32_t bones_needed(const AnimSet& set) {
    std::uint32_t needed = 0;
    for (const auto& clip : set.clips)
        for (const auto& group : clip.groups)
            if (group) needed = std::max(needed, group->bone_count);
    return needed;
}

std::optional<std::string_view> table_skeleton(std::string_view short_name) {
    for (const auto& [key, path] : SKELETONS)
        if (key == short_name) return path;
    return std::nullopt;
}

// Having no stream is not an error: the result then holds an empty optional, and the error side is
// kept for a file that exists but could not be read.
DataResult<std::optional<FileBytes>> streaming_anims_file(const GameData& data, std::string_view set_path) {
    std::string path(set_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string_view folder = std::string_view(path).substr(0, slash);
    // For "root/Anims/walk/a.fas" the folder is "root/Anims/walk" and the key
    // "root/Anims/walk/walk.txt".
    const std::string key = fmt::format("{}/{}.txt", folder, after_last(folder, '/'));
    if (!data.contains(key)) return std::nullopt;
    auto text_file = data.read_drawn(key, MAX_SCENE_TEXT_BYTES);
    if (!text_file) return std::unexpected(std::move(text_file.error()));

    // Latin-1 bytes: each byte is one character, so the search runs on the bytes.
    const auto bytes = text_file->bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto at = text.find(STREAM_KEY); at != std::string_view::npos; at = text.find(STREAM_KEY, at + 1)) {
        const auto value = stream_value(text, at + STREAM_KEY.size());
        // A mention of the key without a proper quoted value is passed over, and the search
        // resumes one byte after it.
        if (!value) continue;
        const std::string name = kro_formats::latin1_string(*value);
        // The first well-formed value decides: when it names a file the index lacks, later ones
        // are not tried.
        if (!data.contains(name)) return std::nullopt;
        auto stream = data.read_drawn(name, MAX_ANIM_FILE_BYTES);
        if (!stream) return std::unexpected(std::move(stream.error()));
        return std::optional<FileBytes>(std::move(*stream));
    }
    return std::nullopt;
}

DataResult<SetSkeleton> load_set_skeleton(const GameData& data, std::string_view set_path, const AnimSet& set) {
    const std::uint32_t needed = bones_needed(set);

    const auto dot = set_path.rfind('.');
    const auto slash = set_path.rfind('/');
    // A dot counts as an extension only after the last slash: "a/walk.fas" has the stem "a/walk",
    // while "a.b/walk" is kept whole.
    const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    const std::string_view stem = has_extension ? set_path.substr(0, dot) : set_path;

    std::vector<std::string> candidates{fmt::format("{}.skl", stem)};
    const std::string component = kro_formats::text::ascii_lower(after_last(stem, '/'));
    // "root/x/Walk_SMA" gives "sma". A name without an underscore is used whole, which is how
    // longer keys such as "firework" match.
    std::string short_name(after_last(component, '_'));
    if (short_name == "gqm") short_name += fmt::format("{}", needed);
    if (const auto table = table_skeleton(short_name)) candidates.emplace_back(*table);

    // Each file is tried once per load, as a model's skeletons are; one
    // untried_skeleton refuses is told and passed over.
    std::optional<kro_formats::LoadBudget> own;
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    // Without a load in scope a budget of this call's own stands in; it is declared outside the
    // branch so that the pointer holds through the loop.
    if (load == nullptr) load = &own.emplace("the animation");
    for (auto& candidate : candidates) {
        if (!data.contains(candidate)) continue;
        const auto got = try_skeleton(data, candidate, data.file_key(candidate), *load);
        if (got->end == TriedSkeleton::End::NotTried) continue;
        // A skeleton that was tried and failed ends the search with its error, while one with too
        // few bones lets the next candidate have its turn.
        if (!got->skl) return std::unexpected(got->skl.error());
        if (got->skl->bones.size() < needed) continue;
        return SetSkeleton{std::move(candidate), *got->skl};
    }
    return std::unexpected(
        GameDataError{GameDataError::NotFound{fmt::format("{}: skeleton with {} bones", set_path, needed)}});
}

}  // namespace kro_assets::anim
