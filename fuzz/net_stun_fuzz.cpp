// STUN answers. An input whose first byte is below 0xF0: its first 12 bytes
// are the transaction the answer is matched against, the rest the datagram,
// whose attributes are read alone too. Otherwise the next byte picks one of
// the real-shaped answers built below (what servers send: XOR-MAPPED-ADDRESS
// for IPv4 and IPv6, MAPPED-ADDRESS alone, both with SOFTWARE and
// FINGERPRINT, the address attributes of RFC 5780, an error answer), and the
// rest of the input is laid over it from its first attribute on (XOR, then
// appended, the length in the header following), so that the fuzzer starts
// from answers that pass the header and transaction checks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "kro_net/stun.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr kro_net::TransactionId ID = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};
constexpr std::array<std::uint8_t, 4> COOKIE = {0x21, 0x12, 0xA4, 0x42};

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// One attribute: type, length, value, padded to four bytes.
Bytes attribute(std::uint16_t type, const Bytes& value) {
    Bytes b;
    put16(b, type);
    put16(b, static_cast<std::uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    while (b.size() % 4 != 0) b.push_back(0);
    return b;
}

// An address value: family 1 (4 bytes) or 2 (16 bytes), XOR-encoded with
// the cookie and the transaction when `xored`.
Bytes address(std::span<const std::uint8_t> ip, std::uint16_t port, bool xored) {
    std::array<std::uint8_t, 16> key{};
    std::memcpy(key.data(), COOKIE.data(), 4);
    std::memcpy(key.data() + 4, ID.data(), ID.size());
    Bytes b = {0, static_cast<std::uint8_t>(ip.size() == 4 ? 1 : 2)};
    put16(b, xored ? port ^ 0x2112u : port);
    for (std::size_t i = 0; i < ip.size(); ++i) b.push_back(static_cast<std::uint8_t>(ip[i] ^ (xored ? key[i] : 0)));
    return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes answer(std::uint16_t type, const std::vector<Bytes>& attributes) {
    Bytes b;
    put16(b, type);
    put16(b, 0);
    b.insert(b.end(), COOKIE.begin(), COOKIE.end());
    b.insert(b.end(), ID.begin(), ID.end());
    for (const Bytes& a : attributes) b.insert(b.end(), a.begin(), a.end());
    b[2] = static_cast<std::uint8_t>((b.size() - 20) >> 8);
    b[3] = static_cast<std::uint8_t>(b.size() - 20);
    return b;
}

const std::vector<Bytes>& seeds() {
    static const std::vector<Bytes> all = [] {
        const std::array<std::uint8_t, 4> v4 = {203, 0, 113, 5};
        const std::array<std::uint8_t, 4> other_v4 = {198, 51, 100, 7};
        const std::array<std::uint8_t, 16> v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
        const Bytes fingerprint = {0x5a, 0x3c, 0x81, 0x0e};
        return std::vector<Bytes>{
            answer(0x0101, {attribute(0x0020, address(v4, 40000, true))}),
            answer(0x0101, {attribute(0x0020, address(v6, 40001, true))}),
            answer(0x0101, {attribute(0x0001, address(v4, 40002, false))}),
            answer(0x0101, {attribute(0x0001, address(v4, 40003, false)), attribute(0x0020, address(v4, 40003, true)),
                            attribute(0x8022, text("kro stun 0.1")), attribute(0x8028, fingerprint)}),
            answer(0x0101, {attribute(0x0020, address(v4, 40004, true)), attribute(0x802B, address(other_v4, 3478, false)),
                            attribute(0x802C, address(other_v4, 3479, false))}),
            answer(0x0111, {attribute(0x0009, {0, 0, 4, 20, 'B', 'a', 'd', ' ', 'R', 'e', 'q', 'u', 'e', 's', 't'})}),
        };
    }();
    return all;
}

void read_answer(std::span<const std::uint8_t> datagram, const kro_net::TransactionId& id) {
    (void)kro_net::parse_stun_response(datagram, id);
    std::array<std::uint8_t, 16> key{};
    std::memcpy(key.data(), COOKIE.data(), 4);
    std::memcpy(key.data() + 4, id.data(), id.size());
    (void)kro_net::read_address_attribute(datagram, nullptr);
    (void)kro_net::read_address_attribute(datagram, &key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[0] < 0xF0) {
        kro_net::TransactionId id{};
        const std::size_t n = size < id.size() ? size : id.size();
        if (n != 0) std::memcpy(id.data(), data, n);
        read_answer(std::span<const std::uint8_t>(data + n, size - n), id);
        return 0;
    }
    const std::vector<Bytes>& all = seeds();
    Bytes datagram = all[size > 1 ? data[1] % all.size() : 0];
    const std::span<const std::uint8_t> over(data + (size > 1 ? 2 : 1), size - (size > 1 ? 2 : 1));
    for (std::size_t i = 0; i < over.size(); ++i) {
        if (20 + i < datagram.size()) datagram[20 + i] ^= over[i];
        else datagram.push_back(over[i]);
    }
    if (datagram.size() - 20 > (std::size_t{datagram[2]} << 8 | datagram[3])) {
        datagram[2] = static_cast<std::uint8_t>((datagram.size() - 20) >> 8);
        datagram[3] = static_cast<std::uint8_t>(datagram.size() - 20);
    }
    read_answer(datagram, ID);
    // Each attribute value alone, as the answer's own reading meets it.
    for (std::size_t pos = 20; pos + 4 <= datagram.size();) {
        const std::size_t len = std::size_t{datagram[pos + 2]} << 8 | datagram[pos + 3];
        if (pos + 4 + len > datagram.size()) break;
        read_answer(std::span<const std::uint8_t>(datagram).subspan(pos + 4, len), ID);
        pos += 4 + (len + 3) / 4 * 4;
    }
    return 0;
}
