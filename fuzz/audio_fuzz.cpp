// Audio streams and sound banks from arbitrary bytes: never a crash, and the
// work stays bounded by the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kro_formats/bnk.hpp"
#include "kro_formats/jv_audio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)kro_formats::jv_audio::decode_stream(bytes);
    (void)kro_formats::Bnk::parse(bytes);
    if (size >= 8) (void)kro_formats::StreamHeader::parse(bytes, 4);
    return 0;
}
