/*
 * Loads the stadium settings of a pack: read_stadium takes stadium.ron from a folder and
 * parse_stadium fills a Stadium from its text. A field that the text leaves out keeps the default
 * of Stadium, and reader errors come out at the end through finish().
 */
#include "kro_packs/stadium.hpp"

#include <fmt/format.h>

#include "files.hpp"
#include "kro_ron/reader.hpp"

namespace kro_packs {

std::expected<Stadium, std::string> parse_stadium(std::string_view text) {
    kro_ron::Reader r(text);
    Stadium out;
    {
        kro_ron::StructReader s(r, "Stadium", STADIUM_FIELDS);
        while (auto f = s.next()) {
            // The cases are positions in STADIUM_FIELDS, so both must keep the same order.
            switch (*f) {
            case 0: out.hoops = r.read_bool(); break;
            case 1: out.flags = r.read_bool(); break;
            case 2: out.sky_scale = r.read_f32(); break;
            case 3: out.far = r.read_f32(); break;
            }
        }
    }
    if (auto done = r.finish(); !done) return std::unexpected(done.error().to_string());
    return out;
}

std::expected<Stadium, std::string> read_stadium(const fs::path& folder) {
    const fs::path path = folder / "stadium.ron";
    auto text = detail::read_text(path);
    if (!text) {
        // A missing file means default settings; an unreadable one is an error.
        if (text.error().not_found) return Stadium{};
        return std::unexpected(fmt::format("{}: {}", detail::display(path), text.error().message));
    }
    auto stadium = parse_stadium(*text);
    if (!stadium) return std::unexpected(fmt::format("{}: {}", detail::display(path), stadium.error()));
    return stadium;
}

}  // namespace kro_packs
