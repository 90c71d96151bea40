// kro-launcher: the launcher window, or one of the console commands.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kro_launcher/cli.hpp"
#include "kro_launcher/jobs/jobs.hpp"
#include "kro_launcher/window/file_dialog.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/game/process.hpp"
#include "kro_packs/profile.hpp"
#include "kro_records/save_place.hpp"
#include "kro_style/fonts.hpp"
#include "kro_os/print.hpp"

int main(int argc, char** argv) {
    // A game that has gone must not end the launcher through a write to its pipe.
    kro_launcher::ignore_sigpipe();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        // Held until the window closes, and by each game it starts while that runs.
        std::optional<std::filesystem::path> save_folder;
        if (auto save = kro_records::save_files(kro_records::SaveEnv::from_process())) save_folder = save->folder;
        const auto held = kro_launcher::lock_library(kro_packs::library_dir(), save_folder);
        if (!held) {
            kro_os::print::err("kro-launcher: {}", held.error());
            return 1;
        }
        std::vector<int> holds;
        for (const kro_os::Fd& fd : *held) holds.push_back(fd.get());
        auto ran = kro_style::run_window(kro_launcher::launcher_window_options(),
                                         kro_launcher::create_app(kro_style::font_root(),
                                                                  std::make_shared<kro_launcher::ZenityDialog>(),
                                                                  std::move(holds)));
        // The store's calls still under way end within their timeouts; none
        // is left running while the process tears down.
        (void)kro_launcher::wait_for_workers(std::chrono::seconds(10));
        if (!ran) {
            kro_os::print::err("kro-launcher: {}", ran.error());
            return 1;
        }
        return 0;
    }
    kro_os::print::Lines out;
    kro_os::print::Lines err;
    const int status = kro_launcher::run_cli(args, out, err);
    kro_os::print::write_lines(kro_os::print::Stream::Out, out);
    kro_os::print::write_lines(kro_os::print::Stream::Err, err);
    return status;
}
