/*
 * Exports the textures used by one stadium's models as PNG files to paint over, with a list that
 * maps each PNG back to its texture. The command gathers texture names from the materials of the
 * models, turns each into a path with texture_png_path(), writes the PNGs that do not exist yet
 * and saves textures.txt last. A PNG already in place is left untouched, so running the command
 * again keeps painted work.
 */
#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_game/commands/tools.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_os/file.hpp"
#include "commands/textures_detail.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

// Only the part after the last slash is kept, and every trailing ".fsh" is removed, in lower case
// only. "a/b/LM_wall.fsh" becomes "lightmaps/LM_wall.png", and "grass.fsh.fsh" becomes
// "grass.png".
std::string texture_png_path(std::string_view texture) {
    const auto slash = texture.rfind('/');
    std::string_view stem = slash == std::string_view::npos ? texture : texture.substr(slash + 1);
    while (stem.ends_with(".fsh")) stem.remove_suffix(4);
    const bool lightmap = stem.size() >= 3 && (stem[0] == 'l' || stem[0] == 'L') &&
                          (stem[1] == 'm' || stem[1] == 'M') && stem[2] == '_';
    return lightmap ? fmt::format("lightmaps/{}.png", stem) : fmt::format("{}.png", stem);
}

void textures_command(const Args& args, const kro_assets::GameData& data) {
    const std::string stadium = args.stadium.value_or("england");
    const fs::path out = args.out ? *args.out : fs::path("work/textures") / stadium;
    const std::string gfx = fmt::format("stadium/{}/gfx", stadium);

    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    // The hoop must stay last: the check below leaves out the final entry.
    const std::string models[] = {gfx + "/sky.fpm", gfx + "/stadium.fpm", gfx + "/crowdbox.fpm",
                                  "stadium/hoopnorm/gfx/singlehoop.fpm"};
    // The hoop is the same for every stadium: without a model of the
    // stadium's own there is nothing of it to paint.
    if (std::none_of(std::begin(models), std::end(models) - 1, [&](const std::string& m) { return data.contains(m); }))
        fail_with_text(fmt::format("{}: no stadium models", gfx));
    // A set, because materials and models share textures; it also gives the list a stable, sorted
    // order.
    std::set<std::string> names;
    for (const std::string& name : models) {
        if (!data.contains(name)) continue;
        auto model = kro_assets::load_model(data, library, name);
        if (!model) fail_with_data_error(model.error());
        for (const kro_assets::ModelMaterial& material : model->materials) {
            if (material.texture) names.insert(*material.texture);
            // A material can draw further textures through its stage group, so those frames are
            // exported besides its own texture.
            if (auto group = library.group_stages(material.name, name)) {
                for (const auto& frame : group->frames) {
                    if (frame) names.emplace(*frame);
                }
            }
        }
    }
    if (names.empty()) fail_with_text(fmt::format("{}: no stadium models", gfx));

    std::string list = fmt::format(
        "# The textures of stadium/{} (`kro-game textures`): each PNG here is drawn in its texture's place.\n"
        "# Lightmaps (lightmaps/) are drawn over their base as twice the base times the lightmap: mid grey (128)\n"
        "# leaves the base as it is, darker shades it, lighter brightens it.\n",
        stadium);
    // The folder given is made first, so that its error names it.
    if (auto made = kro_os::make_folders(out); !made) fail_with_text(made.error());
    std::uint32_t written = 0;
    std::uint32_t kept = 0;
    for (const std::string& name : names) {
        const std::string relative = texture_png_path(name);
        const fs::path png = out / fs::path(relative);
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be examined counts as having
        // no file.
        if (fs::is_regular_file(png, ec)) {
            ++kept;
        } else {
            auto image = kro_assets::load_fsh(data, name);
            if (!image) {
                // The game-data error names the texture already.
                kro_os::print::err("{}", image.error().to_string());
                // Skipping here also leaves the texture out of the list, which therefore names
                // only textures with a PNG in place.
                continue;
            }
            if (image->levels.empty()) {
                kro_os::print::err("{}: no images", name);
                continue;
            }
            // The lightmaps folder is made only once a lightmap is about to be written.
            if (auto made = kro_os::make_folders(png.parent_path()); !made) fail_with_text(made.error());
            auto done = kro_assets::remaster::write_png(png, image->width, image->height, image->levels.front());
            if (!done) fail_with_text(done.error());
            ++written;
        }
        // Reached for kept and newly written files alike, so the list is complete on every run.
        list += fmt::format("{} = {}\n", relative, name);
    }

    const fs::path list_path = out / "textures.txt";
    auto saved = write_text_file(list_path, list);
    if (!saved) fail_with_text(fmt::format("{}: {}", list_path.string(), saved.error()));
    // The first number counts all names found, so it exceeds written plus kept when textures were
    // skipped.
    kro_os::print::err("{} textures of {}: {} written, {} kept as painted; the list is {}", names.size(), gfx,
               written, kept, list_path.string());
}

}  // namespace kro_game
