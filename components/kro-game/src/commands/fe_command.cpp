// The fe command: one front-end layer loaded on its own, initialised,
// constructed and run for a number of ticks without the screen flow, its
// picture written to a PNG file.

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/util.hpp"
#include "kro_frontend/session.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/commands/fe_commands.hpp"
#include "kro_game/frontend/fe_listing.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Invalid UTF-8 as U+FFFD, backslashes as slashes.
std::string script_text(std::string_view s) {
    // The wanted name and the script names both pass through here, so either kind of slash on the
    // command line finds the same script.
    std::string out = kro_formats::utf8_lossy(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace

// Takes just the first folder listed for each kind, and passes over kinds that have none.
void add_first_folders(kro_frontend::Disc& disc, const FolderTable& folders) {
    for (const auto& [kind, list] : folders)
        if (!list.empty()) disc.add_loaded_folder(list.front());
}

// The order matters: the session is started, the layer is added, initialised, constructed and
// ticked, and only then is the final catalogue built, because the state the scripts have reached
// decides which resources it names.
void fe_command(const Args& args, std::unique_ptr<kro_assets::GameData>& data_ptr) {
    const FePicture picture = command_picture(args, "fe");
    if (args.words.empty()) usage_exit("fe: wants a script");
    const kro_assets::GameData& data = *data_ptr;
    const std::string wanted = script_text(args.words.front());

    // The front end without its screen flow.
    const auto candidates = kro_frontend::exe_candidates(args.exe, data.root());
    const kro_formats::LoadSetTable load_sets = kro_frontend::load_set_table(candidates);
    auto started = kro_frontend::start_front_end(data, load_sets);
    if (!started) fail_with_text(started.error());
    kro_plix::FrontEnd& fe = started->front_end;
    kro_plix::Vm& vm = started->vm;
    fe.card_table = kro_frontend::card_table(candidates);
    const auto folders = kro_frontend::folders_by_kind(load_sets);
    {
        // This first catalogue is built without a machine or front end, so no script choices enter
        // into it. It supplies the wipes and the puppet clips that must be in place before the
        // layer runs.
        kro_frontend::Catalogue plain =
            kro_frontend::build_frontend_catalogue(data, started->script_bytes, nullptr, nullptr, folders);
        // The wipes: the catalogue's kind-5 resources.
        fe.wipes.clear();
        for (auto& [id, frames] : kro_frontend::read_catalogue_blobs(data, plain))
            fe.wipes.insert_or_assign(static_cast<std::uint32_t>(id), std::move(frames));
        fe.puppet_clips =
            std::make_unique<kro_frontend::SessionClipSource>(kro_frontend::clip_source_copy(plain), data);
    }

    // The layer whose script file's path ends with the text.
    std::optional<std::size_t> module;
    // The first script in list order wins, so a short ending that fits several scripts picks the
    // earliest of them.
    for (std::size_t m = 0; m < started->script_names.size(); ++m)
        if (script_text(started->script_names[m]).ends_with(wanted)) {
            module = m;
            break;
        }
    if (!module) fail_with_text(fmt::format("no layer script {}", wanted));
    auto layer_at = fe.add_layer(vm, *module, started->script_bytes[*module]);
    if (!layer_at) fail(layer_at.error());
    const std::size_t layer = *layer_at;

    // Exports are looked up by the hash of their name. A module without this one is not an error
    // and simply skips the call.
    const std::uint32_t init = kro_formats::name_hash("__Initialise");
    if (*module < vm.modules.size() && vm.modules[*module].find_export(init) != nullptr)
        if (auto r = vm.call_export(fe, *module, init, {}); !r) kro_os::print::err("__Initialise: {}", r.error());
    // From here on script errors are printed and not fatal, so a picture can still be made of a
    // layer that only partly works.
    if (auto r = fe.start_layer(vm, layer); !r) kro_os::print::err("construct: {}", r.error());
    (void)fe.dispatch_input(vm);
    const std::uint64_t ticks = fe_ticks(args.time);
    for (std::uint64_t t = 0; t < ticks; ++t)
        if (auto r = fe.update_layer(vm, layer); !r) {
            // The first failed update ends the ticking, and the layer is drawn in the state it had
            // reached.
            kro_os::print::err("process: {}", r.error());
            break;
        }
    fe.format_layer_texts(vm, layer);

    // The disc's resources, the scripts choosing their variants.
    kro_frontend::Catalogue catalogue =
        kro_frontend::build_frontend_catalogue(data, started->script_bytes, &vm, &fe, folders);
    // Takes over the catalogue and sets itself up as the front end's disc, so it has to be made
    // before the layer is drawn.
    PictureDisc disc(args, data, std::move(catalogue), fe, picture);
    add_first_folders(*disc, folders);

    // Just this one layer is drawn, in two passes. The frame of the first is thrown away: the pass
    // puts the layer's requests to the disc, finish_cuts completes the pending cuts, and the
    // second pass draws with the results.
    const std::size_t order[] = {layer};
    std::vector<std::size_t> drawn;
    (void)fe.draw_layers(order, drawn, disc.get());
    disc->finish_cuts();
    drawn.clear();
    kro_plix::ScreenFrame frame = fe.draw_layers(order, drawn, disc.get());

    // The variable only has to be set; its value is not looked at.
    if (std::getenv("KRO_FE_LIST") != nullptr) {
        print_frame_listing(frame, fe, *disc);
        for (const std::string& line : layer_object_listing(fe, layer)) kro_os::print::err("{}", line);
    }

    write_command_picture(picture, ticks, frame, fe, vm, *disc, data);
}

}  // namespace kro_game
