// kro-simrun [--data DIR] [--ticks N] [--seed S]  (N at most 86400)
//
// Builds a match world from the stadium files of a game-data folder (or
// from the defaults alone), runs it headless and prints one line per tick
// with its state hash, then that tick's events.

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/formotion.hpp"
#include "kro_formats/heightmap.hpp"
#include "kro_formats/qsp.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/spline.hpp"
#include "kro_sim/world.hpp"
#include "kro_os/print.hpp"

namespace fs = std::filesystem;

namespace {

// The longest run: an hour of match time, as the sim command allows; the
// world keeps its whole event history.
constexpr std::uint32_t MAX_TICKS = 3600 * 24;

struct Options {
    std::optional<fs::path> data;
    std::uint32_t ticks = 2000;
    std::uint32_t seed = 1;
};

// The stadium's files are far smaller than this.
constexpr std::uint64_t MAX_STADIUM_FILE = std::uint64_t{1} << 28;

// The whole file, none when it is missing; a FIFO, device or folder in its
// place, or a file past the bound, is a warning and reads as missing.
std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    auto bytes = kro_os::read_regular(path, MAX_STADIUM_FILE);
    if (!bytes) {
        kro_os::print::err("{}", bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

bool parse_u32(std::string_view text, std::uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The options, or the one line naming what is wrong with the command line.
std::expected<Options, std::string> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg != "--data" && arg != "--ticks" && arg != "--seed")
            return std::unexpected(fmt::format("{}: no such option", arg));
        if (i + 1 >= argc) return std::unexpected(fmt::format("{}: needs a value", arg));
        const std::string_view value = argv[++i];
        if (arg == "--data") {
            o.data = fs::path(value);
        } else if (!parse_u32(value, arg == "--ticks" ? o.ticks : o.seed)) {
            return std::unexpected(fmt::format("{} {}: wants a whole number up to 4294967295", arg, value));
        }
    }
    return o;
}

void warn(const fs::path& path, std::string_view what) {
    kro_os::print::err("{}: {}", path.string(), what);
}

// The stadium's height maps, race path and the match's formotions, each
// only when its file is there and reads.
void load_stadium(kro_sim::World& w, const fs::path& root) {
    const fs::path heights = root / "stadium/england/gfx/heightmap.csv";
    if (const auto bytes = read_file(heights)) {
        if (auto maps = kro_formats::read_heightmap_csv(*bytes)) w.set_height_maps(kro_sim::height_maps_from(*maps));
        else warn(heights, maps.error());
    }
    const fs::path qsp = root / "stadium/england/gfx/england.qsp";
    // As the match set-up does: the path is scaled by the world's race speed.
    const double race_speed = static_cast<double>(w.seeker_tuning.catch_rules.spline_base_speed);
    if (const auto bytes = read_file(qsp)) {
        auto file = kro_formats::SplineFile::parse(*bytes);
        if (!file) {
            warn(qsp, file.error().to_string());
        } else if (auto path = kro_sim::RacePath::create(*file, race_speed)) {
            w.set_race_path(std::move(*path));
        } else {
            warn(qsp, path.error().to_string());
        }
    }
    const fs::path db_path = root / "match/morvd/formotionDB.txt";
    if (const auto bytes = read_file(db_path)) {
        if (auto db = kro_formats::formotion::parse(*bytes)) w.set_formotions(*db, {nullptr, nullptr});
        else warn(db_path, db.error());
    }
}

double momentum_from_env() {
    const char* text = std::getenv("KRO_MOMENTUM");
    if (!text) return 0.0;
    const std::string_view s = text;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return 0.0;
    if (const auto refused = kro_formats::text::env_non_finite("KRO_MOMENTUM", s, std::array{v})) {
        kro_os::print::err("{}", *refused);
        return 0.0;
    }
    return v;
}

void print_event(const kro_sim::Event& e) {
    std::string values;
    for (std::size_t i = 0; i < e.count; ++i) values += fmt::format("{}{}", i ? " " : "", e.values[i]);
    kro_os::print::out("  event {} sub {} flag {} tick {} [{}]", e.kind, e.sub, e.flag, e.tick, values);
}

}  // namespace

int main(int argc, char** argv) {
    const auto opts = parse_args(argc, argv);
    if (!opts) {
        kro_os::print::err("kro-simrun: {}", opts.error());
        kro_os::print::err("usage: kro-simrun [--data DIR] [--ticks N] [--seed S]");
        return 2;
    }
    if (opts->data) {
        std::error_code ec;
        const fs::file_status st = fs::status(*opts->data, ec);
        if (!fs::is_directory(st)) {
            kro_os::print::err("kro-simrun: {}: {}", opts->data->string(),
                       fs::exists(st) ? "not a folder" : "no such folder");
            return 1;
        }
    }
    std::uint32_t ticks = opts->ticks;
    if (ticks > MAX_TICKS) {
        kro_os::print::err("kro-simrun: --ticks {} is more than {} (an hour of match time): the run is cut there",
                   ticks, MAX_TICKS);
        ticks = MAX_TICKS;
    }
    const kro_sim::Console console = kro_sim::Console::create();
    kro_sim::World w = kro_sim::World::create(console, opts->seed);
    if (opts->data) load_stadium(w, *opts->data);
    w.momentum = momentum_from_env();
    w.reset_for_kickoff();

    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < ticks; ++i) {
        const std::uint32_t t = w.tick;
        w.step();
        kro_os::print::out("{} {:016x}", t, w.state_hash());
        for (; seen < w.events.size(); ++seen) print_event(w.events[seen]);
        if (w.over) break;
    }
    return 0;
}
