/*
 * Turns GLB bytes into game models and animation tracks. The bytes are first split into a JSON
 * tree and a binary chunk; the importers then look up accessors and images by index in the tree
 * and decode them from that chunk. The static import bakes the node matrices into the vertices,
 * while the skinned import ignores them and ties each vertex to one bone of a game skeleton found
 * by name. Values, texels and triangles are drawn from budgets as the reads go on, so an accessor
 * read twice is paid for twice. JSON lookups pass null along, so a missing or mistyped member ends
 * as a default, a skip or an error.
 */
#include "kro_assets/glb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <kro_formats/jpeg.hpp>
#include <kro_formats/png.hpp>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"

namespace kro_assets {

namespace glb {

using nlohmann::json;

namespace {

// Reads four bytes as a little-endian number whatever the host's byte order: 01 02 00 00 gives 1 +
// 2 * 256 = 513. There is no bounds check, so the caller must know that at + 3 is inside the span.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Bracket nesting of a JSON text, strings skipped; true when within the limit.
bool depth_within(std::span<const std::uint8_t> text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (in_string) {
            // The byte after a backslash is stepped over, so an escaped quote does not end the
            // string and brackets after it are not counted by mistake.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The test comes after the increment: with a limit of 2, "[[" passes and the third
            // open bracket fails.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned
            // counter. Kinds of bracket are not matched here; malformed text is left for the
            // parser to refuse.
            --depth;
        }
    }
    return true;
}

// a + b, none on overflow.
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
// a * b, none on overflow. Together with add it lets sizes computed from file numbers be tested
// before they are used as offsets or lengths.
std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

}  // namespace

// The error form for content that was read but cannot be used. A file that cannot be read at all
// is reported by read_glb_file as Io instead.
GameDataError format_error(const std::filesystem::path& path, std::string message) {
    return GameDataError{GameDataError::Archive{path, kro_formats::FormatError::message(std::move(message))}};
}

// Null in gives null out, as does a value that is not an object, so lookups can be nested without
// a check at each step. The result points into the tree and lives only as long as that tree is
// left unchanged.
const json* member(const json* value, std::string_view key) {
    if (value == nullptr || !value->is_object()) return nullptr;
    const auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

// The array counterpart of member, with the same null rule. The index is compared as 64 bits
// before it is narrowed, so a huge index from the file gives null rather than another element.
const json* element(const json* value, std::uint64_t index) {
    if (value == nullptr || !value->is_array() || index >= value->size()) return nullptr;
    return &(*value)[static_cast<std::size_t>(index)];
}

// Accepts only numbers the parser stored as unsigned: 3 passes, while -1, 3.0 and "3" give none.
// Indices, counts and offsets can therefore be used without a sign check.
std::optional<std::uint64_t> integer(const json* value) {
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

// The fallback also covers a value of the wrong kind, so a byteOffset of -4 reads as the fallback
// just like a missing one.
std::uint64_t integer_or(const json* value, std::uint64_t fallback) { return integer(value).value_or(fallback); }

// Only a JSON true or false counts; 1 or "true" gives the fallback.
bool flag_or(const json* value, bool fallback) {
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string text_or(const json* value, std::string_view fallback) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// The fallback replaces the list as a whole, only when there is no array. An entry that is not a
// number becomes 0 and keeps its place, and the length is passed on as it is, so callers must
// handle short lists.
std::vector<double> numbers_or(const json* node, std::string_view key, const std::vector<double>& fallback) {
    const json* array = member(node, key);
    if (array == nullptr || !array->is_array()) return fallback;
    std::vector<double> out;
    out.reserve(array->size());
    for (const json& e : *array) out.push_back(e.is_number() ? e.get<double>() : 0.0);
    return out;
}

DataResult<Glb> read_container(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // 20 bytes are the 12-byte file header and the 8-byte header of a first chunk. The chunk walk
    // below therefore has at least one header to read.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0)
        return std::unexpected(format_error(path, "not a GLB file"));
    Glb out;
    out.path = path;
    bool have_json = false;
    std::uint64_t offset = 12;
    // A tail shorter than a chunk header ends the walk without an error. The offsets are 64 bits
    // and len is at most 32 bits, so start + len below cannot wrap.
    while (offset + 8 <= bytes.size()) {
        const std::uint64_t len = u32_at(bytes, static_cast<std::size_t>(offset));
        const auto* type = bytes.data() + offset + 4;
        const std::uint64_t start = offset + 8;
        if (start + len > bytes.size()) return std::unexpected(format_error(path, "chunk past end of file"));
        const auto data = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(len));
        // Chunks of other types are stepped over. If a type occurs twice, the later chunk replaces
        // the earlier one.
        if (std::memcmp(type, "JSON", 4) == 0) {
            // The parser and the value tree recurse: bound the nesting first.
            if (!depth_within(data, MAX_JSON_DEPTH))
                return std::unexpected(
                    format_error(path, fmt::format("JSON: nested deeper than {} levels", MAX_JSON_DEPTH)));
            // No JSON text holds a raw zero byte; the parser would take one as the end.
            if (const auto zero = std::find(data.begin(), data.end(), std::uint8_t{0}); zero != data.end())
                return std::unexpected(format_error(
                    path, fmt::format("JSON: syntax error: zero byte at offset {}", zero - data.begin())));
            // The parser reports bad text by throwing; the exception is caught here so that
            // callers only deal with the returned error.
            try {
                out.json = json::parse(data.begin(), data.end());
            } catch (const json::exception& e) {
                return std::unexpected(format_error(path, fmt::format("JSON: {}", e.what())));
            }
            have_json = true;
        } else if (std::memcmp(type, "BIN\0", 4) == 0) {
            // The chunk is copied, so the container does not depend on the caller's bytes after
            // this function returns.
            out.bin.assign(data.begin(), data.end());
        }
        // The next header is expected right at the end of this chunk. No alignment is added, so
        // len must already count any padding.
        offset = start + len;
    }
    // Only the JSON chunk is required. Without a BIN chunk bin stays empty, and an accessor with
    // elements and a buffer view is then refused by its range check.
    if (!have_json) return std::unexpected(format_error(path, "no JSON chunk"));
    // Zero-filled accessors and repeated reads may together produce a few
    // times the file's own values, never without bound.
    out.value_budget = 4 * std::uint64_t{bytes.size()} + (1u << 22);
    return out;
}

// Gives an accessor's numbers as one flat list of doubles, element after element. The description
// is checked first, then the byte range, then the budget, and only then is memory taken. The
// container is not const because each read lowers its value budget.
DataResult<GlbAccessor> read_accessor(Glb& glb, std::size_t index) {
    const json* acc = element(member(&glb.json, "accessors"), index);
    const auto count = integer(member(acc, "count"));
    // An index past the accessor list ends here too: element gives null, and a null accessor has
    // no count.
    if (!count) return std::unexpected(format_error(glb.path, "accessor without count"));
    const json* type = member(acc, "type");
    std::size_t components = 0;
    if (type != nullptr && type->is_string()) {
        const auto& t = type->get_ref<const std::string&>();
        if (t == "SCALAR") components = 1;
        else if (t == "VEC2") components = 2;
        else if (t == "VEC3") components = 3;
        else if (t == "VEC4") components = 4;
    }
    // Zero components means the type is missing or is not one of the four names above; matrix
    // types such as MAT4 are refused here as well.
    if (components == 0) {
        const std::string shown = type != nullptr && type->is_string()
                                      ? fmt::format("Some(\"{}\")", type->get_ref<const std::string&>())
                                      : std::string("None");
        return std::unexpected(format_error(glb.path, fmt::format("accessor type {}", shown)));
    }
    // A missing componentType becomes 0, which matches no case and so reaches the default error.
    const std::uint64_t code = integer_or(member(acc, "componentType"), 0);
    std::uint64_t size = 0;
    // Stays 0 for the two 4-byte types, which marks them as not scalable: the normalized flag then
    // has no effect on them.
    double divisor = 0.0;
    switch (code) {
        case 5120: size = 1; divisor = 127.0; break;
        case 5121: size = 1; divisor = 255.0; break;
        case 5122: size = 2; divisor = 32767.0; break;
        case 5123: size = 2; divisor = 65535.0; break;
        case 5125: size = 4; break;
        case 5126: size = 4; break;
        default: return std::unexpected(format_error(glb.path, fmt::format("component type {}", code)));
    }
    const bool normalized = flag_or(member(acc, "normalized"), false);
    // May be none on overflow. That is tested only after the range check, so an accessor with a
    // view that also runs past the chunk is reported for its range first.
    const auto values = mul(*count, components);
    const auto view_index = integer(member(acc, "bufferView"));
    GlbAccessor out;
    out.components = components;
    // An empty accessor is valid and leaves early. Past this point count is at least 1, so *count
    // - 1 in the range check cannot wrap.
    if (*count == 0) return out;

    std::uint64_t stride = size * components;
    std::uint64_t start = 0;
    if (view_index) {
        const json* view = element(member(&glb.json, "bufferViews"), *view_index);
        // Without a byteStride the elements are packed. An explicit 0 is kept, so the elements
        // then all read the same bytes; the range check no longer limits the count in that case,
        // but the value budget does.
        stride = integer_or(member(view, "byteStride"), size * components);
        const auto s = add(integer_or(member(view, "byteOffset"), 0), integer_or(member(acc, "byteOffset"), 0));
        // The last component of the last element must end inside the chunk;
        // checked before anything is allocated.
        std::optional<std::uint64_t> end;
        // Each step may overflow, and one failure leaves end empty. Three packed VEC3 floats at
        // offset 0 have stride 12, so the last element starts at 2 * 12 = 24 and ends at 24 + 12 =
        // 36; the chunk must hold at least 36 bytes.
        if (s) {
            if (const auto last = mul(*count - 1, stride)) {
                if (const auto p = add(*s, *last)) end = add(*p, size * components);
            }
        }
        if (!end || *end > glb.bin.size())
            return std::unexpected(format_error(glb.path, "accessor reads past the binary chunk"));
        start = *s;
    }
    if (!values) return std::unexpected(format_error(glb.path, fmt::format("accessor count {} is too large", *count)));
    // The budget belongs to the container and is shared by its accessor reads. For a file of 1 MiB
    // it starts at 4 * 1048576 + 4194304 = 8388608 values, and three reads of a 1000-element VEC3
    // accessor take 9000 of them.
    if (*values > glb.value_budget)
        return std::unexpected(format_error(
            glb.path, fmt::format("accessor count {} needs {} values: the file's value budget ran out", *count, *values)));
    glb.value_budget -= *values;
    out.values.assign(static_cast<std::size_t>(*values), 0.0);
    // Without a buffer view the elements are zeros by definition, which the assign above has
    // already written.
    if (!view_index) return out;

    const std::uint8_t* bin = glb.bin.data();
    for (std::uint64_t e = 0; e < *count; ++e) {
        // Cannot overflow or leave the chunk: the range check has covered the last element, and
        // earlier ones start no later than it.
        const std::uint64_t p = start + e * stride;
        for (std::size_t c = 0; c < components; ++c) {
            const std::uint8_t* q = bin + p + c * size;
            double v = 0.0;
            switch (code) {
                case 5120: v = static_cast<std::int8_t>(q[0]); break;
                case 5121: v = q[0]; break;
                // The two bytes are joined as an unsigned value and then reinterpreted, which
                // restores the sign: FF FF becomes 65535 and then -1.
                case 5122: v = static_cast<std::int16_t>(std::uint16_t(q[0] | q[1] << 8)); break;
                case 5123: v = std::uint16_t(q[0] | q[1] << 8); break;
                // A double holds each 32-bit integer exactly, so indices survive the trip through
                // the value list.
                case 5125: v = u32_at({q, 4}, 0); break;
                default: v = std::bit_cast<float>(u32_at({q, 4}, 0)); break;
            }
            // Maps the integer range to fractions: an unsigned byte of 51 becomes 51 / 255 = 0.2,
            // and 255 becomes 1.
            if (normalized && divisor != 0.0) v /= divisor;
            out.values[static_cast<std::size_t>(e * components + c)] = v;
        }
    }
    return out;
}

// Follows material, base colour texture, then that texture's source. A missing link gives none.
// The result is not yet checked against the image list; image_range does that when it looks the
// image up.
std::optional<std::uint64_t> material_image_index(const Glb& glb, const json* material) {
    const auto t = integer(member(member(member(material, "pbrMetallicRoughness"), "baseColorTexture"), "index"));
    if (!t) return std::nullopt;
    return integer(member(element(member(&glb.json, "textures"), *t), "source"));
}

// Decodes anew on each call, with no cache and no file-wide texel limit. The importers go through
// material_texture instead, which has both.
std::optional<GlbPicture> material_image(const Glb& glb, const json* material) {
    const auto s = material_image_index(glb, material);
    if (!s) return std::nullopt;
    return image_picture(glb, *s);
}

// Offset and length of an image's bytes in the binary chunk. None when the image has no buffer
// view, as with one given by a uri, when the view has no byteLength, or when the range leaves the
// chunk. Callers can cut the chunk with the result without further checks.
std::optional<std::pair<std::uint64_t, std::uint64_t>> image_range(const Glb& glb, std::uint64_t image) {
    const auto v = integer(member(element(member(&glb.json, "images"), image), "bufferView"));
    if (!v) return std::nullopt;
    const json* view = element(member(&glb.json, "bufferViews"), *v);
    const std::uint64_t offset = integer_or(member(view, "byteOffset"), 0);
    const auto length = integer(member(view, "byteLength"));
    if (!length) return std::nullopt;
    const auto end = add(offset, *length);
    if (!end || *end > glb.bin.size()) return std::nullopt;
    return std::pair{offset, *length};
}

std::optional<GlbPicture> image_picture(const Glb& glb, std::uint64_t image) {
    const auto range = image_range(glb, image);
    if (!range) return std::nullopt;
    return decode_image(std::span(glb.bin).subspan(static_cast<std::size_t>(range->first),
                                                   static_cast<std::size_t>(range->second)));
}

// Decodes a JPEG or PNG and also tells how many texels it involved, so that callers can charge a
// budget. Bytes that are not JPEG go to the PNG decoder, whose error then describes any other
// format.
DecodedImage decode_image_counted(std::span<const std::uint8_t> bytes, std::uint64_t max_texels) {
    // The caller's limit can only tighten the fixed one, never raise it.
    const std::uint64_t limit = std::min(max_texels, MAX_PICTURE_TEXELS);
    // A failure keeps the size named by the decoder's error. The width is widened before the
    // product, since 65536 * 65536 would wrap to 0 in 32 bits. The header flag tells
    // material_texture that the picture was refused before its pixels were worked on.
    const auto failed = [](const auto& error, bool header) {
        return DecodedImage{std::nullopt, std::uint64_t{error.width} * error.height, error.to_string(), header};
    };
    if (kro_formats::jpeg::is_jpeg(bytes)) {
        // Grey and three-component pictures only; CMYK gives nothing.
        auto jpeg = kro_formats::jpeg::decode_rgba(bytes, {limit, false});
        if (!jpeg) return failed(jpeg.error(), jpeg.error().fault == kro_formats::jpeg::Fault::TooLarge);
        const std::uint64_t texels = std::uint64_t{jpeg->width} * jpeg->height;
        return {GlbPicture{jpeg->width, jpeg->height, std::move(jpeg->rgba)}, texels, {}, false};
    }
    auto png = kro_formats::png::decode_rgba(bytes, {limit, false});
    // Besides pictures over the limit, data that is not PNG and data without pixels count as
    // refused at the header, so they cost a scene nothing.
    if (!png)
        return failed(png.error(), png.error().fault == kro_formats::png::Fault::TooLarge ||
                                       png.error().fault == kro_formats::png::Fault::NotPng ||
                                       png.error().fault == kro_formats::png::Fault::NoPixels);
    const std::uint64_t texels = std::uint64_t{png->width} * png->height;
    return {GlbPicture{png->width, png->height, std::move(png->rgba)}, texels, {}, false};
}

// Builds the one-line report for a picture that failed. File name, image name and reason pass
// through escape_controls because their text can come from outside. One material reads "1 material
// showing it is not drawn", two read "2 materials showing it are not drawn".
std::string failure_line(const std::filesystem::path& file, const GlbPictureFailure& failure) {
    namespace tx = kro_formats::text;
    const std::string named = failure.name.empty() ? "" : fmt::format(" (\"{}\")", tx::escape_controls(failure.name));
    return fmt::format("{}: image {}{} is not decoded: {}; {} material{} showing it {} not drawn",
                       tx::escape_controls(file.string()), failure.image, named, tx::escape_controls(failure.why),
                       failure.materials, failure.materials == 1 ? "" : "s", failure.materials == 1 ? "is" : "are");
}

// For callers that need only the pixels; the reason for a failure and the texel count are dropped.
std::optional<GlbPicture> decode_image(std::span<const std::uint8_t> bytes) {
    return std::move(decode_image_counted(bytes).picture);
}

// Returns RGBA levels from full size down to 1 x 1. Each side is halved, rounded down and kept at
// 1 or more, so 5 x 3 is followed by 2 x 1 and 1 x 1. The input must hold width * height * 4
// bytes.
std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba) {
    std::vector<std::vector<std::uint8_t>> levels;
    levels.emplace_back(rgba.begin(), rgba.end());
    std::uint32_t w = width, h = height;
    while (w > 1 || h > 1) {
        const std::uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
        // A reference into levels, valid until the push_back below, which may move the vector's
        // storage. The new level is therefore built completely in next before it is added.
        const auto& last = levels.back();
        std::vector<std::uint8_t> next(std::size_t{nw} * nh * 4);
        auto at = [&](std::uint32_t x, std::uint32_t y, int c) -> unsigned {
            return last[(std::size_t{y} * w + x) * 4 + c];
        };
        for (std::uint32_t y = 0; y < nh; ++y) {
            // The clamp matters once a side has shrunk to 1: with h = 1 both rows are row 0, so
            // the average is taken over the columns alone.
            const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            for (std::uint32_t x = 0; x < nw; ++x) {
                const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                // Each channel, alpha included, is the mean of four texels, and the + 2 rounds it
                // to nearest: 0, 0, 1, 1 sum to 2, and (2 + 2) >> 2 = 1 where plain division would
                // give 0.
                for (int c = 0; c < 4; ++c)
                    next[(std::size_t{y} * nw + x) * 4 + c] =
                        static_cast<std::uint8_t>((at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) >> 2);
            }
        }
        levels.push_back(std::move(next));
        // w and h are captured by reference in at, so they may change only after the level has
        // been built from the old size.
        w = nw;
        h = nh;
    }
    return levels;
}

// Applies a column-major matrix to groups of three values: m[0..2] is the image of the x axis and
// m[12..14] the translation. Leftover values that do not fill a group are dropped. Results can be
// infinite or NaN, which read_vertices cleans afterwards.
std::vector<Vec3> transform_points(std::span<const double> values, const Mat4d& m) {
    std::vector<Vec3> out(values.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = values[3 * i], y = values[3 * i + 1], z = values[3 * i + 2];
        for (int r = 0; r < 3; ++r)
            out[i][r] = static_cast<float>(m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
    }
    return out;
}

// Like transform_points but without the translation, since a normal is a direction, and scaled to
// unit length at the end.
std::vector<Vec3> transform_normals(std::span<const double> values, const Mat4d& m) {
    std::vector<Vec3> out(values.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = values[3 * i], y = values[3 * i + 1], z = values[3 * i + 2];
        double v[3];
        for (int r = 0; r < 3; ++r) v[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z;
        // The lower bound keeps a zero normal at zero; dividing by its true length would give NaN.
        const double len = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-12);
        for (int r = 0; r < 3; ++r) out[i][r] = static_cast<float>(v[r] / len);
    }
    return out;
}

// Reads the channel number from a target name: "morph12" gives 12, "morph+7" gives 7 and
// "morph007" gives 7. "morph", "morph-1", "Morph1" and "morph70000" give none.
std::optional<std::uint16_t> morph_slot(std::string_view text) {
    if (!text.starts_with("morph")) return std::nullopt;
    text.remove_prefix(5);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so n is at most 65535 before the next step and 65535 * 10 + 9
        // still fits in 32 bits, however long the text is.
        if (n > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(n);
}

// Turns x, y, z, w quaternions into angles in radians about x, y and z, for a rotation that
// applies x first, then y, then z. A quaternion of (0, 0, 0.7071, 0.7071) gives rz = atan2(1, 0),
// a quarter turn about z.
std::vector<std::array<double, 3>> quat_to_euler(std::span<const double> values) {
    std::vector<std::array<double, 3>> out(values.size() / 4);
    for (std::size_t k = 0; k < out.size(); ++k) {
        double x = values[4 * k], y = values[4 * k + 1], z = values[4 * k + 2], w = values[4 * k + 3];
        const double len = std::max(std::sqrt(x * x + y * y + z * z + w * w), 1e-12);
        x /= len, y /= len, z /= len, w /= len;
        // Rounding can push the sine slightly past 1, for which asin would return NaN.
        const double s = std::clamp(2.0 * (y * w - x * z), -1.0, 1.0);
        const double ry = std::asin(s);
        double rx = 0.0, rz = 0.0;
        // With ry at a quarter turn the x and z rotations share an axis and only their combination
        // is defined. rz stays 0 and rx takes the whole turn.
        if (std::abs(std::cos(ry)) < 1e-6) {
            rx = std::atan2(-2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + z * z));
        } else {
            rx = std::atan2(2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y));
            rz = std::atan2(2.0 * (x * y + w * z), 1.0 - 2.0 * (y * y + z * z));
        }
        out[k] = {rx, ry, rz};
    }
    return out;
}

// The common form for comparing bone and node names. Both sides of a lookup must go through it, as
// the keys of bone_name_map do.
std::string lower_name(std::string_view name) { return kro_formats::text::unicode_lower(name); }

}  // namespace glb

namespace {

using nlohmann::json;
using namespace glb;

constexpr Mat4d IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr std::array<float, 16> IDENTITY_F = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Product a * b of column-major matrices, where entry (row, c) is at 4 * c + row. The result
// applies b first, so the parent's matrix goes on the left.
Mat4d mul4(const Mat4d& a, const Mat4d& b) {
    Mat4d r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = s;
        }
    return r;
}

// Reads the file whole, with a size limit of 2 GiB. A read that succeeds but holds no content
// object is reported as a missing file.
DataResult<std::vector<std::uint8_t>> read_glb_file(const std::filesystem::path& path) {
    auto read = kro_os::read_regular(path, 1ull << 31);
    if (!read || !*read) {
        std::string error = read ? std::string("No such file or directory") : read.error();
        const std::string prefix = path.string() + ": ";
        // The Io error carries the path on its own, so a path at the start of the message is
        // removed to keep it from appearing twice.
        if (error.starts_with(prefix)) error.erase(0, prefix.size());
        return std::unexpected(GameDataError{GameDataError::Io{path, std::move(error)}});
    }
    return std::move(**read);
}

// Finite values pass unchanged; others become 0 and are counted.
float finite(double v, std::size_t& bad) {
    // The test is made on the float, so a value such as 1e300, finite as a double but too large
    // for a float, is zeroed and counted too.
    const auto f = static_cast<float>(v);
    if (std::isfinite(f)) return f;
    ++bad;
    return 0.0f;
}
// Counts coordinates rather than points: a point with two bad coordinates adds 2 to bad.
void neutralise(std::vector<Vec3>& points, std::size_t& bad) {
    for (auto& p : points)
        for (float& v : p) v = finite(v, bad);
}

// Cuts a flat list into points without moving them, for imports that have no world matrix. One or
// two leftover values are dropped.
std::vector<Vec3> groups3(const std::vector<double>& values, std::size_t& bad) {
    std::vector<Vec3> out(values.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = finite(values[3 * i + c], bad);
    return out;
}

std::vector<std::array<float, 2>> pairs(const std::vector<double>& values, std::size_t& bad) {
    std::vector<std::array<float, 2>> out(values.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {finite(values[2 * i], bad), finite(values[2 * i + 1], bad)};
    return out;
}

// Converting a double outside the target range is undefined, so the ends are handled first. The
// negated test also sends NaN to 0; 2.9 is cut to 2, and values from 4294967295 up stay at that
// maximum.
std::uint32_t to_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// The primitive's indices, or 0 .. n - 1; an index past the vertices is refused.
DataResult<std::vector<std::uint32_t>> read_indices(Glb& glb, const json* primitive, std::size_t n) {
    std::vector<std::uint32_t> out;
    if (const auto i = integer(member(primitive, "indices"))) {
        auto acc = read_accessor(glb, static_cast<std::size_t>(*i));
        if (!acc) return std::unexpected(acc.error());
        out.reserve(acc->values.size());
        for (double v : acc->values) {
            const std::uint32_t index = to_u32(v);
            // Keeps the rule that an index stored in a mesh names an existing vertex. A primitive
            // without vertices therefore refuses its first index.
            if (index >= n)
                return std::unexpected(
                    format_error(glb.path, fmt::format("index {} is past the {} vertices", index, n)));
            out.push_back(index);
        }
    } else {
        // Without an index accessor the vertices are used in file order, three for each triangle.
        out.resize(n);
        for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::uint32_t>(k);
    }
    return out;
}

// Vertex attributes shared by both importers. Lists shorter than the
// vertex count are padded with zeros so no reader of the mesh runs off them.
template <class T>
void fit(std::vector<T>& list, std::size_t n) {
    // A longer list is cut to n too, so afterwards the attribute has exactly one entry for each
    // vertex.
    list.resize(n, T{});
}

// The primitive's POSITION, NORMAL and TEXCOORD_0 as the mesh's vertex lists,
// taken through `world` when one is given; values that are not finite become
// 0 and are counted in `bad`.
DataResult<void> read_vertices(Glb& glb, const json* attributes, const Mat4d* world, Mesh& mesh, std::size_t& bad) {
    const auto position = integer(member(attributes, "POSITION"));
    if (!position) return std::unexpected(format_error(glb.path, "primitive without POSITION"));
    auto pos = read_accessor(glb, static_cast<std::size_t>(*position));
    if (!pos) return std::unexpected(pos.error());
    if (world) {
        // Cleaning must follow the transform, because the product can overflow as well. NaN times
        // 0 is still NaN, so one NaN coordinate spoils all three results: the point becomes the
        // origin and bad rises by 3.
        mesh.positions = transform_points(pos->values, *world);
        neutralise(mesh.positions, bad);
    } else {
        mesh.positions = groups3(pos->values, bad);
    }
    // POSITION alone decides the vertex count; normals and texture coordinates are fitted to it.
    const std::size_t n = mesh.positions.size();
    if (const auto normal = integer(member(attributes, "NORMAL"))) {
        auto acc = read_accessor(glb, static_cast<std::size_t>(*normal));
        if (!acc) return std::unexpected(acc.error());
        if (world) {
            mesh.normals = transform_normals(acc->values, *world);
            neutralise(*mesh.normals, bad);
        } else {
            mesh.normals = groups3(acc->values, bad);
        }
        // Runs only when the primitive has a NORMAL accessor. Otherwise normals stay unset, unlike
        // uvs, which are filled with zeros for each vertex below.
        fit(*mesh.normals, n);
    }
    if (const auto uv = integer(member(attributes, "TEXCOORD_0"))) {
        auto acc = read_accessor(glb, static_cast<std::size_t>(*uv));
        if (!acc) return std::unexpected(acc.error());
        mesh.uvs = pairs(acc->values, bad);
    }
    fit(mesh.uvs, n);
    return {};
}

// A node's transform relative to its parent, column-major. A "matrix" of exactly 16 entries wins;
// otherwise translation, rotation and scale are combined, each with its own default.
Mat4d local_matrix(const json* node) {
    const json* m = member(node, "matrix");
    if (m != nullptr && m->is_array() && m->size() == 16) {
        Mat4d out{};
        for (std::size_t i = 0; i < 16; ++i) out[i] = (*m)[i].is_number() ? (*m)[i].get<double>() : 0.0;
        return out;
    }
    auto t = numbers_or(node, "translation", {0, 0, 0});
    auto r = numbers_or(node, "rotation", {0, 0, 0, 1});
    auto s = numbers_or(node, "scale", {1, 1, 1});
    // Short arrays take the default for their missing values.
    const std::vector<double> dt{0, 0, 0}, dr{0, 0, 0, 1}, ds{1, 1, 1};
    for (std::size_t i = t.size(); i < 3; ++i) t.push_back(dt[i]);
    for (std::size_t i = r.size(); i < 4; ++i) r.push_back(dr[i]);
    for (std::size_t i = s.size(); i < 3; ++i) s.push_back(ds[i]);
    // A rotation that is not of unit length would distort the matrix, so it is divided by its
    // length. An all-zero rotation stays zero through the lower bound and yields no rotation.
    const double len = std::max(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]), 1e-12);
    const double x = r[0] / len, y = r[1] / len, z = r[2] / len, w = r[3] / len;
    // Each rotation column is multiplied by its scale, so a point is scaled, then rotated, then
    // moved. With scale 2, no rotation and translation (5, 0, 0), the point (1, 0, 0) goes to (7,
    // 0, 0).
    return {s[0] * (1 - 2 * (y * y + z * z)), s[0] * (2 * (x * y + w * z)), s[0] * (2 * (x * z - w * y)), 0,
            s[1] * (2 * (x * y - w * z)), s[1] * (1 - 2 * (x * x + z * z)), s[1] * (2 * (y * z + w * x)), 0,
            s[2] * (2 * (x * z + w * y)), s[2] * (2 * (y * z - w * x)), s[2] * (1 - 2 * (x * x + y * y)), 0,
            t[0], t[1], t[2], 1};
}

// Meshes reached from the scene's roots, with their world matrices, in walk
// order. A node already on the current path (a cycle) is refused, and so is
// a walk of more than MAX_NODE_VISITS nodes (chains of shared children).
DataResult<std::vector<std::pair<std::uint64_t, Mat4d>>> walk_nodes(const Glb& glb) {
    // One pending visit. It carries the parent's finished matrix, so a node's world matrix needs
    // no walk back up the tree. The explicit stack also keeps deep trees off the call stack.
    struct Entry {
        std::uint64_t node;
        Mat4d parent;
        std::size_t depth;  // length of the path above it
    };
    const json* nodes = member(&glb.json, "nodes");
    const std::size_t node_count = nodes != nullptr && nodes->is_array() ? nodes->size() : 0;
    std::vector<Entry> stack;
    // A file that names no default scene uses scene 0. Without any scene there are no roots and
    // the walk finds nothing.
    const json* scene = element(member(&glb.json, "scenes"), integer_or(member(&glb.json, "scene"), 0));
    if (const json* roots = member(scene, "nodes"); roots != nullptr && roots->is_array()) {
        for (const json& r : *roots)
            if (const auto i = integer(&r)) stack.push_back({*i, IDENTITY, 0});
    }
    std::vector<std::pair<std::uint64_t, Mat4d>> found;
    std::vector<std::uint64_t> path;
    std::vector<bool> on_path(node_count, false);
    std::size_t visits = 0;
    while (!stack.empty()) {
        // Copied rather than referenced, since the push_back calls for the children may move the
        // stack's storage.
        const Entry entry = stack.back();
        stack.pop_back();
        // Drops the finished branch until only this entry's ancestors remain. With path A, B and a
        // next entry of depth 1, a sibling of B, B is unmarked and removed and A stays.
        while (path.size() > entry.depth) {
            if (path.back() < node_count) on_path[static_cast<std::size_t>(path.back())] = false;
            path.pop_back();
        }
        // Counted before the node is looked up, so indices that name no node use up visits too.
        // This bounds trees in which shared children double the work at each level.
        if (++visits > MAX_NODE_VISITS)
            return std::unexpected(
                format_error(glb.path, fmt::format("the node tree has more than {} node visits", MAX_NODE_VISITS)));
        const json* node = element(nodes, entry.node);
        if (node == nullptr) continue;  // identity, no mesh, no children
        const auto n = static_cast<std::size_t>(entry.node);
        // Only ancestors are marked, so a node reached through two different parents is allowed
        // and visited twice, while one found below itself is refused.
        if (on_path[n])
            return std::unexpected(format_error(glb.path, fmt::format("node {} is its own ancestor", entry.node)));
        const Mat4d world = mul4(entry.parent, local_matrix(node));
        if (const auto mesh = integer(member(node, "mesh"))) found.emplace_back(*mesh, world);
        const json* children = member(node, "children");
        // A node without children never enters the path: nothing can be below it, so it cannot
        // close a cycle.
        if (children == nullptr || !children->is_array() || children->empty()) continue;
        on_path[n] = true;
        path.push_back(entry.node);
        // The depth is taken after this node was added, so it counts the node as the child's
        // parent. Children come off the stack last first, so siblings are walked in reverse order.
        for (const json& c : *children)
            if (const auto i = integer(&c)) stack.push_back({*i, world, path.size()});
    }
    return found;
}

std::shared_ptr<const TextureImage> file_texture(const Glb& glb, const std::string& name, GlbPicture&& picture) {
    auto texture = std::make_shared<TextureImage>();
    // Joins file and material name, as in "a.glb#skin", so equal material names in two files stay
    // apart.
    texture->name = fmt::format("{}#{}", glb.path.string(), name);
    texture->levels = mip_chain(picture.width, picture.height, picture.rgba);
    texture->width = picture.width;
    texture->height = picture.height;
    return texture;
}

}  // namespace

// Each picture a scene decodes, by its bytes: the texture, or why it failed.
struct SceneDecodes {
    // A null texture stands for a failed decode, and why then holds the reason.
    struct Outcome {
        std::shared_ptr<const TextureImage> texture;
        std::string why;
    };
    std::map<std::pair<std::size_t, std::uint64_t>, Outcome> by_bytes;  // (length, hash)
};

namespace {

// The file textures of one import: each byte range is decoded once, however
// many images and materials name it, and its outcome (a failure too) kept.
// The texels of every decode, a failed one counting the size its header
// declared, stay within MAX_FILE_TEXELS. A texture shared by several
// materials keeps the name of the first one. With a scene, decodes draw on
// its texels and its outcomes.
struct FilePictures {
    // Keyed by offset and length in the binary chunk, so two images that share a buffer view share
    // one decode.
    std::map<std::pair<std::uint64_t, std::uint64_t>, SceneDecodes::Outcome> by_range;
    // Runs up to MAX_FILE_TEXELS and counts failed pictures too, unlike decoded below.
    std::uint64_t texels = 0;
    std::uint64_t decoded = 0;  // texels of the pictures decoded for the scene, not yet taken by it
    // Null when the import does not belong to a scene; then only the limits for one picture and
    // one file apply.
    DrawWork* scene = nullptr;
    std::map<std::uint64_t, std::size_t> failure_of_image;  // image -> index in failures
    std::vector<GlbPictureFailure> failures;
    // Rises with each note_failure. Importers compare it before and after a material to tell a
    // failed picture from a material that has none.
    std::size_t failed_materials = 0;
    // Index in failures of the latest note. It has meaning only after failed_materials has risen.
    std::size_t last_failure = 0;
};

// The xor comes before the multiplication, and the product wraps at 64 bits, as this hash
// requires.
std::uint64_t bytes_hash(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Keeps one record for each image. The first call stores the reason and flags; later calls for the
// same image only raise its count of materials.
void note_failure(FilePictures& pictures, const Glb& glb, std::uint64_t image, std::string why,
                  bool past_scene = false, bool scene_told = false) {
    // The current size of failures is the index the new record will get, so a fresh entry must be
    // followed by exactly one push_back.
    auto [it, fresh] = pictures.failure_of_image.emplace(image, pictures.failures.size());
    if (fresh) {
        GlbPictureFailure f;
        f.image = image;
        f.name = text_or(member(element(member(&glb.json, "images"), image), "name"), "");
        f.why = std::move(why);
        f.past_scene = past_scene;
        f.scene_told = scene_told;
        pictures.failures.push_back(std::move(f));
    }
    ++pictures.failures[it->second].materials;
    ++pictures.failed_materials;
    pictures.last_failure = it->second;
}

// Why an image with a "uri" and no "bufferView" gives no picture; none
// for an image that has a bufferView or no uri. A long uri is cut.
std::optional<std::string> uri_refusal(const Glb& glb, std::uint64_t image) {
    const json* entry = element(member(&glb.json, "images"), image);
    const json* uri = member(entry, "uri");
    if (uri == nullptr || !uri->is_string() || integer(member(entry, "bufferView"))) return std::nullopt;
    const std::string& text = uri->get_ref<const std::string&>();
    // The scheme is compared without regard to case. Such a uri can hold a whole encoded picture,
    // so its text is left out of the message.
    if (kro_formats::text::ascii_lower(std::string_view(text).substr(0, 5)) == "data:")
        return std::string("its picture is given by a data: uri; only pictures inside the file are read");
    constexpr std::size_t SHOWN = 120;
    // Moves the cut back over UTF-8 continuation bytes so that no character is split. If byte 120
    // is the second byte of a two-byte character, the cut falls to 119. A text that fits is not
    // touched.
    std::size_t cut = std::min(text.size(), SHOWN);
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format("its picture is given by uri \"{}{}\"; only pictures inside the file are read",
                       text.substr(0, cut), cut < text.size() ? "..." : "");
}

// The material's file texture: null when it has none (or it cannot be decoded:
// then the failure is noted once for its image).
DataResult<std::shared_ptr<const TextureImage>> material_texture(const Glb& glb, FilePictures& pictures,
                                                                 const json* material, const std::string& name) {
    const auto image = material_image_index(glb, material);
    if (!image) return nullptr;
    const auto range = image_range(glb, *image);
    if (!range) {
        // Only pictures inside the file are read: one given by a uri instead
        // is told, once, as a picture that failed.
        if (auto why = uri_refusal(glb, *image)) note_failure(pictures, glb, *image, std::move(*why));
        return nullptr;
    }
    // The file's own outcomes come first, which skips both the hash and the decode. A known
    // failure is noted again so that this material is counted as well.
    if (const auto it = pictures.by_range.find(*range); it != pictures.by_range.end()) {
        if (!it->second.texture) note_failure(pictures, glb, *image, it->second.why);
        return it->second.texture;
    }
    const auto bytes = std::span(glb.bin).subspan(static_cast<std::size_t>(range->first),
                                                  static_cast<std::size_t>(range->second));
    DrawWork* scene = pictures.scene;
    SceneDecodes* decodes = nullptr;
    std::pair<std::size_t, std::uint64_t> key{};
    if (scene != nullptr) {
        if (!scene->decodes) scene->decodes = std::make_shared<SceneDecodes>();
        decodes = scene->decodes.get();
        // The scene's outcomes are keyed by content instead of position, because offsets in
        // different files have nothing to do with each other.
        key = {bytes.size(), bytes_hash(bytes)};
        if (const auto it = decodes->by_bytes.find(key); it != decodes->by_bytes.end()) {
            // Decoded for another file of the scene: its outcome, no work, a failure told there.
            pictures.by_range.emplace(*range, it->second);
            if (!it->second.texture) note_failure(pictures, glb, *image, it->second.why, false, true);
            return it->second.texture;
        }
    }
    std::uint64_t room = MAX_PICTURE_TEXELS;
    if (scene != nullptr) {
        // Pictures already decoded by this import count as well, although the scene has not taken
        // them yet. The min keeps the subtraction below from wrapping: with a maximum of 100, 70
        // taken and 20 decoded, room is 10; with 60 decoded it is 0, not -30.
        const std::uint64_t taken = std::min(scene->max_texels, scene->texels + pictures.decoded);
        room = std::min(room, scene->max_texels - taken);
    }
    auto decoded = decode_image_counted(bytes, room);
    // Passing the file limit fails the whole import, whereas a picture that merely cannot be
    // decoded is noted and the import goes on.
    if (pictures.texels + decoded.texels > MAX_FILE_TEXELS)
        return std::unexpected(format_error(
            glb.path, fmt::format("image {} takes the file's pictures past {} texels", *image, MAX_FILE_TEXELS)));
    pictures.texels += decoded.texels;
    std::shared_ptr<const TextureImage> texture;
    if (decoded.picture) {
        texture = file_texture(glb, name, std::move(*decoded.picture));
        pictures.decoded += decoded.texels;
    } else {
        // True when the scene's remaining room alone was the obstacle: the picture is larger than
        // room but within the limit for one picture. With room 10, a 64 x 64 picture of 4096
        // texels is such a case.
        const bool past_scene = decoded.refused_at_header && scene != nullptr && decoded.texels > room &&
                                decoded.texels <= MAX_PICTURE_TEXELS;
        if (past_scene)
            decoded.why = fmt::format("its {} texels are past what the scene's pictures have left", decoded.texels);
        // A failure the decoder worked on costs the scene its declared size.
        if (scene != nullptr && !decoded.refused_at_header)
            scene->texels = std::min(scene->max_texels, scene->texels + std::min(decoded.texels, room));
        // The reason is copied, not moved, because the outcomes stored below need it too.
        note_failure(pictures, glb, *image, decoded.why, past_scene);
        // Not kept for the scene: another file's room is the same, and its refusal says so.
        if (past_scene) decodes = nullptr;
    }
    // Stored for the file even when the scene had no room left, so further materials with this
    // range do not try the decode again.
    pictures.by_range.emplace(*range, SceneDecodes::Outcome{texture, decoded.why});
    if (decodes != nullptr) decodes->by_bytes.emplace(key, SceneDecodes::Outcome{texture, decoded.why});
    return texture;
}

// Maps a lowercased bone name to its index in the skeleton. Lookups must pass their name through
// lower_name first.
std::map<std::string, std::size_t> bone_name_map(std::span<const kro_formats::SklBone> bones) {
    std::map<std::string, std::size_t> map;
    for (std::size_t i = 0; i < bones.size(); ++i) map[lower_name(bones[i].name)] = i;  // later wins
    return map;
}

}  // namespace

DataResult<GlbImport> import_glb(const std::filesystem::path& path, DrawWork* scene) {
    auto bytes = read_glb_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return import_glb_bytes(path, *bytes, scene);
}

// Imports a static model. Materials are read before meshes because primitives whose material has
// no picture are left out. The meshes then follow the scene's nodes, with the world matrix applied
// to their vertices.
DataResult<GlbImport> import_glb_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       DrawWork* scene) {
    auto container = read_container(path, bytes);
    if (!container) return std::unexpected(container.error());
    Glb& glb = *container;

    GlbImport out;
    Model& model = out.model;
    model.key = path.string();
    // The node transforms are already in the vertices, so the model itself adds none.
    model.root_matrix = IDENTITY_F;
    // Runs parallel to model.materials and is read by material index when the meshes are built.
    std::vector<bool> double_sided;
    FilePictures pictures;
    pictures.scene = scene;
    if (const json* materials = member(&glb.json, "materials"); materials != nullptr && materials->is_array()) {
        for (const json& m : *materials) {
            ModelMaterial material;
            material.name = text_or(member(&m, "name"), "");
            const std::size_t failed_before = pictures.failed_materials;
            auto picture = material_texture(glb, pictures, &m, material.name);
            if (!picture) return std::unexpected(picture.error());
            if (*picture) {
                out.file_textures.emplace_back(material.name, (*picture)->width, (*picture)->height);
                // The size was read just above, before the move empties the pointer.
                material.picture = std::move(*picture);
            } else if (pictures.failed_materials == failed_before) {
                // Holds only materials that name no usable picture; one whose picture failed is
                // reported through failed_pictures instead.
                out.untextured.push_back(material.name);
            }
            double_sided.push_back(flag_or(member(&m, "doubleSided"), false));
            model.materials.push_back(std::move(material));
        }
    }

    auto found = walk_nodes(glb);
    if (!found) return std::unexpected(found.error());
    const json* meshes = member(&glb.json, "meshes");
    DrawWork work;
    // A mesh used by several nodes is read and stored once for each of them, each time with that
    // node's matrix and at the cost of its values.
    for (const auto& [mesh_index, world] : *found) {
        const json* prims = member(element(meshes, mesh_index), "primitives");
        if (prims == nullptr || !prims->is_array()) continue;
        for (const json& prim : *prims) {
            const auto mat = integer(member(&prim, "material"));
            // Tested before any accessor is read, so a primitive that will not be drawn uses none
            // of the value budget and cannot fail the import.
            if (!mat || *mat >= model.materials.size() || !model.materials[*mat].picture) continue;
            Mesh mesh;
            if (auto read = read_vertices(glb, member(&prim, "attributes"), &world, mesh, out.non_finite); !read)
                return std::unexpected(read.error());
            const std::size_t n = mesh.positions.size();
            auto indices = read_indices(glb, &prim, n);
            if (!indices) return std::unexpected(indices.error());
            // Three indices make a triangle, so 600 indices take 200. The running total covers the
            // whole file, repeated meshes included, and a text in the result means the limit was
            // passed.
            if (auto over = work.take(indices->size() / 3)) return std::unexpected(format_error(glb.path, "primitives hold " + *over));
            mesh.indices = std::move(*indices);
            mesh.material = *mat;
            mesh.level = 0;
            mesh.mesh_flag = double_sided[static_cast<std::size_t>(*mat)];
            out.vertex_count += n;
            model.meshes.push_back(std::move(mesh));
        }
    }
    out.failed_pictures = std::move(pictures.failures);
    return out;
}

DataResult<GlbImport> import_glb_skinned(const GameData& data, const TextureLibrary& library,
                                         const std::filesystem::path& path, std::string_view skeleton_key,
                                         std::string_view texture_scope, bool file_pictures) {
    auto bytes = read_glb_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto container = read_container(path, *bytes);
    if (!container) return std::unexpected(container.error());
    Glb& glb = *container;
    // The container holds its own tree and its own copy of the binary chunk, so the raw bytes are
    // no longer needed.
    bytes->clear();

    auto skl_bytes = data.read(skeleton_key);
    if (!skl_bytes) return std::unexpected(skl_bytes.error());
    auto skl = kro_formats::Skl::parse(skl_bytes->bytes());
    if (!skl) return std::unexpected(format_error(std::string(skeleton_key), skl.error().to_string()));
    const auto bones = bone_name_map(skl->bones);

    GlbImport out;
    Model& model = out.model;
    model.key = path.string();
    model.root_matrix = IDENTITY_F;
    // Runs parallel to model.materials: true when the material has a game texture or a picture
    // from the file. Meshes are filtered by it below.
    std::vector<bool> textured;
    // No scene is set here, so these decodes answer only to the limits for one picture and one
    // file.
    FilePictures pictures;
    if (const json* materials = member(&glb.json, "materials"); materials != nullptr && materials->is_array()) {
        for (const json& m : *materials) {
            ModelMaterial material;
            material.name = text_or(member(&m, "name"), "");
            if (const auto key = library.resolve(material.name, texture_scope)) material.texture = std::string(*key);
            bool failed = false;
            if (file_pictures) {
                const std::size_t failed_before = pictures.failed_materials;
                auto picture = material_texture(glb, pictures, &m, material.name);
                if (!picture) return std::unexpected(picture.error());
                if (*picture) {
                    out.file_textures.emplace_back(material.name, (*picture)->width, (*picture)->height);
                    material.picture = std::move(*picture);
                }
                failed = pictures.failed_materials != failed_before;
                // The game's texture stands in for a picture that failed.
                if (failed && material.texture) --pictures.failures[pictures.last_failure].materials;
            }
            // A material is listed only when neither source gave a texture and no picture failed,
            // since failures have their own report.
            if (!material.texture && !material.picture && !failed) out.untextured.push_back(material.name);
            textured.push_back(material.texture || material.picture);
            model.materials.push_back(std::move(material));
        }
    }

    // Joints and the bone each one names (0, the root, when none does).
    std::vector<std::size_t> joint_bones;
    const json* nodes = member(&glb.json, "nodes");
    // Only the first skin is used; its joint order gives the numbers found in JOINTS_0.
    if (const json* joints = member(element(member(&glb.json, "skins"), 0), "joints");
        joints != nullptr && joints->is_array()) {
        for (const json& j : *joints) {
            const auto node = integer(&j);
            if (!node) continue;
            const std::string name = text_or(member(element(nodes, *node), "name"), "");
            if (const auto it = bones.find(lower_name(name)); it != bones.end()) {
                joint_bones.push_back(it->second);
            } else {
                // The unmatched joint still takes a slot, so the joints after it keep their
                // numbers.
                joint_bones.push_back(0);
                out.unmatched_joints.push_back(name);
            }
        }
    }

    const json* meshes = member(&glb.json, "meshes");
    std::vector<std::vector<std::string>> target_names;
    if (meshes != nullptr && meshes->is_array()) {
        for (const json& mesh : *meshes) {
            // Added before the names are looked at, so a mesh without names still has an empty
            // list and target_names stays parallel to the meshes.
            auto& names = target_names.emplace_back();
            const json* list = member(member(&mesh, "extras"), "targetNames");
            if (list == nullptr || !list->is_array()) continue;
            for (const json& t : *list) {
                names.push_back(text_or(&t, ""));
                // A name that gives no morph channel is reported once, even if several meshes use
                // it.
                if (!morph_slot(names.back()) &&
                    std::find(out.unnamed_targets.begin(), out.unnamed_targets.end(), names.back()) ==
                        out.unnamed_targets.end())
                    out.unnamed_targets.push_back(names.back());
            }
        }
    }

    DrawWork work;
    // Goes through the mesh list itself rather than the node tree, so each mesh is taken once and
    // node transforms play no part.
    for (std::size_t mi = 0; mi < target_names.size(); ++mi) {
        const json* prims = member(element(meshes, mi), "primitives");
        if (prims == nullptr || !prims->is_array()) continue;
        for (const json& prim : *prims) {
            Mesh mesh;
            if (const auto mat = integer(member(&prim, "material"))) {
                // Drops primitives whose material has no texture. An index past the material list
                // is not dropped and is stored as it is.
                if (*mat < textured.size() && !textured[static_cast<std::size_t>(*mat)]) continue;
                mesh.material = *mat;
            } else {
                // All bits set stands for a primitive that names no material.
                mesh.material = ~std::uint64_t{0};
            }
            const json* attributes = member(&prim, "attributes");
            if (auto read = read_vertices(glb, attributes, nullptr, mesh, out.non_finite); !read)
                return std::unexpected(read.error());
            const std::size_t n = mesh.positions.size();
            const auto joints_at = integer(member(attributes, "JOINTS_0"));
            const auto weights_at = integer(member(attributes, "WEIGHTS_0"));
            // All three are needed to bind vertices. Otherwise mesh.bones stays unset and the
            // vertices are not added to vertex_count.
            if (joints_at && weights_at && !joint_bones.empty()) {
                auto joints = read_accessor(glb, static_cast<std::size_t>(*joints_at));
                if (!joints) return std::unexpected(joints.error());
                auto weights = read_accessor(glb, static_cast<std::size_t>(*weights_at));
                if (!weights) return std::unexpected(weights.error());
                auto& vertex_bones = mesh.bones.emplace(n, std::uint16_t{0});
                // Missing values (types other than VEC4, short lists) weigh 0.
                auto value = [](const std::vector<double>& list, std::size_t i) {
                    return i < list.size() ? list[i] : 0.0;
                };
                for (std::size_t v = 0; v < n; ++v) {
                    double w[4], j[4];
                    for (int k = 0; k < 4; ++k) {
                        w[k] = value(weights->values, 4 * v + k);
                        j[k] = value(joints->values, 4 * v + k);
                    }
                    // Picks the joint with the largest weight. The comparison is strict, so on a
                    // tie the earlier slot wins, and a NaN weight never wins because comparing it
                    // is false.
                    double best = -1.0, joint = 0.0;
                    if (w[0] > -1.0) best = w[0], joint = j[0];
                    for (int k = 1; k < 4; ++k)
                        if (w[k] > best) best = w[k], joint = j[k];
                    const std::uint32_t ji = to_u32(joint);
                    // Goes from the file's joint number to the skeleton's bone index. A number
                    // past the joint list falls back to the root, bone 0.
                    const std::size_t bone = ji < joint_bones.size() ? joint_bones[ji] : 0;
                    vertex_bones[v] = static_cast<std::uint16_t>(std::min<std::size_t>(bone, 65535));
                    ++out.vertex_count;
                    const double sum = 0.0 + w[0] + w[1] + w[2] + w[3];
                    // Counts vertices that lose visible influence by keeping one bone. Weights
                    // 0.6, 0.3, 0.1, 0 give 0.6 and are counted; 0.95 and 0.05 are not. The sum
                    // test avoids a division by zero.
                    if (sum > 0.0 && best / sum < 0.9) ++out.blended_vertices;
                }
            }
            auto indices = read_indices(glb, &prim, n);
            if (!indices) return std::unexpected(indices.error());
            if (auto over = work.take(indices->size() / 3)) return std::unexpected(format_error(glb.path, "primitives hold " + *over));
            mesh.indices = std::move(*indices);
            if (const json* targets = member(&prim, "targets"); targets != nullptr && targets->is_array()) {
                const auto& names = target_names[mi];
                for (std::size_t i = 0; i < targets->size(); ++i) {
                    // Target i takes its channel from the i-th name. Without a usable name or a
                    // POSITION it is skipped before its accessor is read, so it costs no budget.
                    const auto slot = i < names.size() ? morph_slot(names[i]) : std::nullopt;
                    const auto at = integer(member(&(*targets)[i], "POSITION"));
                    if (!slot || !at) continue;
                    const std::uint16_t channel = *slot;
                    auto acc = read_accessor(glb, static_cast<std::size_t>(*at));
                    if (!acc) return std::unexpected(acc.error());
                    std::vector<MorphDelta> deltas;
                    // Deltas of vertices the mesh does not have are dropped.
                    const std::size_t groups = std::min(acc->values.size() / 3, n);
                    for (std::size_t g = 0; g < groups; ++g) {
                        const double* d = &acc->values[3 * g];
                        // Keeps only vertices that move by more than 1e-7 on some axis. NaN fails
                        // each comparison, so a delta made only of NaN is dropped here without
                        // being counted.
                        if (!(std::abs(d[0]) > 1e-7 || std::abs(d[1]) > 1e-7 || std::abs(d[2]) > 1e-7)) continue;
                        deltas.push_back({static_cast<std::uint32_t>(g),
                                          {finite(d[0], out.non_finite), finite(d[1], out.non_finite),
                                           finite(d[2], out.non_finite)}});
                    }
                    if (deltas.empty()) continue;
                    ++out.morph_targets;
                    // One list for each channel: a later target with the same number replaces the
                    // earlier one.
                    mesh.morphs[channel] = std::move(deltas);
                }
            }
            mesh.level = 0;
            mesh.mesh_flag = false;
            model.meshes.push_back(std::move(mesh));
        }
    }
    // The skeleton is attached only when there are joints to use it. It is moved here because
    // nothing below reads it; the bone map made from it holds its own strings.
    if (!joint_bones.empty()) model.skin = ModelSkin{std::string(skeleton_key), std::move(*skl)};
    out.failed_pictures = std::move(pictures.failures);
    return out;
}

DataResult<std::vector<GlbAnimation>> import_glb_animations(const std::filesystem::path& path,
                                                            std::span<const kro_formats::SklBone> bones) {
    auto bytes = read_glb_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return import_glb_animations_bytes(path, *bytes, bones);
}

// Turns animation channels into tracks for the skeleton's bones. Nodes are matched to bones by
// name through the first skin, and only translation and rotation channels produce tracks.
DataResult<std::vector<GlbAnimation>> import_glb_animations_bytes(const std::filesystem::path& path,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  std::span<const kro_formats::SklBone> bones) {
    auto container = read_container(path, bytes);
    if (!container) return std::unexpected(container.error());
    Glb& glb = *container;
    const auto names = bone_name_map(bones);

    // Joints without a matching bone are left out. The skinned import sends them to the root
    // instead; here their channels are skipped, so they do not move it.
    std::map<std::uint64_t, std::size_t> node_bone;
    const json* nodes = member(&glb.json, "nodes");
    if (const json* joints = member(element(member(&glb.json, "skins"), 0), "joints");
        joints != nullptr && joints->is_array()) {
        for (const json& j : *joints) {
            const std::uint64_t node = integer(&j).value_or(0);
            const std::string name = lower_name(text_or(member(element(nodes, node), "name"), ""));
            if (const auto it = names.find(name); it != names.end()) node_bone[node] = it->second;
        }
    }

    std::vector<GlbAnimation> out;
    const json* animations = member(&glb.json, "animations");
    // A file without animations is not an error; the result is an empty list.
    if (animations == nullptr || !animations->is_array()) return out;
    for (const json& a : *animations) {
        GlbAnimation anim;
        anim.name = text_or(member(&a, "name"), "");
        const json* channels = member(&a, "channels");
        if (channels != nullptr && channels->is_array()) {
            for (const json& ch : *channels) {
                const json* target = member(&ch, "target");
                const auto node = integer(member(target, "node"));
                if (!node) continue;
                const auto it = node_bone.find(*node);
                if (it == node_bone.end()) continue;
                const std::string path_word = text_or(member(target, "path"), "");
                const json* sampler = element(member(&a, "samplers"), integer_or(member(&ch, "sampler"), 0));
                auto times = read_accessor(glb, static_cast<std::size_t>(integer_or(member(sampler, "input"), 0)));
                if (!times) return std::unexpected(times.error());
                auto values = read_accessor(glb, static_cast<std::size_t>(integer_or(member(sampler, "output"), 0)));
                if (!values) return std::unexpected(values.error());
                const auto& t = times->values;
                // The frame rate comes from the gap between the first two keys, so a single key is
                // not enough.
                if (t.size() < 2) continue;
                // The lower bound keeps equal or descending first times from causing a division by
                // zero or a negative rate.
                const double dt = std::max(t[1] - t[0], 1e-6);
                // Keys at 0 and 0.0333 give 1 / 0.0333 = 30.03, rounded to 30. A gap of 4 seconds
                // gives 0.25, which rounds to 0 and is raised to 1.
                const double rate = std::max(std::round(1.0 / dt), 1.0);
                const double safe_rate = std::isfinite(rate) ? rate : 1.0;
                anim.rate = static_cast<float>(safe_rate);
                std::vector<std::uint32_t> frames(t.size());
                // Key times become frame numbers: 0.5 seconds at a rate of 30 is frame 15.
                // Negative and NaN times become 0 in to_u32.
                for (std::size_t k = 0; k < t.size(); ++k) frames[k] = to_u32(std::round(t[k] * safe_rate));
                // The length is the largest last key among the channels, so times are expected to
                // ascend. This runs before the path test below, so a scale channel sets rate and
                // length although it gives no track.
                anim.frame_count = std::max(anim.frame_count, frames.back());
                const bool translation = path_word == "translation" && values->components == 3;
                const bool rotation = path_word == "rotation" && values->components == 4;
                if (!translation && !rotation) continue;
                // Tracks address bones in 8 bits: a higher bone is refused, not wrapped.
                if (it->second > 255)
                    return std::unexpected(format_error(
                        path, fmt::format("node {} drives bone {}; animations reach only the first 256 bones", *node,
                                          it->second)));
                kro_formats::KeyTrack track;
                track.times = std::move(frames);
                track.bone = static_cast<std::uint8_t>(it->second);
                std::size_t bad = 0;
                auto clean = [&bad](double v) { return std::isfinite(v) ? v : (++bad, 0.0); };
                if (translation) {
                    const auto& v = values->values;
                    // The k + 2 bound stops before an incomplete group, so v[k + 2] stays inside
                    // the list.
                    for (std::size_t k = 0; k + 2 < v.size(); k += 3)
                        track.values.push_back({clean(v[k]), clean(v[k + 1]), clean(v[k + 2])});
                    anim.translations.push_back(std::move(track));
                } else {
                    auto euler = quat_to_euler(values->values);
                    // Bad angles are zeroed before the unwrapping below, which compares each key
                    // with the one before it.
                    for (auto& e : euler)
                        for (double& x : e) x = clean(x);
                    constexpr double PI = 3.14159265358979323846;
                    // Shifts each angle by whole turns until it lies within half a turn of the
                    // previous key, so that blending between them takes the short way. After 3.0,
                    // an angle of -3.0 differs by -6.0 and becomes 3.283. Keys must be handled in
                    // ascending order, because prev has to be settled already.
                    for (std::size_t k = 1; k < euler.size(); ++k)
                        for (int c = 0; c < 3; ++c) {
                            double& x = euler[k][c];
                            const double prev = euler[k - 1][c];
                            // Whole turns at once; the loops then settle the rest.
                            if (std::abs(x - prev) > 64 * PI) x -= 2 * PI * std::round((x - prev) / (2 * PI));
                            while (x - prev > PI) x -= 2 * PI;
                            while (x - prev < -PI) x += 2 * PI;
                        }
                    track.values = std::move(euler);
                    anim.rotations.push_back(std::move(track));
                }
            }
        }
        // Added even when no channel gave a track, so the result keeps the number and order of the
        // file's animations.
        out.push_back(std::move(anim));
    }
    return out;
}

}  // namespace kro_assets
