#include "kro_formats/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace kro_formats::png {

namespace {

// Deflate packs at most about 1032 bytes into one; image data beyond that
// many times the file's size cannot be in it.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1032;
constexpr std::uint64_t INFLATE_SLACK = 1 << 16;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The first chunk, which must be the header, as the file declares it.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 0;
    unsigned depth = 0;
};

Header header_of(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t IHDR_END = 8 + 8 + 13;
    if (bytes.size() < IHDR_END || be32(bytes, 8) != 13 || be32(bytes, 12) != 0x49484452u) return {};
    unsigned channels = 0;
    switch (bytes[25]) {
        case 0: case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return {};
    }
    return {be32(bytes, 16), be32(bytes, 20), channels, bytes[24]};
}

// Whether a w × h picture of 4-byte texels can be held: its byte count
// within what memory can address.
bool addressable(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height <= std::numeric_limits<std::size_t>::max() / 4;
}

// Refusals of the declared size, before libpng starts: a picture of no
// pixels, image data the file cannot hold, a size past the budget or past
// what memory can address.
std::optional<Error> refuse_header(std::span<const std::uint8_t> bytes, const Options& options) {
    const Header h = header_of(bytes);
    if (h.channels != 0 && (h.width == 0 || h.height == 0))
        return Error{Fault::NoPixels, {}, h.width, h.height, options.max_pixels};
    // A row of at most 2^32 × 4 × 16 bits: its bytes fit 64 bits, its image data may not.
    const std::uint64_t row = (std::uint64_t{h.width} * h.channels * h.depth + 7) / 8;
    const std::uint64_t room = bytes.size() * MAX_INFLATE_RATIO + INFLATE_SLACK;
    if (h.height != 0 && row + 1 > room / h.height)
        return Error{Fault::Inflate, {}, h.width, h.height, options.max_pixels};
    if (std::uint64_t{h.width} * h.height > options.max_pixels || !addressable(h.width, h.height))
        return Error{Fault::TooLarge, {}, h.width, h.height, options.max_pixels};
    return std::nullopt;
}

// The same checks on the size libpng read.
std::optional<Fault> refuse_size(std::uint32_t width, std::uint32_t height, const Options& options) {
    if (width == 0 || height == 0) return Fault::NoPixels;
    if (std::uint64_t{width} * height > options.max_pixels || !addressable(width, height)) return Fault::TooLarge;
    return std::nullopt;
}

// libpng reports failures through the error function, which must not
// return: it jumps back to decode_into. Everything the jump leaves behind is
// plain C data here or the caller's C++ objects, so no destructor is skipped.
struct Session {
    png_structp png;
    png_infop info;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    char message[256];
    Fault fault;
    std::uint32_t width;
    std::uint32_t height;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* s = static_cast<Session*>(png_get_io_ptr(png));
    if (count > s->size - s->at) png_error(png, "the PNG data ends early");
    std::memcpy(out, s->data + s->at, count);
    s->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* s = static_cast<Session*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", message != nullptr ? message : "");
    s->fault = Fault::Codec;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The only frame that calls setjmp. It makes no C++ object of its own, and
// after a jump reads nothing but the Session.
bool decode_into(Session& s, const Options& options, Picture& out, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, read_bytes);
    png_read_info(s.png, s.info);
    s.width = png_get_image_width(s.png, s.info);
    s.height = png_get_image_height(s.png, s.info);
    if (const auto refused = refuse_size(s.width, s.height, options)) {
        s.fault = *refused;
        return false;
    }
    // Palettes and small depths to 8 bits, transparency to alpha, 16 bits
    // cut to their high byte, grey to RGB, and opaque alpha where none is.
    png_set_expand(s.png);
    png_set_strip_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != std::size_t{s.width} * 4) png_error(s.png, "an unexpected row layout");
    out.width = s.width;
    out.height = s.height;
    out.rgba.resize(std::size_t{s.width} * s.height * 4);
    rows.resize(s.height);
    for (std::size_t y = 0; y < s.height; ++y) rows[y] = out.rgba.data() + y * s.width * 4;
    png_read_image(s.png, rows.data());
    return true;
}

std::expected<Picture, Error> decode_as_stored(std::span<const std::uint8_t> bytes, const Options& options) {
    Session s{};
    s.data = bytes.data();
    s.size = bytes.size();
    s.fault = Fault::Codec;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png == nullptr) return std::unexpected(Error{Fault::Codec, "the PNG decoder did not start"});
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        png_destroy_read_struct(&s.png, nullptr, nullptr);
        return std::unexpected(Error{Fault::Codec, "the PNG decoder did not start"});
    }
    Picture out;
    std::vector<png_bytep> rows;
    const bool ok = decode_into(s, options, out, rows);
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    if (ok) return out;
    if (s.fault != Fault::Codec) return std::unexpected(Error{s.fault, {}, s.width, s.height, options.max_pixels});
    return std::unexpected(Error{Fault::Codec, s.message, s.width, s.height, options.max_pixels});
}

// libpng's simplified reader keeps its failures in the image's message and
// prints nothing.
std::expected<Picture, Error> decode_srgb(std::span<const std::uint8_t> bytes, const Options& options) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const auto failed = [&image, &options] {
        Error e{Fault::Codec, image.message, image.width, image.height, options.max_pixels};
        png_image_free(&image);
        return std::unexpected(std::move(e));
    };
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return failed();
    if (const auto refused = refuse_size(image.width, image.height, options)) {
        png_image_free(&image);
        return std::unexpected(Error{*refused, {}, image.width, image.height, options.max_pixels});
    }
    image.format = PNG_FORMAT_RGBA;
    // Sized in 64 bits: PNG_IMAGE_SIZE multiplies in 32.
    Picture out{image.width, image.height, std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 4)};
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return failed();
    return out;
}

}  // namespace

std::string describe(const Error& e) {
    const auto& [fault, detail, width, height, limit] = e;
    switch (fault) {
        case Fault::NotPng: return "not a PNG";
        case Fault::Codec: return detail.empty() ? std::string("a PNG that does not decode") : detail;
        case Fault::TooLarge: return fmt::format("a PNG of {} × {} pixels, more than {}", width, height, limit);
        case Fault::NoPixels: return fmt::format("a PNG of {} × {} pixels has no pixels", width, height);
        case Fault::Inflate: return "image data too large for the file";
    }
    return detail;
}

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

std::expected<Picture, Error> decode_rgba(std::span<const std::uint8_t> bytes, const Options& options) {
    if (!is_png(bytes)) return std::unexpected(Error{Fault::NotPng, {}});
    if (auto refused = refuse_header(bytes, options)) return std::unexpected(std::move(*refused));
    return options.to_srgb ? decode_srgb(bytes, options) : decode_as_stored(bytes, options);
}

}  // namespace kro_formats::png
