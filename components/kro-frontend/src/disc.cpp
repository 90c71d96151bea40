/*
 * Finds, decodes and caches the pictures and fonts the front end draws, from the game's disc, its
 * remastered replacements and a pack's own images. A reference is resolved to a key by disc_load,
 * the key is mapped to the one that holds its file, and the picture comes from the cache, from a
 * load on the spot or from a background job. The cache, the jobs under way and the screen counter
 * share one byte budget. Jobs finish on other threads, but their results enter the cache only in
 * collect_cuts, which has to be called again until they are in.
 */
#include "kro_frontend/disc.hpp"
#include "kro_frontend/crops.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <exception>
#include <future>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/layout.hpp"
#include <kro_os/print.hpp>

namespace kro_frontend {

namespace {

using kro_formats::text::ascii_lower;

using kro_formats::text::ascii_iends_with;

// Keeps the low 16 bits, so 65537 becomes 1 and not 65535.
std::uint16_t cut16(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

// Most significant byte first, as PNG stores its numbers: 00 00 02 80 gives 640. The caller makes
// sure that at + 3 is within the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// One line of a picture not shown: to the load in scope (which says and
// keeps it), else on standard error.
void say(const std::string& line) {
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current())
        load->tell(kro_formats::text::escape_controls(line));
    else
        kro_os::print::err("{}", line);
}

// The size a PNG's header names, from its first 24 bytes: the file must be a
// regular file within MAX_PICTURE_FILE that starts as a PNG does.
std::expected<PngSize, std::string> png_header(const fs::path& path) {
    auto fd = kro_os::open_regular(path);
    if (!fd) {
        // errno is read before anything else is called, since a later call could change it.
        if (errno == ENOENT) return std::unexpected(fmt::format("{}: no such file", path.string()));
        return std::unexpected(fd.error());
    }
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(fmt::format("{}: not a PNG file", path.string()));
    if (static_cast<std::uint64_t>(st.st_size) > MAX_PICTURE_FILE)
        return std::unexpected(fmt::format("{}: file is larger than {} bytes", path.string(), MAX_PICTURE_FILE));
    std::uint8_t b[24];
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The byte count is tested first, because a shorter file leaves part of b unset. The signature
    // takes bytes 0 to 7, the first chunk's length 8 to 11 and its type 12 to 15, which has to be
    // IHDR; the width then starts at 16 and the height at 20.
    if (::pread(fd->get(), b, sizeof b, 0) != static_cast<ssize_t>(sizeof b) ||
        !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), b) || b[12] != 'I' || b[13] != 'H' ||
        b[14] != 'D' || b[15] != 'R')
        return std::unexpected(fmt::format("{}: not a PNG file", path.string()));
    const std::span<const std::uint8_t> bytes(b);
    return PngSize{be32(bytes, 16), be32(bytes, 20), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

// A PNG read only when it is a bounded regular file whose header names a
// picture within the caps.
std::expected<RgbaTexture, std::string> read_pack_png(const fs::path& path) {
    const auto size = png_header(path);
    if (!size) return std::unexpected(size.error());
    const std::uint32_t w = size->width, h = size->height;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass the test. The
    // sizes come from the header alone, so a picture past the caps is turned down before its
    // pixels are decoded.
    if (w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE || std::uint64_t{w} * h > MAX_PICTURE_PIXELS)
        return std::unexpected(fmt::format("{}: {}x{} is larger than a picture may be", path.string(), w, h));
    return kro_assets::remaster::read_png(path);
}

// True only for the first call with a given name, so of several threads that fail on one file just
// one gets to tell it. The lock makes the test and the insertion one step.
bool RefusedPictures::note(const std::string& file) {
    const std::lock_guard lock(mutex_);
    return files_.insert(file).second;
}

bool RefusedPictures::contains(const std::string& file) const {
    const std::lock_guard lock(mutex_);
    return files_.contains(file);
}

// ---- fonts ----

std::optional<DiscFont> DiscFont::parse(std::vector<std::uint8_t> file) {
    DiscFont f;
    // The bytes move to a shared buffer before they are parsed, so their address stays the same
    // when f is moved out. The argument is empty from here on.
    f.file_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(file));
    auto font = kro_formats::FfnFont::parse(*f.file_);
    if (!font) return std::nullopt;
    f.font_ = std::move(*font);
    return f;
}

// The first glyph with the code counts, and a code the font lacks advances by 0.
std::int32_t DiscFont::advance(std::uint16_t code) const {
    // Short records hold the advance's low byte, which the reader widens as signed.
    for (const auto& g : font_.glyphs)
        if (g.code == code) return g.advance;
    return 0;
}

std::int32_t DiscFont::kerning(std::uint16_t code, std::uint16_t previous) const {
    // The value's low byte is read as signed, so 254 means -2 and pulls the glyphs together.
    return static_cast<std::int8_t>(font_.kerning_between(code, previous));
}

std::int32_t DiscFont::line_height() const {
    // Each part is made signed before the sum: 20 and 254 give 18, not 274.
    return std::int32_t{static_cast<std::int8_t>(font_.height_a)} + static_cast<std::int8_t>(font_.height_b);
}

// The last path part up to its first dot, in lower case: "gfx/Title.big.ffn" gives "title". A key
// that ends in a slash, or whose last part starts with a dot, has no name.
std::optional<std::string> font_name(std::string_view key) {
    const std::size_t slash = key.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? key : key.substr(slash + 1);
    last = last.substr(0, last.find('.'));
    if (last.empty()) return std::nullopt;
    return ascii_lower(last);
}

// ---- crops ----

RgbaTexture apply_crop(const Crop& crop, const DiscImage& source) {
    // The disc's size goes along because the texture may be a remaster with other dimensions than
    // the picture it stands for.
    return crops::cut(source.texture, crop, source.disc_width, source.disc_height);
}

// ---- load sets and catalogue files ----

std::string folder_key(std::string_view path) {
    // One spelling for each folder, used both when folders are stored and when they are looked up:
    // "Stadium\Common" becomes "stadium/common". A trailing slash is kept, so it makes another
    // key.
    std::string out = ascii_lower(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// All slots are tried before any name hash, so an id that is both one set's slot and the hash of
// another's name finds the slot. The result points into the table and lasts only as long as it
// does.
const kro_formats::LoadSet* find_load_set(const kro_formats::LoadSetTable& table, std::uint32_t id) {
    for (const auto& s : table.sets)
        if (s.slot == id) return &s;
    for (const auto& s : table.sets)
        if (kro_formats::name_hash(s.name) == id) return &s;
    return nullptr;
}

std::unordered_map<std::string, std::vector<std::string>> folders_by_kind(const kro_formats::LoadSetTable& table) {
    std::unordered_map<std::string, std::vector<std::string>> out;
    for (const auto& s : table.sets)
        for (const auto& [kind, path] : s.entries) {
            auto& list = out[kind];
            std::string key = folder_key(path);
            // Paths are compared after folding, so two spellings of one folder give one entry, and
            // the list keeps the order in which they were first seen.
            if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(std::move(key));
        }
    return out;
}

// Gathers the raw font files by catalogue id, in the form Disc::create takes them. An entry
// without a file, or whose file cannot be read, is passed over, so a missing id is normal. The
// bytes are copied and do not depend on the read buffer.
std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> read_catalogue_files(const GameData& data,
                                                                                 const Catalogue& catalogue) {
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> out;
    for (const auto& [id, kind] : catalogue.tables.kinds) {
        if (kind != kro_assets::frontend::KIND_FONT) continue;
        const auto key = catalogue.tables.file(id, 0);
        if (!key) continue;
        const auto bytes = data.read(*key);
        if (!bytes) continue;
        const auto b = bytes->bytes();
        out[id].assign(b.begin(), b.end());
    }
    return out;
}

std::unordered_map<std::uint64_t, std::shared_ptr<const WipeFrames>> read_catalogue_blobs(const GameData& data,
                                                                                       const Catalogue& catalogue) {
    std::unordered_map<std::uint64_t, std::shared_ptr<const WipeFrames>> out;
    for (const auto& [id, kind] : catalogue.tables.kinds) {
        if (kind != kro_assets::frontend::KIND_PLAIN_FILE) continue;
        const auto key = catalogue.tables.file(id, 0);
        if (!key) continue;
        const auto bytes = data.read(*key);
        // At least four bytes are needed: the frame count is byte 2 and the frames start at byte
        // 4. A file of exactly four bytes gives a count with no frame data.
        if (!bytes || bytes->size() <= 3) continue;
        const auto b = bytes->bytes();
        auto w = std::make_shared<WipeFrames>();
        w->frame_count = b[2];
        if (b.size() > 4) w->bytes.assign(b.begin() + 4, b.end());
        out[id] = std::move(w);
    }
    return out;
}

// ---- pictures ----

namespace {

// What a name of a pack's layout finds in its images folder: the path (none
// for a name that climbs out or a link out of the pack) and whether it is a
// regular file there.
struct PackPicture {
    std::optional<fs::path> path;
    bool file = false;
};

PackPicture find_pack_picture(const fs::path& images_folder, std::string_view name) {
    std::string rel(name);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // A name has to be relative to the images folder. The last test turns away a drive prefix such
    // as "C:", which is_absolute does not see on every platform.
    if (rel.empty() || rel.front() == '/' || fs::path(rel).is_absolute() || (rel.size() > 1 && rel[1] == ':'))
        return {};
    // Whole path parts are compared, so "a/../b" is refused while "a..b" is allowed. When find
    // meets no more slashes, end becomes the size and the next at goes past it, which ends the
    // loop.
    for (std::size_t at = 0; at <= rel.size();) {
        const std::size_t end = std::min(rel.find('/', at), rel.size());
        if (rel.compare(at, end - at, "..") == 0) return {};
        at = end + 1;
    }
    // The pack is the screens folder's: a link out of it is not followed.
    const auto found = kro_packs::pack_part_file(images_folder.parent_path().parent_path(), images_folder, rel);
    // For images in pack/screens/images the bound is pack, two folders up.
    if (found) return {*found, true};
    if (found.error() == kro_packs::PartFileFault::LinkOut) return {};
    // A name that is merely not there still gets its path, with file false. pack_picture returns
    // such a path, while pack_picture_file returns none for it.
    return {images_folder / rel, false};
}

PackPicture look_up_pack_picture(const fs::path& images_folder, std::string_view name) {
    // Each name is looked for once a load: a layout names its pictures many
    // times, and each look walks the folders.
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current()) {
        // The separator keeps folder and name apart in the key: without it "a" with "bc" and "ab"
        // with "c" would share one memo entry.
        const std::string key = fmt::format("{}\x1f{}", images_folder.string(), name);
        if (const auto found =
                load->memo<PackPicture>(key, [&] { return find_pack_picture(images_folder, name); }))
            return *found;
    }
    return find_pack_picture(images_folder, name);
}

}  // namespace

std::optional<fs::path> pack_picture(const fs::path& images_folder, std::string_view name) {
    return look_up_pack_picture(images_folder, name).path;
}

// Unlike pack_picture, it answers only for a name that was found as a regular file.
std::optional<fs::path> pack_picture_file(const fs::path& images_folder, std::string_view name) {
    PackPicture found = look_up_pack_picture(images_folder, name);
    if (!found.file) return std::nullopt;
    // The move is written out because a returned member is not moved by itself as a whole local
    // variable is.
    return std::move(found.path);
}

std::optional<DiscImage> read_picture(const fs::path& path) {
    auto png = read_pack_png(path);
    if (!png) {
        say(fmt::format("{}: nothing is drawn for it", png.error()));
        return std::nullopt;
    }
    DiscImage image;
    // No disc texture stands behind a pack's own picture, so its own size takes the place of the
    // disc's.
    image.disc_width = cut16(png->width);
    image.disc_height = cut16(png->height);
    image.texture = std::move(*png);
    image.all_levels = true;
    return image;
}

// The disc's texture is decoded first even when a remaster replaces it, because its size is what
// the result reports. A remaster that cannot be read falls back to that texture; a key that does
// not load from the disc gives none, whatever the list holds. With refused null nothing is
// remembered, and each failure is told again.
std::optional<DiscImage> load_disc_image(const GameData& data, const TextureList* list, std::string_view key,
                                         RefusedPictures* refused) {
    // A file of the disc that does not decode is told once; a name of no file is not.
    const std::string disc_file = refused != nullptr ? "disc " + data.file_key(key) : std::string();
    if (refused != nullptr && refused->contains(disc_file)) return std::nullopt;
    auto t = kro_assets::load_fsh(data, key);
    if (!t) {
        if (data.contains(key) && (refused == nullptr || refused->note(disc_file)))
            say(fmt::format("{}: nothing is drawn for it", t.error().to_string()));
        return std::nullopt;
    }
    if (list) {
        if (const auto p = list->get(key)) {
            const std::string png_file = refused != nullptr ? "png " + kro_os::file_identity(*p) : std::string();
            // A file refused before gets an empty error: that takes the fallback below without
            // reading it again and without another line.
            auto png = refused != nullptr && refused->contains(png_file)
                           ? std::expected<RgbaTexture, std::string>(std::unexpected(std::string()))
                           : read_pack_png(*p);
            if (!png) {
                if (!png.error().empty() && (refused == nullptr || refused->note(png_file)))
                    say(fmt::format("{}: the disc's texture is drawn", png.error()));
            } else {
                // 1024x512 for 256x128 gives a ratio of 1, while 1024x1024 for 256x128 gives 0.5
                // and is marked as other proportions. The mark only changes the line printed; the
                // remaster is used either way.
                const std::uint32_t wp = png->width, hp = png->height, wd = t->width, hd = t->height;
                const float ratio = (static_cast<float>(wp) / static_cast<float>(hp)) /
                                    (static_cast<float>(wd) / static_cast<float>(hd));
                // Written as a negated test so that a NaN ratio, from 0 divided by 0, also counts
                // as other.
                const bool other = !(std::fabs(ratio - 1.0f) <= 0.01f);
                kro_os::print::err("{}: remastered {} ({}x{} for {}x{}{})", key, p->string(), wp, hp, wd, hd,
                           other ? ", other proportions" : "");
                DiscImage out;
                out.remastered_aspect = static_cast<float>(wp) / static_cast<float>(hp);
                // The disc's size stays the reported one, so putting in a larger remaster does not
                // change the size callers are given.
                out.disc_width = cut16(wd);
                out.disc_height = cut16(hd);
                out.texture = std::move(*png);
                out.all_levels = true;
                return out;
            }
        }
    }
    DiscImage out;
    out.disc_width = cut16(t->width);
    out.disc_height = cut16(t->height);
    out.texture = std::move(*t);
    return out;
}

std::optional<DiscImage> cut_crop(const GameData& data, const TextureList* list, std::string_view name,
                                  const Crop& crop, RefusedPictures* refused) {
    // The key is normalised here because the crop holds the name as it was written, while the
    // loader and data.contains below are both given the same normalised key.
    const std::string texture = kro_assets::normalise_key(crop.texture);
    auto source = load_disc_image(data, list, texture, refused);
    if (!source) {
        // A texture there that does not decode was told by the loader.
        if (!data.contains(texture))
            say(fmt::format("crop {}: no texture {} on the disc; nothing is drawn for it", name, texture));
        return std::nullopt;
    }
    DiscImage out;
    out.texture = apply_crop(crop, *source);
    out.remastered_aspect = source->remastered_aspect;
    // The size reported is that of the whole source texture, not of the part cut out.
    out.disc_width = source->disc_width;
    out.disc_height = source->disc_height;
    out.all_levels = true;
    return out;
}

std::uint64_t decoded_bytes(const DiscImage& image) {
    std::uint64_t n = 0;
    for (const auto& level : image.texture.levels) n += level.size();
    return n;
}

// What a cached picture costs in memory here and on the GPU, the figure the budget is kept in.
// With levels of 4096 and 1024 bytes it is 10240 when all levels go to the GPU, and 9216 when only
// the first does.
std::uint64_t held_bytes(const DiscImage& image) {
    const auto& levels = image.texture.levels;
    const std::uint64_t gpu = image.all_levels ? decoded_bytes(image) : levels.empty() ? 0 : levels.front().size();
    return decoded_bytes(image) + gpu;
}

// Bytes of a full chain of levels at four bytes a pixel: 4x2 gives 32 + 8 + 4 = 44. A side of 0
// gives 0.
std::uint64_t chain_bytes(std::uint32_t width, std::uint32_t height) {
    std::uint64_t n = 0, w = width, h = height;
    while (w > 0 && h > 0) {
        n += w * h * 4;
        // A side never halves below 1, so without this stop a 1x1 level would repeat for ever.
        if (w == 1 && h == 1) break;
        w = std::max<std::uint64_t>(w / 2, 1);
        h = std::max<std::uint64_t>(h / 2, 1);
    }
    return n;
}

// For callers that need only the size: the reason for a failure is dropped and nothing is printed.
std::optional<PngSize> png_size(const fs::path& path) {
    auto size = png_header(path);
    return size ? std::optional<PngSize>(*size) : std::nullopt;
}

namespace {

// What reading a pack PNG and keeping it with all its levels, here and on
// the GPU, holds at its most: its file and twice its levels. 0 for what no
// header sizes, or what the reader refuses before decoding.
std::uint64_t png_cost(const fs::path& path) {
    const auto size = png_size(path);
    // The same caps as in read_pack_png, so no room is set aside for a picture that it will
    // refuse.
    if (!size || size->file_bytes > MAX_PICTURE_FILE || size->width > MAX_PICTURE_SIDE ||
        size->height > MAX_PICTURE_SIDE || std::uint64_t{size->width} * size->height > MAX_PICTURE_PIXELS)
        return 0;
    // A 4x2 picture in a 100 byte file costs 100 + 2 * 44 = 188.
    return size->file_bytes + 2 * chain_bytes(size->width, size->height);
}

}  // namespace

// How many threads the split really needs, which can be fewer than the workers: 5 keys for 4
// workers make chunks of 2, so 3 threads. Both arguments have to be above 0, as each would
// otherwise lead to a division by zero; decode_parallel sees to that before it calls.
std::size_t decode_threads(std::size_t keys, std::size_t workers) {
    const std::size_t chunk = (keys + workers - 1) / workers;
    return (keys + chunk - 1) / chunk;
}

// Gives one entry for each key in the order of the keys, whatever order the threads finish in. A
// key whose load failed or threw keeps its place with no picture. The loader is called from
// several threads at once, so what it touches has to bear that.
LoadedImages decode_parallel(std::span<const std::string> keys, std::size_t workers, const ImageLoader& load) {
    if (keys.empty()) return {};
    workers = std::max<std::size_t>(workers, 1);
    const std::size_t chunk = (keys.size() + workers - 1) / workers;
    const std::size_t count = decode_threads(keys.size(), workers);

    auto run = [&](std::size_t c, LoadedImages& out) {
        const std::size_t begin = c * chunk, end = std::min(keys.size(), begin + chunk);
        out.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            std::optional<DiscImage> image;
            // An exception that left a thread's function would end the program, so it is stopped
            // here and costs only this one key.
            try {
                image = load(keys[i]);
            } catch (const std::exception& e) {
                kro_os::print::err("{}: nothing is drawn for it ({})", keys[i], e.what());
            } catch (...) {
                kro_os::print::err("{}: nothing is drawn for it", keys[i]);
            }
            out.emplace_back(keys[i], std::move(image));
        }
    };

    // Made at full size before any thread starts: each thread writes only its own element, which
    // needs no lock but does need the vector not to grow meanwhile.
    std::vector<LoadedImages> parts(count);
    std::vector<std::thread> threads;
    std::vector<std::size_t> not_started;
    threads.reserve(count);
    for (std::size_t c = 0; c < count; ++c) {
        try {
            threads.emplace_back(run, c, std::ref(parts[c]));
        } catch (const std::system_error&) {
            // When the system gives no thread, the chunk is noted and run on the calling thread
            // below, after the others have been started.
            not_started.push_back(c);
        }
    }
    for (std::size_t c : not_started) run(c, parts[c]);
    // The parts may be read only after the join, and a thread destroyed without one would end the
    // program.
    for (std::thread& t : threads) t.join();

    LoadedImages out;
    out.reserve(keys.size());
    for (LoadedImages& p : parts)
        for (auto& entry : p) out.push_back(std::move(entry));
    return out;
}

LoadedImages decode_parallel(std::span<const std::string> keys, std::size_t workers, const GameData& data,
                             const TextureList* list, RefusedPictures* refused) {
    return decode_parallel(keys, workers,
                           [&](std::string_view key) { return load_disc_image(data, list, key, refused); });
}

// Shrinks a quad about its centre until its sides have the ratio a, never enlarging it. p[0] is
// the corner both edges start from, p[1] ends the first and p[2] the second. With width and height
// 512, a 200x100 quad becomes 100x100 for a = 1 and 200x50 for a = 4.
std::array<std::array<float, 2>, 4> fit_quad(const std::array<std::array<float, 2>, 4>& p, float a,
                                             std::uint32_t width, std::uint32_t height) {
    // The scales serve only to measure the sides; the shrinking itself is done in the coordinates
    // of p.
    const float sx = static_cast<float>(width) * (1.0f / 512.0f);
    const float sy = static_cast<float>(height) * (1.0f / 512.0f);
    const float ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1];
    const float vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1];
    const float lu2 = (ux * sx) * (ux * sx) + (uy * sy) * (uy * sy);
    const float lv2 = (vx * sx) * (vx * sx) + (vy * sy) * (vy * sy);
    // A side without length has no ratio, and dividing by it would spoil every corner, so the quad
    // is returned as it came.
    if (lu2 == 0.0f || lv2 == 0.0f) return p;
    const float q = std::sqrt(lu2) / std::sqrt(lv2);
    // At most one of the two factors is below 1: the first side gives way when the quad is too
    // wide, else the second.
    const float su = q > a ? a / q : 1.0f;
    const float sv = q <= a ? q / a : 1.0f;
    const float cx = (p[0][0] + p[1][0] + p[2][0] + p[3][0]) / 4.0f;
    const float cy = (p[0][1] + p[1][1] + p[2][1] + p[3][1]) / 4.0f;
    const float hux = su * ux / 2.0f, huy = su * uy / 2.0f, hvx = sv * vx / 2.0f, hvy = sv * vy / 2.0f;
    // The corners are rebuilt from the centre and the two edges, so the result is a parallelogram,
    // and p[3] counts only through its share in the centre.
    return {{{cx - hux - hvx, cy - huy - hvy},
             {cx + hux - hvx, cy + huy - hvy},
             {cx - hux + hvx, cy - huy + hvy},
             {cx + hux + hvx, cy + huy + hvy}}};
}

// ---- Disc ----

Disc::Disc(const GameData& data, Catalogue catalogue, std::optional<TextureList> replacements)
    : data_(data),
      catalogue_(std::move(catalogue)),
      replacements_(replacements ? std::make_shared<const TextureList>(std::move(*replacements)) : nullptr) {}

// Jobs under way use the game data by reference, so they are waited for before the members go.
// Those not begun are simply dropped. The valid test is there because waiting on a future whose
// result was taken is not allowed.
Disc::~Disc() {
    waiting_cuts_.clear();
    for (auto& [key, cut] : cutting_)
        if (cut.result.valid()) cut.result.wait();
    for (auto& cut : stale_cuts_)
        if (cut.result.valid()) cut.result.wait();
}

// Builds a Disc with its fonts parsed, and with a vector font wherever the list has one for the
// disc font's name and line height. The disc's font is kept beside it, since font() falls back to
// it. A font file that does not parse is left out; a null list leaves only the disc's fonts.
std::shared_ptr<Disc> Disc::create(const GameData& data, Catalogue catalogue,
                                   std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> font_files,
                                   std::optional<TextureList> replacements, FontList* fonts) {
    auto disc = std::make_shared<Disc>(data, std::move(catalogue), std::move(replacements));
    for (auto& [id, bytes] : font_files)
        if (auto f = DiscFont::parse(std::move(bytes))) disc->disc_fonts_.emplace(id, std::move(*f));
    if (fonts == nullptr) return disc;

    // A set, because several ids can share one font name: each is then told once, in sorted order.
    std::set<std::string> missing;
    for (const auto& [id, font] : disc->disc_fonts_) {
        const auto key = disc->catalogue_.tables.file(id, 0);
        if (!key) continue;
        const auto name = font_name(*key);
        const auto line = static_cast<std::uint16_t>(font.line_height());
        // There are three outcomes: nothing opened, an error, or a font. Only the last is stored;
        // the first is gathered for one line at the end, and the error is told at once.
        auto opened = name ? fonts->open(*name, line) : std::nullopt;
        if (!opened) {
            missing.insert(name ? *name : std::string(*key));
        } else if (!*opened) {
            kro_os::print::err("{}: the disc's font is drawn", opened->error());
        } else {
            disc->vector_fonts_[id] = std::move(**opened);
        }
    }
    kro_os::print::err("{} of {} fonts drawn with vector fonts", disc->vector_fonts_.size(), disc->disc_fonts_.size());
    if (!missing.empty()) {
        std::string list = "{";
        bool first = true;
        for (const std::string& m : missing) {
            list += fmt::format("{}{:?}", first ? "" : ", ", m);
            first = false;
        }
        list += "}";
        kro_os::print::err("no vector font for {}: the disc's are drawn", list);
    }
    return disc;
}

// This is a full load and not just a look at the header: it can queue a picture, and it gives none
// while that picture is still being made.
std::optional<std::pair<std::uint16_t, std::uint16_t>> Disc::texture_size(const TextureRef& ref) {
    const auto r = disc_load(*this, ref);
    if (!r) return std::nullopt;
    return r->second;
}

// The vector font goes before the disc's own; null when the id has neither.
const FontMetrics* Disc::font(std::uint32_t id) const {
    if (const auto v = vector_fonts_.find(id); v != vector_fonts_.end()) return v->second.get();
    if (const auto d = disc_fonts_.find(id); d != disc_fonts_.end()) return &d->second;
    return nullptr;
}

bool Disc::model(const Chooser& chooser) { return reselect(catalogue_, chooser); }

// Call this when a screen opens, before its pictures are asked for. It rebuilds the list of loaded
// folders that resolving depends on, and then decodes the remasters in those folders ahead of
// their first use. The same ids again do not count as a new screen, but the folders are still
// rebuilt.
void Disc::apply_load_sets(std::span<const std::uint32_t> ids, const kro_formats::LoadSetTable& table) {
    if (!std::equal(ids.begin(), ids.end(), screen_sets_.begin(), screen_sets_.end())) {
        // A new screen: the pictures left out for the last one may fit now.
        screen_sets_.assign(ids.begin(), ids.end());
        // Cached pictures carry the number of the screen that last used them, so raising it makes
        // all the earlier ones open to removal by make_room.
        ++screen_;
        // Pictures the last screen asked for and that are not begun wait no
        // longer. Those left out stay left out: decoding them again on every
        // screen would only push out others.
        waiting_cuts_.clear();
    }
    load_sets_applied_ = !table.sets.empty();
    loaded_folders_.clear();
    stadium_folder_list_.clear();
    for (std::uint32_t id : ids) {
        const kro_formats::LoadSet* set = find_load_set(table, id);
        if (!set) continue;
        for (const auto& [kind, path] : set->entries) {
            std::string key = folder_key(path);
            // The key is copied here because the insertion below moves it away.
            if (ascii_lower(kind) == "stadium") stadium_folder_list_.push_back(key);
            loaded_folders_.insert(std::move(key));
        }
    }
    std::sort(stadium_folder_list_.begin(), stadium_folder_list_.end());
    // unique drops only neighbours, which is why the list is sorted first.
    stadium_folder_list_.erase(std::unique(stadium_folder_list_.begin(), stadium_folder_list_.end()),
                               stadium_folder_list_.end());

    if (!replacements_) return;
    std::vector<std::string> keys;
    for (const auto& [key, image] : replacements_->map) {
        const std::size_t slash = key.rfind('/');
        // Only the folder directly above the file counts: "a/b/c" needs "a/b" to be loaded, and
        // "a" alone is not enough.
        if (slash == std::string::npos || !loaded_folders_.contains(key.substr(0, slash))) continue;
        // Names of one picture are decoded once, for the key that holds it.
        if (const std::string& held = holder(key); !images_.contains(held)) keys.push_back(held);
    }
    if (keys.empty()) return;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // A few at a time, so no more are decoded at once than the workers, and
    // only while what they hold keeps the cache within its half: those past
    // it would only push out the first.
    const std::size_t hardware = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    const std::size_t workers = std::min(hardware, MAX_DECODES_IN_FLIGHT);
    for (std::size_t at = 0; at < keys.size();) {
        std::uint64_t making = 0;
        std::size_t n = 0;
        while (n < workers && at + n < keys.size()) {
            const std::uint64_t cost = making_cost(keys[at + n]);
            // With a budget of 100 the half is 50: when 30 are held and each picture costs 8, two
            // are taken (46) and the third (54) ends the batch.
            if (decoded_bytes_ + making_bytes_ + making + cost > picture_budget_ / 2) break;
            making += cost;
            ++n;
        }
        if (n > 0) {
            // The cost is booked only while the batch decodes. It comes off before store, which
            // books what each picture really holds, so nothing is counted twice.
            making_bytes_ += making;
            // As many workers as keys, so each thread decodes one picture.
            auto loaded = decode_parallel(std::span<const std::string>(keys).subspan(at, n), n, data_,
                                          replacements_.get(), refused_.get());
            making_bytes_ -= making;
            for (auto& [key, image] : loaded) store(key, std::move(image));
            at += n;
        }
        // With n at 0 the next picture does not fit even alone; going on would loop without end.
        if (n == 0 || decoded_bytes_ >= picture_budget_ / 2) {
            if (at < keys.size())
                kro_os::print::err("picture cache half full: {} remastered pictures are decoded when first drawn",
                                   keys.size() - at);
            break;
        }
    }
}

// As long as no load set table with entries has been applied, every folder counts as loaded.
bool Disc::is_loaded(std::string_view folder) const {
    return !load_sets_applied_ || loaded_folders_.contains(folder_key(folder));
}

// Lasts until the next apply_load_sets, which clears the list.
void Disc::add_loaded_folder(std::string_view folder) { loaded_folders_.insert(folder_key(folder)); }

// The fixed list serves only while no load sets are applied; a screen whose sets name no stadium
// folder gets an empty list.
std::vector<std::string> Disc::stadium_folders() const {
    if (load_sets_applied_) return stadium_folder_list_;
    return {"stadium/common/gfx", "stadium/hoopnorm/gfx", "stadium/sum_fe/game", "stadium/sum_fe/gfx"};
}

std::string Disc::hoop_model_path() const {
    // The set is in byte order: the first that qualifies is the smallest.
    for (const std::string& f : loaded_folders_)
        if (f.size() >= 12 && f.starts_with("stadium/hoop") && f.ends_with("/gfx")) return f + "/singlehoop.fpm";
    return "stadium/hoopnorm/gfx/singlehoop.fpm";
}

// Two kinds of nothing: a null pointer means the key has no entry, while a pointer to an empty
// optional means it was tried and there is no picture, so callers do not try again.
const std::optional<DiscImage>* Disc::cached(const std::string& key) const {
    const auto it = images_.find(holder_of(key));
    if (it == images_.end()) return nullptr;
    // splice moves the node to the front without copying it, so the iterators kept in the entries
    // stay valid. The front is the most recently used.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    // Use by the present screen protects the picture from make_room.
    it->second.screen = screen_;
    return &it->second.value;
}

const std::optional<DiscImage>& Disc::store(const std::string& key, std::optional<DiscImage> value) {
    return store(key, std::move(value), screen_);
}

// Puts a result in the cache and then makes room for it, so for a moment the cache can be over
// budget. The returned reference points into the map, or to a fixed empty value when the entry was
// dropped at once, and should not be kept past the next change of the cache.
const std::optional<DiscImage>& Disc::store(const std::string& key, std::optional<DiscImage> value,
                                            std::uint64_t screen) {
    static const std::optional<DiscImage> none;
    auto it = images_.find(key);
    if (it == images_.end()) {
        uses_.push_front(key);
        it = images_.emplace(key, CachedImage{std::nullopt, 0, uses_.begin()}).first;
    } else {
        uses_.splice(uses_.begin(), uses_, it->second.use);
    }
    // An entry stored again first gives back its old bytes, so the total stays the sum over the
    // entries.
    decoded_bytes_ -= it->second.bytes;
    it->second.bytes = value ? held_bytes(*value) : 0;
    it->second.value = std::move(value);
    it->second.screen = screen;
    it->second.refused = false;
    decoded_bytes_ += it->second.bytes;
    // Room is made from the pictures of earlier screens, least recently used
    // first; this screen's pictures and the one just stored stay.
    const bool room = make_room(0, &it->first);
    // A picture that finished late for an earlier screen is removed without a trace, so it can be
    // asked for again later.
    if (!room && it->second.value && screen != screen_) {
        decoded_bytes_ -= it->second.bytes;
        uses_.erase(it->second.use);
        images_.erase(it);
        return none;
    }
    // One for the present screen stays as an empty entry marked refused: cached() then answers
    // with no picture, and it is not decoded again at each draw.
    if (!room && it->second.value) {
        const DiscImage& refused = *it->second.value;
        kro_os::print::err("{}: {}x{}: no room in the picture cache beside this screen's pictures; left out for "
                           "the front end's run",
                           key, refused.texture.width, refused.texture.height);
        decoded_bytes_ -= it->second.bytes;
        it->second.bytes = 0;
        it->second.value.reset();
        it->second.refused = true;
    }
    return it->second.value;
}

// Removes pictures of earlier screens until more bytes fit, and says whether they do. With a
// budget of 100, 80 held, 10 being made and 20 more wanted, it removes until at most 70 are held.
// When it returns false, what it removed on the way is gone all the same.
bool Disc::make_room(std::uint64_t more, const std::string* keep) {
    const auto over = [&] { return decoded_bytes_ + making_bytes_ + more > picture_budget_; };
    for (auto use = uses_.end(); over() && use != uses_.begin();) {
        --use;
        if (keep != nullptr && *use == *keep) continue;
        const auto older = images_.find(*use);
        // Refused entries hold no bytes, so removing them would free nothing and would only bring
        // the failed attempt back.
        if (older->second.screen == screen_ || older->second.refused) continue;
        decoded_bytes_ -= older->second.bytes;
        // The removed key is logged so that whoever follows changed_images_since learns that its
        // picture is gone.
        changed_images_.push_back(older->first);
        images_.erase(older);
        // erase returns the element after the removed one, and the next --use steps back from it
        // to the next candidate. The map entry goes first, as it is found through the key in this
        // list.
        use = uses_.erase(use);
    }
    return !over();
}

// Marks a picture as refused without decoding it, for when its cost is known not to fit. The entry
// stays with no value and no bytes, as store leaves one it has to refuse.
const std::optional<DiscImage>& Disc::leave_out(const std::string& key, std::uint32_t width, std::uint32_t height) {
    kro_os::print::err("{}: {}x{}: no room in the picture cache beside this screen's pictures; left out for "
                       "the front end's run",
                       key, width, height);
    auto it = images_.find(key);
    if (it == images_.end()) {
        uses_.push_front(key);
        it = images_.emplace(key, CachedImage{std::nullopt, 0, uses_.begin()}).first;
    }
    decoded_bytes_ -= it->second.bytes;
    it->second.bytes = 0;
    it->second.value.reset();
    it->second.screen = screen_;
    it->second.refused = true;
    return it->second.value;
}

// Only replacements are booked ahead: a plain disc texture costs 0 here and is counted once it is
// stored.
std::uint64_t Disc::making_cost(const std::string& key) const {
    if (!replacements_) return 0;
    const auto png = replacements_->get(key);
    return png ? png_cost(*png) : 0;
}

std::uint64_t Disc::making_cost(const CropJob& job) const {
    if (job.picture) return png_cost(*job.picture);
    // A crop holds its source's levels while it cuts them, and its own after.
    const std::uint64_t source = making_cost(kro_assets::normalise_key(job.crop.texture));
    // A source that costs 1000 is booked at 1500, the half being an allowance for the cut itself.
    return source + source / 2;
}

// Decodes on the calling thread and returns when it is done, unlike the queue that fill uses for
// crops and pack pictures.
const std::optional<DiscImage>& Disc::load_now(const std::string& key) {
    const std::uint64_t cost = making_cost(key);
    if (cost > 0 && !make_room(cost)) {
        // get has a value here, since a cost above 0 can only come from a replacement's file.
        const PngSize size = png_size(*replacements_->get(key)).value_or(PngSize{});
        return leave_out(key, size.width, size.height);
    }
    making_bytes_ += cost;
    auto image = load_disc_image(data_, replacements(), key, refused_.get());
    making_bytes_ -= cost;
    return store(key, std::move(image));
}

// Only looks: null stands both for a picture not yet made and for one that does not exist, and
// nothing is started. A hit still counts as a use by this screen.
const DiscImage* Disc::image(std::string_view key) const {
    const auto* value = cached(std::string(key));
    if (value == nullptr || !*value) return nullptr;
    return &**value;
}

// Forgets all that is known of a picture so that the next request makes it anew: the names matched
// to it, its cached pixels and its place among the jobs. Names that shared the file lose their
// match as well.
void Disc::invalidate_image(std::string_view key) {
    // A copy, because holder_of may return a reference into the very map that is thinned out next.
    const std::string k = holder_of(std::string(key));
    // Its file may be another now: the names it held are matched again when next asked for.
    std::erase_if(holder_of_, [&](const auto& entry) { return entry.second == k; });
    std::erase_if(holder_by_file_, [&](const auto& entry) { return entry.second == k; });
    // The name asked for and the name that holds the picture are both logged, since a follower may
    // know it by either.
    if (k != key) changed_images_.emplace_back(key);
    if (const auto it = images_.find(k); it != images_.end()) {
        decoded_bytes_ -= it->second.bytes;
        uses_.erase(it->second.use);
        images_.erase(it);
    }
    // A cut under way is of the old crop: its result is not kept.
    if (const auto cut = cutting_.find(k); cut != cutting_.end()) {
        // The job cannot be stopped, and destroying its future would block until it ends. So it is
        // set aside, and its bytes stay booked until collect_cuts sees it finished.
        stale_cuts_.push_back(std::move(cut->second));
        cutting_.erase(cut);
    }
    std::erase_if(waiting_cuts_, [&](const auto& w) { return w.first == k; });
    changed_images_.push_back(k);
}

void Disc::start_cut(const std::string& key, CropJob job, std::uint64_t making) {
    // Read before job is moved into the lambda, which leaves it emptied.
    const std::uint64_t screen = job.screen;
    // Stays booked until collect_cuts takes the result, also for a job that has since gone stale.
    making_bytes_ += making;
    // The list and the refused set are shared pointers held by the job itself, so they live as
    // long as it runs. The game data is only referred to, which is why the destructor waits.
    auto cut = [&data = data_, list = replacements_, refused = refused_, job = std::move(job)]() -> std::optional<DiscImage> {
        if (job.picture) return read_picture(*job.picture);
        return cut_crop(data, list.get(), job.name, job.crop, refused.get());
    };
    try {
        cutting_.emplace(key, Cut{std::async(std::launch::async, std::move(cut)), screen, making});
    } catch (const std::system_error&) {
        // No thread to be had: cut here.
        std::promise<std::optional<DiscImage>> done;
        done.set_value(cut());
        cutting_.emplace(key, Cut{done.get_future(), screen, making});
    }
}

// Takes in what has finished and then begins what is waiting, without blocking on a job. Results
// reach the cache only here, so it has to be called time and again; fill does so for each crop or
// pack picture it does not find.
void Disc::collect_cuts() {
    using namespace std::chrono_literals;
    for (auto it = cutting_.begin(); it != cutting_.end();) {
        // Waiting for zero seconds just asks whether the result is there.
        if (it->second.result.wait_for(0s) != std::future_status::ready) {
            ++it;
            continue;
        }
        making_bytes_ -= it->second.making;
        // Stored under the screen that asked for it, not the present one, so that store can drop a
        // late result when there is no room.
        store(it->first, it->second.result.get(), it->second.screen);
        changed_images_.push_back(it->first);
        it = cutting_.erase(it);
    }
    std::erase_if(stale_cuts_, [&](Cut& cut) {
        if (cut.result.wait_for(0s) != std::future_status::ready) return false;
        // The result is thrown away, but the memory booked for it has to be given back.
        making_bytes_ -= cut.making;
        return true;
    });
    // Each is begun only when what making it holds fits beside what is kept
    // and being made; one that cannot fit beside this screen's is left out
    // unread.
    while (cutting_.size() < MAX_DECODES_IN_FLIGHT && !waiting_cuts_.empty()) {
        auto [key, job] = std::move(waiting_cuts_.front());
        waiting_cuts_.pop_front();
        const std::uint64_t cost = making_cost(job);
        if (cost > 0 && !make_room(cost)) {
            if (!cutting_.empty()) {
                // What is being made may yet leave room: this waits for it.
                waiting_cuts_.emplace_front(std::move(key), std::move(job));
                break;
            }
            // A cost above 0 means that a PNG was measured, either the job's own or its texture's
            // replacement, so the value exists.
            const PngSize size =
                png_size(job.picture ? *job.picture : *replacements_->get(kro_assets::normalise_key(job.crop.texture)))
                    .value_or(PngSize{});
            leave_out(key, size.width, size.height);
            changed_images_.push_back(key);
            continue;
        }
        start_cut(key, std::move(job), cost);
    }
}

// Blocks until nothing is under way or waiting. Each round waits for the running jobs, and
// collect_cuts then begins the next ones. It comes to an end because, with none running, a waiting
// job is either begun or left out.
void Disc::finish_cuts() {
    while (!cutting_.empty() || !waiting_cuts_.empty()) {
        for (auto& [key, cut] : cutting_) cut.result.wait();
        collect_cuts();
    }
}

// The caller keeps the returned size and passes it as count next time. With 5 entries logged, a
// count of 3 gives the last two and 5. A key can appear more than once.
std::pair<std::vector<std::string>, std::size_t> Disc::changed_images_since(std::size_t count) const {
    std::vector<std::string> out;
    if (count < changed_images_.size())
        out.assign(changed_images_.begin() + static_cast<std::ptrdiff_t>(count), changed_images_.end());
    return {std::move(out), changed_images_.size()};
}

// The hash is the id by which disc_load finds the name again. A second name with the same hash
// takes the place of the first.
std::uint32_t Disc::intern_image(std::string_view name) {
    const std::uint32_t h = kro_formats::name_hash(name);
    image_names_[h] = std::string(name);
    return h;
}

// Only crops that were added, removed or altered are made again; the others keep their cached
// pictures.
void Disc::set_crops(const std::map<std::string, Crop>& crops) {
    std::vector<std::string> changed;  // ascending: both maps are ordered
    auto a = crops_.begin();
    auto b = crops.begin();
    while (a != crops_.end() || b != crops.end()) {
        // Both maps are walked side by side in name order. The smaller name is missing from the
        // other map, so it was removed or added; equal names are compared by content. From a, b to
        // b, c the changes are a and c, plus b if it differs.
        if (b == crops.end() || (a != crops_.end() && a->first < b->first)) {
            changed.push_back((a++)->first);
        } else if (a == crops_.end() || b->first < a->first) {
            changed.push_back((b++)->first);
        } else {
            if (!(a->second == b->second)) changed.push_back(a->first);
            ++a;
            ++b;
        }
    }
    if (changed.empty()) return;
    // The new crops are in place before the old pictures are forgotten, so a remake uses the new
    // ones. The names in changed are copies, since this assignment destroys the old keys.
    crops_ = crops;
    for (const std::string& name : changed) invalidate_image("crop:" + name);
}

void Disc::set_text_size(std::uint32_t width, std::uint32_t height) {
    for (auto& [id, font] : vector_fonts_) font->set_target_size(width, height);
}

const kro_formats::FfnFont* Disc::disc_font(std::uint32_t id) const {
    const auto it = disc_fonts_.find(id);
    return it == disc_fonts_.end() ? nullptr : &it->second.font();
}

VectorFont* Disc::vector_font(std::uint32_t id) const {
    const auto it = vector_fonts_.find(id);
    return it == vector_fonts_.end() ? nullptr : it->second.get();
}

// ---- resolving references ----

namespace {

// "res:" TAG ":" ID, each an optional "+" and hex digits fitting 32 bits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_resource_text(std::string_view s) {
    if (!s.starts_with("res:")) return std::nullopt;
    s.remove_prefix(4);
    // "+1F" gives 31, while an empty text or a lone "+" gives none. The limit is tested after each
    // digit, so the 64-bit value cannot overflow however long the text is.
    auto number = [](std::string_view t) -> std::optional<std::uint32_t> {
        if (t.starts_with('+')) t.remove_prefix(1);
        if (t.empty()) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : t) {
            const auto d = kro_formats::text::hex_digit(c);
            if (!d) return std::nullopt;
            v = v * 16 + *d;
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        return static_cast<std::uint32_t>(v);
    };
    // The first colon divides the two numbers; a second one would be read as a digit of the id and
    // make the whole name fail.
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto tag = number(s.substr(0, colon));
    const auto id = number(s.substr(colon + 1));
    if (!tag || !id) return std::nullopt;
    return std::pair{*tag, *id};
}

// The variant file of a ".png" name, when such a file exists.
std::string variant_picture(const std::string& name, std::uint8_t variant) {
    // For variant 2 of "a/btn.png" the file sought is "a/btn.2.png". Variant 0, another ending or
    // a missing file gives the name unchanged.
    if (variant == 0 || !ascii_iends_with(name, ".png")) return name;
    const std::string candidate = fmt::format("{}.{}.png", name.substr(0, name.size() - 4), variant);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // A pack on a case-sensitive file system: the same file spelt otherwise.
    const fs::path path(candidate);
    if (path.has_parent_path())
        if (auto found = kro_packs::pack_file(path.parent_path(), path.filename().string())) return found->string();
    return name;
}

}  // namespace

// Finds the one key under which a picture is cached, so that several names of one file share a
// single decode. The first name asked for becomes the holder, and later names of the same file are
// sent to it. The match is remembered until invalidate_image drops it.
const std::string& Disc::holder(const std::string& key) {
    if (const auto it = holder_of_.find(key); it != holder_of_.end()) return it->second;
    std::string file;
    if (key.starts_with("crop:") || key.starts_with("res:")) {
        // The leading word keeps the kinds of identity apart, so a name cannot be taken for a
        // file.
        file = "name " + key;
    } else if (ascii_iends_with(key, ".png")) {
        file = "png " + kro_os::file_identity(key);
    } else if (data_.contains(key)) {
        file = "disc " + data_.file_key(key);
        // The replacement is part of the identity: two names of one disc file with different
        // remasters are different pictures.
        if (replacements_)
            if (const auto png = replacements_->get(key)) file += " png " + kro_os::file_identity(*png);
    } else {
        file = "name " + key;
    }
    // try_emplace leaves an existing entry alone, which is what makes the first key stay the
    // holder.
    const std::string& held = holder_by_file_.try_emplace(std::move(file), key).first->second;
    return holder_of_.emplace(key, held).first->second;
}

// Only looks, and never matches a new name: an unknown key stands for itself. It then returns its
// own argument, so the result must not outlive the string passed in.
const std::string& Disc::holder_of(const std::string& key) const {
    const auto it = holder_of_.find(key);
    return it == holder_of_.end() ? key : it->second;
}

// Gives the picture of a key, or queues it. The empty value returned means either that there is
// none or that it is not ready yet; the caller learns of the second through changed_images_since.
// The key has to be a holder already.
const std::optional<DiscImage>& Disc::fill(const std::string& key) {
    static const std::optional<DiscImage> not_yet;
    if (const auto* value = cached(key)) return *value;
    const bool crop_key = key.starts_with("crop:");
    if (!crop_key && !ascii_iends_with(key, ".png")) return load_now(key);
    // Crops and layout pictures are made on the workers.
    collect_cuts();
    // Asked a second time because collect_cuts may just have stored it.
    if (const auto* value = cached(key)) return *value;
    CropJob job{key, {}, fs::path(key), screen_};
    if (crop_key) {
        const auto crop = crops_.find(key.substr(5));
        // An unknown crop is stored as empty, so it is not looked up at each draw. set_crops
        // forgets this entry when a crop of that name is added.
        if (crop == crops_.end()) return store(key, std::nullopt);
        job = CropJob{crop->first, crop->second, std::nullopt, screen_};
    }
    // One under way for an earlier screen is this screen's now.
    if (const auto cut = cutting_.find(key); cut != cutting_.end()) cut->second.screen = screen_;
    // A picture is asked for at each draw until it is there, so without this test it would be
    // queued many times.
    const bool asked = cutting_.contains(key) || std::any_of(waiting_cuts_.begin(), waiting_cuts_.end(),
                                                             [&](const auto& w) { return w.first == key; });
    if (!asked) {
        waiting_cuts_.emplace_back(key, std::move(job));
        // Called again so that the new job begins at once if fewer than the limit are running.
        collect_cuts();
    }
    return not_yet;
}

// Resolves a reference to the key that holds its picture and the picture's disc size. An interned
// name is either a "res:" text, looked up in the catalogue, or a crop or file name used directly;
// any other tag goes straight to the catalogue. For crops and pack pictures none may just mean not
// yet.
std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> disc_load(Disc& disc,
                                                                                          const TextureRef& ref) {
    // Lets the catalogue choose among the folders loaded for this screen, with the same folding of
    // names as when they were stored.
    const kro_assets::frontend::FolderTest loaded = [&disc](std::string_view folder) {
        return disc.loaded_folders_.contains(folder_key(folder));
    };
    std::string key;
    if (ref.tag == TAG_RTMR) {
        const auto name = disc.image_names_.find(ref.id);
        if (name == disc.image_names_.end()) return std::nullopt;
        if (const auto res = parse_resource_text(name->second)) {
            const auto found = disc.catalogue_.tables.resource(res->first, res->second, ref.variant, loaded);
            if (!found) return std::nullopt;
            key = kro_assets::normalise_key(*found);
        } else {
            // For crops the name comes back as it is, because only names ending in ".png" have
            // variants.
            key = variant_picture(name->second, ref.variant);
        }
        key = disc.holder(key);
        const auto& value = disc.fill(key);
        if (!value) return std::nullopt;
        return std::pair{key, std::pair{value->disc_width, value->disc_height}};
    }
    const auto found = disc.catalogue_.tables.resource(ref.tag, ref.id, ref.variant, loaded);
    if (!found) return std::nullopt;
    key = disc.holder(kro_assets::normalise_key(*found));
    const std::optional<DiscImage>* value = disc.cached(key);
    // A catalogue texture is decoded before this returns, so none here is final until the entry is
    // invalidated or removed.
    if (value == nullptr) value = &disc.load_now(key);
    if (!*value) return std::nullopt;
    return std::pair{key, std::pair{(*value)->disc_width, (*value)->disc_height}};
}

// For callers that cannot wait for a later draw: the first try queues the picture, finish_cuts
// blocks until all jobs are done, and the second try finds it in the cache. A picture that does
// not exist goes through the same wait before none is returned.
std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> disc_load_now(Disc& disc,
                                                                                              const TextureRef& ref) {
    if (auto loaded = disc_load(disc, ref)) return loaded;
    disc.finish_cuts();
    return disc_load(disc, ref);
}

}  // namespace kro_frontend
