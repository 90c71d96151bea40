// STUN answers: the first 12 bytes are the transaction the answer is
// matched against, the rest the datagram; its attributes read alone too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "kro_net/stun.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kro_net::TransactionId id{};
    const std::size_t n = size < id.size() ? size : id.size();
    if (n != 0) std::memcpy(id.data(), data, n);
    const std::span<const std::uint8_t> rest(data + n, size - n);
    (void)kro_net::parse_stun_response(rest, id);
    std::array<std::uint8_t, 16> key{};
    std::memcpy(key.data() + 4, id.data(), id.size());
    (void)kro_net::read_address_attribute(rest, nullptr);
    (void)kro_net::read_address_attribute(rest, &key);
    return 0;
}
