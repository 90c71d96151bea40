// SFA0 streams: parse and read the first channels.
#include <cstddef>
#include <cstdint>

#include "kro_formats/sfa.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sfa = kro_formats::Sfa::parse({data, size});
    if (!sfa) return 0;
    // A few channels: with a frame size of 0 each one reads every frame at no cost in bytes.
    for (std::size_t j = 0; j < sfa->channel_offsets.size() && j < 16; ++j)
        (void)kro_formats::Sfa::channel_frames(*sfa, sfa->channel_offsets[j]);
    return 0;
}
