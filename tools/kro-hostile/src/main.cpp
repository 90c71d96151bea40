// kro-hostile: writes hostile packs and runs programs over them under the
// rules every reader keeps.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hostile.hpp"
#include "kro_os/print.hpp"

namespace {

// Picks a command from the first argument and turns its outcome into the process status: 0 when it
// worked, 1 when writing failed, 2 for a wrong command line. For make, the chosen family fills a
// Case and its folder, and case.txt is then written from what the family left in that Case.
// Exceptions from make and overlay end here as one printed line, while run passes its arguments on
// and returns the status it gets back.
constexpr std::string_view USAGE =
    "usage: kro-hostile families\n"
    "       kro-hostile make FAMILY SEED DIR   (DIR/pack, the pack; DIR/case.txt, what it is and what it aims at)\n"
    "       kro-hostile overlay DATA DISC OUT  (OUT, a game folder: DATA with DISC laid over it)\n"
    "       kro-hostile run [--cpu SECS] [--wall SECS] [--mem MB] [--kill-mem MB] [--close-after SECS] [--log FILE] [--pack-ok] -- PROGRAM [ARG...]\n";

int wrong(const std::string& why) {
    kro_os::print::err("kro-hostile: {}", why);
    kro_os::print::lines(kro_os::print::Stream::Err, USAGE);
    return 2;
}

int make(std::string_view family, std::string_view seed_text, const std::string& dir) {
    using namespace kro_hostile;
    const Family* chosen = nullptr;
    for (const Family& f : families())
        if (f.name == family) chosen = &f;
    if (!chosen) return wrong(fmt::format("{}: no such family", family));
    std::uint64_t seed = 0;
    try {
        std::size_t used = 0;
        seed = std::stoull(std::string(seed_text), &used);
        // stoull stops at the first character it can't use, so "12x" gives used = 2 against a size
        // of 3 and is refused. The catch also takes its own exceptions for an empty text or a
        // number too large.
        if (used != seed_text.size()) throw std::invalid_argument("seed");
    } catch (...) {
        return wrong(fmt::format("{}: not a seed", seed_text));
    }
    Case c;
    c.out = dir;
    c.pack = c.out / "pack";
    // The seed is kept as given for case.txt; the random source gets a mixed value instead.
    c.seed = seed;
    // The family's name joins the seed, so seed N of two families differ.
    c.rng.seed(seed * 0x9E3779B97F4A7C15ull ^ std::hash<std::string_view>{}(family));
    c.family = std::string(family);
    std::error_code ec;
    // Checked before anything is written, so a case never mixes with the files of an earlier one.
    if (fs::exists(c.out, ec)) return wrong(fmt::format("{}: already there", dir));
    try {
        chosen->write(c);
        std::string programs;
        // The set yields each program once and in sorted order, whatever order the family named
        // them in.
        for (const auto& p : c.programs) programs += (programs.empty() ? "" : " ") + p;
        std::string notes;
        for (const auto& n : c.notes) notes += "; " + n;
        // Written after the family has returned, so a family that throws leaves a folder without
        // case.txt.
        write_text(c.out / "case.txt", fmt::format("{} {}: {}{}\nprograms: {}\nid: hostile.{}-{}\n", c.family, c.seed, c.axis,
                                                   notes, programs, c.family, c.seed));
        kro_os::print::out("{} {}: {}{}", c.family, c.seed, c.axis, notes);
    } catch (const std::exception& e) {
        kro_os::print::err("kro-hostile: {}", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return wrong("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        kro_os::print::lines(kro_os::print::Stream::Out, USAGE);
        return 0;
    }
    if (args[0] == "families" && args.size() == 1) {
        for (const auto& f : kro_hostile::families()) kro_os::print::out("{} {}", f.name, f.what);
        return 0;
    }
    if (args[0] == "make") {
        if (args.size() != 4) return wrong("make takes FAMILY SEED DIR");
        return make(args[1], args[2], std::string(args[3]));
    }
    if (args[0] == "overlay") {
        if (args.size() != 4) return wrong("overlay takes DATA DISC OUT");
        try {
            kro_hostile::write_overlay(std::string(args[1]), std::string(args[2]), std::string(args[3]));
        } catch (const std::exception& e) {
            kro_os::print::err("kro-hostile: {}", e.what());
            return 1;
        }
        return 0;
    }
    // Only the word "run" is dropped; the options, the "--" and the program stay for run_command
    // to read.
    if (args[0] == "run") return kro_hostile::run_command(std::span(args).subspan(1));
    return wrong(fmt::format("{}: no such command", args[0]));
}
