// Text definitions in every grammar.
#include <cstddef>
#include <cstdint>

#include "kro_formats/text_defs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kro_formats::TextKind;
    // Each input goes through all three kinds, so one corpus file serves every grammar and no byte
    // is spent on choosing.
    for (TextKind kind : {TextKind(TextKind::Pot), TextKind(TextKind::Cli), TextKind(TextKind::Gro)})
        (void)kro_formats::text_defs::parse(kind, kro_formats::Bytes(data, size));
    return 0;
}
