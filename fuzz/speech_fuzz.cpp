// Speech bank headers and speech event files from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kro_formats/speech.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto bank = kro_formats::SpeechBank::parse(bytes)) {
        const std::uint32_t masks[] = {0x5, 0xFFFFFFFF, 0};
        (void)bank->find_clip(masks);
    }
    (void)kro_formats::SpeechEvents::parse(bytes);
    return 0;
}
