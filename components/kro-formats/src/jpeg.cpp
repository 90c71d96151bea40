/*
 * Decodes JPEG bytes into 8-bit RGBA pixels and encodes interleaved samples into JPEG, both
 * through libjpeg. decode_rgba prepares a Session and its callbacks, and decode_into makes the
 * library calls. A failing callback finds the Session again through info->err, records the fault
 * and jumps back into decode_into, which then returns false. decode_rgba destroys the decompressor
 * on either outcome and turns the recorded fault and message into an Error. encode follows the
 * same pattern with EncodeSession and encode_into.
 */
#include "kro_formats/jpeg.hpp"

// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>

namespace kro_formats::jpeg {

namespace {

// libjpeg reports failures through error_exit, which must not return: it
// jumps back to decode_into. Everything the jump leaves behind is plain C
// data here or the caller's C++ objects, so no destructor is skipped.
struct Session {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;  // libjpeg's pointer to it is a pointer to the Session's start
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    Fault fault;
};

// Callbacks receive only libjpeg's own struct, so the Session is found by taking the offset of its
// errors member from the address in info->err. This holds only while err points into a Session, as
// decode_rgba arranges.
Session* session_of(j_common_ptr info) {
    return reinterpret_cast<Session*>(reinterpret_cast<char*>(info->err) - offsetof(Session, errors));
}

// The text is formatted before the jump because its parameters sit in the error manager. Precision
// is told apart by its message code; other library errors become Codec.
[[noreturn]] void on_error(j_common_ptr info) {
    Session* s = session_of(info);
    info->err->format_message(info, s->message);
    s->fault = info->err->msg_code == JERR_BAD_PRECISION ? Fault::Precision : Fault::Codec;
    std::longjmp(s->jump, 1);
}

// Replaces libjpeg's default handler, so warnings about damaged data are neither printed nor
// counted and the work goes on.
void on_message(j_common_ptr, int) {}

// Called while the scans are read: a progressive picture is decoded once a
// scan, so their number is held to MAX_SCANS.
void on_progress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    // A picture of exactly MAX_SCANS scans still passes.
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= MAX_SCANS) return;
    Session* s = session_of(info);
    s->fault = Fault::Scans;
    std::longjmp(s->jump, 1);
}

// The only frame that calls setjmp. It makes no C++ object of its own, and
// after a jump reads nothing but the Session.
bool decode_into(Session& s, std::span<const std::uint8_t> bytes, const Options& options, Picture& out,
                 std::vector<std::uint8_t>& row) {
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.info);
    // Has to follow jpeg_create_decompress, which clears the struct but keeps err.
    s.info.progress = &s.progress;
    jpeg_mem_src(&s.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) {
        s.fault = Fault::Codec;
        return false;
    }
    // Stored before the checks so that a TooLarge error can name the size.
    out.width = s.info.image_width;
    out.height = s.info.image_height;
    if (out.width == 0 || out.height == 0) {
        s.fault = Fault::NoSize;
        return false;
    }
    // Multiplied in 64 bits, and tested before the pixel buffer is sized. A picture of exactly
    // max_pixels passes.
    if (std::uint64_t{out.width} * out.height > options.max_pixels) {
        s.fault = Fault::TooLarge;
        return false;
    }
    if (s.info.data_precision != 8) {
        s.fault = Fault::Precision;
        return false;
    }
    // The output space must be set after jpeg_read_header, which fills in a default, and before
    // jpeg_start_decompress. YCCK is requested as CMYK. A picture that matches no branch, such as
    // one of two components, leaves channels at 0 and is refused below.
    const J_COLOR_SPACE space = s.info.jpeg_color_space;
    std::size_t channels = 0;
    if (space == JCS_GRAYSCALE) {
        s.info.out_color_space = JCS_GRAYSCALE;
        channels = 1;
    } else if (space == JCS_CMYK || space == JCS_YCCK) {
        s.info.out_color_space = JCS_CMYK;
        channels = 4;
    } else if (s.info.num_components == 3) {
        s.info.out_color_space = JCS_RGB;
        channels = 3;
    }
    if (channels == 0 || (channels == 4 && !options.cmyk)) {
        s.fault = Fault::ColourModel;
        return false;
    }
    jpeg_start_decompress(&s.info);
    // The buffers below are sized from out.width and channels, while libjpeg writes output_width
    // times output_components bytes a row; a mismatch would overrun row.
    if (s.info.output_width != out.width || s.info.output_height != out.height ||
        static_cast<std::size_t>(s.info.output_components) != channels) {
        s.fault = Fault::ColourModel;
        return false;
    }
    const std::size_t w = out.width;
    out.rgba.resize(w * out.height * 4);
    row.resize(w * channels);
    while (s.info.output_scanline < out.height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const std::size_t y = s.info.output_scanline;
        JSAMPROW rows[] = {row.data()};
        if (jpeg_read_scanlines(&s.info, rows, 1) != 1) {
            s.fault = Fault::Codec;
            return false;
        }
        std::uint8_t* to = out.rgba.data() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x, to += 4) {
            const std::uint8_t* from = row.data() + x * channels;
            if (channels == 1) {
                to[0] = to[1] = to[2] = from[0];
            } else if (channels == 4) {
                // Each colour is inverted and scaled by the inverted fourth sample: a colour
                // sample of 55 with a fourth sample of 155 gives 200 * 100 / 255 = 78.
                const unsigned k = 255u - from[3];
                for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((255u - from[c]) * k / 255u);
            } else {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
            to[3] = 0xFF;
        }
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

// The encoder's counterpart of Session. It carries no fault, since encode reports library errors
// as Codec.
struct EncodeSession {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Null with a length of 0 at the start, which makes jpeg_mem_dest allocate the buffer itself.
    unsigned char* buffer;
    unsigned long length;
};

// Needs its own offset calculation, because errors lies at a different place in EncodeSession than
// in Session.
[[noreturn]] void on_encode_error(j_common_ptr info) {
    auto* s = reinterpret_cast<EncodeSession*>(reinterpret_cast<char*>(info->err) - offsetof(EncodeSession, errors));
    info->err->format_message(info, s->message);
    std::longjmp(s->jump, 1);
}

// The only frame of the encoder that calls setjmp; as decode_into.
bool encode_into(EncodeSession& s, std::span<const std::uint8_t> samples, const EncodePlan& plan, std::size_t channels) {
    if (setjmp(s.jump)) return false;
    jpeg_create_compress(&s.info);
    jpeg_mem_dest(&s.info, &s.buffer, &s.length);
    s.info.image_width = plan.width;
    s.info.image_height = plan.height;
    s.info.input_components = static_cast<int>(channels);
    s.info.in_color_space = plan.colour == Colour::Grey ? JCS_GRAYSCALE : plan.colour == Colour::Rgb ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space and resets the other parameters, so the colour space
    // is set before it and quality and progression after it.
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, plan.quality, TRUE);
    if (plan.progressive) jpeg_simple_progression(&s.info);
    jpeg_start_compress(&s.info, TRUE);
    const std::size_t stride = std::size_t{plan.width} * channels;
    while (s.info.next_scanline < plan.height) {
        // The cast only satisfies libjpeg's non-const row type; the encoder reads the samples and
        // does not write them.
        JSAMPROW rows[] = {const_cast<JSAMPLE*>(samples.data() + std::size_t{s.info.next_scanline} * stride)};
        jpeg_write_scanlines(&s.info, rows, 1);
    }
    jpeg_finish_compress(&s.info);
    return true;
}

}  // namespace

// Uses the detail text only for Codec and Precision. The return after the switch serves a fault
// value outside the listed cases.
std::string describe(const Error& e) {
    const auto& [fault, detail, width, height, limit] = e;
    switch (fault) {
        case Fault::Codec: return detail.empty() ? std::string("a JPEG that does not decode") : detail;
        case Fault::NoSize: return "a JPEG without its size";
        case Fault::TooLarge: return fmt::format("a JPEG of {} × {} pixels, more than {}", width, height, limit);
        case Fault::Precision:
            return fmt::format("a JPEG of more than 8 bits a sample, which this system's decoder does not read ({})",
                               detail);
        case Fault::ColourModel: return "a JPEG of a colour model this system's decoder does not read";
        case Fault::Scans: return fmt::format("a JPEG of more than {} scans", MAX_SCANS);
    }
    return detail;
}

// Tests only the two-byte start-of-image marker, so a true result does not mean that the picture
// decodes.
bool is_jpeg(std::span<const std::uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

std::expected<Picture, Error> decode_rgba(std::span<const std::uint8_t> bytes, const Options& options) {
    Session s{};
    // The error manager must be in place before decode_into creates the decompressor, since
    // creation itself can fail through error_exit.
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = on_error;
    s.errors.emit_message = on_message;
    s.progress.progress_monitor = on_progress;
    Picture out;
    std::vector<std::uint8_t> row;
    const bool ok = decode_into(s, bytes, options, out, row);
    const int precision = s.info.data_precision;
    // Runs after success, refusal or a jump alike. If creation failed early, the zeroed struct
    // leaves nothing to release.
    jpeg_destroy_decompress(&s.info);
    if (ok) return out;
    Error e{s.fault, s.message, out.width, out.height, options.max_pixels};
    // on_error has already written a message; the precision check in decode_into has not, so the
    // text is made here, for example "12-bit samples".
    if (s.fault == Fault::Precision && e.detail.empty()) e.detail = fmt::format("{}-bit samples", precision);
    return std::unexpected(std::move(e));
}

}  // namespace kro_formats::jpeg

namespace kro_formats::jpeg {

std::expected<std::vector<std::uint8_t>, Error> encode(std::span<const std::uint8_t> samples, const EncodePlan& plan) {
    const std::size_t channels = plan.colour == Colour::Grey ? 1 : plan.colour == Colour::Rgb ? 3 : 4;
    // encode_into computes row pointers from the plan alone, so the span must match it exactly: a
    // 2 × 2 Rgb picture needs 12 samples, without row padding.
    if (plan.width == 0 || plan.height == 0 || samples.size() != std::uint64_t{plan.width} * plan.height * channels)
        return std::unexpected(Error{Fault::Codec, fmt::format("{} samples do not fill a {} × {} picture of {} a pixel",
                                                               samples.size(), plan.width, plan.height, channels)});
    EncodeSession s{};
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = on_encode_error;
    s.errors.emit_message = on_message;
    const bool ok = encode_into(s, samples, plan, channels);
    // The bytes are copied into the vector before the library's buffer is freed below.
    std::expected<std::vector<std::uint8_t>, Error> out =
        ok ? std::expected<std::vector<std::uint8_t>, Error>(std::vector<std::uint8_t>(s.buffer, s.buffer + s.length))
           : std::unexpected(Error{Fault::Codec, s.message});
    jpeg_destroy_compress(&s.info);
    std::free(s.buffer);
    return out;
}

}  // namespace kro_formats::jpeg
