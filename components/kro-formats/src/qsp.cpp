#include "kro_formats/qsp.hpp"

#include <algorithm>

namespace kro_formats {

namespace {

// "1PSQ" in reading order.
constexpr std::array<std::uint8_t, 4> MAGIC = {0x31, 0x50, 0x53, 0x51};
constexpr std::uint64_t HEADER_SIZE = 16;
constexpr std::uint64_t POINT_SIZE = 32;
// Splines may share records, points and names, but all of them together may
// hold at most this many times the bytes of the file: table entries that all
// point at one long run would otherwise cost memory quadratic in the size.
constexpr std::uint64_t SHARING_LIMIT = 16;

}  // namespace

Result<SplineFile> SplineFile::parse(Bytes data) {
    const std::uint64_t size = data.size();
    auto magic = read_bytes(data, 0, 4);
    if (!magic) return std::unexpected(magic.error());
    if (!std::equal(magic->begin(), magic->end(), MAGIC.begin())) return fail("not a .qsp file");
    auto size_word = read_u32(data, 4);
    if (!size_word) return std::unexpected(size_word.error());
    auto count = read_u32(data, 8);
    if (!count) return std::unexpected(count.error());
    auto word12 = read_u32(data, 12);
    if (!word12) return std::unexpected(word12.error());
    if (*size_word != size) return fail(fmt::format("header size {} != file size {}", *size_word, size));

    SplineFile file;
    file.word12 = *word12;
    std::uint64_t furthest = HEADER_SIZE + 4 * std::uint64_t{*count};
    const std::uint64_t byte_limit = SHARING_LIMIT * size;
    std::uint64_t total_bytes = 0;
    auto over_limit = [&] {
        return fail(fmt::format("splines hold more than {} bytes of points and names in a file of {} bytes",
                                byte_limit, size));
    };
    // Reserve no more than the table entries that fit.
    file.splines.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, (size - HEADER_SIZE) / 4)));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto so = read_u32(data, HEADER_SIZE + 4 * i);
        if (!so) return std::unexpected(so.error());
        const std::uint64_t at = *so;
        auto name_offset = read_u32(data, at);
        if (!name_offset) return std::unexpected(name_offset.error());
        auto point_count = read_u32(data, at + 4);
        if (!point_count) return std::unexpected(point_count.error());
        // An offset at the file length is an unterminated string, as read_cstr has it.
        auto name = read_cstr(data, *name_offset);
        if (!name) return std::unexpected(name.error());
        total_bytes += name->size();
        if (total_bytes > byte_limit) return over_limit();
        if (std::any_of(name->begin(), name->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return fail(fmt::format("spline name at {:#x} is not ASCII", *name_offset));

        Spline spline;
        spline.name = std::move(*name);
        const std::uint64_t first = at + 8;  // at + 4 was read, so first <= size
        const bool points_fit = *point_count <= (size - first) / POINT_SIZE;
        if (points_fit && total_bytes + POINT_SIZE * *point_count > byte_limit) return over_limit();
        total_bytes += POINT_SIZE * *point_count;
        spline.points.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(*point_count, (size - first) / POINT_SIZE)));
        for (std::uint64_t j = 0; j < *point_count; ++j) {
            auto words = read_words8(data, first + POINT_SIZE * j);
            if (!words) return std::unexpected(words.error());
            spline.points.push_back(SplinePoint{*words});
        }
        furthest = std::max(furthest, first + POINT_SIZE * *point_count);
        file.splines.push_back(std::move(spline));
    }
    if (furthest != size) return fail(fmt::format("data not fully consumed: {:#x} of {:#x}", furthest, size));
    return file;
}

}  // namespace kro_formats
