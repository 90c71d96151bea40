/*
 * Opens a chunked movie held in memory and decodes its pictures one at a time. Opening walks the
 * chunk headers once and records where each picture's bytes begin and end, then takes the movie's
 * size from the first picture. Decoding is left to frame, which cuts the recorded range out of the
 * kept data and hands it to the decoder, so frames can be asked for in any order.
 */
#include "kro_game/frontend/tgq.hpp"

#include <cstring>

namespace kro_game {

namespace {

// Reads low byte first and checks no bounds; the caller must have made sure of four bytes from at.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

}  // namespace

std::expected<Tgq, TgqError> Tgq::open(kro_assets::FileBytes data) {
    const std::span<const std::uint8_t> b = data.bytes();
    if (b.size() < 4 || !tag_is(b, 0, "SCHl")) return std::unexpected(TgqError{"not an JV SCHl movie"});
    Tgq movie;
    // 64-bit positions: a size near 4 GiB cannot wrap the sum.
    std::uint64_t p = 0;
    while (p + 8 <= b.size()) {
        const std::uint32_t s = le32(b, static_cast<std::size_t>(p) + 4);
        // The size counts the 8 byte header, so anything below 8 is refused, which also keeps the
        // walk moving forward. In a 40 byte file, a chunk of size 24 at 16 just fits, and one of
        // 25 fails.
        if (s <= 7 || p + s > b.size()) return std::unexpected(TgqError{fmt::format("chunk of size {} at {}", s, p)});
        const auto at = static_cast<std::size_t>(p);
        if (tag_is(b, at, "SCEl")) break;
        // The range leaves out the header: that same chunk gives 24 to 40.
        if (tag_is(b, at, "pIQT")) movie.pictures.emplace_back(at + 8, at + s);
        p += s;
    }
    // Both size fields are read from the first picture, so it must hold at least 8 bytes.
    if (movie.pictures.empty() || movie.pictures[0].second - movie.pictures[0].first <= 7)
        return std::unexpected(TgqError{"no pictures"});
    movie.width = le16(b, movie.pictures[0].first);
    movie.height = le16(b, movie.pictures[0].first + 2);
    if (movie.width == 0 || movie.height == 0 || movie.width % 16 != 0 || movie.height % 16 != 0)
        return std::unexpected(TgqError{fmt::format("picture size {}x{}", movie.width, movie.height)});
    // Moved last, after the final read through b; the ranges are offsets, so they still hold for
    // the moved data.
    movie.data = std::move(data);
    return movie;
}

std::expected<kro_formats::TgqPicture, TgqError> Tgq::frame(std::size_t index) const {
    if (index >= pictures.size()) return std::unexpected(TgqError{fmt::format("no frame {}", index)});
    const auto [start, end] = pictures[index];
    auto picture = kro_formats::tgq::decode_picture(data.bytes().subspan(start, end - start));
    if (!picture) return std::unexpected(TgqError{picture.error().to_string()});
    return std::move(*picture);
}

}  // namespace kro_game
