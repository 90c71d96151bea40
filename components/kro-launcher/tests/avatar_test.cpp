/*
 * Checks the path a picture takes to become an avatar. Bytes in memory go through prepare_avatar,
 * and a file on disk through read_avatar_file, which also demands a minimum size. crop_avatar then
 * cuts a square at a chosen position and scales it, and encode_avatar packs RGBA bytes as JPEG or
 * PNG. The inputs are built in code, so the expected pixels can be worked out by hand. Several
 * error texts are compared word for word, so rewording one in the library fails here.
 */
#include "kro_launcher/account/avatar.hpp"

#include <gtest/gtest.h>

#include <kro_testkit/jpeg_writer.hpp>
#include <kro_testkit/png_writer.hpp>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using kro_testkit::JpegColour;
using kro_testkit::PngColour;
using kro_testkit::write_jpeg;
using kro_testkit::PngPlan;
using testing::TempDir;

// An RGBA picture whose pixel at (x, y) holds x and y.
Picture coordinates(std::uint32_t w, std::uint32_t h) {
    Picture p{{}, w, h};
    // Rows go outermost because pixels are stored row by row. A coordinate takes two bytes, low
    // byte first, so x = 300 is stored as 44, 1. The high byte of y lands in the alpha channel and
    // is 0 for y below 256, so a crop that weighted colours by alpha would lose the coordinates.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(x / 256),
                                             static_cast<std::uint8_t>(y % 256), static_cast<std::uint8_t>(y / 256)});
    return p;
}

std::vector<std::uint8_t> opaque(std::uint32_t w, std::uint32_t h, std::uint8_t v = 120) {
    // Widening w first makes the whole product std::size_t. The fill also touches alpha, which the
    // loop then sets to 255 at every fourth byte, starting from index 3.
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4, v);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

TEST(Avatar, KindsAndColourModelsDecodeToRgba) {
    EXPECT_EQ(prepare_avatar(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}).error(),
              "Choose a PNG or JPEG picture.");
    // A lone 0xFF is only the first byte of a JPEG signature, so it gets the same answer as a
    // foreign format.
    EXPECT_EQ(prepare_avatar(std::vector<std::uint8_t>{0xFF}).error(), "Choose a PNG or JPEG picture.");

    // One pixel high is fine here: the 64-pixel minimum belongs to read_avatar_file, not to
    // prepare_avatar.
    PngPlan wide;
    wide.width = 1000;
    wide.height = 1;
    wide.colour = PngColour::Grey;
    wide.samples.assign(1000, 7);
    auto line = prepare_avatar(kro_testkit::write_png(wide));
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->width, 1000u);
    EXPECT_EQ((std::vector<std::uint8_t>(line->pixels.begin(), line->pixels.begin() + 4)),
              (std::vector<std::uint8_t>{7, 7, 7, 255}));
    // Two colours but a single alpha entry: index 0 takes 128, and index 1, having none, becomes
    // opaque.
    PngPlan palette{2, 1, PngColour::Palette, 8, {0, 1}, {{{10, 20, 30}}, {{40, 50, 60}}}, {128}};
    auto expanded = prepare_avatar(kro_testkit::write_png(palette));
    ASSERT_TRUE(expanded) << expanded.error();
    EXPECT_EQ(expanded->pixels, (std::vector<std::uint8_t>{10, 20, 30, 128, 40, 50, 60, 255}));
    PngPlan deep;
    deep.width = deep.height = 1;
    deep.colour = PngColour::Rgb;
    deep.bit_depth = 16;
    // 16-bit samples shrink to 8 bits: 0xFFFF gives 255 and 0x8080 gives 128.
    deep.samples = {0xFFFF, 0x8080, 0};
    auto reduced = prepare_avatar(kro_testkit::write_png(deep));
    ASSERT_TRUE(reduced) << reduced.error();
    EXPECT_EQ(reduced->pixels, (std::vector<std::uint8_t>{255, 128, 0, 255}));

    PngPlan laced;
    // Nine is one more than the 8 × 8 interlacing tile, so some passes end in partial tiles.
    // Counting modulo 251 gives all 81 pixels different bytes, so a misplaced pixel shows.
    laced.width = laced.height = 9;
    laced.colour = PngColour::Rgba;
    laced.interlaced = true;
    for (int i = 0; i < 81 * 4; ++i) laced.samples.push_back(static_cast<std::uint16_t>(i % 251));
    auto interlaced = prepare_avatar(kro_testkit::write_png(laced));
    ASSERT_TRUE(interlaced) << interlaced.error();
    EXPECT_EQ(interlaced->pixels, std::vector<std::uint8_t>(laced.samples.begin(), laced.samples.end()));

    auto grey = prepare_avatar(write_jpeg(8, 8, JpegColour::Grey, {200}));
    ASSERT_TRUE(grey) << grey.error();
    // JPEG is lossy, hence the tolerance, but the grey value is copied to the colour channels and
    // they must match exactly.
    EXPECT_NEAR(grey->pixels[0], 200, 2);
    EXPECT_EQ(grey->pixels[0], grey->pixels[1]);
    EXPECT_EQ(grey->pixels[3], 255);
    auto black = prepare_avatar(write_jpeg(8, 8, JpegColour::Cmyk, {0, 0, 0, 255}));
    ASSERT_TRUE(black) << black.error();
    EXPECT_EQ((std::vector<std::uint8_t>(black->pixels.begin(), black->pixels.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0, 0, 255}));
    // Start and end markers with no frame between them must yield an error, not an empty picture.
    EXPECT_FALSE(prepare_avatar(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
}

TEST(Avatar, AHugeDeclaredSizeIsRefusedBeforeDecoding) {
    auto jpeg = write_jpeg(16, 16, JpegColour::Rgb, {1, 2, 3});
    // The baseline frame header: FF C0, length, precision, height, width.
    bool patched = false;
    // Height sits at offsets 5 and 6, width at 7 and 8, high byte first: 0xEA60 is 60000. The loop
    // bound keeps i + 8 inside the buffer.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // 60000 × 60000: within the codec's own limit, far over ours.
            jpeg[i + 5] = jpeg[i + 7] = 0xEA;
            jpeg[i + 6] = jpeg[i + 8] = 0x60;
            patched = true;
            break;
        }
    }
    // Without a patched header the picture would still be a valid 16 × 16 one, and the refusal
    // below would fail for a misleading reason.
    ASSERT_TRUE(patched);
    auto refused = prepare_avatar(jpeg);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The picture is too large (60000 × 60000): at most 16777216 pixels.");
}

TEST(Avatar, ChosenFilesNeedSixtyFourPixelsEachWay) {
    TempDir dir;
    // Both sides must reach 64: 63 × 200 fails however long the other side is, while a picture
    // that isn't square passes.
    struct Case {
        std::uint32_t w, h;
        bool ok;
    } cases[] = {{64, 64, true}, {64, 63, false}, {63, 64, false}, {63, 200, false}, {300, 200, true}};
    for (const auto& c : cases) {
        const auto png = kro_testkit::write_png_rgba(c.w, c.h, opaque(c.w, c.h));
        const auto path = dir.path() / "p.png";
        testing::write_file(path, std::string(png.begin(), png.end()));
        auto got = read_avatar_file(path);
        EXPECT_EQ(got.has_value(), c.ok) << c.w << "x" << c.h;
        if (!c.ok) {
            EXPECT_EQ(got.error(), "The picture is too small: at least 64 pixels each way.");
        }
    }
    // JPEG data under a .png name is accepted, because the content decides the format and not the
    // extension.
    const auto jpeg = write_jpeg(64, 64, JpegColour::Rgb, {9, 9, 9});
    testing::write_file(dir.path() / "named.png", std::string(jpeg.begin(), jpeg.end()));
    EXPECT_TRUE(read_avatar_file(dir.path() / "named.png"));
    EXPECT_TRUE(read_avatar_file(dir.path() / "absent.png").error().starts_with((dir.path() / "absent.png").string()));
}

TEST(Avatar, CropKeepsTheChosenSquare) {
    // The square's side is the shorter edge, and position slides it along the longer one: 300 ×
    // 200 at 0.5 starts at (300 - 200) × 0.5 = 50. A position of 7 acts as 1, giving 100.
    struct Case {
        std::uint32_t w, h;
        float position;
        std::uint32_t first_x, first_y;
    } cases[] = {{300, 200, 0.0f, 0, 0}, {300, 200, 1.0f, 100, 0}, {300, 200, 0.5f, 50, 0}, {200, 300, 0.5f, 0, 50},
                 {300, 200, 7.0f, 100, 0}};
    for (const auto& c : cases) {
        const Picture p = coordinates(c.w, c.h);
        const auto out = crop_avatar(p, c.position, 200);
        ASSERT_EQ(out.size(), 200u * 200 * 4);
        // At the square's own size each output pixel is one source pixel.
        for (std::uint32_t k : {0u, 199u}) {
            // k walks the diagonal, so 0 and 199 are the top left and bottom right corners. For
            // 300 × 200 at position 1, k = 199 must read x = 299, stored as 43 + 256 × 1.
            const std::uint8_t* px = out.data() + (std::size_t{k} * 200 + k) * 4;
            EXPECT_EQ(px[0] + 256 * px[1], c.first_x + k) << c.w << "x" << c.h << " at " << c.position;
            EXPECT_EQ(px[2] + 256 * px[3], c.first_y + k);
        }
    }
    // Enlarging 64 to 256 repeats each source pixel in a 4 × 4 block.
    const auto big = crop_avatar(coordinates(64, 64), 0.5f, 256);
    // 3 and 4 lie on either side of a block edge (3 / 4 = 0, 4 / 4 = 1), and 255 reaches the last
    // source pixel, 63.
    for (std::uint32_t y : {0u, 3u, 4u, 255u})
        for (std::uint32_t x : {0u, 3u, 4u, 255u}) {
            const std::uint8_t* px = big.data() + (std::size_t{y} * 256 + x) * 4;
            EXPECT_EQ(px[0], x / 4);
            EXPECT_EQ(px[2], y / 4);
        }
    // Reducing averages each box: 512 to 256 halves.
    Picture two{{}, 512, 512};
    // The width is even, so i % 2 gives columns alternating between 0 and 100. A 2 × 2 box holds
    // two of each and averages 50, where picking a single pixel would give 0 or 100.
    for (std::uint32_t i = 0; i < 512u * 512; ++i) two.pixels.insert(two.pixels.end(), {static_cast<std::uint8_t>(i % 2 ? 100 : 0), 0, 0, 255});
    EXPECT_EQ(crop_avatar(two, 0.5f, 256)[0], 50);
}

TEST(Avatar, EncodingChoosesTheFormatByTransparency) {
    auto jpeg = encode_avatar(opaque(256, 256));
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jpeg->content_type, "image/jpeg");
    auto back = prepare_avatar(jpeg->bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 256u);

    auto one = opaque(256, 256);
    // One alpha value just below 255 is enough to switch to PNG. PNG is lossless, so the decoded
    // pixels can be compared exactly, unlike the JPEG above.
    one[3] = 254;
    auto png = encode_avatar(one);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->content_type, "image/png");
    auto decoded = prepare_avatar(png->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, one);

    // encode_avatar is given bytes without dimensions: the 256 × 256 × 4 = 262144 bytes above are
    // accepted, these 1024 are refused.
    EXPECT_FALSE(encode_avatar(opaque(16, 16)));
}

}  // namespace
}  // namespace kro_launcher
