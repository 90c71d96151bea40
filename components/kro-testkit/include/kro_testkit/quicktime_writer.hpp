#pragma once
// A small QuickTime movie: one 16x16 picture lasting a second and a 16-bit
// stereo soundtrack whose chunks of 65536 sample frames all lie at one
// place of the file (small on disk, hours of sound once decoded when there
// are many), under the codec names given: "raw " and "sowt" decode; any
// other name is a track that does not.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kro_testkit {

struct QuickTimePlan {
    std::size_t chunks = 1;  // at most 65535
    std::string_view picture_codec = "raw ";
    std::string_view sound_codec = "sowt";
};

std::vector<std::uint8_t> quicktime_movie(const QuickTimePlan& plan);

}  // namespace kro_testkit
