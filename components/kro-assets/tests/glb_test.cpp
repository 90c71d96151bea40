/*
 * Builds small GLB files in memory and checks what the kro_assets reader and importers make of
 * them, down to the exact error text. The early tests hand bytes straight to the container,
 * accessor, lookup and picture functions. The later ones write files into a temporary folder and
 * run the static, skinned and animation importers on them by path, and the round trips first
 * export a model and read it back. Errors come back as values, so a test checks the result before
 * using it. The last tests pass one DrawWork through many imports, where the order of importing,
 * taking and giving back models decides the counts.
 */
#include "kro_assets/glb.hpp"
#include "kro_testkit/limited_child.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_assets/gltf_out.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/glb_writer.hpp"
#include "kro_testkit/jpeg_writer.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

using namespace kro_assets;
using namespace kro_testkit;
namespace fs = std::filesystem;
using nlohmann::json;

// Writes the least significant byte first, the order GLB uses for its header and chunk fields:
// 5126 (0x1406) becomes 06 14 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A container of the given chunks: (type, data) pairs, no padding added.
std::vector<std::uint8_t> container(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& chunks) {
    // The header is 12 bytes: the magic, the version and a total length left at 0. The first chunk
    // therefore has its length at byte 12, its type at 16 and its data at 20, and tests that patch
    // a byte by index rely on these positions.
    std::vector<std::uint8_t> out{'g', 'l', 'T', 'F'};
    put_u32(out, 2);
    put_u32(out, 0);
    for (const auto& [type, data] : chunks) {
        put_u32(out, static_cast<std::uint32_t>(data.size()));
        // A type shorter than four letters is filled up with zero bytes, so "BIN" becomes the four
        // bytes a GLB file uses for its binary chunk.
        for (std::size_t i = 0; i < 4; ++i) out.push_back(i < type.size() ? static_cast<std::uint8_t>(type[i]) : 0);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The BIN chunk is written even when it is empty. The JSON is not padded, so the BIN data may
// start at any byte of the file; view offsets count from the start of that data and are not
// affected.
std::vector<std::uint8_t> glb_of(const json& doc, const std::vector<std::uint8_t>& bin = {}) {
    return container({{"JSON", text_bytes(doc.dump())}, {"BIN", bin}});
}

// Copies the values in the host's byte order, which is the order glTF wants on a little-endian
// machine. Callers name T outright, because it sets the width in the file: a plain 0 in the list
// must become four bytes for a float but one for a uint8_t.
template <class T>
void append(std::vector<std::uint8_t>& bin, std::initializer_list<T> values) {
    for (T v : values) {
        std::uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bin.insert(bin.end(), b, b + sizeof(T));
    }
}

// One accessor over the whole binary chunk.
json one_accessor(json accessor) {
    // The view gives neither an offset nor a length, so the end of the binary chunk is the bound
    // that a read runs into. An accessor uses this view only if it names bufferView 0 itself;
    // without that it has no data behind it.
    return {{"accessors", json::array({accessor})}, {"bufferViews", json::array({{{"buffer", 0}}})}};
}

// Owns one folder under the system's temporary directory for the length of a test and removes it
// with its contents at the end. Paths returned by write are valid only while the object lives.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Two 32-bit draws are joined into one 64-bit number, printed as 16 hex digits, so that
        // test processes running side by side do not share a folder.
        root_ = fs::temp_directory_path() / fmt::format("kro-glb-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    ~TempDir() {
        // The overload taking an error code does not throw when the removal fails; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path write(std::string_view relative, std::span<const std::uint8_t> bytes) const {
        const fs::path path = root_ / fs::path(relative);
        // Makes the folders in between, so a relative name such as "m/rig.skl" works in an empty
        // directory. Writing the same name again replaces the old content, and the stream is
        // closed on return, so the caller can open the path at once.
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    GameData open() const {
        // Uses the folder itself as the game data root, so "m/rig.skl" is both the name given to
        // write and the path looked up in the data. The tests write the game's files before
        // calling this; the GLB files they write later are opened by their full path.
        auto data = GameData::open(root_);
        EXPECT_TRUE(data) << (data ? "" : data.error().to_string());
        return std::move(*data);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Gives "ok" for success, so that one table or comparison can hold both outcomes. "f.glb" is just
// the label that goes in front of the error text; the bytes come from memory.
std::string container_error(const std::vector<std::uint8_t>& bytes) {
    auto r = glb::read_container("f.glb", bytes);
    return r ? std::string("ok") : r.error().to_string();
}

TEST(GlbContainer, Refusals) {
    const auto json_chunk = text_bytes("{}  ");
    // Three data bytes make a file of 12 + 8 + 3 = 23 bytes. Raising the stored length from 3 to 4
    // makes the chunk claim to end at byte 24.
    auto short_chunk = container({{"XXXX", {1, 2, 3}}});
    short_chunk[12] = 4;  // one byte past the end
    // Grows the chunk from the two bytes "{}" to four by adding zeros and correcting the length to
    // match. The chunk itself is then well formed, and what must fail is the JSON parse, since a
    // zero byte is not JSON white space.
    auto zero_padded = container({{"JSON", text_bytes("{}")}});
    zero_padded.push_back(0), zero_padded.push_back(0);
    zero_padded[12] = 4;
    // The error is a prefix, not the full text: after "JSON: " comes the parser's own message,
    // which the test does not pin down. The nesting case has 200 brackets against a limit of 64.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    } cases[] = {
        {std::vector<std::uint8_t>(19, 0), "f.glb: not a GLB file"},
        {text_bytes("gltf0000000000000000000"), "f.glb: not a GLB file"},
        {short_chunk, "f.glb: chunk past end of file"},
        {container({{"BIN", {0, 0, 0, 0}}}), "f.glb: no JSON chunk"},
        {container({{"JSON", text_bytes("[1,")}}), "f.glb: JSON: "},
        {zero_padded, "f.glb: JSON: "},
        {container({{"JSON", text_bytes(std::string(200, '[') + std::string(200, ']'))}}),
         "f.glb: JSON: nested deeper than 64 levels"},
    };
    for (const Case& c : cases) EXPECT_TRUE(container_error(c.bytes).starts_with(c.error)) << container_error(c.bytes);
    // Brackets inside strings do not count towards the nesting.
    EXPECT_EQ(container_error(container({{"JSON", text_bytes("{\"a\": \"" + std::string(200, '[') + "\"}")}})), "ok");
}

// Covers what the container reader lets pass: a repeated chunk, a tail too short to be a chunk
// header of 8 bytes, and header fields that do not match the file.
TEST(GlbContainer, ChunksAndTrailingBytes) {
    auto bytes = container({{"JSON", text_bytes("{\"a\":1}")}, {"BIN", {1, 2, 3, 4}}, {"BIN", {5, 6, 7, 8}}});
    bytes.insert(bytes.end(), {9, 9, 9, 9, 9});  // fewer than 8: ignored
    bytes[4] = 1;                                 // version and length are not read
    auto glb = glb::read_container("f.glb", bytes);
    ASSERT_TRUE(glb) << glb.error().to_string();
    // With two BIN chunks the later one replaces the earlier; the two are not joined.
    EXPECT_EQ(glb->bin, (std::vector<std::uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(glb->json["a"], 1);
}

// Runs the container reader and then accessor 0, and returns the error of whichever stage fails
// first, so a document the container reader refuses shows up here too.
std::string accessor_error(const json& doc, const std::vector<std::uint8_t>& bin) {
    auto glb = glb::read_container("f.glb", glb_of(doc, bin));
    if (!glb) return glb.error().to_string();
    auto acc = glb::read_accessor(*glb, 0);
    return acc ? std::string("ok") : acc.error().to_string();
}

TEST(GlbAccessor, Refusals) {
    // Twelve bytes hold exactly three floats. Count 3 at offset 0 ends at byte 12 and passes,
    // while offset 1 would end at 13. The huge numbers aim at 64-bit wrap-around: 2^62 elements of
    // four values make 2^64 values, which wraps to 0, and an offset of 2^64 - 1 plus 8 bytes wraps
    // to 7. Both must be refused, not accepted as small. A count of 0 reads nothing, so even an
    // offset of 99 is accepted.
    const std::vector<std::uint8_t> bin(12, 0);
    struct Case {
        json accessor;
        std::string error;
    } cases[] = {
        {{{"count", 3.0}, {"type", "SCALAR"}, {"componentType", 5126}}, "f.glb: accessor without count"},
        {{{"count", 1}, {"type", "MAT4"}, {"componentType", 5126}}, "f.glb: accessor type Some(\"MAT4\")"},
        {{{"count", 1}, {"componentType", 5126}}, "f.glb: accessor type None"},
        {{{"count", 1}, {"type", "SCALAR"}, {"componentType", 5124}}, "f.glb: component type 5124"},
        {{{"count", 1}, {"type", "SCALAR"}}, "f.glb: component type 0"},
        // Ends exactly at the end of the chunk, then one byte further.
        {{{"count", 3}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 0}}, "ok"},
        {{{"count", 3}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 0}, {"byteOffset", 1}},
         "f.glb: accessor reads past the binary chunk"},
        // Hostile counts fail before anything is allocated.
        {{{"count", 1ull << 40}, {"type", "VEC4"}, {"componentType", 5126}, {"bufferView", 0}},
         "f.glb: accessor reads past the binary chunk"},
        {{{"count", 1ull << 62}, {"type", "VEC4"}, {"componentType", 5126}, {"bufferView", 0}},
         "f.glb: accessor reads past the binary chunk"},
        {{{"count", 1ull << 40}, {"type", "VEC4"}, {"componentType", 5126}},
         "f.glb: accessor count 1099511627776 needs 4398046511104 values: the file's value budget ran out"},
        {{{"count", 1ull << 62}, {"type", "VEC4"}, {"componentType", 5126}},
         "f.glb: accessor count 4611686018427387904 is too large"},
        {{{"count", 2}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 0}, {"byteOffset", ~0ull}},
         "f.glb: accessor reads past the binary chunk"},
        {{{"count", 0}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 0}, {"byteOffset", 99}}, "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(accessor_error(one_accessor(c.accessor), bin), c.error) << c.accessor.dump();
    // Accessor 0 of an empty list is reported just like an accessor that has no count.
    EXPECT_EQ(accessor_error({{"accessors", json::array()}}, bin), "f.glb: accessor without count");
}

TEST(GlbAccessor, ValuesByKindStrideAndView) {
    // Layout of the chunk: byte 0 holds the u8, byte 1 is filler, bytes 2 to 3 the i16, bytes 4 to
    // 7 the u32, and the floats start at byte 8. The second view begins there with a stride of 16,
    // so a VEC3 of 12 bytes is read and the 99.0 after it is skipped.
    std::vector<std::uint8_t> bin;
    append<std::uint8_t>(bin, {255, 0});
    append<std::int16_t>(bin, {-32767});
    append<std::uint32_t>(bin, {4294967295u});
    append<float>(bin, {1.5f, 2.5f, 3.5f, 99.0f, 4.5f, 5.5f, 6.5f, 99.0f});
    json doc = {{"accessors",
                 json::array({{{"count", 1}, {"type", "SCALAR"}, {"componentType", 5121}, {"normalized", true}, {"bufferView", 0}},
                              {{"count", 1}, {"type", "SCALAR"}, {"componentType", 5122}, {"normalized", true}, {"bufferView", 0}, {"byteOffset", 2}},
                              {{"count", 1}, {"type", "SCALAR"}, {"componentType", 5125}, {"normalized", true}, {"bufferView", 0}, {"byteOffset", 4}},
                              {{"count", 2}, {"type", "VEC3"}, {"componentType", 5126}, {"bufferView", 1}},
                              {{"count", 2}, {"type", "VEC2"}, {"componentType", 5126}}})},
                {"bufferViews", json::array({{{"buffer", 0}}, {{"byteOffset", 8}, {"byteStride", 16}}})}};
    auto glb = glb::read_container("f.glb", glb_of(doc, bin));
    ASSERT_TRUE(glb);
    // Records a failure and returns an empty list instead of stopping, so the comparison at the
    // call fails as well and shows which accessor it was.
    auto read = [&](std::size_t i) {
        auto acc = glb::read_accessor(*glb, i);
        EXPECT_TRUE(acc) << acc.error().to_string();
        return acc ? acc->values : std::vector<double>{};
    };
    // Normalized values are divided by the largest value of their type: 255 / 255 = 1 for the u8
    // and -32767 / 32767 = -1 for the i16.
    EXPECT_EQ(read(0), std::vector<double>{1.0});
    EXPECT_EQ(read(1), std::vector<double>{-1.0});
    // An unsigned 32-bit value keeps its plain number although the accessor says it is normalized.
    EXPECT_EQ(read(2), std::vector<double>{4294967295.0});
    EXPECT_EQ(read(3), (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5}));
    EXPECT_EQ(read(4), (std::vector<double>{0, 0, 0, 0}));  // no view: zeros
}

TEST(GlbLookups, LenientValues) {
    const json doc = json::parse(R"({"a": [1, -2, 2.5, "x"], "n": 2.0, "m": -1, "t": "s", "f": true})");
    // An element that is not a number counts as 0 and keeps its place, so the list does not get
    // shorter. The fallback is used when the member as a whole is not an array, as with "t" below.
    EXPECT_EQ(glb::numbers_or(&doc, "a", {9}), (std::vector<double>{1, -2, 2.5, 0}));
    EXPECT_EQ(glb::numbers_or(&doc, "t", {9}), std::vector<double>{9});
    // An integer has to be written as one: 2.0 is a floating-point number in JSON and -1 is
    // negative, and both give no value.
    EXPECT_FALSE(glb::integer(glb::member(&doc, "n")));
    EXPECT_FALSE(glb::integer(glb::member(&doc, "m")));
    EXPECT_EQ(glb::integer(glb::element(glb::member(&doc, "a"), 0)), 1u);
    EXPECT_EQ(glb::element(glb::member(&doc, "a"), 4), nullptr);
    // A lookup on a null pointer gives null again. This lets callers chain member and element
    // through a document and test the result once at the end.
    EXPECT_EQ(glb::member(glb::member(&doc, "none"), "x"), nullptr);
    // A member of the wrong type is treated as absent, so the boolean gives the default text and
    // is not turned into "true".
    EXPECT_EQ(glb::text_or(glb::member(&doc, "f"), "d"), "d");
    EXPECT_TRUE(glb::flag_or(glb::member(&doc, "f"), false));
}

TEST(GlbPictures, JpegPicturesDecodeToRgbaWithinTheTexelBudget) {
    // JPEG is lossy, so a channel may be off by up to 3. The index i % 4 picks the wanted value of
    // the same channel, with alpha last.
    const auto near = [](const std::vector<std::uint8_t>& rgba, std::array<int, 4> want) {
        for (std::size_t i = 0; i < rgba.size(); ++i)
            if (std::abs(int{rgba[i]} - want[i % 4]) > 3) return false;
        return true;
    };
    const auto rgb = glb::decode_image(write_jpeg(8, 4, JpegColour::Rgb, {200, 40, 90}, 100));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->width, 8u);
    EXPECT_EQ(rgb->height, 4u);
    ASSERT_EQ(rgb->rgba.size(), 8u * 4u * 4u);
    EXPECT_TRUE(near(rgb->rgba, {200, 40, 90, 255}));
    // One grey sample is spread over red, green and blue, and alpha becomes 255, since JPEG
    // carries none. At 3 x 2 the picture is also smaller than a JPEG block of 8 x 8, so the
    // padding of the block must not reach the result.
    const auto grey = glb::decode_image(write_jpeg(3, 2, JpegColour::Grey, {128}, 100));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(near(grey->rgba, {128, 128, 128, 255}));

    EXPECT_FALSE(glb::decode_image(write_jpeg(4, 4, JpegColour::Cmyk, {10, 20, 30, 40}, 100))) << "CMYK";
    auto cut = write_jpeg(16, 16, JpegColour::Rgb, {1, 2, 3}, 100);
    // Half the file still has a good start, but a picture that cannot be decoded to its end must
    // give nothing and not a partly filled image.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(glb::decode_image(cut)) << "cut short";
    // A header claiming 5000 x 5000 texels is past the budget before any is decoded.
    auto huge = write_jpeg(8, 8, JpegColour::Rgb, {1, 2, 3}, 100);
    // Looks for the baseline frame header, marker FF C0, starting after the two bytes that open
    // the file. Behind the marker come two bytes of length and one of precision, so the height is
    // at i + 5 and the width at i + 7, high byte first: 5000 is 0x1388, stored as 13 88. That
    // claims 25,000,000 texels, past the limit of 4096 x 4096 = 16,777,216.
    for (std::size_t i = 2; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            for (std::size_t k : {i + 5, i + 7}) {
                huge[k] = 5000 >> 8;
                huge[k + 1] = 5000 & 0xFF;
            }
            break;
        }
    EXPECT_FALSE(glb::decode_image(huge)) << "past the budget";

    // A material's embedded JPEG, whatever its mimeType says, is its picture.
    const auto jpeg = write_jpeg(2, 2, JpegColour::Rgb, {10, 200, 30}, 100);
    // The material leads to texture 0, that to image 0 and that to view 0, whose bytes are the
    // JPEG. The false mimeType shows that the decoder is chosen by the bytes.
    const json doc = {{"images", {{{"bufferView", 0}, {"mimeType", "image/png"}}}},
                      {"textures", {{{"source", 0}}}},
                      {"bufferViews", {{{"byteOffset", 0}, {"byteLength", jpeg.size()}}}}};
    auto glb = glb::read_container("j.glb", glb_of(doc, jpeg));
    ASSERT_TRUE(glb);
    const json material = json::parse(R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})");
    const auto picture = glb::material_image(*glb, &material);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(near(picture->rgba, {10, 200, 30, 255}));
}

TEST(GlbPictures, DecodeAndMipChain) {
    PngPlan grey{1, 1, PngColour::Grey, 8, {128}, {}, {}, false};
    auto g = glb::decode_image(write_png(grey));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->rgba, (std::vector<std::uint8_t>{128, 128, 128, 255}));
    // Transparency lists alpha for palette entry 0 alone. Entry 1 lies past the end of that list
    // and must come out opaque, hence 7 for the first texel and 255 for the second.
    PngPlan palette{2, 1, PngColour::Palette, 8, {0, 1}, {{{10, 20, 30}}, {{40, 50, 60}}}, {7}, false};
    auto p = glb::decode_image(write_png(palette));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rgba, (std::vector<std::uint8_t>{10, 20, 30, 7, 40, 50, 60, 255}));
    // 16-bit samples keep their high byte.
    PngPlan deep{2, 1, PngColour::Rgb, 16, {0x8000, 0x10FF, 0xFFFF, 0, 0x0100, 0xC0C0}, {}, {}, false};
    // The low byte is cut off and not rounded: 0x10FF gives 0x10, although 0x11 would be nearer.
    auto d = glb::decode_image(write_png(deep));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rgba, (std::vector<std::uint8_t>{0x80, 0x10, 0xFF, 255, 0, 0x01, 0xC0, 255}));
    palette.transparency.clear();
    EXPECT_EQ(glb::decode_image(write_png(palette))->rgba[3], 255);
    // The first bytes of a JPEG with nothing behind them: recognising the format is not enough for
    // success.
    EXPECT_FALSE(glb::decode_image(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(glb::decode_image(text_bytes("not a picture")));

    std::vector<std::uint8_t> rgba(4 * 4 * 4);
    // Gives neighbouring texels different values, so that averaging the wrong four would show. The
    // product wraps at 256, which does no harm to the comparison.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
    auto levels = glb::mip_chain(4, 4, rgba);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].size(), 16u);
    EXPECT_EQ(levels[2].size(), 4u);
    // Red of the top left 2 x 2 block. A texel is 4 bytes and a row 16, so the four samples sit at
    // 0, 4, 16 and 20. They hold 0, 28, 112 and 140, whose sum of 280 plus 2 for rounding, shifted
    // right by 2, gives 70.
    EXPECT_EQ(levels[1][0], (rgba[0] + rgba[4] + rgba[16] + rgba[20] + 2) >> 2);
    // Odd sides are halved downwards but not below 1: 5 x 3 becomes 2 x 1 and then 1 x 1.
    auto odd = glb::mip_chain(5, 3, std::vector<std::uint8_t>(5 * 3 * 4, 9));
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[1].size(), 2u * 1 * 4);
}

// The largest picture the reader takes: zeros, grey. A broken one has the
// CRC of its last IDAT chunk spoilt, so the decoder fails after the last row.
std::vector<std::uint8_t> largest_png(bool broken) {
    const std::uint32_t side = 4096;
    // Ties the side to the reader's limit. If the limit changes, this stops compiling, where
    // otherwise the tests would go on with a picture that is no longer the largest.
    static_assert(std::uint64_t{4096} * 4096 == glb::MAX_PICTURE_TEXELS);
    // A picture of zeros compresses to very little, so the file stays small while its decoded size
    // is as large as allowed.
    const PngPlan zeros{side, side, PngColour::Grey, 8, std::vector<std::uint16_t>(std::size_t{side} * side, 0), {}, {}, false};
    std::vector<std::uint8_t> png = write_png(zeros);
    if (broken) {
        std::size_t last = 0;
        // Steps over the 8-byte signature and then from chunk to chunk. Each takes 4 bytes of
        // length, 4 of type, the data and 4 of CRC, hence 12 + length. The CRC starts at at + 8 +
        // length, and the last IDAT met leaves its position in last.
        for (std::size_t at = 8; at + 12 <= png.size();) {
            // PNG stores lengths with the high byte first, the opposite of GLB.
            const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                         std::uint32_t{png[at + 2]} << 8 | png[at + 3];
            if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) last = at + 8 + length;
            at += 12 + length;
        }
        // Inverting one byte of the stored CRC is sure to make it wrong, while the picture data
        // before it stays intact.
        png.at(last) ^= 0xFF;
    }
    return png;
}

// A file of `materials` materials over `images` images over `views` byte
// ranges, each range a copy of the same largest-size picture.
std::vector<std::uint8_t> shared_picture_file(std::size_t materials, std::size_t images, std::size_t views,
                                              bool broken = false) {
    // Material m shows texture m % images, which is the image of the same number, and image i
    // reads view i % views. With 40 materials, 3 images and 1 view, different images lead to the
    // same bytes. With 3 views the bytes are equal but lie in separate ranges.
    const std::vector<std::uint8_t> png = largest_png(broken);
    std::vector<std::uint8_t> bin;
    json view_list = json::array(), image_list = json::array(), texture_list = json::array(),
         material_list = json::array();
    for (std::size_t v = 0; v < views; ++v) {
        // The offset is taken before the picture is appended, and the length leaves out the
        // padding added afterwards, which brings the next picture to a multiple of four.
        view_list.push_back({{"byteOffset", bin.size()}, {"byteLength", png.size()}});
        bin.insert(bin.end(), png.begin(), png.end());
        while (bin.size() % 4 != 0) bin.push_back(0);
    }
    for (std::size_t i = 0; i < images; ++i) {
        image_list.push_back({{"bufferView", i % views}});
        texture_list.push_back({{"source", i}});
    }
    for (std::size_t m = 0; m < materials; ++m)
        material_list.push_back({{"name", fmt::format("m{}", m)},
                                 {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", m % images}}}}}});
    const json doc = {
        {"bufferViews", view_list}, {"images", image_list}, {"textures", texture_list}, {"materials", material_list}};
    // The document has no meshes, nodes or scenes; the outcome rests on the materials' pictures
    // alone.
    return glb_of(doc, bin);
}

// The import's outcome: its error, or the file textures and how many distinct pictures hold them.
std::string picture_outcome(std::span<const std::uint8_t> bytes) {
    // Imports straight from memory, with "p.glb" as the label for errors, and passes no scene, so
    // just the limits of the single file apply.
    auto imported = import_glb_bytes("p.glb", bytes);
    if (!imported) return imported.error().to_string();
    // Compares addresses, not contents. Materials that share a decoded picture hold the same
    // pointer and count once, while equal bytes decoded from two ranges count as two.
    std::set<const TextureImage*> distinct;
    for (const ModelMaterial& m : imported->model.materials)
        if (m.picture) distinct.insert(m.picture.get());
    return fmt::format("{} textures, {} pictures", imported->file_textures.size(), distinct.size());
}

// Each byte range is decoded once, a failure remembered too, and a failed
// decode counts the size its header declared against the file's budget.
TEST(GlbPictures, EachByteRangeIsDecodedOnceWithinTheFileBudget) {
    struct Case {
        const char* what;
        std::size_t materials, images, views;
        bool broken;
        std::string expected;
    };
    // Two of the largest pictures fit in the file's budget, so it is the third, image 2, that goes
    // past it. The same text is expected when the three pictures fail to decode, because a failed
    // decode is charged as well.
    const std::string past =
        fmt::format("p.glb: image 2 takes the file's pictures past {} texels", glb::MAX_FILE_TEXELS);
    const std::vector<Case> cases = {
        {"forty materials on one picture", 40, 1, 1, false, "40 textures, 1 pictures"},
        {"three images of one range", 40, 3, 1, false, "40 textures, 1 pictures"},
        {"two pictures: the whole budget", 4, 2, 2, false, "4 textures, 2 pictures"},
        {"three pictures: past the budget", 40, 3, 3, false, past},
        {"a failing picture named by 200 images", 200, 200, 1, true, "0 textures, 0 pictures"},
        {"three failing pictures: past the budget", 3, 3, 3, true, past},
    };
    // The files are built here, in the parent, so that the memory and time spent on writing them
    // do not count against the limits of the child. The size check shows how little input is
    // enough to ask for gigabytes.
    std::vector<std::vector<std::uint8_t>> files;
    for (const Case& c : cases) {
        files.push_back(shared_picture_file(c.materials, c.images, c.views, c.broken));
        EXPECT_LT(files.back().size(), 256u << 10) << c.what;
    }
    // Decoded in a child limited to 768 MB of address space and a CPU time
    // far below 200 decodes of the failing picture: a picture per material
    // would need several gigabytes, a decode per image minutes.
    const auto run = [&] {
        // Counts mismatches and prints them instead of using EXPECT, because a failed assertion
        // inside a child process is not recorded by the parent.
        int failures = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string got = picture_outcome(files[i]);
            if (got != cases[i].expected) {
                std::fprintf(stderr, "%s: %s\n", cases[i].what, got.c_str());
                ++failures;
            }
        }
        return failures;
    };
    // One such picture takes 4096 x 4096 x 4 bytes = 64 MiB once decoded. Forty separate copies
    // would need 2.5 GiB against the 768 MiB allowed, so the child can finish only if the
    // materials share one.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 768u << 20, .cpu_seconds = 30}, run),
                ::testing::ExitedWithCode(0), "");
}

TEST(GlbHelpers, MorphSlotsAndEulerAngles) {
    // The number may have leading zeros or a plus sign, and 65535 is the highest slot.
    EXPECT_EQ(glb::morph_slot("morph03"), 3);
    EXPECT_EQ(glb::morph_slot("morph3"), 3);
    EXPECT_EQ(glb::morph_slot("morph+12"), 12);
    EXPECT_EQ(glb::morph_slot("morph65535"), 65535);
    // Refused in turn: no digits, a minus sign, a number above 16 bits, another name, text behind
    // the number, and a capital letter, since this name is matched by case.
    for (auto bad : {"morph", "morph-1", "morph65536", "smile", "morph1x", "Morph1"}) EXPECT_FALSE(glb::morph_slot(bad)) << bad;
    const double h = std::sqrt(0.5);
    // The input is one flat list in groups of four, x, y, z, w. The second group, with h as both
    // sine and cosine of 45 degrees, is a quarter turn about y, and the other two angles must come
    // out as exactly 0.
    auto e = glb::quat_to_euler(std::vector<double>{0, 0, 0, 1, 0, h, 0, h});
    EXPECT_EQ(e[0], (std::array<double, 3>{0, 0, 0}));
    EXPECT_NEAR(e[1][1], std::numbers::pi / 2, 1e-6);
    EXPECT_EQ(e[1][0], 0.0);
    EXPECT_EQ(e[1][2], 0.0);
    // Full lower-casing, character by character: no final sigma, and a
    // dotted capital I gives two characters.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"Spine01 \xC3\x89t\xC3\x97", "spine01 \xC3\xA9t\xC3\x97"},
        {"ΟΔΟΣ ς", "οδοσ ς"},
        {"İ Ž Ж Ꭰ", "i\xCC\x87 ž ж ꭰ"},
    };
    // The bytes C3 97 are the multiplication sign, which stands among the accented capitals but
    // has no lower case. Shifting the whole range by 0x20 would wrongly turn it into the division
    // sign.
    for (const auto& [name, lower] : names) EXPECT_EQ(glb::lower_name(name), lower) << name;
}

// ---- Static import ----

// One textured material, one triangle at (0,0,0), (1,0,0), (0,1,0) with
// normals +z, under the given nodes and scene.
json static_doc(json nodes, json scenes, std::vector<std::uint8_t>& bin, json indices = nullptr) {
    // The binary data is handed back through bin, which is cleared first, so a test can use one
    // buffer for several documents. Call this before glb_of, since the view offsets in the result
    // fit only the bytes written here.
    const auto png = write_png_rgba(1, 1, {255, 255, 255, 255});
    bin.clear();
    // Nine floats of positions fill bytes 0 to 35 and nine of normals bytes 36 to 71, so the
    // picture starts at 72. The three views below repeat these offsets by hand.
    append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    bin.insert(bin.end(), png.begin(), png.end());
    json prim = {{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"material", 0}};
    // The value is an accessor index. Accessors 0 and 1 are made here, so a caller that passes 2
    // must append its own accessor. With null the primitive has no indices and its vertices are
    // used in order.
    if (!indices.is_null()) prim["indices"] = indices;
    // The mesh has a second primitive with no attributes, on the material "bare", which names no
    // picture. It is there to be skipped: it gives no mesh and no error about missing positions,
    // but its material is reported as untextured.
    return {{"accessors", json::array({{{"count", 3}, {"type", "VEC3"}, {"componentType", 5126}, {"bufferView", 0}},
                                       {{"count", 3}, {"type", "VEC3"}, {"componentType", 5126}, {"bufferView", 1}}})},
            {"bufferViews", json::array({{{"byteOffset", 0}}, {{"byteOffset", 36}},
                                         {{"byteOffset", 72}, {"byteLength", png.size()}}})},
            {"images", json::array({{{"bufferView", 2}}})},
            {"textures", json::array({{{"source", 0}}})},
            {"materials", json::array({{{"name", "skin"}, {"doubleSided", true},
                                        {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
                                       {{"name", "bare"}}})},
            {"meshes", json::array({{{"primitives", json::array({prim, {{"attributes", json::object()}, {"material", 1}}})}}})},
            {"nodes", nodes},
            {"scenes", scenes}};
}

TEST(GlbStaticImport, NodeTransformsAndReport) {
    TempDir dir;
    std::vector<std::uint8_t> bin;
    // Node 1 hangs below node 0 and takes on its translation. Node 2 is a root of its own with two
    // oddities: a rotation of length 2, which must be brought to unit length, and a matrix of two
    // numbers where sixteen are needed.
    json nodes = json::array({{{"translation", {1, 2, 3}}, {"children", {1}}},
                              {{"mesh", 0}, {"scale", {2, 2, 2}}},
                              {{"mesh", 0}, {"rotation", {0, 0, 0, 2}}, {"matrix", json::array({1, 2})}}});
    json doc = static_doc(nodes, json::array({{{"nodes", {2, 0}}}}), bin);
    const auto path = dir.write("a.glb", glb_of(doc, bin));
    auto imported = import_glb(path);
    ASSERT_TRUE(imported) << imported.error().to_string();
    const Model& m = imported->model;
    ASSERT_EQ(m.meshes.size(), 2u);  // the last root first
    // The vertex (1, 0, 0) becomes (2, 0, 0) by the child's scale and (3, 2, 3) by the parent's
    // translation. In the other order the translation would be doubled as well.
    EXPECT_EQ(m.meshes[0].positions[1], (Vec3{3, 2, 3}));  // scaled by 2, then moved
    EXPECT_EQ(m.meshes[1].positions[1], (Vec3{1, 0, 0}));  // unit rotation; the short matrix is ignored
    // The node scales by 2, yet the normal must keep length 1.
    EXPECT_EQ((*m.meshes[0].normals)[0], (Vec3{0, 0, 1}));
    EXPECT_EQ(m.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The file has no texture coordinates, but the mesh still gets one pair per vertex, so the
    // arrays keep equal lengths.
    EXPECT_EQ(m.meshes[0].uvs.size(), 3u);
    EXPECT_TRUE(m.meshes[0].mesh_flag);
    EXPECT_EQ(imported->untextured, std::vector<std::string>{"bare"});
    ASSERT_EQ(imported->file_textures.size(), 1u);
    EXPECT_EQ(m.materials[0].picture->name, path.string() + "#skin");
    // Two meshes of three vertices; the skipped primitive adds none.
    EXPECT_EQ(imported->vertex_count, 6u);
    EXPECT_EQ(m.root_matrix[0], 1.0f);
}

TEST(GlbStaticImport, HostileFilesFailFast) {
    TempDir dir;
    std::vector<std::uint8_t> bin;
    auto error_of = [&](const json& doc, std::span<const std::uint8_t> b) {
        // Cuts off the folder and the 8 characters of "/h.glb: ", so the expected texts do not
        // depend on the random folder name. This works only as long as the file name here keeps
        // its length.
        auto r = import_glb(dir.write("h.glb", glb_of(doc, {b.begin(), b.end()})));
        return r ? std::string("ok") : r.error().to_string().substr(dir.root().string().size() + 8);
    };
    // 40 levels, each node naming the next twice: 2^40 paths.
    json diamond = json::array();
    // No node is its own ancestor in this tree, so a check for cycles cannot stop it. What ends
    // the walk is the limit on visits, 65536, long before 2^40.
    for (int i = 0; i < 40; ++i) diamond.push_back({{"children", {i + 1, i + 1}}});
    diamond.push_back({{"mesh", 0}});
    json doc = static_doc(diamond, json::array({{{"nodes", {0}}}}), bin);
    EXPECT_EQ(error_of(doc, bin), "the node tree has more than 65536 node visits");
    // Node 0 leads to node 1 and back to node 0. The case after it is the shortest cycle, a node
    // that is its own child.
    doc = static_doc(json::array({{{"children", {1}}}, {{"children", {0}}, {"mesh", 0}}}),
                     json::array({{{"nodes", {0}}}}), bin);
    EXPECT_EQ(error_of(doc, bin), "node 0 is its own ancestor");
    doc = static_doc(json::array({{{"children", {0}}}}), json::array({{{"nodes", {0}}}}), bin);
    EXPECT_EQ(error_of(doc, bin), "node 0 is its own ancestor");
    // An index of 10^6 on three vertices.
    doc = static_doc(json::array({{{"mesh", 0}}}), json::array({{{"nodes", {0}}}}), bin, 2);
    // Becomes accessor 2, the number passed to static_doc as the primitive's indices, over the new
    // view 3.
    doc["accessors"].push_back({{"count", 1}, {"type", "SCALAR"}, {"componentType", 5125}, {"bufferView", 3}});
    // Reads the size of bin before the index is appended, because that is where the index will
    // lie. Swapping this with the append would point the view past the data.
    doc["bufferViews"].push_back({{"byteOffset", bin.size()}});
    append<std::uint32_t>(bin, {1000000});
    EXPECT_EQ(error_of(doc, bin), "index 1000000 is past the 3 vertices");
    // The same child reached twice is walked twice.
    doc = static_doc(json::array({{{"children", {1, 1}}}, {{"mesh", 0}}}), json::array({{{"nodes", {0}}}}), bin);
    auto twice = import_glb(dir.write("t.glb", glb_of(doc, bin)));
    ASSERT_TRUE(twice);
    // Being met twice is not a cycle: the check concerns the ancestors on the current path, not
    // nodes visited earlier.
    EXPECT_EQ(twice->model.meshes.size(), 2u);
    // A textured primitive needs a POSITION.
    doc = static_doc(json::array({{{"mesh", 0}}}), json::array({{{"nodes", {0}}}}), bin);
    // Primitive 0 has the material with a picture. Primitive 1 never had a POSITION and still
    // gives no error.
    doc["meshes"][0]["primitives"][0]["attributes"].erase("POSITION");
    EXPECT_EQ(error_of(doc, bin), "primitive without POSITION");
    // Non-finite positions are stored as 0.
    doc = static_doc(json::array({{{"mesh", 0}, {"translation", {1e300, 0, 0}}, {"scale", {1e300, 1, 1}}}}),
                     json::array({{{"nodes", {0}}}}), bin);
    // The vertex (1, 0, 0) goes to 1e300 + 1e300 = 2e300, which a double can hold but a float
    // cannot. It is stored as 0, and non_finite counts such cases so they do not pass unnoticed.
    auto big = import_glb(dir.write("n.glb", glb_of(doc, bin)));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->model.meshes[0].positions[1][0], 0.0f);
    EXPECT_GT(big->non_finite, 0u);
    EXPECT_TRUE(import_glb(dir.root() / "missing.glb").error().to_string().ends_with("No such file or directory"));
}

// ---- Skinned import and animations ----

TEST(GlbSkinnedImport, JointsWeightsAndMorphs) {
    TempDir dir;
    SklPlan plan;
    // Bone 1 is "kÿspine01" in Latin-1; the file names it with a kelvin sign
    // and a capital y with diaeresis, which lower-case to those letters.
    plan.bones = {{"Root"}, {"k\xFFspine01", 0u}, {"Arm", 1u}};
    // The skeleton is written before the data is opened, and the importer looks it up in the game
    // data by this relative path.
    dir.write("m/rig.skl", build_skl(plan));
    const GameData data = dir.open();
    const TextureLibrary library = TextureLibrary::load(data);
    std::vector<std::uint8_t> bin;
    // 4 vertices: positions, joints (u8 x 4), weights, one morph target.
    append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});                         // 0
    // Four joint numbers per vertex, indices into the skin's joint list and not node or bone
    // numbers. The third vertex names joint 7, which that list does not have.
    append<std::uint8_t>(bin, {0, 1, 0, 0, 1, 2, 0, 0, 7, 0, 0, 0, 0, 1, 2, 0});      // 48
    // The heaviest weight decides the one bone a vertex gets. On the tie of 0.5 and 0.5 the first
    // joint, 0, wins; 0.95 gives joint 1; weights of 0 throughout leave the first joint, 7; and
    // 0.5 in third place gives joint 2.
    append<float>(bin, {0.5f, 0.5f, 0, 0, 0.95f, 0.05f, 0, 0, 0, 0, 0, 0, 0.2f, 0.3f, 0.5f, 0});  // 64
    append<float>(bin, {0, 0, 0, 5e-8f, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1, 1});            // 128: 5 groups
    // Both morph targets read accessor 3, so what tells them apart is their name: "morph03" gives
    // slot 3, while "smile" has no slot and is dropped. The joint list ends in a string, which is
    // neither an error nor reported as unmatched.
    json doc = {
        {"accessors", json::array({{{"count", 4}, {"type", "VEC3"}, {"componentType", 5126}, {"bufferView", 0}},
                                   {{"count", 4}, {"type", "VEC4"}, {"componentType", 5121}, {"bufferView", 1}},
                                   {{"count", 4}, {"type", "VEC4"}, {"componentType", 5126}, {"bufferView", 2}},
                                   {{"count", 5}, {"type", "VEC3"}, {"componentType", 5126}, {"bufferView", 3}}})},
        {"bufferViews", json::array({{{"byteOffset", 0}}, {{"byteOffset", 48}}, {{"byteOffset", 64}}, {{"byteOffset", 128}}})},
        {"nodes", json::array({{{"name", "ROOT"}}, {{"name", "\u212A\u0178SPINE01"}}, {{"name", "Renamed"}}})},
        {"skins", json::array({{{"joints", {0, 1, 2, "x"}}}})},
        {"meshes", json::array({{{"extras", {{"targetNames", {"morph03", "smile", "smile", 5}}}},
                                 {"primitives", json::array({{{"attributes", {{"POSITION", 0}, {"JOINTS_0", 1}, {"WEIGHTS_0", 2}}},
                                                              {"targets", json::array({{{"POSITION", 3}}, {{"POSITION", 3}}})}}})}}})}};
    const auto path = dir.write("edit.glb", glb_of(doc, bin));
    auto imported = import_glb_skinned(data, library, path, "m/rig.skl", "m/x.fpm", true);
    ASSERT_TRUE(imported) << imported.error().to_string();
    const Mesh& mesh = imported->model.meshes.at(0);
    // Heaviest joints 0, 1, 7 (past the list: the root) and 2 ("Renamed",
    // no bone of that name: the root).
    EXPECT_EQ(*mesh.bones, (std::vector<std::uint16_t>{0, 1, 0, 0}));
    EXPECT_EQ(imported->unmatched_joints, std::vector<std::string>{"Renamed"});
    // A name without a slot is listed once even if it is repeated, and the entry 5, which is not
    // text, is listed as an empty name. The names are checked even past the two targets the
    // primitive has.
    EXPECT_EQ(imported->unnamed_targets, (std::vector<std::string>{"smile", ""}));
    // The vertex weighted 0.95 and 0.05 is not counted: so small a second share is not reported as
    // a blend lost.
    EXPECT_EQ(imported->blended_vertices, 2u);  // (0.5, 0.5) and (0.2, 0.3, 0.5)
    EXPECT_EQ(imported->vertex_count, 4u);
    // The primitive names no material, which is stored as the largest 64-bit value and not as 0,
    // since 0 is a valid index.
    EXPECT_EQ(mesh.material, ~std::uint64_t{0});
    // Group 1 does not move (5e-8); group 4 lies past the 4 vertices and is dropped.
    ASSERT_EQ(mesh.morphs.size(), 1u);
    ASSERT_EQ(mesh.morphs.at(3).size(), 1u);
    EXPECT_EQ(mesh.morphs.at(3)[0].vertex, 2u);
    EXPECT_EQ(imported->morph_targets, 1u);
    ASSERT_TRUE(imported->model.skin);
    EXPECT_EQ(imported->model.skin->skeleton.bones.size(), 3u);

    // The error names the missing skeleton, not the GLB file.
    EXPECT_EQ(import_glb_skinned(data, library, path, "m/none.skl", "", true).error().to_string(),
              "m/none.skl: not found in the game data");
}

TEST(GlbAnimations, RatesFramesAndBones) {
    TempDir dir;
    std::vector<std::uint8_t> bin;
    const float h = std::sqrt(0.5f);
    // Keys 0.04 s apart give a rate of 1 / 0.04 = 25 frames a second and fall on frames 0, 1 and
    // 2.
    append<float>(bin, {0, 0.04f, 0.08f});                                   // 0: times
    append<float>(bin, {1, 2, 3, 4, 5, 6, 7, 8, 9});                         // 12: translations
    append<float>(bin, {0, 0, 0, 1, 0, h, 0, h, 0, 0, 0, 1});                // 48: rotations
    append<float>(bin, {0, 3});                                              // 96: scale times
    // In "wave" the third channel aims at node 9, which does not exist, and is dropped. The third
    // sampler belongs to no channel; if its time of 3 s counted, the animation would have 75
    // frames. In "scale only" the channel names no sampler, which is read as sampler 0.
    json doc = {
        {"accessors", json::array({{{"count", 3}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 0}},
                                   {{"count", 3}, {"type", "VEC3"}, {"componentType", 5126}, {"bufferView", 1}},
                                   {{"count", 3}, {"type", "VEC4"}, {"componentType", 5126}, {"bufferView", 2}},
                                   {{"count", 2}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 3}}})},
        {"bufferViews", json::array({{{"byteOffset", 0}}, {{"byteOffset", 12}}, {{"byteOffset", 48}}, {{"byteOffset", 96}}})},
        {"nodes", json::array({{{"name", "root"}}, {{"name", "ARM"}}, {{"name", "far"}}})},
        {"skins", json::array({{{"joints", {0, 1, 2}}}})},
        {"animations",
         json::array({{{"name", "wave"},
                       {"samplers", json::array({{{"input", 0}, {"output", 1}}, {{"input", 0}, {"output", 2}},
                                                 {{"input", 3}, {"output", 1}}})},
                       {"channels", json::array({{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}},
                                                 {{"sampler", 1}, {"target", {{"node", 0}, {"path", "rotation"}}}},
                                                 {{"sampler", 0}, {"target", {{"node", 9}, {"path", "translation"}}}}})}},
                      {{"name", "scale only"},
                       {"samplers", json::array({{{"input", 3}, {"output", 1}}})},
                       {"channels", json::array({{{"target", {{"node", 1}, {"path", "scale"}}}}})}}})}};
    const auto path = dir.write("anim.glb", glb_of(doc, bin));
    std::vector<kro_formats::SklBone> bones(3);
    // The file has "root" and "ARM" where the skeleton has "Root" and "arm": nodes find their
    // bones by name without regard to case.
    bones[0].name = "Root", bones[1].name = "arm", bones[2].name = "far";
    auto anims = import_glb_animations(path, bones);
    ASSERT_TRUE(anims) << anims.error().to_string();
    ASSERT_EQ(anims->size(), 2u);
    const GlbAnimation& a = (*anims)[0];
    EXPECT_EQ(a.name, "wave");
    EXPECT_EQ(a.rate, 25.0f);
    // The number of the last frame, not the number of keys: three keys on frames 0, 1 and 2 give
    // 2.
    EXPECT_EQ(a.frame_count, 2u);
    ASSERT_EQ(a.translations.size(), 1u);
    EXPECT_EQ(a.translations[0].bone, 1);
    EXPECT_EQ(a.translations[0].times, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(a.translations[0].values[2], (std::array<double, 3>{7, 8, 9}));
    ASSERT_EQ(a.rotations.size(), 1u);
    EXPECT_NEAR(a.rotations[0].values[1][1], std::numbers::pi / 2, 1e-6);
    EXPECT_EQ((*anims)[1].frame_count, 3u);  // rate 1 from times 0 and 3
    // A scale channel gives no track, yet its times still set the rate and length of the
    // animation.
    EXPECT_TRUE((*anims)[1].translations.empty());

    // A bone past the first 256 is refused rather than wrapped to another bone.
    std::vector<kro_formats::SklBone> many(301);
    // Node 1, "ARM", now matches bone 300. Held in 8 bits that index would become 300 - 256 = 44
    // and move an unrelated bone.
    many[300].name = "arm";
    auto refused = import_glb_animations(path, many);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().to_string().ends_with("node 1 drives bone 300; animations reach only the first 256 bones"));
}

TEST(GlbAnimations, RotationKeysUnwrap) {
    TempDir dir;
    std::vector<std::uint8_t> bin;
    // x angles 3.0 then -3.0: quaternions (sin(a/2), 0, 0, cos(a/2)).
    append<float>(bin, {0, 1});
    // The angles 3.0 and -3.0 are only 0.28 radians apart when the turn goes through pi, but
    // interpolating the plain numbers would swing back through 6 radians.
    append<float>(bin, {std::sin(1.5f), 0, 0, std::cos(1.5f), std::sin(-1.5f), 0, 0, std::cos(-1.5f)});
    json doc = {
        {"accessors", json::array({{{"count", 2}, {"type", "SCALAR"}, {"componentType", 5126}, {"bufferView", 0}},
                                   {{"count", 2}, {"type", "VEC4"}, {"componentType", 5126}, {"bufferView", 1}}})},
        {"bufferViews", json::array({{{"byteOffset", 0}}, {{"byteOffset", 8}}})},
        {"nodes", json::array({{{"name", "b"}}})},
        {"skins", json::array({{{"joints", {0}}}})},
        {"animations", json::array({{{"samplers", json::array({{{"input", 0}, {"output", 1}}})},
                                     {"channels", json::array({{{"target", {{"node", 0}, {"path", "rotation"}}}}})}}})}};
    std::vector<kro_formats::SklBone> bones(1);
    bones[0].name = "b";
    auto anims = import_glb_animations(dir.write("r.glb", glb_of(doc, bin)), bones);
    ASSERT_TRUE(anims);
    const auto& v = (*anims)[0].rotations.at(0).values;
    EXPECT_NEAR(v[0][0], 3.0, 1e-5);
    // The second key is raised by a full turn to about 3.283, the value of the same rotation that
    // lies nearest to the key before it.
    EXPECT_NEAR(v[1][0], -3.0 + 2 * std::numbers::pi, 1e-5);
}

// ---- Round trips through the export ----

TEST(GlbRoundTrip, StaticModelFromTheGameData) {
    TempDir dir;
    FpmMeshPlan mesh;
    mesh.format = FPM_FORMAT_NORMAL;
    for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}}) {
        FpmVertex v;
        v.position = {x, y, 0.5f};
        v.normal = {0, 0, 1};
        v.uv = {x, y};
        mesh.vertices.push_back(v);
    }
    // A strip of four vertices makes two triangles; the comparison at the end is between the index
    // lists of the loaded and the imported mesh.
    mesh.strip = {0, 1, 2, 3};
    FpmPlan plan = fpm_of_meshes({mesh}, {{"img"}});
    // A root matrix that is not the identity shows whether the export applies it. With an identity
    // matrix a forgotten transform would go unseen.
    plan.root_matrix = translation4(10, 0, 0);
    dir.write("Data/Props/Post.fpm", build_fpm(plan));
    const GameData data = dir.open();
    const TextureLibrary library = TextureLibrary::load(data);
    auto model = load_model(data, library, "Data/Props/Post.fpm");
    ASSERT_TRUE(model) << model.error().to_string();
    // The model's texture is carried by the model itself.
    auto picture = std::make_shared<TextureImage>();
    // Set after loading and before exporting: the folder holds no texture file, so the picture
    // must come from the model. Its single level is 2 x 2 x 4 = 16 bytes.
    picture->width = picture->height = 2;
    picture->levels = {std::vector<std::uint8_t>(16, 200)};
    model->materials[0].picture = picture;

    const auto exported = gltf_out::export_glb(data, *model);
    // Exporting the same model twice must give the same bytes.
    EXPECT_EQ(gltf_out::export_glb(data, *model).bytes, exported.bytes);
    auto back = import_glb(dir.write("out/post.glb", exported.bytes));
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->model.meshes.size(), model->meshes.size());
    for (std::size_t i = 0; i < model->meshes.size(); ++i) {
        const Mesh& a = model->meshes[i];
        const Mesh& b = back->model.meshes[i];
        ASSERT_EQ(a.positions.size(), b.positions.size());
        // The file holds positions with the root matrix applied, so the loaded ones are
        // transformed before comparing: x = 1 becomes 11. Exact equality is fair here because
        // these small sums have exact float values.
        for (std::size_t v = 0; v < a.positions.size(); ++v) EXPECT_EQ(b.positions[v], model->transform_point(a.positions[v]));
        EXPECT_EQ(a.uvs, b.uvs);
        EXPECT_EQ(a.indices, b.indices);
    }
    EXPECT_EQ(back->model.materials[0].picture->levels[0], picture->levels[0]);
}

TEST(GlbRoundTrip, SkinnedModelKeepsBonesVerticesAndMorphs) {
    TempDir dir;
    SklPlan plan;
    // Each bone has a name, a parent index and a matrix. The turned and shifted bones make sure
    // that the vertices come back unchanged even when the skeleton is not at the origin.
    plan.bones = {{"root"}, {"spine", 0u, translation4(0, 1, 0)}, {"head", 1u, rotation_y4(30, 0, 1, 0)}};
    dir.write("Data/Players/P/P.skl", build_skl(plan));
    const GameData data = dir.open();
    const TextureLibrary library = TextureLibrary::load(data);
    auto skl = kro_formats::Skl::parse(build_skl(plan));
    ASSERT_TRUE(skl);

    Model model;
    model.key = "Data/Players/P/P.fpm";
    model.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    model.skin = ModelSkin{"Data/Players/P/P.skl", *skl};
    auto picture = std::make_shared<TextureImage>();
    picture->width = picture->height = 1;
    picture->levels = {{1, 2, 3, 100}};
    model.materials.push_back({.name = "face", .picture = picture});
    Mesh mesh;
    for (int i = 0; i < 30; ++i) {
        mesh.positions.push_back({0.1f * i, std::sin(0.3f * i), -0.25f * i});
        mesh.uvs.push_back({0.01f * i, 1 - 0.02f * i});
    }
    mesh.normals = std::vector<Vec3>(30, Vec3{0, 1, 0});
    mesh.bones = std::vector<std::uint16_t>(30);
    // Each vertex hangs on one bone, in turn 0, 1, 2, so the import has nothing to simplify and
    // must report no blended vertices.
    for (int i = 0; i < 30; ++i) (*mesh.bones)[i] = static_cast<std::uint16_t>(i % 3);
    for (std::uint32_t i = 0; i + 2 < 30; i += 3) mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 2});
    // Morphs are kept per slot as lists of the vertices that move. The gaps, 3 and 12, check that
    // the slot numbers survive the file and are not counted anew from 0.
    mesh.morphs[3] = {{4, {0.5f, 0, 0}}, {7, {0, -0.25f, 1}}};
    mesh.morphs[12] = {{0, {0, 0, 2}}};
    model.meshes.push_back(mesh);
    Mesh coarse = mesh;
    // The same mesh at level 1. The export leaves it out, hence the mesh count of 1 below.
    coarse.level = 1;
    model.meshes.push_back(coarse);

    const auto exported = gltf_out::export_glb(data, model);
    EXPECT_EQ(exported.mesh_count, 1u);
    EXPECT_EQ(exported.joint_count, 3u);
    EXPECT_EQ(exported.morph_channel_count, 2u);
    const auto path = dir.write("work/P.glb", exported.bytes);
    auto back = import_glb_skinned(data, library, path, "Data/Players/P/P.skl", model.key, true);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(back->unmatched_joints.empty());
    EXPECT_TRUE(back->unnamed_targets.empty());
    EXPECT_EQ(back->blended_vertices, 0u);
    EXPECT_EQ(back->vertex_count, 30u);
    ASSERT_EQ(back->model.meshes.size(), 1u);
    const Mesh& b = back->model.meshes[0];
    // Positions are compared exactly, not within a tolerance: the root matrix is the identity, and
    // export and import must not alter a single bit.
    EXPECT_EQ(b.positions, mesh.positions);
    EXPECT_EQ(b.uvs, mesh.uvs);
    EXPECT_EQ(b.indices, mesh.indices);
    EXPECT_EQ(*b.bones, *mesh.bones);
    EXPECT_EQ(*b.normals, *mesh.normals);
    ASSERT_EQ(b.morphs.size(), 2u);
    EXPECT_EQ(b.morphs.at(3).size(), 2u);
    EXPECT_EQ(b.morphs.at(3)[1].delta, (Vec3{0, -0.25f, 1}));
    EXPECT_EQ(b.morphs.at(12)[0].vertex, 0u);
    EXPECT_EQ(back->model.skin->skeleton.bones.size(), 3u);

    // Its bones drive an animation of the same file once one is added.
    std::vector<std::uint8_t> bytes = exported.bytes;
    // Takes the exported file apart, adds an animation to its JSON and binary data, and puts it
    // together again, so the joints under test are those the exporter wrote.
    auto glb = glb::read_container("P.glb", bytes);
    ASSERT_TRUE(glb);
    auto doc = glb->json;
    auto added = glb->bin;
    while (added.size() % 4) added.push_back(0);
    // Taken after the padding and before the append, so it is a multiple of four and marks where
    // the new data starts: 12 bytes of key times, then 36 bytes for three translations.
    const std::size_t at = added.size();
    append<float>(added, {0, 1.0f / 30, 2.0f / 30, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0});
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", 12}});
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at + 12}, {"byteLength", 36}});
    // Counted after the two views are added but before the accessors are. That is why the new
    // views are views - 2 and views - 1, while the new accessors will be accs and accs + 1.
    const std::size_t views = doc["bufferViews"].size();
    const std::size_t accs = doc["accessors"].size();
    doc["accessors"].push_back({{"bufferView", views - 2}, {"componentType", 5126}, {"count", 3}, {"type", "SCALAR"}});
    doc["accessors"].push_back({{"bufferView", views - 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}});
    doc["animations"] = json::array({{{"name", "nod"},
                                      {"samplers", json::array({{{"input", accs}, {"output", accs + 1}}})},
                                      {"channels", json::array({{{"sampler", 0}, {"target", {{"node", 2}, {"path", "translation"}}}}})}}});
    auto anims = import_glb_animations(dir.write("work/P_anim.glb", glb_of(doc, added)), skl->bones);
    ASSERT_TRUE(anims) << anims.error().to_string();
    ASSERT_EQ(anims->at(0).translations.size(), 1u);
    // The channel aims at node 2 and must drive bone 2, so this also depends on the exporter
    // giving "head" that node number.
    EXPECT_EQ(anims->at(0).translations[0].bone, 2);
    EXPECT_EQ(anims->at(0).translations[0].times, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(anims->at(0).rate, 30.0f);
}


// A PNG of w x h whose image data is damaged past its first rows: its header
// reads, the decode fails part way.
std::vector<std::uint8_t> damaged_png(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    // The shade shifts the whole pattern, so pictures made with different shades have different
    // bytes and cannot be taken for one another.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + shade);
    std::vector<std::uint8_t> png = write_png_rgba(w, h, rgba);
    // Changes 16 bytes three quarters of the way in, far behind the header, so the size can still
    // be read and charged although the decode fails.
    for (std::size_t i = png.size() * 3 / 4; i < png.size() * 3 / 4 + 16; ++i) png[i] ^= 0x5A;
    return png;
}

TEST(GlbPictures, APictureThatFailsIsToldOnceForAllTheMaterialsShowingIt) {
    TempDir dir;
    // The second argument is the number of materials; the 200 show the same image, and one failure
    // entry must stand for them together.
    const auto path = dir.write("wall.glb", glb_of_quad(damaged_png(64, 64, 1), 200));
    auto imported = import_glb(path);
    ASSERT_TRUE(imported) << imported.error().to_string();
    EXPECT_TRUE(imported->untextured.empty()) << "the materials have a picture; it failed";
    ASSERT_EQ(imported->failed_pictures.size(), 1u);
    const GlbPictureFailure& f = imported->failed_pictures[0];
    EXPECT_EQ(f.image, 0u);
    EXPECT_EQ(f.materials, 200u);
    EXPECT_FALSE(f.why.empty());
    EXPECT_EQ(glb::failure_line(path, f),
              fmt::format("{}: image 0 is not decoded: {}; 200 materials showing it are not drawn", path.string(), f.why));
    // Nothing is drawn with a material whose picture failed, yet the import as a whole succeeds.
    EXPECT_TRUE(imported->model.meshes.empty());
    // A material naming no picture at all is still told as untextured.
    auto plain = import_glb(dir.write("plain.glb", glb_of_quad(write_png_rgba(1, 1, {1, 2, 3, 255}), 1)));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->failed_pictures.empty());
    EXPECT_EQ(plain->model.meshes.size(), 1u);
}

// A quad file of three materials over one image, that image's entry
// replaced: a "uri" instead of a view of the binary chunk.
std::vector<std::uint8_t> quad_with_image(const json& image) {
    auto glb = glb::read_container("quad.glb", glb_of_quad(write_png_rgba(1, 1, {1, 2, 3, 255}), 3));
    EXPECT_TRUE(glb);
    // EXPECT_TRUE notes the failure but lets the function go on, so it has to return before the
    // empty result is used.
    if (!glb) return {};
    // Replaces the whole entry, so the image keeps its view only if the new one names it. The
    // views and the picture's bytes stay in the file, which is what the case with view 3 needs.
    glb->json["images"][0] = image;
    return glb_container(glb->json.dump(), glb->bin);
}

// Only pictures inside the file are read: an image given by a uri (a file
// beside it, one climbing out of its folder, a data: uri) gives its
// materials no picture, and the import tells it once, naming the image and
// why; its materials are not drawn. An image with a view as well is read
// from the view.
TEST(GlbPictures, AnImageGivenByAUriIsToldOnceNamingItAndNotRead) {
    const std::string only = "; only pictures inside the file are read";
    struct Case {
        const char* what;
        json image;
        std::string why;  // empty: decoded from its view
    };
    // The scheme in "DATA:" is recognised in capitals too, and its content is left out of the
    // message. A long uri is cut to its first 120 characters followed by "...", so a file cannot
    // fill the report.
    const Case cases[] = {
        {"a file beside it", {{"name", "grass"}, {"uri", "textures/grass.png"}},
         "its picture is given by uri \"textures/grass.png\"" + only},
        {"a file outside its folder", {{"name", "grass"}, {"uri", "../../../../etc/passwd"}},
         "its picture is given by uri \"../../../../etc/passwd\"" + only},
        {"a data uri", {{"name", "grass"}, {"uri", "DATA:image/png;base64,iVBORw0KGgo="}},
         "its picture is given by a data: uri" + only},
        {"a long uri", {{"name", "grass"}, {"uri", std::string(300, 'a') + ".png"}},
         "its picture is given by uri \"" + std::string(120, 'a') + "...\"" + only},
        {"a uri beside a view", {{"name", "grass"}, {"uri", "grass.png"}, {"bufferView", 3}}, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto bytes = quad_with_image(c.image);
        // The view of the quad's picture is its fourth (positions, uvs, indices, then the PNG).
        const auto container = glb::read_container("quad.glb", bytes);
        ASSERT_TRUE(container);
        // Makes sure that view 3 exists; otherwise the case that names it would test a missing
        // view.
        ASSERT_GE(container->json["bufferViews"].size(), 4u);
        const fs::path path = dir.write("quad.glb", bytes);
        auto imported = import_glb(path);
        ASSERT_TRUE(imported) << c.what << ": " << imported.error().to_string();
        EXPECT_TRUE(imported->untextured.empty()) << c.what;
        if (c.why.empty()) {
            EXPECT_TRUE(imported->failed_pictures.empty()) << c.what;
            EXPECT_EQ(imported->model.meshes.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(imported->failed_pictures.size(), 1u) << c.what;
        const GlbPictureFailure& f = imported->failed_pictures[0];
        EXPECT_EQ(f.why, c.why) << c.what;
        EXPECT_EQ(f.materials, 3u) << c.what;
        // The line gives the image's name in brackets when it has one; the earlier test, with an
        // unnamed image, expects the number alone.
        EXPECT_EQ(glb::failure_line(path, f),
                  fmt::format("{}: image 0 (\"grass\") is not decoded: {}; 3 materials showing it are not drawn",
                              path.string(), c.why));
        EXPECT_TRUE(imported->model.meshes.empty()) << c.what;
    }
}

TEST(GlbPictures, AScenesFilesDecodeEachPictureOnceAndFailuresDrawOnItsTexels) {
    TempDir dir;
    // Forty files carrying the same two failing pictures, as one scene.
    std::vector<std::uint8_t> doc = glb_of_quad(damaged_png(256, 256, 1), 1);
    DrawWork scene;
    // Room for 2^28 texels, thousands of times the 65536 of this picture, so the limit plays no
    // part here and just the count is checked.
    scene.max_texels = std::uint64_t{1} << 28;
    for (int i = 0; i < 40; ++i) {
        // Passing the scene is what links the imports. The files have different names but equal
        // bytes, and a picture that failed in one is recognised in the next.
        auto imported = import_glb(dir.write(fmt::format("s{:02}.glb", i), doc), &scene);
        ASSERT_TRUE(imported) << imported.error().to_string();
        ASSERT_EQ(imported->failed_pictures.size(), 1u) << i;
        EXPECT_EQ(imported->failed_pictures[0].materials, 1u) << i;
        // Told by the first file only.
        EXPECT_EQ(imported->failed_pictures[0].scene_told, i > 0) << i;
    }
    // Decoded once: its declared size is taken once.
    EXPECT_EQ(scene.texels, 256u * 256u);

    // Distinct failing pictures each take their size until the scene's
    // texels are spent; past that a picture is refused by its header, undecoded.
    DrawWork small;
    // Exactly three pictures of 65536 texels. The first three imports decode, fail and are
    // charged; the fourth and fifth find nothing left.
    small.max_texels = 3 * 256 * 256;
    std::vector<std::string> whys;
    for (int i = 0; i < 5; ++i) {
        auto imported =
            import_glb(dir.write(fmt::format("d{}.glb", i), glb_of_quad(damaged_png(256, 256, static_cast<std::uint8_t>(i + 2)), 1)), &small);
        ASSERT_TRUE(imported) << imported.error().to_string();
        ASSERT_EQ(imported->failed_pictures.size(), 1u) << i;
        whys.push_back(imported->failed_pictures[0].why);
    }
    // The refused pictures were not charged, so the count stops exactly at the limit.
    EXPECT_EQ(small.texels, small.max_texels);
    EXPECT_EQ(whys[3], "its 65536 texels are past what the scene's pictures have left");
    // Importing the fourth file again gives the same refusal, and the flag tells it apart from a
    // picture that is itself damaged.
    EXPECT_TRUE(import_glb(dir.root() / "d3.glb", &small)->failed_pictures[0].past_scene);
    EXPECT_EQ(whys[4], whys[3]);
    EXPECT_NE(whys[0], whys[3]);

    // A picture that decodes is shared by the files of a scene that carry it.
    DrawWork shared;
    const std::vector<std::uint8_t> good = glb_of_quad(write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 200)), 1);
    auto a = import_glb(dir.write("g1.glb", good), &shared);
    auto b = import_glb(dir.write("g2.glb", good), &shared);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->model.materials[0].picture && b->model.materials[0].picture);
    // The addresses are equal, so the two models share one decoded picture and do not hold equal
    // copies.
    EXPECT_EQ(a->model.materials[0].picture.get(), b->model.materials[0].picture.get());
}

TEST(GlbPictures, AScenesModelsCountAPictureTheyShareOnce) {
    TempDir dir;
    // Room for two pictures of 64 x 64: forty files showing one of them fit,
    // a second distinct one fits, a third does not.
    DrawWork scene;
    scene.max_texels = 2 * 64 * 64;
    const std::vector<std::uint8_t> doc = glb_of_quad(write_png_rgba(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 90)), 1);
    std::vector<Model> models;
    for (int i = 0; i < 40; ++i) {
        auto imported = import_glb(dir.write(fmt::format("s{:02}.glb", i), doc), &scene);
        ASSERT_TRUE(imported) << imported.error().to_string();
        // take gives a true value when the model does not fit, so success is the false one.
        ASSERT_FALSE(scene.take(imported->model)) << i;
        // The models are kept because each one taken has to be given back later.
        models.push_back(std::move(imported->model));
    }
    EXPECT_EQ(scene.texels, 64u * 64u);
    // The shade fills the picture, so 91 and 92 give contents that differ from the first picture
    // and from each other.
    const auto other = [&](int shade, const char* name) {
        return import_glb(
            dir.write(name, glb_of_quad(write_png_rgba(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, shade)), 1)),
            &scene);
    };
    auto second = other(91, "t1.glb");
    ASSERT_TRUE(second);
    EXPECT_FALSE(scene.take(second->model));
    EXPECT_EQ(scene.texels, 2u * 64u * 64u);
    // A copy of a model taken already costs no texels more.
    EXPECT_FALSE(scene.take(second->model));
    EXPECT_EQ(scene.texels, 2u * 64u * 64u);
    // The two pictures already use up 2 x 4096 = 8192 texels, so the third is refused during the
    // import. That import still succeeds, with the refusal in its list of failures.
    auto full = other(92, "t2.glb");
    ASSERT_TRUE(full);
    ASSERT_EQ(full->failed_pictures.size(), 1u);
    EXPECT_TRUE(full->failed_pictures[0].past_scene);

    // The picture's texels come back with the last model carrying it.
    for (std::size_t i = 0; i + 1 < models.size(); ++i) scene.give_back(models[i]);
    EXPECT_EQ(scene.texels, 2u * 64u * 64u);
    scene.give_back(models.back());
    EXPECT_EQ(scene.texels, 64u * 64u);
    // The same file as the one refused before. It now decodes, so a refusal for lack of room is
    // not remembered the way a failed decode is.
    auto third = other(92, "t2.glb");
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->failed_pictures.empty());
    EXPECT_FALSE(scene.take(third->model));
    // The second model was taken twice and must be given back twice. After the third follows, the
    // count is exactly 0, which shows that the takes and returns balance.
    scene.give_back(second->model);
    scene.give_back(second->model);
    scene.give_back(third->model);
    EXPECT_EQ(scene.texels, 0u);
}

}  // namespace
