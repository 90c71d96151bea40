/*
 * Writes a block of RGBA pixels as a PNG through libpng and a stdio file. The size is checked
 * before the file is opened, the rows are encoded, and the file is then closed whether or not that
 * worked. libpng reports errors by a long jump, so the encoding is kept in one function that turns
 * them into a return value and a text.
 */
#include "png_file.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace kro_game {

namespace {

// What the libpng frame touches stays trivially destructible: its errors
// longjmp across it.
struct ErrorText {
    char text[256];
};

// Must not return, since libpng does not expect to go on after an error. The text is stored first,
// cut to the buffer's size, because the jump lands in encode, where the message is no longer at
// hand.
void on_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}
// Replaces libpng's default of printing warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

// Returns false with the error text set.
bool encode(std::FILE* file, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
            ErrorText* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_error, on_warning);
    if (png == nullptr) {
        std::snprintf(error->text, sizeof error->text, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Arms the landing place for errors of the calls below, which come back here as a nonzero
    // setjmp with the text already set. A null info is tested first and takes the same way out.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (info == nullptr) std::snprintf(error->text, sizeof error->text, "out of memory");
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Widened before multiplying: in 32 bits a width of 2^30 would give a stride of 0.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        png_write_row(png, rgba + stride * y);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::expected<void, std::string> write_png_rgba(const std::filesystem::path& path, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::uint8_t> rgba) {
    // Four bytes a pixel, so 2 by 3 needs exactly 24. Tested before fopen, which would empty an
    // existing file.
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return std::unexpected(std::string("picture size does not match its pixels"));
    }
    if (width == 0 || height == 0) return std::unexpected(std::string("empty picture"));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return std::unexpected(std::string(std::strerror(errno)));
    ErrorText error{};
    const bool ok = encode(file, width, height, rgba.data(), &error);
    const bool flushed = std::fflush(file) == 0;
    // Kept before fclose, which may change errno.
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!ok) return std::unexpected(std::string(error.text));
    if (!flushed || !closed) return std::unexpected(std::string(std::strerror(flush_errno)));
    return {};
}

}  // namespace kro_game
