/*
 * Turns font list text into a FontList, starting from the defaults and laying each file's settings
 * over those before it. read_files loads and checks a file, then passes the list by value to
 * read_fonts_list, which cuts the text into lines and lets apply_line change one setting at a
 * time. A later line for the same setting or family replaces the earlier one, so the order of the
 * paths decides which wins. The first bad line or unreadable file ends the read with an error, and
 * the half-changed list is dropped with it.
 */
#include "kro_text/font_list.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_os/file.hpp"
#include "utf8.hpp"

namespace kro_text {

namespace fs = std::filesystem;

namespace {

// Non-finite values are no numbers here: they would reach sizes and blurs.
std::optional<float> parse_number(std::string_view w) {
    const auto v = kro_formats::text::parse_f32_word(w);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::uint16_t> parse_size(std::string_view w) {
    const auto v = kro_formats::text::parse_plus_digits_word(w, 0xFFFF);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// Six hex digits without a prefix; a leading # would already have been cut off as a comment.
// de9f34 gathers into 0xde9f34 and splits into 222, 159 and 52, each divided by 255. Six digits
// fill 24 bits, so the shifts cannot overflow v.
std::optional<Colour> parse_colour(std::string_view w) {
    if (w.size() != 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : w) {
        const auto d = kro_formats::text::hex_digit(c);
        if (!d) return std::nullopt;
        v = v << 4 | *d;
    }
    return Colour{static_cast<float>((v >> 16) & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(v & 0xFF) / 255.0f};
}

// Fixed count of numbers, or none.
std::optional<std::vector<float>> numbers(const std::vector<std::string_view>& words, std::size_t count) {
    // An extra word fails the line just as a missing one does.
    if (words.size() != count) return std::nullopt;
    std::vector<float> out;
    for (std::string_view w : words) {
        auto v = parse_number(w);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// A file name of the list, kept inside the list's folder.
std::expected<fs::path, std::string> join(const fs::path& base, std::string_view word) {
    const fs::path name(word);
    bool climbs = false;
    // Compared part by part, so a..b.ttf is accepted, while sub/../b.ttf is refused although it
    // would end up inside.
    for (const fs::path& part : name) {
        if (part == "..") climbs = true;
    }
    const auto outside = [&] {
        return std::unexpected(fmt::format("font file {} is outside the list's folder", word));
    };
    // With a root name or root directory in name, base / name could drop base altogether.
    if (name.is_absolute() || name.has_root_name() || name.has_root_directory() || climbs) return outside();
    // Nor through a link that leads out of it.
    std::error_code ec_file, ec_base;
    // weakly_canonical resolves links in the part of the path that exists and takes the rest as
    // written, so a missing file is no error here.
    const fs::path real = fs::weakly_canonical(base / name, ec_file);
    const fs::path root = fs::weakly_canonical(base, ec_base);
    if (!ec_file && !ec_base) {
        // With root /packs/a, a file that really is /packs/b/x.ttf gives ../b/x.ttf and is
        // refused. An empty result means there is no relative path between the two.
        const fs::path rel = real.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") return outside();
    }
    return base / name;
}

// Splits at the first = and picks the setting by its key; a key that matches no setting word is
// taken as a font family. Each branch parses the words it uses before it writes to list, so a
// setting is taken whole or not at all.
std::expected<void, std::string> apply_line(FontList& list, std::string_view line, const fs::path& base) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::unexpected("no `=`");
    const std::string_view key = kro_formats::trim_unicode_space(line.substr(0, eq));
    const std::vector<std::string_view> words = utf8::split_white(line.substr(eq + 1));

    if (key == "gold") {
        std::optional<Colour> top, bottom;
        if (words.size() >= 2) {
            top = parse_colour(words[0]);
            bottom = parse_colour(words[1]);
        }
        if (!top || !bottom) return std::unexpected("expected two rrggbb colours");
        std::vector<std::uint16_t> sizes;
        for (std::size_t i = 2; i < words.size(); ++i) {
            auto s = parse_size(words[i]);
            if (!s) return std::unexpected("bad size");
            sizes.push_back(*s);
        }
        list.gold.top = *top;
        list.gold.bottom = *bottom;
        // With two colours alone the sizes stay as the defaults or an earlier line left them;
        // sizes that are given replace the old ones rather than add to them.
        if (words.size() > 2) list.gold_sizes = std::move(sizes);
        return {};
    }
    if (key == "shadow") {
        auto v = numbers(words, 4);
        if (!v) return std::unexpected(fmt::format("expected {} numbers", 4));
        list.shadow = Shadow{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
        return {};
    }
    if (key == "fallback") {
        std::vector<fs::path> files;
        for (std::string_view w : words) {
            auto p = join(base, w);
            if (!p) return std::unexpected(p.error());
            files.push_back(std::move(*p));
        }
        // The whole fallback list is replaced, so a fallback line with no names empties it.
        list.fallback = std::move(files);
        return {};
    }
    // Any finite number is stored, zero and negatives too; render_glyph_image draws nothing for a
    // pixel size of 0 or less.
    if (key.starts_with("scale ")) {
        auto v = numbers(words, 1);
        if (!v) return std::unexpected(fmt::format("expected {} numbers", 1));
        list.scale[std::string(kro_formats::trim_unicode_space(key.substr(6)))] = (*v)[0];
        return {};
    }
    if (key.starts_with("slant ")) {
        auto v = numbers(words, 1);
        if (!v) return std::unexpected(fmt::format("expected {} numbers", 1));
        // Keeps the tangent of the angle, which becomes the skew when glyphs are drawn, below 1.
        // 45 itself is refused, -44.9 passes.
        if (std::fabs((*v)[0]) >= 45.0f) return std::unexpected("a slant is less than 45 degrees");
        list.slant[std::string(kro_formats::trim_unicode_space(key.substr(6)))] = (*v)[0];
        return {};
    }
    if (words.empty()) return std::unexpected("no font file");
    FontFiles files;
    auto regular = join(base, words[0]);
    if (!regular) return std::unexpected(regular.error());
    files.regular = std::move(*regular);
    if (words.size() >= 2) {
        auto italic = join(base, words[1]);
        if (!italic) return std::unexpected(italic.error());
        files.italic = std::move(*italic);
    }
    // Replaces the family's whole entry: a later line with one file also takes away the italic
    // that an earlier line gave.
    list.fonts[std::string(key)] = std::move(files);
    return {};
}

}  // namespace

std::expected<FontList, FontError> read_fonts_list(FontList list, std::string_view text, const fs::path& base) {
    std::size_t number = 0;
    std::size_t at = 0;
    // After the last line at becomes size + 1, which ends the loop. For the three characters a,
    // line feed, b it goes 0, 2, 4 and yields the lines a and b; an empty text makes one pass over
    // an empty line.
    while (at <= text.size()) {
        const std::size_t lf = text.find('\n', at);
        std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
        at = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        // Counted before blank and comment lines are skipped, so errors give the line's real place
        // in the file.
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = kro_formats::trim_unicode_space(line);
        if (line.empty()) continue;
        if (auto done = apply_line(list, line, base); !done)
            return std::unexpected(FontError{fmt::format("line {}: {}", number, done.error())});
    }
    return list;
}

std::expected<FontList, FontError> FontList::read_files(std::span<const fs::path> paths) {
    FontList list;
    // Null outside a load; then only the file size limit applies.
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    for (const fs::path& path : paths) {
        // Within a load, each list and its bytes are drawn from its budget; a
        // list past it is left out (the budget says so) and the rest read.
        if (load && !load->take(kro_formats::LoadCost::Lists, 1, path.string())) continue;
        auto bytes = kro_os::read_regular(path, MAX_FONT_LIST_BYTES);
        if (!bytes) return std::unexpected(FontError{bytes.error()});
        // An empty optional is reported as a missing file: a list that is named has to exist.
        if (!*bytes) return std::unexpected(FontError{kro_os::failure(path, ENOENT)});
        // Skipping here, before list is moved from below, leaves the settings gathered so far
        // intact for the next file.
        if (load && !load->take(kro_formats::LoadCost::Bytes, (*bytes)->size(), path.string())) continue;
        const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
        if (!utf8::valid(text))
            return std::unexpected(FontError{fmt::format("{}: stream did not contain valid UTF-8", path.string())});
        // A bare fonts.txt has no parent path; the current folder stands in so that join has a
        // folder to resolve against.
        const fs::path base = path.has_parent_path() ? path.parent_path() : fs::path(".");
        auto next = read_fonts_list(std::move(list), text, base);
        if (!next) return std::unexpected(FontError{fmt::format("{}: {}", path.string(), next.error().message)});
        list = std::move(*next);
    }
    return list;
}

// A list that the budget leaves out gives the plain defaults here, not an error.
std::expected<FontList, FontError> FontList::from_file(const fs::path& path) {
    return read_files(std::span<const fs::path>(&path, 1));
}

}  // namespace kro_text
