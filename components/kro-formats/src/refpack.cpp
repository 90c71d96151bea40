#include "kro_formats/refpack.hpp"

#include <algorithm>
#include <cstring>

namespace kro_formats::refpack {

namespace {

// The most output one input byte can give: a four-byte command copies up to 1028.
constexpr std::uint64_t MAX_EXPANSION = 257;

// Output buffer with a write position; grows past the announced size when a
// stream overruns it (the final size check reports that).
class Output {
public:
    explicit Output(std::size_t reserve) : buf_(reserve) {}

    std::size_t size() const { return pos_; }

    std::uint8_t* make_room(std::size_t n) {
        if (buf_.size() - pos_ < n) buf_.resize(std::max(buf_.size() * 2, pos_ + n));
        return buf_.data() + pos_;
    }
    void commit(std::size_t n) { pos_ += n; }

    std::vector<std::uint8_t> take() {
        buf_.resize(pos_);
        return std::move(buf_);
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<std::vector<std::uint8_t>> decompress(Bytes in) {
    const std::size_t n = in.size();
    if (n < 2 || in[1] != 0xFB)
        return fail(fmt::format("not RefPack (header {})", hex_list(in.first(std::min<std::size_t>(n, 2)))));

    const std::uint8_t flags = in[0];
    const std::size_t width = (flags & 0x84) != 0 ? 4 : 3;
    const std::size_t size_at = (flags & 0x05) == 0x01 ? 2 + width : 2;
    const std::size_t header = size_at + width;
    if (n < header) return out_of_data(size_at, width);
    std::uint64_t unpacked = 0;
    for (std::size_t i = 0; i < width; ++i) unpacked = (unpacked << 8) | in[size_at + i];

    // Reserve the announced size, but never more than the input could produce.
    const std::uint64_t bound = static_cast<std::uint64_t>(n - header) * MAX_EXPANSION;
    Output out(static_cast<std::size_t>(std::min(unpacked, bound)));

    const std::uint8_t* p = in.data();
    std::size_t ip = header;
    while (ip < n) {
        const std::uint8_t b0 = p[ip];
        std::size_t cmd_len = 1;
        if (b0 < 0x80) cmd_len = 2;
        else if (b0 < 0xC0) cmd_len = 3;
        else if (b0 < 0xE0) cmd_len = 4;
        // Command bytes are checked in order, so the first missing one is at n.
        if (n - ip < cmd_len) return out_of_data(n, 1);

        std::size_t literals = 0;
        std::size_t length = 0;
        std::size_t distance = 0;
        bool stop = false;
        if (b0 < 0x80) {
            const std::uint8_t b1 = p[ip + 1];
            literals = b0 & 0x03;
            length = ((b0 >> 2) & 0x07) + 3;
            distance = (static_cast<std::size_t>(b0 & 0x60) << 3) + b1 + 1;
        } else if (b0 < 0xC0) {
            const std::uint8_t b1 = p[ip + 1];
            const std::uint8_t b2 = p[ip + 2];
            literals = b1 >> 6;
            length = (b0 & 0x3F) + 4;
            distance = (static_cast<std::size_t>(b1 & 0x3F) << 8) + b2 + 1;
        } else if (b0 < 0xE0) {
            const std::uint8_t b1 = p[ip + 1];
            const std::uint8_t b2 = p[ip + 2];
            const std::uint8_t b3 = p[ip + 3];
            literals = b0 & 0x03;
            length = (static_cast<std::size_t>(b0 & 0x0C) << 6) + b3 + 5;
            distance = (static_cast<std::size_t>(b0 & 0x10) << 12) + (static_cast<std::size_t>(b1) << 8) + b2 + 1;
        } else if (b0 < 0xFC) {
            literals = (static_cast<std::size_t>(b0 & 0x1F) << 2) + 4;
        } else {
            literals = b0 & 0x03;
            stop = true;
        }
        ip += cmd_len;

        if (n - ip < literals) return out_of_data(ip, literals);
        if (distance > out.size() + literals && length != 0)
            return fail(fmt::format("back-reference {} before start of output", distance));

        std::uint8_t* dst = out.make_room(literals + length);
        if (literals != 0) std::memcpy(dst, p + ip, literals);
        ip += literals;
        dst += literals;
        if (length != 0) {
            const std::uint8_t* src = dst - distance;
            if (distance >= length) {
                std::memcpy(dst, src, length);
            } else {
                // Overlapping: each byte may be one this copy just wrote.
                for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
            }
        }
        out.commit(literals + length);
        if (stop) break;
    }

    if (out.size() != unpacked)
        return fail(fmt::format("RefPack size mismatch: got {}, header says {}", out.size(), unpacked));
    return out.take();
}

}  // namespace kro_formats::refpack
