// Script objects: parse, then read the layer records and resources. The
// layer and resource readers also run over the raw input as a data section.
#include <cstddef>
#include <cstdint>

#include "kro_formats/vso.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kro_formats;
    const Bytes input(data, size);
    if (const auto vso = Vso::parse(input)) {
        (void)vso->layer_records();
        (void)vso->resource_names();
        if (!vso->code.empty()) (void)vso->decode_range(size % vso->code.size(), vso->code.size());
    }
    Vso raw;
    raw.data = input;
    raw.lit = input.subspan(size / 2);
    raw.symbols = {{"_LayerData", VsoSection::Data, 0, 0, 0},
                   {"_ResourceData", VsoSection::Data, 0, static_cast<std::uint32_t>(size / 3), 0}};
    for (std::uint32_t at = 0; at + 8 <= size && at < 64; at += 8)
        raw.relocations.push_back({VsoSection::Data, at % 16 ? VsoSection::Lit : VsoSection::Data, at,
                                   static_cast<std::int32_t>(data[at]) - 64});
    (void)raw.layer_records();
    (void)raw.resource_names();
    return 0;
}
