/*
 * Writes each model named on the command line as a binary glTF file below an output folder. One
 * texture library is loaded first and serves all the models, which are then loaded, converted,
 * saved and reported one after another. The path of each file comes from the model's pack slot, so
 * the folders follow the layout of the packs. The first failure ends the run, and files written
 * before it stay in place.
 */
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "kro_assets/gltf_out.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_game/commands/tools.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/layout.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

void export_command(const Args& args, const kro_assets::GameData& data) {
    const fs::path folder = args.out ? *args.out : fs::path("work/export");
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    for (const std::string& name : args.words) {
        auto model = kro_assets::load_model(data, library, name);
        // The game-data error names the model already.
        if (!model) fail_with_text(model.error().to_string());
        const kro_assets::gltf_out::GlbExport out = kro_assets::gltf_out::export_glb(data, *model);
        const std::string slot = kro_packs::model_slot(name);
        fs::path path = folder;
        // Splits the slot at its slashes and adds one part at a time: "a/b" adds "a" and then "b".
        // An empty part is refused too, which covers a leading, trailing or doubled slash.
        for (std::size_t start = 0;;) {
            const std::size_t slash = slot.find('/', start);
            // At the last part slash is npos, and substr then stops at the end of the string.
            const std::string part = slot.substr(start, slash - start);
            // The file stays inside the output folder whatever the name holds.
            if (part.empty() || part == "." || part == "..")
                fail_with_text(fmt::format("{}: its pack slot {} leaves the output folder", name, slot));
            path /= part;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // The folder given first, so that its error names it.
        for (const fs::path& f : {folder, path.parent_path()})
            if (auto made = kro_os::make_folders(f); !made) fail_with_text(made.error());
        if (auto saved = kro_os::save(path, out.bytes); !saved) fail_with_text(saved.error());
        std::vector<std::string> lines{
            fmt::format("{}: {} ({} meshes, {} vertices, {} joints, {} morph channels, {} textures)", name,
                        path.string(), out.mesh_count, out.vertex_count, out.joint_count, out.morph_channel_count,
                        out.texture_count)};
        for (const std::string& texture : out.untextured)
            lines.push_back(fmt::format("  {}: its texture did not read; written untextured", texture));
        // The summary and the notes on textures go out together, after the file has been saved.
        kro_os::print::write_lines(kro_os::print::Stream::Out, lines);
    }
}

}  // namespace kro_game
