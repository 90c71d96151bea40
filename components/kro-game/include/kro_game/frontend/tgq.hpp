#pragma once
// The disc's .tgq movies: a chunked stream whose "pIQT" chunks each hold one
// compressed picture. Opening walks the chunks once and keeps the byte
// ranges of the pictures; a picture is decoded when it is asked for.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/tqi.hpp"

namespace kro_game {

// The longest disc movie read (it is read whole).
inline constexpr std::uint64_t MAX_TGQ_FILE_BYTES = std::uint64_t{512} << 20;

struct TgqError {
    std::string message;
    std::string to_string() const { return message; }
};

struct Tgq {
    // Payload ranges (after the 8-byte chunk header) into data, in file order.
    std::vector<std::pair<std::size_t, std::size_t>> pictures;
    kro_assets::FileBytes data;  // shared, not copied
    std::uint16_t width = 0;     // of the first picture
    std::uint16_t height = 0;

    // Reads nothing of the pictures but the first one's size.
    static std::expected<Tgq, TgqError> open(kro_assets::FileBytes data);
    // Picture i decoded; a malformed picture fails only here.
    std::expected<kro_formats::TgqPicture, TgqError> frame(std::size_t index) const;
};

}  // namespace kro_game

template <>
struct fmt::formatter<kro_game::TgqError> : fmt::formatter<std::string> {
    auto format(const kro_game::TgqError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
