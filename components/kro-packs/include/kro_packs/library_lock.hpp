#pragma once
// The hold on a library folder that every program writing the library
// takes: the launcher for as long as its window (and a game it started)
// runs, the game's pack commands and the studio's install while they write.
// One writer at a time; hold_folder never waits.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kro_os/file.hpp"

namespace kro_packs {

// The descriptors ("3,4") of holds that a program lends the programs it
// starts (the launcher its game and studio); see hold_folder.
inline constexpr std::string_view LENT_HOLDS_ENV = "KRO_LENT_HOLDS";

// Takes the hold on the folder, made when missing ("the library" names it
// in texts; "the save folder" for the launcher's hold on the game's saves).
// Held elsewhere, one line naming the holder while it runs: "the {what}
// {folder} is in use by {program} (process {pid})"; when the one that took
// the hold has ended and a program it started keeps it, or the holder
// cannot be told: "the {what} {folder} is in use by another launcher or its
// game". The system drops the hold of a process that ended, however it
// ended, once no program it started holds it. A hold lent through
// LENT_HOLDS_ENV is taken as the program's own: a descriptor named there
// that is open on this folder and holds its flock (the lender's own hold,
// inherited), so the starter's programs write where a stranger is refused.
std::expected<kro_os::Fd, std::string> hold_folder(const std::filesystem::path& folder,
                                                    std::string_view what = "library");

// The same, asking again for at most `wait` while another has the hold (for
// a writer that must not give up at once and can afford a short wait).
std::expected<kro_os::Fd, std::string> hold_folder_within(const std::filesystem::path& folder,
                                                           std::chrono::milliseconds wait,
                                                           std::string_view what = "library");

// The running process (its program name and id) that took the flock on the
// folder; none when it cannot be told or has ended.
struct Holder {
    std::string program;
    long long pid = 0;
};
std::optional<Holder> folder_holder(const std::filesystem::path& folder);

}  // namespace kro_packs
