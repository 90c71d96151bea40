#pragma once
// Parts of BC7 compression and its cache reached by the tests.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "kro_assets/compress.hpp"

namespace kro_assets::compress::detail {

// SipHash with `c` compression and `d` finalisation rounds, fed in pieces.
class SipHasher {
public:
    SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);
    void write(std::span<const std::uint8_t> bytes);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
    int c_;
    int d_;
};

std::uint64_t content_hash(const TextureImage& image);
std::filesystem::path cache_path(const std::filesystem::path& folder, const TextureImage& image);

// compress_level with a given number of threads.
std::vector<std::uint8_t> compress_level_threads(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, std::size_t threads);

}  // namespace kro_assets::compress::detail
