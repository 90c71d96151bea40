#pragma once
// RefPack streams for tests: a greedy compressor and a command-level builder.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kro_testkit {

struct RefpackOptions {
    // 0x10: 3-byte size; 0x11: 3-byte packed and unpacked sizes;
    // 0x80 and 0x05: 4-byte size.
    std::uint8_t flags = 0x10;
    // Written instead of the real unpacked size when set.
    std::optional<std::uint32_t> announced_size;
    // End with a stop command even when no literals are left over.
    bool stop = true;
};

// Greedy hash-chain compression using every command form.
std::vector<std::uint8_t> refpack_compress(std::span<const std::uint8_t> data, const RefpackOptions& options = {});

// Builds a stream command by command (no checking of what the fields mean).
class RefpackBuilder {
public:
    // Header with `unpacked` as the size; the packed size, when the flags
    // call for one, is written as `packed`.
    explicit RefpackBuilder(std::uint8_t flags, std::uint32_t unpacked, std::uint32_t packed = 0);

    // 0xE0..0xFB: a run of 4..112 literals (a multiple of 4).
    RefpackBuilder& literals(std::span<const std::uint8_t> bytes);
    // Two-byte copy: 0..3 literals, length 3..10, distance 1..1024.
    RefpackBuilder& copy2(std::span<const std::uint8_t> lits, unsigned length, unsigned distance);
    // Three-byte copy: length 4..67, distance 1..16384.
    RefpackBuilder& copy3(std::span<const std::uint8_t> lits, unsigned length, unsigned distance);
    // Four-byte copy: length 5..1028, distance 1..131072.
    RefpackBuilder& copy4(std::span<const std::uint8_t> lits, unsigned length, unsigned distance);
    // 0xFC..0xFF with 0..3 trailing literals.
    RefpackBuilder& stop(std::span<const std::uint8_t> lits = {});
    RefpackBuilder& raw(std::span<const std::uint8_t> bytes);

    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

}  // namespace kro_testkit
