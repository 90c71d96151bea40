// Spline files: every input is read or refused without a fault.
#include <cstddef>
#include <cstdint>

#include "kro_formats/qsp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kro_formats::SplineFile::parse(kro_formats::Bytes(data, size));
    return 0;
}
