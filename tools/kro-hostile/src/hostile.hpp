#pragma once
// Hostile packs: a seed and a family in, a pack folder (and a mods folder
// where the family needs one) out, pushed along one axis of what the
// readers take.

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kro_hostile {

namespace fs = std::filesystem;

// One case being written: its folders, its random source and what it says
// about itself (case.txt: the axis, the programs it aims at).
struct Case {
    fs::path out;   // the case's folder
    fs::path pack;  // out/pack: the pack folder
    std::uint64_t seed = 0;
    std::mt19937_64 rng;
    std::string family;
    std::string axis;
    std::vector<std::string> notes;
    std::set<std::string> programs;
    bool gameplay = false;

    // A number in [0, n).
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); }
    template <class T>
    const T& pick_of(std::span<const T> items) { return items[pick(items.size())]; }
    void aim(std::initializer_list<std::string_view> names) {
        for (auto n : names) programs.emplace(n);
    }
};

// Files under the pack (or any folder), folders made as needed; throws the
// one line naming the file and why.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes);
void write_text(const fs::path& path, std::string_view text);
void make_folders(const fs::path& folder);

// A game folder for the launcher: DATA's folders made under OUT and its
// files linked, then the entries of DISC (a pack's data overlay) laid over
// them in their own kinds (files, links, FIFOs, folders), each part of a
// path spelled as the data spells it; throws the one line naming why not.
void write_overlay(const fs::path& data, const fs::path& disc, const fs::path& out);

// A PNG of any size written row by row (never the whole picture in memory):
// rows of one grey value or of a pattern, 8-bit RGBA or 1-bit grey.
std::vector<std::uint8_t> png_of_size(std::uint32_t width, std::uint32_t height, bool one_bit);
// The same picture with its data cut short or its checksum wrong.
std::vector<std::uint8_t> broken_png(int how);

// A small valid pack's parts, each written by the real writer where there is one.
void write_base_manifest(Case& c);
void write_base_textures(Case& c);
std::string base_hud_scene_text();
std::string base_look_text();
std::string base_screen_layout_text(std::size_t adds);
std::string base_stadium_text();
std::string base_shaders_text();
std::string base_tuning_text(std::size_t lines, std::mt19937_64& rng);

// Numbers, strings and lists of a RON text, found by a small scanner that
// knows strings, comments, identifiers and numbers.
struct RonToken {
    enum Kind : std::uint8_t { Number, String, ListOpen };
    Kind kind;
    std::size_t begin, end;  // byte range (the list: its "[")
};
std::vector<RonToken> ron_tokens(std::string_view text);
// The text with the tokens of `which` (indices into tokens) replaced.
std::string ron_replace(std::string_view text, const std::vector<RonToken>& tokens,
                        const std::vector<std::size_t>& which, std::string_view with);

// The families; each writes one case.
struct Family {
    std::string_view name;
    std::string_view what;
    void (*write)(Case& c);
};
std::span<const Family> families();

void write_plain(Case& c);
void write_multiplicity(Case& c);
void write_numbers(Case& c);
void write_text_fields(Case& c);
void write_pictures(Case& c);
void write_decoded(Case& c);
void write_shaders(Case& c);
void write_file_kinds(Case& c);
void write_scripts(Case& c);
void write_queues(Case& c);
void write_readers(Case& c);

// The hostile values each family draws from.
std::span<const std::string_view> hostile_numbers();
std::string hostile_text(std::size_t which);
std::size_t hostile_text_count();

// `kro-hostile run`: one program in a child under the rules; returns the
// process status (0 kept, 1 a rule broken, 2 a wrong command line).
int run_command(std::span<const std::string_view> args);

}  // namespace kro_hostile
