/*
 * Looks in a folder for an .mp4 that replaces a named movie, and opens such a file with the first
 * decoder that takes it. The lookup compares names without directory, last extension or ASCII
 * case, and gives nullopt when the folder can't be read. The opener refuses what is not a regular
 * file, tries the system decoder unless OpenH264 is forced, then OpenH264, and on failure returns
 * the messages of the decoders it tried.
 */
#include <system_error>

#include "kro_formats/text_helpers.hpp"
#include "kro_video/decoders.hpp"

namespace kro_video {

namespace {

using kro_formats::text::ascii_iequals;

}  // namespace

std::optional<std::filesystem::path> find_remastered_movie(const std::filesystem::path& folder, std::string_view movie) {
    const auto slash = movie.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? movie : movie.substr(slash + 1);
    // The last extension alone goes: "x/a.b.c" becomes "a.b", which fits a.b.mp4, while ".tgq"
    // leaves nothing and finds nothing.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const std::filesystem::path& path = it->path();
        const std::string extension = path.extension().string();
        if (!ascii_iequals(extension, ".mp4")) continue;
        // A FIFO or device would block the opener: only regular files (or links to one) count.
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        if (ascii_iequals(path.stem().string(), name)) return path;
    }
    return std::nullopt;
}

std::expected<Movie, std::string> open_remastered_movie(const std::filesystem::path& path, std::uint32_t max_width,
                                                        std::uint32_t max_height, bool force_openh264) {
    // Opening a FIFO or device would block: a path that exists must be a regular file.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && status.type() != std::filesystem::file_type::regular)
        return std::unexpected(path.string() + ": not a regular file");
    std::string kept;
    if (!force_openh264) {
        auto movie = open_system_movie(path, max_width, max_height);
        if (movie) return movie;
        // Kept for the final message, so that a failure of both reads "path: system decoder: ...;
        // OpenH264: ...".
        kept = std::string(SYSTEM_DECODER) + ": " + movie.error() + "; ";
    }
    auto movie = open_openh264_movie(path, max_width, max_height);
    if (movie) return movie;
    return std::unexpected(path.string() + ": " + kept + "OpenH264: " + movie.error());
}

}  // namespace kro_video
