/*
 * Builds binary data byte by byte, so the result does not depend on the host's byte order.
 * Multi-byte numbers pass through two private loops, which shift bytes out of a 64-bit value, and
 * each append returns the writer so calls chain. For a field known only later, append a
 * placeholder, keep the size() from just before it, and patch that position afterwards.
 */
#pragma once
// A growable byte buffer for building synthetic files in tests.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace kro_testkit {

class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }

    ByteWriter& u8(std::uint8_t v) { bytes.push_back(v); return *this; }
    ByteWriter& u16(std::uint16_t v) { return le(v, 2); }
    ByteWriter& u32(std::uint32_t v) { return le(v, 4); }
    ByteWriter& u64(std::uint64_t v) { return le(v, 8); }
    ByteWriter& i16(std::int16_t v) { return le(static_cast<std::uint16_t>(v), 2); }
    ByteWriter& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
    // Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and gives 00 00 80 3F.
    ByteWriter& f32(float v) { return le(std::bit_cast<std::uint32_t>(v), 4); }
    ByteWriter& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
    ByteWriter& u16_be(std::uint16_t v) { return be(v, 2); }
    // The top byte of v is dropped: 0x12345678 gives 34 56 78.
    ByteWriter& u24_be(std::uint32_t v) { return be(v, 3); }
    ByteWriter& u32_be(std::uint32_t v) { return be(v, 4); }
    // The length is not checked or padded, so pass exactly four characters.
    ByteWriter& tag(std::string_view four) { return raw(four); }
    ByteWriter& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& raw(std::span<const std::uint8_t> s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A zero-terminated string.
    ByteWriter& cstr(std::string_view s) { raw(s); return u8(0); }
    ByteWriter& zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    // Counts from the buffer's start: size 5 with a = 4 adds three fill bytes, size 8 adds none. a
    // must not be zero.
    ByteWriter& align(std::size_t a, std::uint8_t fill = 0) {
        while (bytes.size() % a) bytes.push_back(fill);
        return *this;
    }
    // Overwrites a little-endian u32 written earlier (offset back-patching).
    ByteWriter& patch_u32(std::size_t at, std::uint32_t v) {
        // at() throws past the end, so a patch never grows the buffer.
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    ByteWriter& patch_u16(std::size_t at, std::uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    ByteWriter& patch_u32_be(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
        return *this;
    }

private:
    ByteWriter& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteWriter& be(std::uint64_t v, int n) {
        // i must be signed, or i >= 0 would never end the loop.
        for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

}  // namespace kro_testkit
