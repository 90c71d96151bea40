// The network wire: any datagram decoded; a message that decodes encodes
// back to one that decodes to the same message and session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kro_net/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto decoded = kro_net::decode_message(bytes);
    if (decoded) {
        const auto again = kro_net::decode_message(kro_net::encode_message(decoded->message, decoded->session));
        if (!again || again->session != decoded->session || !(again->message == decoded->message)) std::abort();
    }
    std::size_t pos = 0;
    while (pos < size && kro_net::read_text_field(bytes, pos)) {
    }
    return 0;
}
