/*
 * Encodes the levels of a texture as BC7 and, given a cache folder, keeps the result on disk under
 * a name made from the picture's hash and size. compress_bc7 first tries that file; if it does not
 * fit the image, every level is encoded and the file written. Each level is padded to whole 4x4
 * blocks and cut into bands of block rows, one thread to a band. Trouble with the cache costs time
 * but not the texture: an unusable file leads to a new encoding, and a failed write is only
 * reported.
 */
#include "kro_assets/compress.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "compress_internal.hpp"
#include "kro_bc7/bc7.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"

namespace kro_assets {

namespace compress::detail {

namespace {

// b must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined for a
// 64-bit value.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The order of these steps is part of the hash: any change gives other cache names, and the files
// already cached are no longer found.
void sip_round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

// Goes from the last byte to the first, so the result does not depend on the machine's byte order:
// 01 02 followed by zeros gives 0x0201.
std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull},
      c_(c_rounds),
      d_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
    v_[3] ^= m;
    for (int i = 0; i < c_; ++i) sip_round(v_);
    v_[0] ^= m;
}

// Input may be cut anywhere: tail_ holds the length_ % 8 bytes still waiting for a full word, so 3
// bytes and then 5 hash the same as 8 at once. tail_ must be 0 whenever length_ is a multiple of
// 8, as new bytes are OR-ed into it.
void SipHasher::write(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && length_ % 8 != 0) {
        tail_ |= std::uint64_t{bytes[i++]} << (8 * (length_ % 8));
        if (++length_ % 8 == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
    // Here the input is used up or length_ is a multiple of 8, so whole words can bypass tail_.
    for (; i + 8 <= bytes.size(); i += 8, length_ += 8) compress(load_le64(bytes.data() + i));
    for (; i < bytes.size(); ++i, ++length_) tail_ |= std::uint64_t{bytes[i]} << (8 * (length_ % 8));
}

// Works on a copy, so the hasher itself is unchanged and can take more bytes afterwards.
std::uint64_t SipHasher::finish() const {
    SipHasher h = *this;
    // The last word holds the up to 7 waiting bytes, with the low 8 bits of the length in its top
    // byte; the shift drops the rest of the length.
    h.compress(tail_ | (length_ << 56));
    h.v_[2] ^= 0xff;
    for (int i = 0; i < d_; ++i) sip_round(h.v_);
    return h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
}

// Only level 0's pixels are hashed; the smaller levels enter through their count alone. The head
// is 4 + 4 + 8 + 8 = 24 bytes, three whole words, so level 0 starts on a word boundary.
std::uint64_t content_hash(const TextureImage& image) {
    const std::span<const std::uint8_t> level0 =
        image.levels.empty() ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(image.levels[0]);
    std::vector<std::uint8_t> head;
    put_le(head, image.width, 4);
    put_le(head, image.height, 4);
    put_le(head, image.levels.size(), 8);
    put_le(head, level0.size(), 8);
    SipHasher h(0, 0, 1, 3);
    h.write(head);
    h.write(level0);
    return h.finish();
}

std::filesystem::path cache_path(const std::filesystem::path& folder, const TextureImage& image) {
    const std::string stem = fmt::format("{:016x}-{}x{}", content_hash(image), image.width, image.height);
    return folder / fmt::format("{}.bc7", stem);
}

namespace {

// The encoder's fast profile for textures with alpha.
const kro_bc7::EncoderSettings& encoder_settings() {
    // Built once, on the first call, and shared read-only by the encoder threads. Neither the name
    // nor the header of a cache file records these settings, so after a change here the files
    // already cached are still served.
    static const kro_bc7::EncoderSettings settings = [] {
        kro_bc7::EncoderSettings s;
        s.modes_0_2 = false;
        s.modes_1_3_7 = true;
        s.modes_4_5 = true;
        s.mode_6 = true;
        s.refine_iterations = {2, 1, 2, 1, 2, 2, 2, 2};
        s.skip_mode2 = true;
        s.fast_skip_threshold_mode1 = 4;
        s.fast_skip_threshold_mode3 = 4;
        s.fast_skip_threshold_mode7 = 8;
        s.mode45_channel0 = 3;
        s.refine_iterations_channel = 2;
        s.channels = 4;
        return s;
    }();
    return settings;
}

// Counts the processors the affinity mask allows, which may be fewer than the machine has; 4
// stands in when the mask cannot be had.
std::size_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 4;
}

}  // namespace

std::vector<std::uint8_t> compress_level_threads(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, std::size_t threads) {
    const std::size_t w = std::max<std::uint32_t>(width, 1);
    const std::size_t h = std::max<std::uint32_t>(height, 1);
    // Rounds up to whole blocks: a 5x3 level becomes 8x4.
    const std::size_t w4 = (w + 3) / 4 * 4;
    const std::size_t h4 = (h + 3) / 4 * 4;
    std::vector<std::uint8_t> padded;
    const std::uint8_t* pixels = rgba.data();
    // Pixels that already fill whole blocks are encoded in place. A buffer too short for its size
    // is copied too, so that the encoder does not read past its end; the missing pixels stay zero.
    if (w4 != w || h4 != h || rgba.size() < w * h * 4) {
        padded.assign(w4 * h4 * 4, 0);
        for (std::size_t y = 0; y < h4; ++y)
            for (std::size_t x = 0; x < w4; ++x) {
                // Padding repeats the last column and row: in a level 5 wide, columns 5 to 7 copy
                // column 4.
                const std::size_t from = (std::min(y, h - 1) * w + std::min(x, w - 1)) * 4;
                if (from + 4 <= rgba.size()) std::memcpy(&padded[(y * w4 + x) * 4], &rgba[from], 4);
            }
        pixels = padded.data();
    }
    const std::size_t rows = h4 / 4;
    const std::size_t blocks_wide = w4 / 4;
    const std::size_t parts = std::max<std::size_t>(1, std::min(std::max<std::size_t>(threads, 1), rows));
    // Rounded up so that the bands cover all rows, which can take fewer threads than parts: 5 rows
    // in 4 parts give a band of 2, hence bands of 2, 2 and 1.
    const std::size_t band = (rows + parts - 1) / parts;
    std::vector<std::uint8_t> out(rows * blocks_wide * 16);
    const auto& settings = encoder_settings();
    std::atomic<bool> failed{false};
    {
        // The threads are joined when this scope ends, so every band is finished before failed is
        // tested and out returned.
        std::vector<std::jthread> workers;
        try {
            for (std::size_t first = 0; first < rows; first += band) {
                const std::size_t count = std::min(band, rows - first);
                // first and count are copied because the loop moves on while the thread runs. Each
                // band writes its own stretch of out, so no lock is needed.
                workers.emplace_back([&, first, count] {
                    try {
                        kro_bc7::encode_blocks(pixels + first * 4 * w4 * 4, w4 * 4, blocks_wide, count, settings,
                                               out.data() + first * blocks_wide * 16);
                    } catch (...) {
                        // An exception leaving a thread's function would end the program at once,
                        // so it is noted here and dealt with after the join.
                        failed = true;
                    }
                });
            }
        } catch (...) {
            failed = true;
        }
    }
    if (failed) {
        kro_os::print::err("an encoder thread");
        std::abort();
    }
    return out;
}

}  // namespace compress::detail

namespace compress {

std::vector<std::uint8_t> compress_level(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height) {
    return detail::compress_level_threads(rgba, width, height, detail::processors());
}

std::vector<std::vector<std::uint8_t>> compress_levels(std::span<const std::vector<std::uint8_t>> levels,
                                                       std::uint32_t width, std::uint32_t height) {
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Each level halves the size, down to 1: a width of 5 gives 5, 2, 1, 1. The test for 32 is
        // there because shifting a 32-bit value that far is undefined.
        const std::uint32_t wi = std::max<std::uint32_t>(i < 32 ? width >> i : 0, 1);
        const std::uint32_t hi = std::max<std::uint32_t>(i < 32 ? height >> i : 0, 1);
        out.push_back(compress_level(levels[i], wi, hi));
    }
    return out;
}

}  // namespace compress

namespace {

constexpr std::uint8_t CACHE_MAGIC[8] = {'K', 'R', 'O', 'B', 'C', '7', 0, 1};
// The 8 magic bytes, then width, height and level count as little-endian 32-bit values: 8 + 3 * 4.
constexpr std::size_t CACHE_HEADER = 20;

// Must agree with what compress_level gives for the same level, since the file stores no level
// lengths: 10x6 takes 3 * 2 blocks of 16 bytes, 96 in all.
std::uint64_t level_bytes(std::uint32_t width, std::uint32_t height, std::size_t level) {
    const std::uint64_t wi = std::max<std::uint32_t>(level < 32 ? width >> level : 0, 1);
    const std::uint64_t hi = std::max<std::uint32_t>(level < 32 ? height >> level : 0, 1);
    return (wi + 3) / 4 * ((hi + 3) / 4) * 16;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Every mismatch gives none, so the caller encodes afresh and writes the file again.
std::optional<Bc7Texture> read_cache(const fs::path& path, const TextureImage& image) {
    std::uint64_t expected = CACHE_HEADER;
    for (std::size_t i = 0; i < image.levels.size(); ++i) expected += level_bytes(image.width, image.height, i);
    // Bytes after the last level are ignored, so a somewhat longer file still serves.
    auto read = kro_os::read_regular(path, expected + (std::uint64_t{1} << 20));
    if (!read || !*read) return std::nullopt;
    const std::vector<std::uint8_t>* bytes = &**read;
    if (bytes->size() < CACHE_HEADER) return std::nullopt;
    const std::uint8_t* b = bytes->data();
    if (std::memcmp(b, CACHE_MAGIC, sizeof CACHE_MAGIC) != 0) return std::nullopt;
    if (le32(b + 8) != image.width || le32(b + 12) != image.height || le32(b + 16) != image.levels.size())
        return std::nullopt;
    Bc7Texture t;
    t.width = image.width;
    t.height = image.height;
    std::uint64_t offset = CACHE_HEADER;
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        const std::uint64_t n = level_bytes(image.width, image.height, i);
        // offset is at most the file's size here, from the header check above and this test on
        // earlier levels, so the subtraction cannot wrap.
        if (n > bytes->size() - offset) return std::nullopt;
        t.levels.emplace_back(b + offset, b + offset + n);
        offset += n;
    }
    return t;
}

std::expected<void, std::string> write_cache(const fs::path& folder, const fs::path& path, const Bc7Texture& t) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<std::uint8_t> header(CACHE_MAGIC, CACHE_MAGIC + sizeof CACHE_MAGIC);
    for (const std::uint32_t v : {t.width, t.height, static_cast<std::uint32_t>(t.levels.size())})
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    std::vector<std::uint8_t> file = std::move(header);
    for (const auto& level : t.levels) file.insert(file.end(), level.begin(), level.end());
    // A temporary file of this writer alone beside the cache file, renamed over it.
    if (auto saved = kro_os::save(path, file); !saved) return std::unexpected(kro_os::reason_of(saved.error(), path));
    return {};
}

}  // namespace

Bc7Texture compress_bc7(const TextureImage& image, const std::optional<fs::path>& cache_folder) {
    if (!cache_folder) return {compress::compress_levels(image.levels, image.width, image.height), image.width,
                               image.height};
    const fs::path path = compress::detail::cache_path(*cache_folder, image);
    if (auto cached = read_cache(path, image)) return std::move(*cached);
    Bc7Texture t{compress::compress_levels(image.levels, image.width, image.height), image.width, image.height};
    if (auto r = write_cache(*cache_folder, path, t); !r)
        kro_os::print::err("{}: {}", path.string(), r.error());
    return t;
}

}  // namespace kro_assets
