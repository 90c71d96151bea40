/*
 * Reads the text lists that say which PNG stands in for which textures, and reads, writes and
 * shrinks the pictures themselves. A ListLoader walks a list and its includes and fills a
 * TextureList, where a texture key holds an image number and an image holds a folder number.
 * Limits on depth, bytes and entries are checked on the way, and a load's budget remembers
 * finished lists. For pictures, read_png decodes a file and passes the pixels to mip_chain, while
 * write_png encodes in memory before it saves, so a failed encode leaves the target file alone.
 */
#include "kro_assets/remaster.hpp"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

#include <png.h>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/png.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_os/file.hpp"
#include "os_text.hpp"

namespace kro_assets {

namespace {

// Lists nest at most this deep below the first one (the first is depth 0).
constexpr int MAX_LIST_DEPTH = 9;
// The most one list file, and one list with all its includes, may hold.
constexpr std::uint64_t MAX_LIST_FILE = std::uint64_t{16} << 20;
constexpr std::uint64_t MAX_LIST_TOTAL = std::uint64_t{64} << 20;
// The longest path a list may name, with the folder of the list before it:
// every PNG is looked at by its path.
constexpr std::size_t MAX_LIST_PATH = 1024;

// Steps through the text one code point at a time. A broken byte shows as U+FFFD with a length of
// 1, while a U+FFFD really written in the text is three bytes long, so the length tells the two
// apart.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = kro_formats::decode_utf8(text, i);
        if (c == 0xFFFD && len == 1) return false;
        i += len;
    }
    return true;
}

// Folder parts of a position below a pack's root folder.
using Position = std::vector<std::string>;

// The position `relative` leads to from `base`, or nothing when it is
// absolute or climbs above the root.
std::optional<Position> walk(const Position& base, const fs::path& relative) {
    // Both are tested because on Windows a path such as `C:x` has a root name without being
    // absolute, and would still leave `base`.
    if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    Position pos = base;
    for (const auto& part : relative) {
        const std::string s = part.string();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            // Checked at every step and not at the end: from {tex}, `../../tex/a.png` would seem
            // to be inside again after having left the root.
            if (pos.empty()) return std::nullopt;
            pos.pop_back();
        } else {
            pos.push_back(s);
        }
    }
    return pos;
}

struct PendingInclude {
    fs::path path;
    std::size_t line = 0;
    // The folder of the included list below the pack root (confined lists only).
    Position folder;
};

using kro_formats::LoadBudget;
using kro_formats::LoadCost;

// One loader serves one parse. The byte count, the set of lists read and the include chain are
// shared by the nested load calls, so the limits hold for the whole tree. After an error the
// loader and its half-filled list are thrown away, which is why the error paths leave chain_ as it
// is.
class ListLoader {
public:
    // With `confined`, include and PNG paths must stay inside the pack root.
    // Every list opened, each include counted, and every entry and byte read
    // are drawn from the load's budget.
    ListLoader(TextureList& list, bool confined, LoadBudget& budget)
        : list_(list), confined_(confined), budget_(budget) {}

    // Reads one list: its own lines first, then its includes in the order written. `at` is the
    // list's folder below the pack root, used for confined lists. The depth test comes before the
    // read-once test, so an include at depth 9 fails even when that file was read earlier.
    std::expected<void, std::string> load(const fs::path& path, int depth, const Position& at) {
        const std::string name = path.string();
        if (depth >= MAX_LIST_DEPTH) return std::unexpected(fmt::format("{}: lists included too deep", name));
        // Past the load's lists the list is left out (the budget says so) and
        // the rest is read; a list named again is read once.
        if (!budget_.take(LoadCost::Lists, 1, name)) return {};
        // Without this, two lists that share an include would enter its textures twice, and
        // read_line would refuse them as duplicates.
        if (!read_once_.insert(kro_os::file_identity(path)).second) return {};
        // Regular files only and bounded: a list linked to a device or FIFO
        // must not block or grow without end.
        auto read = kro_os::read_regular(path, std::min(MAX_LIST_FILE, MAX_LIST_TOTAL - read_));
        if (!read) return std::unexpected(read.error());
        if (!*read) return std::unexpected(kro_os::failure(path, ENOENT));
        const std::vector<std::uint8_t>& bytes = **read;
        read_ += bytes.size();
        if (!budget_.take(LoadCost::Bytes, bytes.size(), name)) return {};
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!valid_utf8(text)) return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", name));
        fs::path folder = path.parent_path();
        if (folder.empty()) folder = ".";
        folder_ = list_.place_folder(folder);

        std::vector<PendingInclude> includes;
        std::size_t start = 0;
        std::size_t number = 0;
        // A last line without a newline still counts: `end` is then the text's size, `start` goes
        // one past it and the loop ends. A newline at the very end adds no empty line.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // read_line stores images under folder_, so the includes have to wait: loading one
            // here would set folder_ to another folder for the lines still to come.
            if (auto r = read_line(line, number, folder, at, includes); !r)
                return std::unexpected(fmt::format("{}: {}", name, r.error()));
        }
        // A list that includes one of the lists it is read under names the cycle.
        chain_.push_back({identity(path), name});
        // The cycle test has to come before load, as read_once_ would otherwise skip the repeated
        // list in silence. A list included from two separate branches is no cycle, because it has
        // left chain_ by then.
        for (const auto& inc : includes) {
            const fs::path id = identity(inc.path);
            const auto again = std::find_if(chain_.begin(), chain_.end(), [&](const auto& c) { return c.first == id; });
            if (again != chain_.end()) {
                std::string cycle;
                for (auto it = again; it != chain_.end(); ++it) cycle += it->second + " -> ";
                return std::unexpected(fmt::format("{}: line {}: the includes make a cycle: {}{}", name, inc.line,
                                                   cycle, again->second));
            }
            if (auto r = load(inc.path, depth + 1, inc.folder); !r) return r;
        }
        chain_.pop_back();
        return {};
    }

private:
    std::expected<void, std::string> read_line(std::string_view line, std::size_t number, const fs::path& folder,
                                               const Position& at, std::vector<PendingInclude>& includes) {
        // Cut before anything else is looked at, so neither a path nor a texture name can contain
        // a `#`.
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = kro_formats::trim_space(line);
        if (line.empty()) return {};
        const auto eq = line.find('=');
        // With an `=` in it the line is a texture line, so a PNG may be called `include x.png`. A
        // trimmed line of `include` alone lacks the space and ends at the missing `=` error.
        if (line.starts_with("include ") && eq == std::string_view::npos) {
            const std::string_view rest = kro_formats::trim_space(line.substr(8));
            const fs::path relative{std::string(rest)};
            Position parent;
            if (confined_) {
                const auto inside = walk(at, relative);
                // The included list needs the position of its folder, not of its file: from {tex},
                // `hd/more.txt` lies at {tex, hd, more.txt} and its own lines start from {tex,
                // hd}.
                const auto up = walk(at, relative.parent_path());
                if (!inside || !up) return std::unexpected(outside(number, rest));
                parent = *up;
            }
            // An absolute path stays absolute.
            fs::path included = folder / relative;
            if (included.native().size() > MAX_LIST_PATH) return std::unexpected(too_long(number));
            includes.push_back({std::move(included), number, std::move(parent)});
            return {};
        }
        if (eq == std::string_view::npos) return std::unexpected(fmt::format("line {}: no `=`", number));
        const std::string_view png = kro_formats::trim_space(line.substr(0, eq));
        const fs::path relative{std::string(png)};
        if (confined_ && !walk(at, relative)) return std::unexpected(outside(number, png));
        // Measures the joined path without building it; the 1 is the separator. An absolute path
        // replaces the folder and so counts alone.
        if ((relative.is_absolute() ? 0 : folder.native().size() + 1) + relative.native().size() > MAX_LIST_PATH)
            return std::unexpected(too_long(number));
        const auto names = kro_formats::text::split_at_reader_space(line.substr(eq + 1));
        if (names.empty()) return std::unexpected(fmt::format("line {}: no textures after `=`", number));
        // Paid before anything is placed, so a line past the budget is left out as a whole and
        // reading goes on.
        if (!budget_.take(LoadCost::Entries, names.size(), fmt::format("{}: line {}", folder.string(), number)))
            return {};
        const std::uint32_t place = list_.place(folder_, relative);
        for (const auto n : names) {
            // A key may be named once in a list and its includes, even within one line: `a.png =
            // wall wall` fails. Names are compared as normalised keys, so two spellings of one key
            // clash as well.
            const auto [it, fresh] = list_.map.try_emplace(normalise_key(n), place);
            if (!fresh)
                return std::unexpected(fmt::format("line {}: {} is replaced by {} already", number, n,
                                                   list_.image(it->second).string()));
        }
        return {};
    }

    static std::string too_long(std::size_t number) {
        return fmt::format("line {}: the path is longer than {} characters", number, MAX_LIST_PATH);
    }
    static std::string outside(std::size_t number, std::string_view path) {
        return fmt::format("line {}: {} is outside the pack", number, path);
    }

    // What a list is, links and "." resolved; the path as given when it cannot be.
    static fs::path identity(const fs::path& path) {
        std::error_code ec;
        // The weak form also works for a file that does not exist. Such an include gets an
        // identity here, and its absence is reported when load tries to read it.
        fs::path id = fs::weakly_canonical(path, ec);
        return ec ? path.lexically_normal() : id;
    }

    TextureList& list_;
    std::uint32_t folder_ = 0;  // the place of the folder of the list being read
    bool confined_;
    LoadBudget& budget_;
    std::uint64_t read_ = 0;  // bytes of all lists read so far
    std::set<std::string> read_once_;  // the lists read, by what they are
    // The lists being read, outermost first: (identity, path as shown).
    std::vector<std::pair<fs::path, std::string>> chain_;
};

}  // namespace

namespace {

using ParsedList = std::expected<TextureList, std::string>;

ParsedList parse_list(const fs::path& path, bool confined, const Position& at, LoadBudget& budget) {
    TextureList list;
    ListLoader loader(list, confined, budget);
    if (auto r = loader.load(path, 0, at); !r) return std::unexpected(r.error());
    return list;
}

// One list read once per load: the load's budget keeps what it gave, and a
// parse outside any load has a budget of its own.
ParsedList parse_in_load(const fs::path& path, bool confined, const fs::path& root, const Position& at) {
    if (LoadBudget* budget = LoadBudget::current()) {
        // `at` is not part of the key, since parse_in_pack works it out from the path and the
        // root. `confined` is, because the same path read freely may name files that a pack
        // refuses.
        const std::string key = fmt::format("{}\n{}\n{}", confined, root.string(), path.string());
        auto made = budget->memo<ParsedList>(key, [&] { return parse_list(path, confined, at, *budget); });
        if (made) return *made;
        return parse_list(path, confined, at, *budget);
    }
    LoadBudget own("the texture list");
    return parse_list(path, confined, at, own);
}

}  // namespace

std::expected<TextureList, std::string> TextureList::parse(const fs::path& path) {
    return parse_in_load(path, false, {}, {});
}

std::expected<TextureList, std::string> TextureList::parse_in_pack(const fs::path& path, const fs::path& pack_root) {
    // Where the list's folder lies below the root, found from the paths as written.
    const fs::path below = path.parent_path().lexically_normal().lexically_relative(pack_root.lexically_normal());
    // An empty path means the two have no common base. For the root `pack`, `pack/tex/l.txt` gives
    // {tex}, `pack/l.txt` gives `.` and so the root itself, and `other/l.txt` gives `../other`,
    // which walk refuses.
    const auto at = below.empty() ? std::nullopt : walk({}, below);
    if (!at) return std::unexpected(fmt::format("{}: not inside the pack {}", path.string(), pack_root.string()));
    return parse_in_load(path, true, pack_root, *at);
}

// Joins lists so that later ones win: a key named in two lists ends with the last one's image,
// while inside a single list that is an error. The first list that fails ends the build.
std::expected<TextureList, std::string> TextureList::build(std::span<const fs::path> paths) {
    TextureList out;
    for (const auto& path : paths) {
        auto list = parse(path);
        if (!list) return std::unexpected(list.error());
        // Images in the order each list first names them, then its keys.
        std::vector<std::uint32_t> folders, places;
        // Folder and image numbers count within one list, so both are translated: if the list's
        // image 0 becomes image 7 of `out`, a key holding 0 is stored with places[0], which is 7.
        for (const auto& folder : list->folders) folders.push_back(out.place_folder(folder));
        for (const auto& image : list->images) places.push_back(out.place(folders[image.folder], image.relative));
        for (const auto& [key, at] : list->map) out.map.insert_or_assign(key, places[at]);
    }
    return out;
}

// Gives a folder one number however often it is named. The number is the size before the insert,
// which is the index push_back then fills, so folder_at_ and `folders` must grow together.
std::uint32_t TextureList::place_folder(const fs::path& folder) {
    const auto [it, fresh] = folder_at_.try_emplace(folder.native(), static_cast<std::uint32_t>(folders.size()));
    if (fresh) folders.push_back(folder.native());
    return it->second;
}

// Works as place_folder does, with the folder number and the relative path as the key. Paths are
// compared as written: `a.png` and `./a.png` are two images.
std::uint32_t TextureList::place(std::uint32_t folder, const fs::path& relative) {
    const auto [it, fresh] =
        image_at_.try_emplace({folder, relative.native()}, static_cast<std::uint32_t>(images.size()));
    if (fresh) images.push_back({folder, relative.native()});
    return it->second;
}

std::optional<fs::path> TextureList::get(std::string_view texture) const {
    const auto it = map.find(normalise_key(texture));
    if (it == map.end()) return std::nullopt;
    return image(it->second);
}

std::vector<std::string> TextureList::check(const GameData& data) const {
    std::vector<std::string> problems;
    for (std::uint32_t at = 0; at < images.size(); ++at) {
        const fs::path image = this->image(at);
        std::error_code ec;
        if (!fs::is_regular_file(image, ec)) problems.push_back(fmt::format("{}: no such PNG", image.string()));
    }
    for (std::string& line : absent_textures(data)) problems.push_back(std::move(line));
    return problems;
}

std::vector<std::string> TextureList::absent_textures(const GameData& data) const {
    std::vector<std::string> problems;
    std::vector<std::string_view> keys;
    keys.reserve(map.size());
    for (const auto& [key, image] : map) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (const auto key : keys)
        if (!data.contains(key)) problems.push_back(fmt::format("{}: no such texture on the disc", key));
    return problems;
}

// ---- PNG ----

namespace {

// A texture file is read whole.
constexpr std::uint64_t MAX_PNG_FILE = std::uint64_t{256} << 20;

void png_on_warning(png_structp, png_const_charp) {}

}  // namespace

namespace remaster {

std::expected<TextureImage, std::string> read_png(const fs::path& path) { return read_png(path, MAX_PNG_PIXELS); }

std::expected<TextureImage, std::string> read_png(const fs::path& path, std::uint64_t max_pixels) {
    const std::string name = path.string();
    // A FIFO or device would block or stream for ever: regular files only.
    auto bytes = kro_os::read_regular(path, MAX_PNG_FILE);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::unexpected(fmt::format("{}: {}", name, detail::os_text(ENOENT)));
    // A caller can lower the pixel limit but not raise it above MAX_PNG_PIXELS.
    auto picture = kro_formats::png::decode_rgba(**bytes, {std::min(max_pixels, MAX_PNG_PIXELS), false});
    if (!picture) return std::unexpected(fmt::format("{}: {}", name, picture.error()));
    TextureImage image;
    image.name = name;
    image.width = picture->width;
    image.height = picture->height;
    image.levels = mip_chain(picture->width, picture->height, std::move(picture->rgba));
    return image;
}

namespace {

// The encoder's state; trivially destructible, as libpng's errors longjmp
// across the frame that uses it. `data` is malloc'd.
struct PngEncode {
    unsigned char* data;
    std::size_t size;
    std::size_t capacity;
    char error[256];
};

// libpng requires that an error handler does not return. The text is copied first, cut to the 255
// characters that fit, and the jump then lands at encode_png's setjmp.
void png_encode_error(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngEncode*>(png_get_error_ptr(png));
    std::snprintf(e->error, sizeof e->error, "%s", message);
    png_longjmp(png, 1);
}

void png_append(png_structp png, png_bytep bytes, png_size_t length) {
    auto* e = static_cast<PngEncode*>(png_get_io_ptr(png));
    if (length > e->capacity - e->size) {
        // The first write, the 8 bytes of the signature, takes the capacity from 0 to 65536. With
        // 60000 bytes held, a write of 100000 goes to 131072 and then to 262144.
        std::size_t capacity = std::max<std::size_t>(e->capacity * 2, 1 << 16);
        while (capacity - e->size < length) capacity *= 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(e->data, capacity));
        // After a failed realloc the old block is still in e->data, and the caller frees it.
        // png_error does not return, so the copy below is not reached.
        if (grown == nullptr) png_error(png, "out of memory");
        e->data = grown;
        e->capacity = capacity;
    }
    std::memcpy(e->data + e->size, bytes, length);
    e->size += length;
}

void png_no_flush(png_structp) {}

// False means that e->error says why. e->data is left to the caller in either case, as a longjmp
// may end this function's work early and skip destructors.
bool encode_png(PngEncode* e, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, e, png_encode_error, png_on_warning);
    if (png == nullptr) {
        std::snprintf(e->error, sizeof e->error, "%s", "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error below comes back here with a nonzero value. png and info are set before
    // setjmp and not changed between it and the jump, so their values are still defined and can be
    // destroyed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (info == nullptr) std::snprintf(e->error, sizeof e->error, "%s", "out of memory");
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, e, png_append, png_no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + stride * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0) return std::unexpected(std::string("empty picture"));
    // Done in 64 bits because 65536 x 65536 x 4 is 0 in 32 bits. The row loop relies on this
    // match, as it gets a bare pointer.
    if (std::uint64_t{width} * height * 4 != rgba.size())
        return std::unexpected(std::string("picture size does not match its pixels"));
    PngEncode e{};
    const bool ok = encode_png(&e, width, height, rgba.data());
    // Takes over the malloc'd block before `ok` is looked at, so a failed encode frees what it had
    // gathered; free accepts null.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(e.data, &std::free);
    if (!ok) return std::unexpected(std::string(e.error));
    return std::vector<std::uint8_t>(e.data, e.data + e.size);
}

std::expected<void, std::string> write_png(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                           std::span<const std::uint8_t> rgba) {
    auto png = encode_png(width, height, rgba);
    if (!png) return std::unexpected(fmt::format("{}: {}", path.string(), png.error()));
    if (auto saved = kro_os::save(path, *png); !saved)
        return std::unexpected(fmt::format("{}: {}", path.string(), kro_os::reason_of(saved.error(), path)));
    return {};
}

std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba) {
    return mip_chain(width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
}

// Builds the levels down to 1 x 1, halving and rounding down but not below 1: 5 x 2 gives 2 x 1,
// then 1 x 1. The input becomes level 0 unchanged.
std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::vector<std::uint8_t>&& rgba) {
    std::vector<std::vector<std::uint8_t>> levels;
    levels.push_back(std::move(rgba));
    std::size_t w = width;
    std::size_t h = height;
    while (w > 1 || h > 1) {
        const std::size_t nw = std::max<std::size_t>(w / 2, 1);
        const std::size_t nh = std::max<std::size_t>(h / 2, 1);
        // Refers into `levels`, so it is good until the push_back below, which may move the
        // elements.
        const std::vector<std::uint8_t>& src = levels.back();
        std::vector<std::uint8_t> dst(nw * nh * 4);
        for (std::size_t y = 0; y < nh; ++y) {
            // The clamp matters when a side is 1 already: for h = 1 both rows are row 0, and two
            // pixels are counted twice.
            const std::size_t y0 = std::min(2 * y, h - 1);
            const std::size_t y1 = std::min(2 * y + 1, h - 1);
            for (std::size_t x = 0; x < nw; ++x) {
                const std::size_t x0 = std::min(2 * x, w - 1);
                const std::size_t x1 = std::min(2 * x + 1, w - 1);
                const std::uint8_t* p[4] = {&src[(y0 * w + x0) * 4], &src[(y0 * w + x1) * 4],
                                            &src[(y1 * w + x0) * 4], &src[(y1 * w + x1) * 4]};
                // Colours are weighted by alpha so that clear pixels do not bleed into edges. Take
                // an opaque red of 200 beside three clear pixels of red 10: a = 255 and (127 +
                // 51000) / 255 gives 200, where a plain average would give 58. Alpha becomes (255
                // + 2) / 4 = 64.
                const std::uint32_t a = std::uint32_t{p[0][3]} + p[1][3] + p[2][3] + p[3][3];
                std::uint8_t* out = &dst[(y * nw + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    if (a == 0) {
                        // Four clear pixels have no weight to divide by, so their plain average is
                        // taken, rounded by the 2.
                        out[c] = static_cast<std::uint8_t>((std::uint32_t{p[0][c]} + p[1][c] + p[2][c] + p[3][c] + 2) / 4);
                    } else {
                        std::uint32_t sum = a / 2;
                        for (const std::uint8_t* q : p) sum += std::uint32_t{q[c]} * q[3];
                        out[c] = static_cast<std::uint8_t>(sum / a);
                    }
                }
                out[3] = static_cast<std::uint8_t>((a + 2) / 4);
            }
        }
        levels.push_back(std::move(dst));
        w = nw;
        h = nh;
    }
    return levels;
}

}  // namespace remaster

}  // namespace kro_assets
