// The zip reader and the entry-name rule of installing on arbitrary bytes:
// no crash, no entry yields more than it declares, and an accepted name
// never climbs out or roots itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kro_packs/archive.hpp"
#include "kro_zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kro-zip-fuzz-" + std::to_string(::getpid()) + ".zip");
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    auto zip = kro_zip::ZipReader::open(file, kro_zip::Limits{.max_total_size = 64u << 20});
    if (!zip) return 0;
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
        const kro_zip::Entry& e = zip->entries()[i];
        std::uint64_t got = 0;
        (void)zip->extract(i, [&](std::span<const std::uint8_t> b) {
            got += b.size();
            return true;
        });
        if (got > e.size) std::abort();
        if (auto rel = kro_packs::enclosed_path(kro_zip::name_text(e.name))) {
            if (rel->is_absolute() || rel->has_root_path()) std::abort();
            for (const auto& part : *rel) {
                if (part == "..") std::abort();
            }
        }
    }
    return 0;
}
