#pragma once
// Animation set loading: the SFA0 stream that a cutscene set's text file
// names, and the skeleton that fits a set (the ".skl" beside it or the one a
// built-in table gives for its name).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kro_assets/vfs.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/skl.hpp"

namespace kro_assets::anim {

struct SetSkeleton {
    std::string path;  // as tried, before key normalisation
    kro_formats::Skl skl;
};

// The largest animation file (a set, a stream, a skeleton) and scene text
// read; a larger one is refused before it is read.
inline constexpr std::uint64_t MAX_ANIM_FILE_BYTES = std::uint64_t{256} << 20;
inline constexpr std::uint64_t MAX_SCENE_TEXT_BYTES = std::uint64_t{1} << 20;

// The largest bone count of the present value groups of all clips; 0 without any.
std::uint32_t bones_needed(const kro_formats::AnimSet& set);

// The skeleton path of the built-in table for a short name ("sma", "gqm12", ...).
std::optional<std::string_view> table_skeleton(std::string_view short_name);

// The stream named by STREAMING_ANIMS_FILE in "{folder}/{folder name}.txt"
// beside the set; none when the text, the key or the named file is missing.
// Each file read is drawn from the load in scope (GameData::read_drawn).
DataResult<std::optional<FileBytes>> streaming_anims_file(const GameData& data, std::string_view set_path);

// The first candidate skeleton with at least as many bones as the set needs,
// each file tried once per load (try_skeleton); one untried_skeleton refuses
// is passed over unread, told.
DataResult<SetSkeleton> load_set_skeleton(const GameData& data, std::string_view set_path,
                                          const kro_formats::AnimSet& set);

}  // namespace kro_assets::anim
