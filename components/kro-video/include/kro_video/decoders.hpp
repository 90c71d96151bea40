#pragma once
// Remastered movies: the MP4 files of a pack's movies folder, named like the
// disc's movies, opened through the system media decoder (our layer on the
// platform's media libraries: demultiplexing, any video codec, scaling and
// colour conversion to four-byte pixels, the soundtrack as 16-bit PCM) or
// through OpenH264 behind the platform's MP4 demultiplexer and AAC decoder.
// Both hand over the same Movie.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_video/movie.hpp"

namespace kro_video {

inline constexpr std::string_view SYSTEM_DECODER = "system decoder";
inline constexpr std::string_view OPENH264_DECODER = "OpenH264";

// The first .mp4 of the folder (ASCII case ignored) whose stem is the stem of
// the movie text's last component; none without a folder or a match.
std::optional<std::filesystem::path> find_remastered_movie(const std::filesystem::path& folder, std::string_view movie);

// The system decoder first unless forced, then OpenH264; the error names the
// path and each decoder's reason.
std::expected<Movie, std::string> open_remastered_movie(const std::filesystem::path& path, std::uint32_t max_width,
                                                        std::uint32_t max_height, bool force_openh264);

std::expected<Movie, std::string> open_system_movie(const std::filesystem::path& path, std::uint32_t max_width,
                                                    std::uint32_t max_height);
std::expected<Movie, std::string> open_openh264_movie(const std::filesystem::path& path, std::uint32_t max_width,
                                                      std::uint32_t max_height);

// ---- Pieces of the OpenH264 path ----

struct AvcConfig {
    std::vector<std::uint8_t> parameter_sets;  // each behind 00 00 00 01: sequence, then picture sets
    std::size_t nal_length_size = 4;
};
// The avcC record; "bad avcC" when it is cut short.
std::expected<AvcConfig, std::string> parse_avcc(std::span<const std::uint8_t> record);
// The NAL units of an MP4 sample, each behind a start code, into out (emptied
// first); a cut or overlong unit ends the rewrite.
void to_annex_b(std::span<const std::uint8_t> sample, std::size_t nal_length_size, std::vector<std::uint8_t>& out);
// The strongest reduction (0-4) leaving the picture at least the fitted size.
std::uint32_t choose_shift(std::uint32_t width, std::uint32_t height, std::uint32_t fit_width, std::uint32_t fit_height);

}  // namespace kro_video
