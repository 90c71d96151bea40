#pragma once
// The online command: a match between two players over UDP with no server.
// The host agrees the match and sends it to the joiner as a Setup record;
// both games then play it as an online match (window/online_match.hpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/window/online_match.hpp"
#include "kro_net/session.hpp"
#include "kro_records/setup.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

// The version text both sides give the network component.
inline constexpr std::string_view ONLINE_VERSION = "0.1.4/1";

// The seed from a time since the Unix epoch: (s * 10^9 + n) XOR rotl(s, 16)
// in 32 bits, s the whole seconds cut to 32 bits; 0 becomes 1.
std::uint32_t online_seed(std::chrono::nanoseconds since_epoch);
// A stadium name that can only name one folder: 1 to 64 bytes of ASCII
// letters, digits, '_', '-' and '.', not starting with '.'.
bool plain_folder_word(std::string_view name);
// Whether some .fpm model of the game data lies under "stadium/{name}/"
// (ASCII case ignored).
bool has_stadium_folder(const kro_assets::GameData& data, std::string_view name);
// The joiner's check of the host's set-up: both teams, then the stadium;
// the error line on the first that this game cannot play. The teams come
// back as this game's folders.
std::expected<kro_records::Setup, std::string> check_host_setup(const kro_records::Setup& setup,
                                                                const kro_assets::GameData& data);

// Joiners of another version, as the waiting host tells of them: once per
// address, at most LINES_PER_SECOND addresses a second and ADDRESSES in
// all; the knocks not told are counted and summed up at most once a second.
class RefusedJoiners {
public:
    static constexpr std::size_t LINES_PER_SECOND = 3;
    static constexpr std::size_t ADDRESSES = 1024;
    // The launcher's line ("other-build {} {}") and standard error's.
    struct Told {
        std::string launcher;
        std::string error;
    };
    std::optional<Told> refuse(const kro_net::SocketAddress& address, std::string_view version,
                               std::chrono::steady_clock::time_point now);
    // "online: {} more knocks of other versions turned away", when some were
    // not told and no summary came in the last second.
    std::optional<std::string> summary(std::chrono::steady_clock::time_point now);
    // The same line for the knocks not told yet, whenever the last summary
    // came: the wait is over.
    std::optional<std::string> rest();

private:
    std::set<std::string> told_;
    std::optional<std::chrono::steady_clock::time_point> window_start_;
    std::optional<std::chrono::steady_clock::time_point> last_summary_;
    std::size_t told_this_second_ = 0;
    std::uint64_t untold_ = 0;
};

// Builds the match of a set-up: the play set-up, the world with its seed,
// both teams the players', the host's momentum; the state hash after.
std::pair<PlaySetup, kro_sim::World> build_online_match(const Args& args, const kro_assets::GameData& data,
                                                        const kro_records::Setup& setup);

void online_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
