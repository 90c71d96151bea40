#pragma once
// The player's online choices in "online.ron": one compact RON line, read
// leniently (any field order, with or without the name "Choices", unknown
// fields skipped, missing ones defaulted).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <kro_ron/error.hpp>

#include "kro_launcher/window/app.hpp"

namespace kro_launcher {

inline constexpr std::string_view ONLINE_FILE = "online.ron";
// The largest online.ron read.
inline constexpr std::uintmax_t ONLINE_FILE_MAX = 64 * 1024;

std::expected<Choices, kro_ron::Error> load_choices(std::string_view text);
std::expected<std::string, kro_ron::Error> save_choices(const Choices& choices);

// The choices of online.ron in the library folder; the defaults when there
// is no folder or the file is missing or does not read.
Choices read_choices(const std::optional<std::filesystem::path>& library);
// Writes online.ron in the library folder (old or new, never half).
std::expected<void, std::string> write_choices(const std::filesystem::path& library, const Choices& choices);

}  // namespace kro_launcher
