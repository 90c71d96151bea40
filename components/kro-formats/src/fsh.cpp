/*
 * Reads image containers with the magic SHPI, SHPS or SHPX and decodes single mipmap levels to
 * RGBA. Fsh::parse goes through the directory and follows each entry to a chain of blocks, where
 * the first block is the picture and a later one may be its palette. It stores block positions,
 * level sizes and colours but no pixels; level_rgba uses them to find and decode a level in the
 * bytes. Those bytes must stay alive as long as the Fsh, which is what the shared owner is for.
 */
#include "kro_formats/fsh.hpp"

#include <algorithm>
#include <bit>

#include "reader_support.hpp"

namespace kro_formats {

namespace {

// Opaque magenta, shown where a pixel's index lies beyond the palette.
constexpr Rgba MISSING_COLOUR{255, 0, 255, 255};

// Only trailing zeros and spaces are padding: "ab", space, zero becomes "ab", while a space
// between letters stays.
std::string image_name(Bytes four) {
    std::size_t n = four.size();
    while (n > 0 && (four[n - 1] == 0 || four[n - 1] == ' ')) --n;
    return latin1_string(four.first(n));
}

std::string decimal_list(Bytes bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("{}", bytes[i]);
    }
    return out + "]";
}

}  // namespace

// The smaller of what the sides allow and what the header states. For 256 x 64, bit_width(256) = 9
// levels are possible; with 3 extra mips the result is 4. There must be at least one block, which
// read_chain guarantees on success.
std::uint32_t FshImage::level_count() const {
    const FshBlock& b = blocks.front();
    const std::uint32_t side = std::max<std::uint32_t>({b.width, b.height, 1});
    const std::uint32_t full = static_cast<std::uint32_t>(std::bit_width(side));  // floor(log2) + 1
    return std::min(full, b.extra_mips() + 1);
}

namespace fsh {

namespace {

// The chain at `offset`, at most `limit` blocks. `cut` (when given) tells
// whether the chain went on past the limit.
Result<std::vector<FshBlock>> read_chain(Bytes bytes, std::uint64_t offset, std::size_t limit, bool* cut) {
    std::vector<FshBlock> blocks;
    std::uint64_t b = offset;
    if (cut) *cut = false;
    // The distance to the next block is unsigned and zero ends the chain, so b only grows and a
    // chain cannot loop; it stops at the latest where a header no longer fits in the file.
    for (;;) {
        auto head = read_u32(bytes, b);
        if (!head) return std::unexpected(head.error());
        std::array<std::uint16_t, 6> words{};
        for (std::size_t i = 0; i < words.size(); ++i) {
            auto w = read_u16(bytes, b + 4 + 2 * i);
            if (!w) return std::unexpected(w.error());
            words[i] = *w;
        }
        // A header has 16 bytes: a word with the kind in its low byte, then width, height and four
        // more 16-bit values.
        blocks.push_back(FshBlock{b, words[0], words[1], {words[2], words[3], words[4], words[5]},
                                  static_cast<std::uint8_t>(*head & 0xFF)});
        // The upper 24 bits are the distance from this header to the next: 0x0004007B has kind
        // 0x7B and distance 0x400 = 1024.
        const std::uint32_t next = *head >> 8;
        if (next == 0) break;
        // Tested after the zero check, so a chain that ends exactly at the limit does not count as
        // cut.
        if (blocks.size() >= limit) {
            if (cut) *cut = true;
            break;
        }
        b += next;
    }
    return blocks;
}

}  // namespace

std::optional<std::uint32_t> bits_per_pixel(std::uint8_t kind) {
    switch (kind) {
        case TYPE_4BIT: return 4;
        case TYPE_8BIT: return 8;
        case TYPE_32BIT: return 32;
        default: return std::nullopt;
    }
}

// A chain longer than MAX_BLOCKS is shortened without notice; Fsh::parse calls read_chain itself
// because it needs to know.
Result<std::vector<FshBlock>> read_blocks(Bytes bytes, std::uint64_t offset) {
    return read_chain(bytes, offset, MAX_BLOCKS, nullptr);
}

// The block's width is the number of colours, which follow the 16-byte header. Any kind other than
// TYPE_PALETTE24 is read as four bytes per colour, so the caller checks the kind first.
Result<std::vector<Rgba>> read_palette(Bytes bytes, const FshBlock& block) {
    const std::uint64_t n = block.width;
    const std::uint64_t start = block.offset + 16;
    const std::uint64_t stride = block.kind == TYPE_PALETTE24 ? 3 : 4;
    auto data = read_bytes(bytes, start, stride * n);
    if (!data) return std::unexpected(data.error());
    std::vector<Rgba> colours(n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t* c = data->data() + j * stride;
        // Three-byte entries are stored as red, green, blue and become opaque. Four-byte ones
        // start with blue: 10, 20, 30, 40 becomes {30, 20, 10, 40}.
        colours[j] = stride == 3 ? Rgba{c[0], c[1], c[2], 255} : Rgba{c[2], c[1], c[0], c[3]};
    }
    return colours;
}

// The palette is used for indexed kinds only and may be empty otherwise. A kind that is neither
// 32-bit nor 8-bit is decoded as 4-bit, so callers must have ruled out unsupported ones.
Result<std::vector<std::uint8_t>> decode_pixels(Bytes bytes, std::uint64_t offset, std::uint8_t kind,
                                                std::uint32_t width, std::uint32_t height,
                                                std::span<const Rgba> palette) {
    const std::uint64_t n = std::uint64_t{width} * height;
    // The 4-bit case rounds up: 5 pixels need 5 - 2 = 3 bytes.
    const std::uint64_t need = kind == TYPE_32BIT ? 4 * n : kind == TYPE_8BIT ? n : n - n / 2;
    // Checked before the output is allocated.
    auto data = read_bytes(bytes, offset, need);
    if (!data) return std::unexpected(data.error());
    if (n > MAX_PIXELS)
        return fail(fmt::format("a picture of {} × {} pixels, more than {}", width, height, MAX_PIXELS));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 4);
    const std::uint8_t* src = data->data();
    auto put = [&](std::size_t k, std::uint32_t index) {
        const Rgba& c = index < palette.size() ? palette[index] : MISSING_COLOUR;
        std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(4 * k));
    };
    if (kind == TYPE_32BIT) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t* p = src + 4 * k;
            // Stored as blue, green, red, alpha, so the first and third bytes trade places.
            out[4 * k + 0] = p[2];
            out[4 * k + 1] = p[1];
            out[4 * k + 2] = p[0];
            out[4 * k + 3] = p[3];
        }
    } else if (kind == TYPE_8BIT) {
        for (std::size_t k = 0; k < n; ++k) put(k, src[k]);
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t byte = src[k / 2];
            // The low half comes first: 0x21 gives index 1, then 2. As k runs over the whole
            // picture, a row of odd width ends in mid-byte and the next one begins there.
            put(k, (k % 2 == 0) ? (byte & 0x0F) : (byte >> 4));
        }
    }
    return out;
}

// Byte size of each level, rounded up to a multiple of 16. An 8 x 8 picture at 4 bits with 3 extra
// mips gives 32, 16, 16 and 0, since the 4 bits of the last level divide down to 0 bytes.
std::vector<std::uint64_t> level_sizes(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                                       std::uint32_t extra_mips) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(extra_mips + 1);
    for (std::uint32_t i = 0; i <= extra_mips; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels get side 0
        // directly.
        const std::uint64_t w = i < 32 ? width >> i : 0;
        const std::uint64_t h = i < 32 ? height >> i : 0;
        sizes.push_back((w * h * bpp / 8 + 15) & ~std::uint64_t{15});
    }
    return sizes;
}

}  // namespace fsh

Result<Fsh> Fsh::parse(Bytes bytes) {
    // The copy serves both as the bytes to parse and as the owner, so the caller's buffer may go
    // away afterwards.
    auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    return parse(Bytes(*copy), copy);
}

Result<Fsh> Fsh::parse(Bytes bytes, std::shared_ptr<const std::vector<std::uint8_t>> owner) {
    if (bytes.size() < 4) return out_of_data(0, 4);
    if (bytes[0] != 'S' || bytes[1] != 'H' || bytes[2] != 'P' ||
        (bytes[3] != 'I' && bytes[3] != 'S' && bytes[3] != 'X'))
        return fail(fmt::format("unsupported magic {}", decimal_list(bytes.first(4))));
    // The count stands at byte 8 and the directory id at 12; entries follow from 16, each with a
    // 4-byte name and a 4-byte chain offset.
    auto count = read_u32(bytes, 8);
    if (!count) return std::unexpected(count.error());

    Fsh fsh;
    // Chains may overlap or be shared between images; what all images hold
    // together is bounded by the file: one full chain and no more blocks
    // besides than there are byte offsets for headers in it, and palettes
    // decoding to a fixed multiple of its size.
    const std::uint64_t block_budget = fsh::MAX_BLOCKS + bytes.size();
    std::uint64_t blocks_used = 0;
    OutputBudget palette_budget("palettes", bytes.size());
    // The count is not trusted for reserving: each entry is read before it is kept.
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto name_bytes = read_bytes(bytes, 16 + 8 * i, 4);
        if (!name_bytes) return std::unexpected(name_bytes.error());
        auto offset = read_u32(bytes, 20 + 8 * i);
        if (!offset) return std::unexpected(offset.error());
        // Cannot wrap, because each chain is limited to what is left and blocks_used therefore
        // stays within the budget.
        const std::uint64_t left = block_budget - blocks_used;
        if (left == 0) return fail(fmt::format("block chains hold more blocks than a file of {} bytes can", bytes.size()));
        bool cut = false;
        auto blocks = fsh::read_chain(bytes, *offset, static_cast<std::size_t>(std::min<std::uint64_t>(fsh::MAX_BLOCKS, left)), &cut);
        if (!blocks) return std::unexpected(blocks.error());
        blocks_used += blocks->size();
        // A chain cut at MAX_BLOCKS is accepted in its shortened form. One cut earlier hit the
        // shared budget, and that is an error.
        if (cut && blocks->size() < fsh::MAX_BLOCKS)
            return fail(fmt::format("block chains hold more blocks than a file of {} bytes can", bytes.size()));

        FshImage image;
        image.name = image_name(*name_bytes);
        const FshBlock& head = blocks->front();
        const auto bpp = fsh::bits_per_pixel(head.kind);
        if (!bpp) return fail(fmt::format("{}: unsupported image type 0x{:02x}", image.name, head.kind));
        image.level_sizes = fsh::level_sizes(head.width, head.height, *bpp, head.extra_mips());
        // Block 0 is the picture itself. If several palettes follow, the last one is kept, though
        // each counts against the budget.
        for (std::size_t k = 1; k < blocks->size(); ++k) {
            const FshBlock& b = (*blocks)[k];
            if (b.kind != fsh::TYPE_PALETTE24 && b.kind != fsh::TYPE_PALETTE32) continue;
            auto palette = fsh::read_palette(bytes, b);
            if (!palette) return std::unexpected(palette.error());
            KRO_READ_CHECK(palette_budget.take(palette->size() * sizeof(Rgba)));
            image.palette = std::move(*palette);
        }
        if (*bpp < 9 && !image.palette) return fail(fmt::format("{}: indexed image without palette", image.name));
        // head refers into this vector, so the move waits until after its last use.
        image.blocks = std::move(*blocks);
        fsh.images.push_back(std::move(image));
    }
    // With a count of zero no entry has been read, so this is the first check that the file
    // reaches byte 16.
    auto dir = read_bytes(bytes, 12, 4);
    if (!dir) return std::unexpected(dir.error());
    fsh.magic = latin1_string(bytes.first(4));
    fsh.directory_id = latin1_string(*dir);
    fsh.bytes = bytes;
    fsh.owner = std::move(owner);
    return fsh;
}

Result<RgbaLevel> Fsh::level_rgba(std::size_t image, std::uint32_t level) const {
    if (image >= images.size()) return fail(fmt::format("image {} out of range", image));
    const FshImage& img = images[image];
    const FshBlock& head = img.blocks.front();
    if (level > head.extra_mips()) return fail(fmt::format("{}: level {} out of range", img.name, level));
    // Pixels begin after the 16-byte header, with the levels back to back. For the 8 x 8 picture
    // at 4 bits, level 2 starts at 16 + 32 + 16 = 64 from the header.
    std::uint64_t offset = head.offset + 16;
    for (std::uint32_t i = 0; i < level && i < img.level_sizes.size(); ++i) offset += img.level_sizes[i];
    RgbaLevel out;
    // Sides are halved per level but stay at least 1, so 8 x 2 at level 2 is decoded as 2 x 1.
    out.width = std::max<std::uint32_t>(1, std::uint32_t{head.width} >> level);
    out.height = std::max<std::uint32_t>(1, std::uint32_t{head.height} >> level);
    // Static because the reference below needs an object to bind to when the image has no palette.
    static const std::vector<Rgba> NO_PALETTE;
    const std::vector<Rgba>& palette = img.palette ? *img.palette : NO_PALETTE;
    auto pixels = fsh::decode_pixels(bytes, offset, head.kind, out.width, out.height, palette);
    if (!pixels) return std::unexpected(pixels.error());
    out.pixels = std::move(*pixels);
    return out;
}

}  // namespace kro_formats
