/*
 * Reads the named crops of a screens folder and cuts pictures to their outlines. load checks and
 * reads the file, hands its text to parse and drops crops with too many corners; a failure gives
 * an empty set rather than an error. cut clears the alpha on one side of a crop's polygon and
 * builds the smaller levels anew. stamp and changed_crop_images let a caller notice a new file and
 * learn which crop references it affects.
 */
#include "kro_frontend/crops.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/layout.hpp"
#include "kro_ron/reader.hpp"
#include "kro_ron/text.hpp"
#include "layout_ron.hpp"
#include "kro_os/print.hpp"

namespace kro_frontend {

namespace fs = std::filesystem;

namespace {

// The case numbers are positions in FIELDS, so the two must be kept in the same order.
Crop read_crop(kro_ron::Reader& r) {
    static constexpr std::string_view FIELDS[] = {"texture", "points", "outside"};
    Crop crop;
    kro_ron::StructReader s(r, "Crop", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: crop.texture = r.read_string(); break;
        case 1:
            crop.points.clear();
            if (r.begin_list()) {
                while (r.next_element()) crop.points.push_back(ron_records::read_pair_f32(r));
            }
            break;
        case 2: crop.outside = r.read_bool(); break;
        }
    }
    return crop;
}

}  // namespace

namespace crops {

std::expected<Crops, kro_ron::Error> parse(std::string_view text) {
    kro_ron::Reader r(text);
    Crops out;
    if (r.begin_map()) {
        while (r.next_entry()) {
            std::string name = r.read_string();
            Crop crop = read_crop(r);
            // Leaves before a half-read crop is stored; finish then reports the error and the
            // whole set is discarded.
            if (!r.ok()) break;
            // For a name given twice, the later crop replaces the earlier.
            out.insert_or_assign(std::move(name), std::move(crop));
        }
    }
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return out;
}

Crops load(const fs::path& folder) {
    const fs::path path = folder / FILE_NAME;
    // Within a load, its budget says the line and keeps it, so a caller that
    // judges the load (pack check) counts the refusal.
    const auto tell = [&](const std::string& line) {
        if (auto* load = kro_formats::LoadBudget::current())
            load->tell(kro_formats::text::escape_controls(line));
        else
            kro_os::print::err("{}", line);
    };
    const auto part = kro_packs::pack_part_file(folder.parent_path(), folder, FILE_NAME);
    // A folder without a crops file is normal, so nothing is told. Faults other than these two go
    // on to the read below, which gives its own reason.
    if (!part && part.error() == kro_packs::PartFileFault::Missing) return {};
    if (!part && part.error() == kro_packs::PartFileFault::LinkOut) {
        tell(fmt::format("{}: {}; no crops", path.string(), kro_packs::fault_text(part.error())));
        return {};
    }
    auto bytes = kro_os::read_regular(path, MAX_LAYOUT_FILE_BYTES);
    if (!bytes) {
        tell(fmt::format("{}: {}; no crops", path.string(), kro_os::reason_of(bytes.error(), path)));
        return {};
    }
    if (!*bytes) return {};
    const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    if (!kro_ron::is_utf8(text)) return {};
    auto parsed = parse(text);
    if (!parsed) {
        tell(fmt::format("{}: {}; no crops", path.string(), parsed.error()));
        return {};
    }
    // Only the crop over the limit is lost, the rest of the file stays in use; exactly MAX_CORNERS
    // corners is still allowed.
    std::erase_if(*parsed, [&](const auto& entry) {
        const std::size_t n = entry.second.points.size();
        if (n <= MAX_CORNERS) return false;
        tell(fmt::format("{}: crop {}: {} corners, more than {}; left out", path.string(), entry.first, n,
                         MAX_CORNERS));
        return true;
    });
    return std::move(*parsed);
}

// None when the time cannot be read, as for a missing file, so a file that appears or goes away
// also changes the stamp.
std::optional<fs::file_time_type> stamp(const fs::path& folder) {
    std::error_code ec;
    const auto t = fs::last_write_time(folder / FILE_NAME, ec);
    if (ec) return std::nullopt;
    return t;
}

// The points are in the picture's own size, which may differ from the size of the pixels given.
// With 512 pixels for an own width of 128, sx is 4 and the centre of pixel 10 lies at 10.5 / 4 =
// 2.625.
RgbaTexture cut(const RgbaTexture& picture, const Crop& crop, std::uint16_t own_width, std::uint16_t own_height) {
    RgbaTexture out;
    out.name = picture.name;
    out.width = picture.width;
    out.height = picture.height;
    std::vector<std::uint8_t> level = picture.levels.empty() ? std::vector<std::uint8_t>{} : picture.levels.front();
    const std::size_t need = std::size_t{out.width} * out.height * 4;
    if (level.size() < need) level.resize(need, 0);  // a short level is taken as transparent
    const float sx = static_cast<float>(out.width) / static_cast<float>(own_width == 0 ? 1 : own_width);
    const float sy = static_cast<float>(out.height) / static_cast<float>(own_height == 0 ? 1 : own_height);
    const auto& p = crop.points;
    // Fewer than three corners enclose nothing, so the alpha then stays as it is, whatever
    // `outside` says.
    if (out.width != 0 && out.height != 0 && p.size() >= 3) {
        // A side crossing a row flips every pixel left of where it crosses,
        // and that place is the same for the whole row: with the places
        // sorted, a pixel's side is the parity of those still to its right.
        std::vector<float> crossing;
        for (std::uint32_t i = 0; i < out.height; ++i) {
            const float y = (static_cast<float>(i) + 0.5f) / sy;
            crossing.clear();
            // `prev` starts at the last corner, which closes the polygon.
            for (std::size_t k = 0, prev = p.size() - 1; k < p.size(); prev = k++) {
                // A corner exactly on the row counts with those above it, so two sides meeting
                // there do not both count when the outline passes through. Level sides are skipped
                // too, which keeps the division below from having a zero divisor.
                if ((y < p[prev][1]) == (y < p[k][1])) continue;
                const auto& a = p[prev];
                const auto& c = p[k];
                const float at = (y - c[1]) * (a[0] - c[0]) / (a[1] - c[1]) + c[0];
                // A NaN would also break the ordering that std::sort relies on.
                if (!std::isnan(at)) crossing.push_back(at);  // x < NaN never holds
            }
            std::sort(crossing.begin(), crossing.end());
            std::size_t passed = 0;  // crossings at or left of x
            std::uint8_t* row = level.data() + std::size_t{i} * out.width * 4;
            for (std::uint32_t j = 0; j < out.width; ++j) {
                const float x = (static_cast<float>(j) + 0.5f) / sx;
                while (passed < crossing.size() && !(x < crossing[passed])) ++passed;
                // For a square from (0, 0) to (4, 4) the crossings are 0 and 4. At x = 0.5 one is
                // still to the right, so the pixel is inside; at 4.5 none is, so it is outside.
                const bool inside = (crossing.size() - passed) % 2 == 1;
                // Clears the pixels outside the polygon, or those inside it when `outside` is set.
                // The colour bytes are kept.
                if (inside == crop.outside) row[std::size_t{j} * 4 + 3] = 0;
            }
        }
    }
    // The smaller levels are made from the cut one, since the picture's own would still show what
    // was cut away.
    out.levels = kro_assets::remaster::mip_chain(out.width, out.height, std::move(level));
    return out;
}

std::string crop_ref(std::string_view name) { return fmt::format("{}{}", PREFIX, name); }

// The name is a view into `reference`, whose text must outlive it.
std::optional<std::string_view> parse_crop_ref(std::string_view reference) {
    if (reference.size() <= 4 || !reference.starts_with(PREFIX)) return std::nullopt;
    return reference.substr(PREFIX.size());
}

bool crop_changed(const Crop* current, const Crop* next) {
    // With one side missing the pointers differ, which is a change; with both missing they are
    // equal, which is none.
    if (!current || !next) return current != next;
    if (current->outside != next->outside || current->texture != next->texture ||
        current->points.size() != next->points.size())
        return true;
    // The sizes are equal by now, so one index serves both lists. Corners are compared in order:
    // the same outline begun at another corner counts as changed, and so does a NaN.
    for (std::size_t i = 0; i < current->points.size(); ++i) {
        if (!(current->points[i][0] == next->points[i][0]) || !(current->points[i][1] == next->points[i][1]))
            return true;
    }
    return false;
}

// The first pass finds edited and removed crops, the second edited and new ones. A name that is in
// both sets with different crops is therefore listed twice.
std::vector<std::string> changed_crop_images(const Crops& current, const Crops& next) {
    std::vector<std::string> out;
    const auto find = [](const Crops& set, const std::string& name) -> const Crop* {
        const auto it = set.find(name);
        return it == set.end() ? nullptr : &it->second;
    };
    for (const auto& [name, crop] : current) {
        if (crop_changed(&crop, find(next, name))) out.push_back(crop_ref(name));
    }
    for (const auto& [name, crop] : next) {
        if (crop_changed(find(current, name), &crop)) out.push_back(crop_ref(name));
    }
    return out;
}

}  // namespace crops
}  // namespace kro_frontend
