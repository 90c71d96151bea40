// Sound tables, the stream store scan and .hdr headers from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kro_formats/audio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto table = kro_formats::FatTable::parse(bytes)) {
        (void)table->lookup("music\\intro.dat");
        (void)table->lookup("a.dat");
    }
    (void)kro_formats::Hdr::parse(bytes);
    // The first byte picks the alignment, so gaps of every width are walked.
    const std::uint64_t alignment = size > 0 ? std::uint64_t{data[0]} + 1 : 256;
    (void)kro_formats::scan_streams(bytes, 1, size, alignment);
    (void)kro_formats::scan_streams(bytes, 0, size + 1000, 256);
    (void)kro_formats::stream_info(bytes, 0);
    (void)kro_formats::fat_hash(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
