// Checks what a launcher picture shows, for the window tests:
//   png_check count PNG X0 Y0 X1 Y1 R G B TOL MIN MAX
//     the pixels of the rectangle within TOL (per channel) of the colour
//     number at least MIN and at most MAX;
//   png_check darker BEFORE AFTER X Y
//     the pixel at (X, Y) of AFTER is darker than BEFORE's: no channel
//     brighter, and the three together at most four fifths of before;
//   png_check dimmed BEFORE AFTER X Y PERCENT TOL
//     each channel of the pixel at (X, Y) of AFTER within TOL of BEFORE's
//     times PERCENT / 100 (BEFORE's bright enough to tell: the three
//     together at least 150).
// Prints one line saying what it found; exit 0 when it holds, 1 when not.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <kro_os/file.hpp>
#include <kro_style/art.hpp>

namespace {

std::optional<kro_style::ArtImage> load(const char* path) {
    auto bytes = kro_os::read_regular(path, 256ull << 20);
    if (!bytes || !*bytes) return std::nullopt;
    return kro_style::decode_art(**bytes);
}

long number(const char* text) { return std::strtol(text, nullptr, 10); }

const std::uint8_t* pixel(const kro_style::ArtImage& image, long x, long y) {
    return image.rgba.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "count" && argc == 13) {
        const auto image = load(argv[2]);
        if (!image) {
            std::printf("%s: not a picture\n", argv[2]);
            return 1;
        }
        const long x0 = number(argv[3]), y0 = number(argv[4]), x1 = number(argv[5]), y1 = number(argv[6]);
        const long want[3] = {number(argv[7]), number(argv[8]), number(argv[9])};
        const long tol = number(argv[10]), least = number(argv[11]), most = number(argv[12]);
        if (x0 < 0 || y0 < 0 || x1 > static_cast<long>(image->width) || y1 > static_cast<long>(image->height) ||
            x0 >= x1 || y0 >= y1) {
            std::printf("%s: the rectangle is not inside the picture\n", argv[2]);
            return 1;
        }
        long n = 0;
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) {
                const std::uint8_t* p = pixel(*image, x, y);
                if (std::labs(p[0] - want[0]) <= tol && std::labs(p[1] - want[1]) <= tol &&
                    std::labs(p[2] - want[2]) <= tol)
                    ++n;
            }
        const bool ok = n >= least && n <= most;
        std::printf("%s: %ld pixels of (%ld, %ld, %ld) in (%ld, %ld)-(%ld, %ld), wanted %ld to %ld\n", argv[2], n,
                    want[0], want[1], want[2], x0, y0, x1, y1, least, most);
        return ok ? 0 : 1;
    }
    if ((what == "darker" && argc == 6) || (what == "dimmed" && argc == 8)) {
        const auto before = load(argv[2]), after = load(argv[3]);
        const long x = number(argv[4]), y = number(argv[5]);
        if (!before || !after || x < 0 || y < 0 || x >= static_cast<long>(before->width) ||
            y >= static_cast<long>(before->height) || before->width != after->width ||
            before->height != after->height) {
            std::printf("%s: the pictures or the point do not fit\n", what.c_str());
            return 1;
        }
        const std::uint8_t* a = pixel(*before, x, y);
        const std::uint8_t* b = pixel(*after, x, y);
        const int sum_a = a[0] + a[1] + a[2], sum_b = b[0] + b[1] + b[2];
        bool ok = false;
        if (what == "darker") {
            ok = b[0] <= a[0] && b[1] <= a[1] && b[2] <= a[2] && sum_a >= 30 && 5 * sum_b <= 4 * sum_a;
        } else {
            const long percent = number(argv[6]), tol = number(argv[7]);
            ok = sum_a >= 150;
            for (int c = 0; c < 3; ++c) ok = ok && std::labs(b[c] * 100L - a[c] * percent) <= tol * 100;
        }
        std::printf("(%ld, %ld): (%d, %d, %d) before, (%d, %d, %d) after\n", x, y, a[0], a[1], a[2], b[0], b[1], b[2]);
        return ok ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: png_check count PNG X0 Y0 X1 Y1 R G B TOL MIN MAX | darker BEFORE AFTER X Y | "
                 "dimmed BEFORE AFTER X Y PERCENT TOL\n");
    return 2;
}
