#pragma once
// The hold on a library folder that every program writing the library
// takes: the launcher for as long as its window (and a game it started)
// runs, the game's pack commands and the studio's install while they write.
// One writer at a time; hold_folder never waits.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kro_os/file.hpp"
#include "kro_packs/profile.hpp"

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

// The file of the library's write lock, inside the library folder.
inline constexpr std::string_view WRITE_LOCK_FILE = ".kro-write.lock";
// The longest wait for another writer's write to end.
inline constexpr std::chrono::milliseconds WRITE_WAIT{5'000};

// The short lock that each write of a library takes, for as long as it reads
// what it changes and writes it back, even under a hold of its own or a lent
// one: the programs that one launcher lends its hold to (a game and a
// studio) are not kept apart by the hold, and two writes at once would lose
// one. Waits at most `wait` for another writer; past it, "the library
// {folder} is being written by {program} (process {pid}) for more than {n}
// s" (or "by another program" when the writer cannot be told), and the
// caller writes nothing. Not taken twice in one process: a second take
// waits for the first.
std::expected<kro_os::Fd, std::string> lock_library_write(const std::filesystem::path& folder,
                                                          std::chrono::milliseconds wait = WRITE_WAIT);

// One write of the library folder: `write` runs under lock_library_write
// (read what it changes afresh inside it). Every writer of a library passes
// here. The lock's refusal, or what `write` gives.
std::expected<void, std::string> write_in_library(const std::filesystem::path& folder,
                                                  const std::function<std::expected<void, std::string>()>& write,
                                                  std::chrono::milliseconds wait = WRITE_WAIT);

// Changes the profile file as one write of its folder's library
// (write_in_library): read afresh inside the write lock (a missing file is
// an empty profile), changed, written back, so that what another program
// wrote since is kept. A file that does not read is left as it is, with
// read_profile's error. The profile written.
std::expected<Profile, std::string> edit_profile(const std::filesystem::path& file,
                                                 const std::function<void(Profile&)>& change,
                                                 std::chrono::milliseconds wait = WRITE_WAIT);

// The running process (its program name and id) that took the flock on the
// folder; none when it cannot be told or has ended.
struct Holder {
    std::string program;
    long long pid = 0;
};
std::optional<Holder> folder_holder(const std::filesystem::path& folder);

}  // namespace kro_packs
