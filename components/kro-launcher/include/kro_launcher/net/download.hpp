#pragma once
// Pack links: the rule of which links are fetched, shared-file links turned
// into direct addresses, and the streamed, measured and hashed download.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/game/game_check.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

// Chunks of the body, and the largest body downloaded.
inline constexpr std::uint64_t DOWNLOAD_CHUNK = 65'536;
inline constexpr std::uint64_t MAX_DOWNLOAD = std::uint64_t{4} << 30;

// "https://", or plain http to 127.0.0.1 or localhost followed by ":" or
// "/"; byte for byte.
bool link_allowed(std::string_view link);
// "{link}: only https:// links are downloaded".
std::string link_refused(std::string_view link);

// The address that answers with the file's bytes for a shared-file link;
// any other link unchanged.
std::string normalise_link(std::string_view link);
// The file id in a Google Drive link.
std::optional<std::string> drive_file_id(std::string_view link);

struct Downloaded {
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
};

// Streams the address into a temporary file beside dest (its own unique
// ".part" name), checking the size and digest when given, then renames it
// to dest. The destination's folder must exist. Only an answer of status
// 200, after the redirects followed, is the file; any other fails with
// "the server answered with status {N}, not the file" (400 and above: "the
// server answered with status {N}"). A failure leaves no file under dest's
// name.
std::expected<Downloaded, std::string> download_file(const std::string& url, const fs::path& dest,
                                                     std::optional<std::uint64_t> expected_size,
                                                     std::optional<std::string> expected_digest, Progress& progress);

struct LinkCheck {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

// Downloads the link once into "link-check.kropack" in the scratch folder
// and removes it again.
std::expected<LinkCheck, std::string> check_link(std::string_view link, const fs::path& scratch);

}  // namespace kro_launcher
