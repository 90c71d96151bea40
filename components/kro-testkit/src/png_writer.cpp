/*
 * Turns a plan of pixel samples into a PNG file in memory through libpng. write_png packs the
 * samples into rows, hands them to encode in a WriteJob and copies the result into a vector. While
 * encode runs, libpng calls on_write, which grows the job's output buffer. An error jumps back
 * into encode, which returns false, and the caller gets an empty vector. write_png_claiming edits
 * a finished file so that its header states another size.
 */
#include "kro_testkit/png_writer.hpp"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

namespace kro_testkit {

namespace {

// Everything the libpng frame touches; trivially destructible, as libpng's
// errors longjmp across it.
struct WriteJob {
    // The plan and the packed rows belong to write_png and its caller, and must outlive encode.
    const PngPlan* plan;
    std::uint8_t* packed;  // packed rows, malloc'd
    std::size_t row_bytes;
    // Grown by on_write and freed by write_png whether or not encoding succeeds.
    std::uint8_t* out;  // the file, malloc'd
    std::size_t out_size;
    std::size_t out_cap;
    png_color palette[256];
    png_byte trns_alpha[256];
    png_color_16 trns_colour;
};

// Appends a block, doubling the capacity until it fits: with 4000 of 4096 bytes used, 9000 more
// need 13000, so the capacity goes to 16384.
void on_write(png_structp png, png_bytep data, png_size_t len) {
    auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
    if (job->out_size + len > job->out_cap) {
        std::size_t cap = job->out_cap ? job->out_cap * 2 : 4096;
        while (cap < job->out_size + len) cap *= 2;
        // The result is kept apart because a failed realloc leaves the old block allocated;
        // job->out still points to it, so write_png can free it.
        auto* grown = static_cast<std::uint8_t*>(std::realloc(job->out, cap));
        if (grown == nullptr) png_error(png, "out of memory");
        job->out = grown;
        job->out_cap = cap;
    }
    std::memcpy(job->out + job->out_size, data, len);
    job->out_size += len;
}

// Memory needs no flushing, but with a null callback libpng may use its default, which treats the
// io pointer as a FILE.
void on_flush(png_structp) {}
// A libpng error handler must not return, so this jumps to the setjmp in encode.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Samples per pixel; a palette pixel is a single index.
int channels_of(PngColour c) {
    switch (c) {
    case PngColour::Grey: return 1;
    case PngColour::GreyAlpha: return 2;
    case PngColour::Rgb: return 3;
    case PngColour::Rgba: return 4;
    case PngColour::Palette: return 1;
    }
    return 1;
}

int png_type_of(PngColour c) {
    switch (c) {
    case PngColour::Grey: return PNG_COLOR_TYPE_GRAY;
    case PngColour::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngColour::Rgb: return PNG_COLOR_TYPE_RGB;
    case PngColour::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
    case PngColour::Palette: return PNG_COLOR_TYPE_PALETTE;
    }
    return PNG_COLOR_TYPE_GRAY;
}

// Runs libpng; no object with a destructor lives in this frame.
bool encode(WriteJob* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Errors raised later land here a second time. png and info are not changed after setjmp, so
    // their values are still defined when they are destroyed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const PngPlan& s = *job->plan;
    png_set_write_fn(png, job, on_write, on_flush);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, png_type_of(s.colour),
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s.colour == PngColour::Palette) {
        // The array holds 256 entries, yet the full count goes to libpng, which raises an error
        // for a longer palette.
        for (std::size_t i = 0; i < s.palette.size() && i < 256; ++i)
            job->palette[i] = {s.palette[i][0], s.palette[i][1], s.palette[i][2]};
        png_set_PLTE(png, info, job->palette, static_cast<int>(s.palette.size()));
        if (!s.transparency.empty()) {
            for (std::size_t i = 0; i < s.transparency.size() && i < 256; ++i)
                job->trns_alpha[i] = static_cast<png_byte>(s.transparency[i]);
            png_set_tRNS(png, info, job->trns_alpha, static_cast<int>(s.transparency.size()), nullptr);
        }
    } else if (!s.transparency.empty()) {
        // Without a palette, transparency names one colour to be treated as transparent: one value
        // for grey, or red, green and blue.
        std::memset(&job->trns_colour, 0, sizeof job->trns_colour);
        if (s.transparency.size() == 1) {
            job->trns_colour.gray = s.transparency[0];
        } else {
            job->trns_colour.red = s.transparency[0];
            job->trns_colour.green = s.transparency[1];
            job->trns_colour.blue = s.transparency[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &job->trns_colour);
    }
    png_write_info(png, info);
    // Gives seven passes for Adam7 and one otherwise. Each pass is fed all the full rows, and
    // libpng picks the pixels it needs.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < s.height; ++y) png_write_row(png, job->packed + y * job->row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// Samples are read in one run across rows, and missing ones count as zero.
std::vector<std::uint8_t> write_png(const PngPlan& plan) {
    const int channels = channels_of(plan.colour);
    const std::size_t row_bits = std::size_t{plan.width} * channels * plan.bit_depth;
    // Rounds up to whole bytes: ten 1-bit grey pixels take 2 bytes.
    const std::size_t row_bytes = (row_bits + 7) / 8;
    // The extra byte keeps the buffer non-empty for an image without pixels. The zero fill matters
    // because small samples are ORed in.
    std::vector<std::uint8_t> packed(row_bytes * plan.height + 1, 0);
    std::size_t sample = 0;
    for (std::uint32_t y = 0; y < plan.height; ++y) {
        // Restarts for each row, since PNG rows begin on a byte boundary.
        std::size_t bit = 0;
        for (std::uint32_t i = 0; i < plan.width * static_cast<std::uint32_t>(channels); ++i, ++sample) {
            const std::uint16_t v = sample < plan.samples.size() ? plan.samples[sample] : 0;
            std::uint8_t* row = packed.data() + y * row_bytes;
            if (plan.bit_depth == 16) {
                // PNG stores 16-bit samples high byte first.
                row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
                row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
            } else {
                // Fills each byte from its high bits: the third 2-bit sample starts at bit 4 and
                // is shifted by 2. A value too large for the depth would spill into its
                // neighbours.
                const int shift = 8 - plan.bit_depth - static_cast<int>(bit % 8);
                row[bit / 8] |= static_cast<std::uint8_t>(v << shift);
            }
            bit += static_cast<std::size_t>(plan.bit_depth);
        }
    }
    WriteJob job{};
    job.plan = &plan;
    job.packed = packed.data();
    job.row_bytes = row_bytes;
    const bool ok = encode(&job);
    std::vector<std::uint8_t> out;
    if (ok) out.assign(job.out, job.out + job.out_size);
    std::free(job.out);
    return out;
}

// Each byte becomes one sample; the other settings keep PngPlan's defaults.
std::vector<std::uint8_t> write_png_rgba(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& rgba) {
    PngPlan plan;
    plan.width = width;
    plan.height = height;
    plan.samples.assign(rgba.begin(), rgba.end());
    return write_png(plan);
}

// Makes a file whose header claims any size while its image data still holds one pixel, to
// exercise readers that rely on the header.
std::vector<std::uint8_t> write_png_claiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = write_png_rgba(1, 1, {1, 2, 3, 4});
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The 8-byte signature, the chunk length and its type come before the width, at 16; the height
    // follows at 20.
    put(16, width);
    put(20, height);
    // The IHDR chunk's CRC over its type and data (bytes 12 to 28).
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= b[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // IHDR's 13 data bytes end at 28. The CRC is stored inverted, and a reader would reject the
    // edited header without this update.
    put(29, ~crc);
    return b;
}

}  // namespace kro_testkit
