// Test helper: compares a rectangle of two captures of the same size and
// prints "corner R G B drawn A B changed C": the colour of the rectangle's
// first pixel in the first capture (taken as its background), how many of
// its pixels differ from that colour in the first and in the second
// capture, and how many differ between the two; pixels differ by more than
// 24 in a channel, above the drawing's rounding.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "kro_assets/remaster.hpp"

namespace {

std::optional<std::uint32_t> number(std::string_view s) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::uint32_t> box[4];
    if (argc == 7)
        for (int i = 0; i < 4; ++i) box[i] = number(argv[3 + i]);
    if (argc != 7 || !std::all_of(std::begin(box), std::end(box), [](const auto& v) { return v.has_value(); })) {
        std::fprintf(stderr, "usage: xregion FIRST.png SECOND.png X Y W H\n");
        return 2;
    }
    const auto a = kro_assets::remaster::read_png(argv[1]);
    const auto b = kro_assets::remaster::read_png(argv[2]);
    if (!a || !b) {
        std::fprintf(stderr, "xregion: %s\n", (!a ? a.error() : b.error()).c_str());
        return 1;
    }
    const std::uint32_t x0 = *box[0], y0 = *box[1], w = *box[2], h = *box[3];
    if (w == 0 || h == 0 || a->width != b->width || a->height != b->height || x0 + w > a->width || y0 + h > a->height ||
        x0 + w < x0 || y0 + h < y0) {
        std::fprintf(stderr, "xregion: the rectangle does not lie in both %u x %u captures\n", a->width, a->height);
        return 1;
    }
    const auto differ = [](const std::uint8_t* p, const std::uint8_t* q) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int{p[k]} - int{q[k]}) > 24) return true;
        return false;
    };
    const std::uint8_t* corner = &a->levels[0][(std::size_t{y0} * a->width + x0) * 4];
    std::size_t drawn_a = 0, drawn_b = 0, changed = 0;
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x) {
            const std::size_t at = (std::size_t{y} * a->width + x) * 4;
            const std::uint8_t* p = &a->levels[0][at];
            const std::uint8_t* q = &b->levels[0][at];
            drawn_a += differ(p, corner) ? 1 : 0;
            drawn_b += differ(q, corner) ? 1 : 0;
            changed += differ(p, q) ? 1 : 0;
        }
    std::printf("corner %d %d %d drawn %zu %zu changed %zu\n", corner[0], corner[1], corner[2], drawn_a, drawn_b,
                changed);
    return 0;
}
