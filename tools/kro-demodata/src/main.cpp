/*
 * Fills a folder with made-up game data by running a fixed table of writers in order, then, if
 * asked, writes a remaster pack for it. The helpers shared with the writers turn failed file
 * results into exceptions, so a writer needs no error handling of its own. A single catch in main
 * reports the first failure and returns 1, while a mistake on the command line returns 2 before
 * any folder is made.
 */
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "demodata.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"

namespace kro_demodata {

namespace {

void save(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (auto saved = kro_os::save(path, bytes); !saved) throw std::runtime_error(saved.error());
}

}  // namespace

void make_folders(const fs::path& folder) {
    if (auto made = kro_os::make_folders(folder); !made) throw std::runtime_error(made.error());
}

void write_file(const fs::path& root, std::string_view relative, std::span<const std::uint8_t> bytes) {
    // With root "out" and relative "movies/ReadMe.txt" the path is out/movies/ReadMe.txt, and
    // out/movies is made before the save. Keep `relative` free of a leading slash: joining an
    // absolute path drops the root.
    const fs::path path = root / fs::path(relative);
    make_folders(path.parent_path());
    save(path, bytes);
}

void copy_whole_file(const fs::path& from, const fs::path& to) {
    // The demo's own files, far smaller than this.
    constexpr std::uint64_t MAX_COPIED_FILE = std::uint64_t{1} << 28;
    // The result has two layers: an error when the read failed, and an empty optional when there
    // is no such file. Both must be ruled out before the double dereference below. The limit is
    // 2^28 bytes, 256 MiB.
    auto bytes = kro_os::read_regular(from, MAX_COPIED_FILE);
    if (!bytes) throw std::runtime_error(bytes.error());
    if (!*bytes) throw std::runtime_error(from.string() + ": No such file or directory");
    save(to, **bytes);
}

void write_text(const fs::path& root, std::string_view relative, std::string_view text) {
    write_file(root, relative,
               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Add a line here for every new format family.
constexpr DemoWriter WRITERS[] = {
    {"loose files", write_loose_files},
    {"archives", write_archives},
    {"textures", write_textures},
    {"front-end tables", write_frontend_tables},
    {"sound", write_sound},
    {"sound tables", write_sound_tables},
    {"front-end script objects", write_frontend_objects},
    {"animation sets", write_anims},
    {"match data", write_match_data},
    {"models", write_models},
    {"stadium", write_stadium},
    {"sim scripts", write_sim_data},
    {"cutscene", write_cutscene},
    {"HUD textures", write_hud},
    {"arena", write_arena},
    {"play teams", write_play_teams},
    {"launcher set-up", write_launcher_setup},
    {"match effects", write_effects},
    {"arena figures", write_arena_figures},
    {"front-end backdrop", write_frontend_backdrop},
    {"front-end puppet", write_frontend_puppet},
};

}  // namespace kro_demodata

namespace {

constexpr std::string_view USAGE =
    "usage: kro-demodata FOLDER [--pack DIR]\n"
    "Writes a small synthetic game-data folder to FOLDER (no original data is used),\n"
    "and with --pack a pack of remastered textures and arena scenery for it to DIR,\n"
    "outside FOLDER.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace kro_demodata;
    std::optional<fs::path> root;
    std::optional<fs::path> pack;
    // A wrong command line: the problem in one line, then the usage.
    const auto wrong = [](std::string_view problem) {
        kro_os::print::err("kro-demodata: {}", problem);
        kro_os::print::lines(kro_os::print::Stream::Err, USAGE);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help ends the run at once, whatever follows it, but a mistake earlier on the line has
        // already returned 2.
        if (arg == "--help" || arg == "-h") {
            kro_os::print::lines(kro_os::print::Stream::Out, USAGE);
            return 0;
        }
        if (arg == "--pack") {
            if (pack) return wrong("--pack: given twice");
            if (i + 1 >= argc) return wrong("--pack: needs a value");
            // Stepping `i` here consumes the value, so the loop does not take DIR for a second
            // FOLDER.
            pack = fs::path(argv[++i]);
        } else if (arg.starts_with("-")) {
            return wrong(fmt::format("{}: no such option", arg));
        } else if (root) {
            return wrong(fmt::format("{}: one FOLDER only", arg));
        } else {
            root = fs::path(arg);
        }
    }
    if (!root) return wrong("no FOLDER given");
    try {
        // The folders given are checked first, so that their errors name them.
        make_folders(*root);
        if (pack) make_folders(*pack);
        // Order matters: "play teams" copies what lies under teams at that moment, so a writer
        // that adds to the copied folders must stand before it in the table. A throw ends the run
        // and leaves the files already written in place.
        for (const auto& w : WRITERS) {
            w.write(*root);
            kro_os::print::out("kro-demodata: wrote {}", w.name);
        }
        if (pack) {
            // The pack comes last because its stadium step opens the finished data folder as game
            // data.
            write_remaster(*pack);
            write_pack_stadium(*pack, *root);
            kro_os::print::out("kro-demodata: wrote the remastered texture pack {}", pack->string());
        }
    } catch (const std::exception& e) {
        kro_os::print::err("kro-demodata: {}", e.what());
        return 1;
    }
    return 0;
}
