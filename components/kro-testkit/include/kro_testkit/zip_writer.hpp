#pragma once
// Zip archives for tests, with knobs for the faults a reader must catch:
// wrong CRC-32, understated sizes, raw (CP437) names, duplicate names,
// folder entries, hostile names and entries that share one body.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_testkit {

struct ZipEntryPlan {
    std::string name{};  // raw bytes, written as given (".." and "C:\" included)
    std::vector<std::uint8_t> data{};
    bool deflate = false;
    bool utf8_flag = false;
    // Written instead of the real values when set.
    std::optional<std::uint32_t> crc{};
    std::optional<std::uint64_t> declared_size{};
    // Zip64 size fields in both headers.
    bool zip64 = false;
    // The central record points at the local header of that earlier entry
    // instead of writing a body of its own.
    std::optional<std::size_t> share_body_of{};

    static ZipEntryPlan file(std::string name, std::string_view text, bool deflate = false);
    static ZipEntryPlan folder(std::string name);
};

std::vector<std::uint8_t> write_zip(const std::vector<ZipEntryPlan>& entries);

// Whether the system's own zip tool reads every entry of the archive with
// its sizes and CRC-32 right: "unzip -t", or where that is missing python3's
// zipfile. None when neither can be run.
std::optional<bool> system_zip_test(const std::filesystem::path& archive);

}  // namespace kro_testkit
