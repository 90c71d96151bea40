/*
 * Loads the shader description of a pack: read_shaders takes shaders.ron from a folder and hands
 * its text to parse_shaders, which fills a Shaders through read_material and read_post. One reader
 * passes through all of them. They don't check for errors field by field; parse_shaders asks the
 * reader once at the end. non_finite_param is a separate check on a finished Post that the parser
 * here doesn't call.
 */
#include "kro_packs/shaders.hpp"

#include <cmath>

#include <fmt/format.h>

#include "files.hpp"
#include "kro_ron/reader.hpp"
#include "ron_lists.hpp"

namespace kro_packs {

namespace {

Material read_material(kro_ron::Reader& r) {
    Material m;
    kro_ron::StructReader s(r, "Material", MATERIAL_FIELDS);
    while (auto f = s.next()) {
        // The cases go by position in MATERIAL_FIELDS, so a change of order there must be made
        // here as well.
        switch (*f) {
        case 0: m.file = r.read_string(); break;
        case 1: m.textures = detail::read_strings(r); break;
        case 2: m.materials = detail::read_strings(r); break;
        }
    }
    return m;
}

Post read_post(kro_ron::Reader& r) {
    Post p;
    kro_ron::StructReader s(r, "Post", POST_FIELDS);
    while (auto f = s.next()) {
        if (*f == 0) p.file = r.read_string();
        else p.params = detail::read_list(r, [&] { return r.read_f32(); });
    }
    return p;
}

}  // namespace

// Describes the first parameter that is NaN or infinite, by its index from 0, and gives nothing
// when all are finite or there are none.
std::optional<std::string> non_finite_param(const Post& post) {
    for (std::size_t k = 0; k < post.params.size(); ++k)
        if (std::isnan(post.params[k])) return fmt::format("param {} is NaN, not a finite number", k);
        else if (std::isinf(post.params[k]))
            return fmt::format("param {} is {}infinite or past the float range (3.4028235e38 in size), not a finite "
                               "number",
                               k, post.params[k] < 0 ? "minus " : "");
    return std::nullopt;
}

std::expected<Shaders, std::string> parse_shaders(std::string_view text) {
    kro_ron::Reader r(text);
    Shaders out;
    {
        // The block ends the struct reader before finish() is asked for the result of the whole
        // text.
        kro_ron::StructReader s(r, "Shaders", SHADERS_FIELDS);
        while (auto f = s.next()) {
            if (*f == 0) out.materials = detail::read_list(r, [&] { return read_material(r); });
            else out.post = detail::read_list(r, [&] { return read_post(r); });
        }
    }
    if (auto done = r.finish(); !done) return std::unexpected(done.error().to_string());
    return out;
}

std::expected<Shaders, std::string> read_shaders(const fs::path& folder) {
    const fs::path path = folder / "shaders.ron";
    auto text = detail::read_text(path);
    if (!text) {
        // A folder without the file is normal and gives a default Shaders; other read errors are
        // reported with the path.
        if (text.error().not_found) return Shaders{};
        return std::unexpected(fmt::format("{}: {}", detail::display(path), text.error().message));
    }
    auto shaders = parse_shaders(*text);
    if (!shaders) return std::unexpected(fmt::format("{}: {}", detail::display(path), shaders.error()));
    return shaders;
}

}  // namespace kro_packs
