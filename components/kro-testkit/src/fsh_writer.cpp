/*
 * Writes texture archives and makes the blocks they consist of. The block helpers turn pixel
 * levels or colour lists into plans with the right kind, size and byte order, and write_fsh lays
 * those plans out behind a directory. A last function writes an archive whose image is mostly a
 * hole in the file, so that very large pictures cost little to create.
 */
#include "kro_testkit/fsh_writer.hpp"

#include <algorithm>
#include <system_error>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/temp_dir.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> write_fsh(const FshArchivePlan& plan) {
    ByteWriter w;
    // The magic isn't padded, so it must have at least four characters for the size field to lie
    // at offset 4, where it is patched.
    w.raw(plan.magic.substr(0, 4));
    w.u32(0);  // total size, patched below
    w.u32(static_cast<std::uint32_t>(plan.images.size()));
    std::string dir = plan.directory_id.substr(0, 4);
    dir.resize(4, '\0');
    w.raw(dir);
    const std::size_t directory = w.size();
    for (const auto& image : plan.images) {
        std::string name = image.name.substr(0, 4);
        // Names are cut or filled with zero bytes to exactly four, which keeps each directory
        // entry at 8 bytes.
        name.resize(4, '\0');
        w.raw(name);
        w.u32(0);
    }
    for (std::size_t i = 0; i < plan.images.size(); ++i) {
        // Each image starts on a 16-byte boundary: with one image the directory ends at 24 and the
        // image begins at 32.
        w.align(16);
        w.patch_u32(directory + 8 * i + 4, static_cast<std::uint32_t>(w.size()));
        const auto& blocks = plan.images[i].blocks;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const auto& b = blocks[k];
            // Unless overridden, this leads from one block header to the next, and 0 ends the
            // image's chain.
            const std::uint32_t next =
                b.next.value_or(k + 1 < blocks.size() ? static_cast<std::uint32_t>(16 + b.data.size()) : 0);
            w.u32(b.kind | (next << 8));
            w.u16(b.width).u16(b.height);
            for (auto a : b.aux) w.u16(a);
            w.raw(b.data);
        }
    }
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    return w.bytes;
}

FshBlockPlan fsh_image_block(std::uint8_t kind, std::uint16_t width, std::uint16_t height,
                             const std::vector<std::vector<std::uint8_t>>& levels) {
    FshBlockPlan b;
    b.kind = kind;
    b.width = width;
    b.height = height;
    const auto extra = static_cast<std::uint16_t>(levels.empty() ? 0 : levels.size() - 1);
    // The top four bits hold the number of levels after the first, so there is room for 15.
    b.aux[3] = static_cast<std::uint16_t>(extra << 12);
    const std::uint64_t bpp = kind == 0x79 ? 4 : kind == 0x7D ? 32 : 8;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Each level fills a slot rounded up to 16 bytes. An 8x8 image at 4 bits takes 32 bytes,
        // and its 4x4 level needs 8 but gets 16. A level is cut or filled with zeros to fit.
        const std::uint64_t slot =
            ((std::uint64_t{width} >> i) * (std::uint64_t{height} >> i) * bpp / 8 + 15) & ~std::uint64_t{15};
        std::vector<std::uint8_t> level = levels[i];
        level.resize(slot);
        b.data.insert(b.data.end(), level.begin(), level.end());
    }
    return b;
}

// The first pixel of a pair goes into the low half of the byte, so {1, 2, 3} becomes 0x21, 0x03.
std::vector<std::uint8_t> fsh_pixels_4bit(const std::vector<std::uint8_t>& indices) {
    std::vector<std::uint8_t> out((indices.size() + 1) / 2);
    for (std::size_t k = 0; k < indices.size(); ++k)
        out[k / 2] |= static_cast<std::uint8_t>((indices[k] & 0x0F) << (k % 2 ? 4 : 0));
    return out;
}

std::vector<std::uint8_t> fsh_pixels_32bit(const std::vector<std::array<std::uint8_t, 4>>& rgba) {
    std::vector<std::uint8_t> out;
    // Stored as blue, green, red, alpha.
    for (const auto& c : rgba) out.insert(out.end(), {c[2], c[1], c[0], c[3]});
    return out;
}

FshBlockPlan fsh_palette24(const std::vector<std::array<std::uint8_t, 4>>& rgba) {
    FshBlockPlan b;
    b.kind = 0x24;
    b.width = static_cast<std::uint16_t>(rgba.size());
    b.height = 1;
    // Red comes first here, unlike in the 32-bit palette, and alpha is dropped.
    for (const auto& c : rgba) b.data.insert(b.data.end(), {c[0], c[1], c[2]});
    return b;
}

FshBlockPlan fsh_palette32(const std::vector<std::array<std::uint8_t, 4>>& rgba) {
    FshBlockPlan b;
    b.kind = 0x2A;
    b.width = static_cast<std::uint16_t>(rgba.size());
    b.height = 1;
    b.data = fsh_pixels_32bit(rgba);
    return b;
}

// Entry i is simply grey level i, not spread over the range: 16 entries run from 0 to 15.
FshBlockPlan fsh_grey_palette(std::size_t n) {
    std::vector<std::array<std::uint8_t, 4>> colours;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        colours.push_back({v, v, v, 255});
    }
    return fsh_palette32(colours);
}

bool write_sparse_fsh(const std::filesystem::path& path, std::uint16_t w, std::uint16_t h) {
    // The palette block's header lies at the start of the pixel bytes.
    auto block = fsh_image_block(0x79, w, h, {});
    block.next = 16;
    const std::vector<std::uint8_t> bytes = write_fsh({"SHPI", "G264", {{"pict", {block, fsh_grey_palette(16)}}}});
    if (!write_bytes(path, bytes)) return false;
    const std::uint64_t pixels = ((std::uint64_t{w} * h / 2) + 15) & ~std::uint64_t{15};
    std::error_code ec;
    // Growing the file adds zeros that needn't be written. A 256x256 image has 32768 pixel bytes,
    // giving 32832 in all. The maximum stops a tiny image from losing its palette: 8x8 would need
    // 96 bytes, but 128 are already written.
    std::filesystem::resize_file(path, std::max<std::uint64_t>(32 + 16 + pixels + 16, bytes.size()), ec);
    return !ec;
}

}  // namespace kro_testkit
