/*
 * Tests the path of a picture from PNG bytes through decoding and shrinking to an uploaded
 * texture, along with the corner lookup and the built-in logo. The PNGs are made in memory by
 * kro_testkit and, for the loading test, written to a temporary directory. RecordingTextures keeps
 * the uploads, so names, order and options can be checked afterwards.
 */
#include "kro_style/art.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui_fixture.hpp"
#include "kro_testkit/png_writer.hpp"

#include <zlib.h>

namespace kro_style {
namespace {

namespace fs = std::filesystem;
using kro_testkit::PngColour;
using kro_testkit::PngPlan;

// The process id in the name keeps test processes that run at the same time apart. Two of these
// alive in one process would share the directory, and the first to go would delete it for both.
struct TempDir {
    fs::path path = fs::temp_directory_path() / fmt::format("kro-style-art-{}", ::getpid());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anything reads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Describes a single pixel, so samples holds one value per channel, or one palette index.
PngPlan plan(PngColour colour, int bits, std::vector<std::uint16_t> samples,
             std::vector<std::array<std::uint8_t, 3>> palette = {}, std::vector<std::uint16_t> transparency = {}) {
    PngPlan p;
    p.width = p.height = 1;
    p.colour = colour;
    p.bit_depth = bits;
    p.samples = std::move(samples);
    p.palette = std::move(palette);
    p.transparency = std::move(transparency);
    return p;
}

TEST(DecodeArt, EveryColourTypeBecomesStraightRgba) {
    struct Case {
        const char* what;
        PngPlan plan;
        std::array<std::uint8_t, 4> first;
    };
    // 4-bit grey is spread over the full range, so 15 becomes 255. 16-bit samples keep their high
    // byte without rounding, so 0x00ff becomes 0x00. Palette index 1 takes the second colour and
    // the second transparency entry, 60. A pixel equal to the transparent colour keeps its
    // channels and gets alpha 0.
    const Case cases[] = {
        {"grey", plan(PngColour::Grey, 8, {77}), {77, 77, 77, 255}},
        {"grey 4-bit", plan(PngColour::Grey, 4, {15}), {255, 255, 255, 255}},
        {"grey alpha", plan(PngColour::GreyAlpha, 8, {10, 20}), {10, 10, 10, 20}},
        {"rgb", plan(PngColour::Rgb, 8, {1, 2, 3}), {1, 2, 3, 255}},
        {"rgba 16-bit cut to 8", plan(PngColour::Rgba, 16, {0x1234, 0xff00, 0x00ff, 0x8080}), {0x12, 0xff, 0x00, 0x80}},
        {"palette with transparency", plan(PngColour::Palette, 8, {1}, {{9, 8, 7}, {200, 100, 50}}, {255, 60}),
         {200, 100, 50, 60}},
        {"rgb with a transparent colour", plan(PngColour::Rgb, 8, {5, 6, 7}, {}, {5, 6, 7}), {5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        const auto bytes = kro_testkit::write_png(c.plan);
        ASSERT_FALSE(bytes.empty()) << c.what;
        const auto image = decode_art(bytes);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->width, 1u);
        // Has to be an ASSERT, as the next check indexes four bytes.
        ASSERT_EQ(image->rgba.size(), 4u);
        EXPECT_EQ((std::array<std::uint8_t, 4>{image->rgba[0], image->rgba[1], image->rgba[2], image->rgba[3]}), c.first)
            << c.what;
    }
    const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1};
    EXPECT_FALSE(decode_art(jpeg));
    auto truncated = kro_testkit::write_png_rgba(4, 4, std::vector<std::uint8_t>(64, 9));
    // The closing IEND chunk takes 12 bytes, so cutting 20 also damages the chunk before it.
    truncated.resize(truncated.size() - 20);
    EXPECT_FALSE(decode_art(truncated));
}

// A small PNG whose header claims width x height (its CRC mended).
std::vector<std::uint8_t> claiming(std::uint32_t width, std::uint32_t height) {
    auto png = kro_testkit::write_png_rgba(1, 1, {1, 2, 3, 4});
    const auto put = [&](std::size_t at, std::uint32_t v) {
        // PNG numbers are big-endian: 100000 is written as 00 01 86 A0.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    // Must follow both size writes, because the checksum covers them: 17 bytes from offset 12, the
    // chunk type and the 13 bytes of header data. With a stale checksum the picture would be
    // refused for that and not for its size.
    put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

TEST(DecodeArt, PicturesBeyondTheDecodedLimitAreRefused) {
    EXPECT_FALSE(decode_art(claiming(4097, 4096)));  // 64 MiB and a little more as RGBA
    EXPECT_FALSE(decode_art(claiming(100000, 100000)));
}

TEST(FitToLimit, ShrinksBySidesAndAveragesBlocks) {
    struct Case {
        std::string_view name;
        std::uint32_t w, h, want_w, want_h;
    };
    // The longer side is brought to the limit and the other follows in proportion: 300 x 150 at
    // 128 gives 128 x 64. For 1000 x 4 the short side would be 0.512, and 1 is expected, never 0.
    const Case cases[] = {
        {"icon_play", 300, 150, 128, 64},
        {"icon_left", 1000, 4, 128, 1},
        {"icon_up", 128, 128, 128, 128},
        {"flag_japan", 512, 300, 256, 150},
        {"backdrop", 4000, 1000, 2048, 512},
    };
    for (const Case& c : cases) {
        ArtImage image{c.w, c.h, std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 4, 100)};
        const ArtImage out = fit_to_limit(std::move(image), art_limit(c.name, 2048));
        EXPECT_EQ(out.width, c.want_w) << c.name;
        EXPECT_EQ(out.height, c.want_h) << c.name;
        EXPECT_EQ(out.rgba.size(), std::size_t{c.want_w} * c.want_h * 4);
    }
    // The limit passed in does not take the backdrop below 256.
    EXPECT_EQ(art_limit("backdrop", 100), 256u);
    // 4 x 1 to 2 x 1 (limit 2): pairs averaged, remainder dropped.
    ArtImage row{4, 1, {10, 0, 0, 255, 21, 0, 0, 255, 100, 7, 7, 0, 200, 8, 8, 255}};
    const ArtImage half = fit_to_limit(row, 2);
    ASSERT_EQ(half.width, 2u);
    // Averages are cut, not rounded: (10 + 21) / 2 gives 15 and the alphas (0 + 255) / 2 give 127.
    // Colour is not weighted by alpha, so the fully transparent pixel's 100 counts in full towards
    // (100 + 200) / 2 = 150.
    EXPECT_EQ(half.rgba[0], 15);
    EXPECT_EQ(half.rgba[4], 150);
    EXPECT_EQ(half.rgba[7], 127);
}

TEST(ArtLoad, ReadsKnownNamesSkipsMissingAndReportsUndecodable) {
    TempDir dir;
    write_file(dir.path / "icon_play.png",
               kro_testkit::write_png_rgba(300, 150, std::vector<std::uint8_t>(300 * 150 * 4, 200)));
    write_file(dir.path / "gold_line.png", kro_testkit::write_png_rgba(8, 2, std::vector<std::uint8_t>(64, 200)));
    write_file(dir.path / "icon_up.png", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'});
    // A PNG whose header fails its check: the codec's own message stays unsaid.
    std::vector<std::uint8_t> broken = kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 9));
    // Unlike in claiming(), the checksum is left as it was, so it no longer matches the header.
    broken[16] ^= 0xff;  // the header's width
    write_file(dir.path / "icon_down.png", broken);
    // A sound PNG whose name is not among the known ones; it must be neither loaded nor reported.
    write_file(dir.path / "unknown.png", kro_testkit::write_png_rgba(1, 1, {1, 2, 3, 4}));
    RecordingTextures textures;
    ::testing::internal::CaptureStderr();
    const Art art = Art::load(textures, dir.path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Compares the whole output, so any extra line fails the test. It also fixes the order,
    // icon_up before icon_down.
    EXPECT_EQ(err, (dir.path / "icon_up").string() + ": not a PNG this reads\n" + (dir.path / "icon_down").string() +
                       ": not a PNG this reads\n");
    EXPECT_FALSE(art.has("icon_down"));
    EXPECT_FALSE(art.has("icon_up"));
    EXPECT_FALSE(art.has("unknown"));
    ASSERT_NE(art.get("icon_play"), nullptr);
    EXPECT_EQ(art.get("icon_play")->width(), 128u);
    EXPECT_EQ(art.get("icon_play")->height(), 64u);
    // Only two of the five files may reach the upload, and the checks below index both.
    ASSERT_EQ(textures.uploads.size(), 2u);
    // Loaded in the table's order: gold_line (an ornament) before the icons.
    EXPECT_EQ(textures.uploads[0].name, "art gold_line");
    EXPECT_TRUE(textures.uploads[0].options.repeat);
    EXPECT_EQ(textures.uploads[1].name, "art icon_play");
    EXPECT_FALSE(textures.uploads[1].options.repeat);
    EXPECT_TRUE(textures.uploads[1].options.mipmaps);

    // A directory that does not exist gives an empty set, not an error. It comes last because it
    // shares the recorder whose uploads were counted above.
    EXPECT_TRUE(Art::load(textures, dir.path / "absent").empty());
}

TEST(ArtCorner, NeedsTheVariantsCornerAndTheGoldLine) {
    RecordingTextures t;
    const auto tex = [&] { return t.upload("x", 1, 1, std::vector<std::uint8_t>{0, 0, 0, 0}, {}); };
    Art only_simple;
    only_simple.insert("corner_simple", tex());
    EXPECT_FALSE(only_simple.has_corner(true));
    // A copy that already holds corner_simple, so the gold line is the only difference between the
    // two results.
    Art full = only_simple;
    full.insert("gold_line", tex());
    EXPECT_TRUE(full.has_corner(true));
    EXPECT_FALSE(full.has_corner(false));
    EXPECT_FALSE(Art().has_corner(false));
}

TEST(Logo, DecodesToA512SquareAndUploadsWithoutMipmaps) {
    const auto image = logo_image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 512u);
    EXPECT_EQ(image->height, 512u);
    RecordingTextures t;
    ASSERT_NE(logo_texture(t), nullptr);
    EXPECT_EQ(t.uploads.at(0).name, "logo");
    EXPECT_FALSE(t.uploads.at(0).options.mipmaps);
}

}  // namespace
}  // namespace kro_style
