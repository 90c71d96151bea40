// The online command: hosting (bind, addresses, router mapping, public
// address, the wait for a joiner with its punches) and joining (the hello,
// the host's set-up and its checks), then the match of the set-up.

#include "kro_game/online/online.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/match/match_setup_cli.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_net/punch.hpp"
#include "kro_net/stun.hpp"
#include "kro_packs/profile.hpp"
#include "kro_ron/text.hpp"
#include "kro_settings/file.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using namespace std::chrono_literals;
namespace text = kro_formats::text;

// Used when the command line names no team of its own; the word still goes through the same folder
// lookup as a typed one.
constexpr std::string_view DEFAULT_HOST_TEAM = "England";
constexpr std::string_view DEFAULT_STADIUM = "england";
constexpr auto STUN_LIMIT = 1500ms;
constexpr auto UPNP_LIMIT = 2s;
constexpr auto JOIN_LIMIT = 60s;
// The longest one round of the host's wait blocks in accept. Signals, the window and new addresses
// are looked at only between rounds, so a longer value makes closing slower and punches rarer.
constexpr auto JOIN_WAIT = 250ms;
// Counted from the moment an address is read, not from the first punch. With rounds of a full 250
// ms this comes to about 480 punches for an address.
constexpr auto PUNCH_LIFETIME = 120s;
constexpr auto WINDOW_POLL = 20ms;

using kro_formats::text::ascii_trim;
using kro_formats::text::escape_controls;

// A name's team folder; none for a name that trims to nothing.
std::optional<std::string> team_folder(const kro_assets::GameData& data, std::string_view name) {
    // Trimmed first, so that a name of blanks counts as no name at all and callers can fall back
    // to another team.
    const std::string_view t = ascii_trim(name);
    if (t.empty()) return std::nullopt;
    return find_team_folder(data, t);
}

// Every failure of the command: the launcher's line, then the fatal exit.
// A router mapping goes first.
[[noreturn]] void online_fail(std::string_view message, std::optional<kro_net::PortMapping>* mapping = nullptr) {
    // Nothing after fail_with_text runs, so the launcher's line and the release of the mapping
    // both have to come before it. Callers that hold a mapping pass its address; the default is
    // for failures before there is one.
    launcher_line(fmt::format("error {}", message));
    if (mapping != nullptr && *mapping) (*mapping)->release();
    fail_with_text(message);
}

// The STUN servers: KRO_STUN_SERVERS (comma-separated; empty asks none)
// in place of the built-in list when set.
kro_net::StunSettings stun_settings() {
    kro_net::StunSettings settings;
    if (const char* list = std::getenv("KRO_STUN_SERVERS")) {
        // Cleared as soon as the variable exists, so that a set but empty value leaves no server.
        // Blank parts are dropped: "a, ,b" gives a and b.
        settings.servers.clear();
        for (std::string_view part : text::split_at_any_of(list, ","))
            if (!ascii_trim(part).empty()) settings.servers.emplace_back(ascii_trim(part));
    }
    return settings;
}

std::chrono::nanoseconds since_epoch() {
    timespec ts{};
    // A clock that fails or stands before 1970 gives zero, which online_seed still turns into a
    // usable seed of 1.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::filesystem::path log_path(std::uint64_t seat) { return FrameLog::path_for(seat); }

[[noreturn]] void usage() { usage_exit("online: wants host or join"); }

// Whether the match runs in the window (not headless).
bool windowed(const Args& args) { return !(args.time > 0.0 || args.out); }

// The window opened before anyone is let in; none headless.
std::shared_ptr<OpenedWindow> window_before_peers(const Args& args) {
    // A null window means headless in the rest of the command, so each later look at the window
    // tests the pointer first.
    if (!windowed(args)) return nullptr;
    auto opened = open_match_window(args);
    if (!opened) online_fail(opened.error());
    return std::move(*opened);
}

// Goes from cheap checks to costly steps: arguments, address, window, then the hello, whose answer
// is the host's set-up. Nothing of that set-up is used for the match until check_host_setup has
// passed it. The words are the command itself, the address and an optional team.
void join(const Args& args, const kro_assets::GameData& data) {
    if (args.words.size() < 2) online_fail("join: the host's address");
    const std::string& address = args.words[1];
    if (ascii_trim(address).empty()) online_fail("join: the host's address is empty");
    if (auto checked = check_online_arguments(args); !checked) online_fail(checked.error());
    // An empty team is a valid request: the host finds no folder for it and takes its own fallback
    // opponent.
    const std::string team = args.words.size() > 2 ? args.words[2] : std::string();
    auto joiner = kro_net::Joiner::create(address, kro_net::DEFAULT_PORT);
    if (!joiner) online_fail(joiner.error().to_string());
    if (joiner->host().port == 0)
        online_fail(fmt::format("join {}: port 0 is no port a host listens on", escape_controls(address)));
    // Opened before the hello, so that a window that cannot open ends the command while the host
    // still waits for somebody.
    std::shared_ptr<OpenedWindow> window = window_before_peers(args);
    // From here a signal ends the wait for the host, and the window keeps
    // taking its events.
    leave_on_signal();
    launcher_line(fmt::format("joining {}", address));
    // A host on this machine is reached without any public address, so the probe and its delay are
    // left out. A probe that fails is no error; the launcher just gets no line.
    if (!joiner->host().ip.is_loopback()) {
        const kro_net::StunSettings settings = stun_settings();
        if (auto pub = joiner->stun_probe(STUN_LIMIT, settings)) launcher_line(pub->status_line());
    }
    const std::vector<std::uint8_t> team_bytes(team.begin(), team.end());
    // The callback keeps the wait alive while it returns true. Polling the window here is also
    // what keeps it responding during the up to 60 seconds of the hello; headless, only a signal
    // can end the wait early.
    auto body = joiner->hello(ONLINE_VERSION, team_bytes, JOIN_LIMIT, [&window] {
        return leave_signal() == 0 && (!window || window_still_open(*window));
    });
    // The signal is asked first because the callback gives up in the same way for a signal and for
    // a closed window. Only after that does GivenUp mean the window, which is a normal exit with
    // code 0 and not a failure.
    if (!body) {
        if (leave_signal() != 0) end_by_signal(leave_signal());
        if (body.error().kind == kro_net::ConnectError::Kind::GivenUp) {
            kro_os::print::err("online: the window closed while waiting for the host");
            exit_now(0);
        }
        if (body.error().kind == kro_net::ConnectError::Kind::Io)
            online_fail(fmt::format("{}: {}", joiner->host(), body.error().to_string()));
        online_fail(body.error().to_string());
    }
    // The body comes from the other machine, so its text is escaped before it is printed, and
    // reading it proves only its form. Whether the teams and stadium exist here is for
    // check_host_setup.
    auto setup = kro_records::read_host_setup(*body);
    if (!setup) online_fail(fmt::format("the host's setup: {}", escape_controls(fmt::format("{}", setup.error()))));
    launcher_line(fmt::format("connected {}", joiner->host()));
    kro_os::print::err("online: {} against {} at {}", escape_controls(setup->teams[0]),
               escape_controls(setup->teams[1]), escape_controls(setup->stadium));
    auto checked = check_host_setup(*setup, data);
    if (!checked) online_fail(checked.error());

    // Built from the checked copy, whose team names are this machine's folders, not from the
    // set-up as it was received.
    auto [play_setup, world] = build_online_match(args, data, *checked);
    // Seat 1 is the joiner's. The connection moves into the state, so joiner must not be used
    // below, and no delay is passed from this side: the host's state is the one that gets
    // args.delay.
    OnlineState state(1, std::nullopt, std::move(*joiner), std::nullopt, log_path(1));
    // Taken from the untouched world, before run_online is handed it by move.
    state.initial_hash = world.state_hash();
    state.window = std::move(window);
    leave_on_signal();
    run_online(args, data, std::move(play_setup), std::move(world), state);
}

// Settles team, stadium and arguments before the port is bound, then tells the launcher each
// address it can be reached at, and waits. Once a joiner is in, the opponent and the seed are
// fixed here and sent, and both sides build their match from that one set-up. From the router
// mapping on, the exits written here release it first.
void host(const Args& args, const kro_assets::GameData& data) {
    const std::string team_word = args.words.size() > 1 ? args.words[1] : std::string(DEFAULT_HOST_TEAM);
    auto own = team_folder(data, team_word);
    if (!own) online_fail(fmt::format("no team folder teams/{}", team_word));
    const std::string stadium = args.stadium.value_or(std::string(DEFAULT_STADIUM));
    if (!has_stadium_folder(data, stadium)) online_fail(fmt::format("no stadium folder stadium/{}", stadium));
    if (auto checked = check_online_arguments(args); !checked) online_fail(checked.error());
    std::shared_ptr<OpenedWindow> window = window_before_peers(args);
    // From here SIGINT and SIGTERM end the wait, the router's mapping given
    // back first (the window's own handling would read them as a close).
    leave_on_signal();

    // Only the request. Everything told, mapped or probed afterwards uses the port the listener
    // reports once it is bound.
    const std::uint16_t wanted = args.port.value_or(kro_net::DEFAULT_PORT);
    auto listener = kro_net::HostListener::bind(wanted, std::string(ONLINE_VERSION));
    if (!listener) online_fail(fmt::format("port {}: {}", wanted, listener.error()));
    // Two lines of a keyword and a name, handed to the listener before the wait starts. The team
    // is the resolved folder, not the word as typed.
    const std::string info = fmt::format("team {}\nstadium {}", *own, stadium);
    listener->set_info({info.begin(), info.end()});
    const std::uint16_t port = listener->port();
    launcher_line(fmt::format("hosting {}", port));
    kro_os::print::err("online: hosting {} at {} on UDP port {}", *own, stadium, port);

    const kro_net::StunSettings stun = stun_settings();
    const auto v4 = kro_net::local_ipv4_address(stun);
    // The IPv6 line needs both an address and a listener that has IPv6, since an address the
    // socket does not serve would be of no use to a joiner. Its brackets keep the colons of the
    // address apart from the one before the port.
    if (v4) launcher_line(fmt::format("address {}:{}", *v4, port));
    if (const auto v6 = kro_net::local_ipv6_address(stun); v6 && listener->has_ipv6())
        launcher_line(fmt::format("address6 [{}]:{}", *v6, port));

    // Held until hosting ends: the match's online state takes it over.
    std::optional<kro_net::PortMapping> mapping;
    // KRO_UPNP_TARGET: where the router search goes in place of the SSDP
    // multicast address; a router on this machine is reached from loopback.
    kro_net::UpnpSettings upnp;
    // The address the router is asked to forward to. With none known the whole mapping step is
    // skipped.
    std::optional<kro_net::IpAddress> upnp_local = v4;
    if (const char* target = std::getenv("KRO_UPNP_TARGET"); target != nullptr && *target != '\0') {
        upnp.ssdp_target = target;
        if (auto at = kro_net::SocketAddress::parse(target); at && at->ip.is_loopback()) upnp_local = at->ip;
    }
    if (upnp_local && !args.no_upnp) {
        upnp.record_folder = kro_packs::library_dir();
        // On a thread of its own, so that the window keeps taking its events.
        auto mapping_step = std::async(std::launch::async,
                                       [&] { return kro_net::map_port(*upnp_local, port, UPNP_LIMIT, upnp); });
        // Latched, so that a close seen in one poll is not lost by the next one. The task holds
        // references to the locals above, so they have to stay alive until its get().
        bool closed = false;
        const auto look = [&] {
            if (window && !closed && !window_still_open(*window)) closed = true;
        };
        while (mapping_step.wait_for(WINDOW_POLL) != std::future_status::ready) look();
        // Once more: a close that came while the step ended counts as one during it.
        look();
        // Collected before the exits below: the step may have succeeded although the window closed
        // meanwhile, and leaving without the result would lose the only handle that can release
        // the mapping.
        auto mapped = mapping_step.get();
        if (closed || leave_signal() != 0) {
            if (mapped) mapped->release();
            if (leave_signal() != 0) end_by_signal(leave_signal());
            kro_os::print::err("online: the window closed while waiting for a joiner");
            exit_now(0);
        }
        // A mapping without a known external address still counts as a success; the launcher then
        // gets the upnp line with nothing after the word.
        if (mapped) {
            const std::string external =
                mapped->external_address ? fmt::format("{}:{}", *mapped->external_address, port) : std::string();
            launcher_line(fmt::format("upnp {}", external));
            kro_os::print::err("online: the router forwards UDP port {} ({})", port, external);
            mapping.emplace(std::move(*mapped));
        } else {
            // Not fatal: a joiner on the same network, or one reached by punching, can still get
            // in.
            launcher_line(fmt::format("upnp-failed {}", mapped.error()));
            kro_os::print::err("online: UPnP: {}", mapped.error());
        }
    }
    if (auto pub = listener->stun_probe(STUN_LIMIT, stun)) {
        // The probe reports the port the router picked for this outgoing packet, while the mapping
        // forwards the listener's own one. If the probe saw 40112 and the mapping is for 7000,
        // joiners have to be told 7000.
        if (mapping) pub->address.port = port;
        launcher_line(pub->status_line());
    }

    // The reader takes its input apart from this loop, so waiting for a typed address never holds
    // up accept, the signals or the window. What it reads arrives through receiver.
    auto [sender, receiver] = kro_net::punch_channel();
    kro_net::spawn_punch_reader(std::move(sender), std::getenv("KRO_FROM_LAUNCHER") != nullptr,
                                [](std::string_view line) { launcher_line(line); });

    // Each address with the time its punches end. An address sent twice is listed twice, so the
    // later entry keeps it going for its own full lifetime.
    std::vector<std::pair<kro_net::SocketAddress, OnlineClock::time_point>> punches;
    std::optional<kro_net::Joined> joined;
    RefusedJoiners refused;
    while (!joined) {
        // Looked at before the window, so that a signal ends the program as that signal and not
        // with the plain exit of a closed window. The mapping goes first in both cases, because
        // neither exit comes back.
        if (leave_signal() != 0) {
            if (mapping) mapping->release();
            end_by_signal(leave_signal());
        }
        if (window && !window_still_open(*window)) {
            kro_os::print::err("online: the window closed while waiting for a joiner");
            if (mapping) mapping->release();
            exit_now(0);
        }
        // Port 0 is no address to punch but the sign that the launcher has gone, and with it
        // whoever was waiting for this host.
        if (auto address = receiver.try_recv()) {
            if (address->port == 0) {
                kro_os::print::err("online: the launcher closed while waiting for a joiner");
                if (mapping) mapping->release();
                exit_now(0);
            }
            launcher_line(fmt::format("letting-in {}", *address));
            punches.emplace_back(*address, OnlineClock::now() + PUNCH_LIFETIME);
            // Starts the round over without blocking in accept, so that a batch of addresses is
            // taken in whole before the next punches go out.
            continue;
        }
        const auto now = OnlineClock::now();
        // Expired entries go before the punches, so an address whose time is up gets no further
        // packet.
        std::erase_if(punches, [&](const auto& p) { return p.second <= now; });
        for (const auto& p : punches) listener->punch(p.first);
        // Asked in each round and not just after a refusal, so that knocks counted during a burst
        // are still reported once the burst has stopped.
        if (auto summary = refused.summary(now)) kro_os::print::err("{}", *summary);
        // An outcome that is none of the three kinds below simply leads to the next round.
        auto outcome = listener->accept(JOIN_WAIT);
        if (auto* j = std::get_if<kro_net::Joined>(&outcome)) {
            joined = std::move(*j);
        } else if (auto* other = std::get_if<kro_net::VersionRefused>(&outcome)) {
            // No value means this knock was only counted, and the count comes out later through
            // summary or rest.
            if (auto told = refused.refuse(other->address, other->version, OnlineClock::now())) {
                launcher_line(told->launcher);
                kro_os::print::err("{}", told->error);
            }
        } else if (auto* failed = std::get_if<kro_net::Failed>(&outcome)) {
            // Unlike a refused version, a failure of the listener itself ends hosting, with the
            // mapping handed over for release.
            online_fail(failed->error.to_string(), &mapping);
        }
    }
    // Knocks not yet summed up are told before the match.
    if (auto rest = refused.rest()) kro_os::print::err("{}", *rest);
    launcher_line(fmt::format("joined {}", joined->address));

    std::optional<std::string> other;
    // Raw bytes from the joiner, so they have to prove to be UTF-8 before they are looked up as a
    // name. A request that is malformed, unknown or for the host's own team is not refused: it
    // leaves other empty and the fallback decides.
    const std::string asked(joined->team.begin(), joined->team.end());
    if (kro_ron::is_utf8(asked))
        if (auto folder = team_folder(data, asked); folder && *folder != *own) other = std::move(*folder);
    if (!other) {
        // The third command word comes before the built-in choice, which is France against England
        // and England against any other team. Unlike the joiner's wish, a fallback without a
        // folder is fatal.
        std::string word = args.words.size() > 2 ? args.words[2]
                                                 : std::string(*own == "England" ? "France" : "England");
        other = team_folder(data, word);
        if (!other) online_fail(fmt::format("no team folder teams/{}", word), &mapping);
    }

    kro_records::Setup setup;
    setup.teams = {*own, *other};
    setup.stadium = stadium;
    // Read again without its warning: the command line's reading has told it.
    const kro_settings::Settings settings = kro_settings::load_settings_at(kro_settings::settings_path()).settings;
    // Sent as a number within the set-up, so the joiner plays with the host's setting and not its
    // own; worlds with different momentum would not stay alike.
    setup.momentum = settings.gameplay.momentum ? 15.0 : 0.0;
    setup.seed = online_seed(since_epoch());
    kro_os::print::err("online: {} against {} at {} (seed {})", *own, *other, stadium, setup.seed);
    const std::string ron = kro_records::setup_to_ron(setup).value_or(std::string());
    const std::vector<std::uint8_t> body(ron.begin(), ron.end());
    // Uses up the listener: from here the connection lives in pending, which then moves into the
    // online state.
    auto pending = std::move(*listener).send_setup(*joined, body);
    if (!pending) online_fail(pending.error().to_string(), &mapping);

    // Needs no check_host_setup, because these names were resolved against this machine's own
    // files above.
    auto [play_setup, world] = build_online_match(args, data, setup);
    OnlineState state(0, std::move(*pending), std::nullopt, args.delay, log_path(0));
    state.initial_hash = world.state_hash();
    state.window = std::move(window);
    leave_on_signal();
    if (mapping) state.mapping.emplace(std::move(*mapping));
    // Moving the content out leaves the optional engaged with an emptied mapping; the reset makes
    // the online state its one holder.
    mapping.reset();
    run_online(args, data, std::move(play_setup), std::move(world), state);
}

}  // namespace

// Mixes the time since 1970 into 32 bits. For 1 s and 5 ns, s is 1 and n is 5: the sum is
// 1000000005, the rotated word 65536, and their exclusive or 1000065541.
std::uint32_t online_seed(std::chrono::nanoseconds since) {
    // A time before the epoch counts as the epoch itself, so the parts below are never negative.
    if (since.count() < 0) since = {};
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs.count()));
    const auto n = static_cast<std::uint32_t>((since - secs).count());
    const std::uint32_t rotated = (s << 16) | (s >> 16);
    // Unsigned, so the product wraps modulo 2^32 by definition. The swapped halves bring the
    // slowly changing upper bits of the seconds into the lower half as well.
    const std::uint32_t seed = (s * 1000000000u + n) ^ rotated;
    return seed == 0 ? 1 : seed;
}

// Decides whether a refused knock gets lines of its own or is only counted. Either way it is
// accounted for once: in the returned text, or in untold_ for summary and rest.
std::optional<RefusedJoiners::Told> RefusedJoiners::refuse(const kro_net::SocketAddress& address,
                                                          std::string_view version, OnlineClock::time_point now) {
    // A new second starts at the first knock after the old one has run out, not on a fixed beat,
    // and gives back the full budget of lines.
    if (!window_start_ || now - *window_start_ >= 1s) {
        window_start_ = now;
        told_this_second_ = 0;
    }
    const std::string key = fmt::format("{}", address);
    // told_ only grows, so ADDRESSES limits both its memory and the number of addresses ever told
    // by this object. Once it is full, each further knock is just counted.
    if (told_.contains(key) || told_this_second_ >= LINES_PER_SECOND || told_.size() >= ADDRESSES) {
        ++untold_;
        return std::nullopt;
    }
    told_.insert(key);
    ++told_this_second_;
    // The version text comes from the other machine; escaped, it cannot break up the launcher's
    // line or send control codes to the terminal.
    const std::string shown = escape_controls(version);
    return Told{fmt::format("other-build {} {}", key, shown),
                fmt::format("online: {} plays version {}, this is {}: turned away", key, shown, ONLINE_VERSION)};
}

std::optional<std::string> RefusedJoiners::summary(OnlineClock::time_point now) {
    // The first summary comes at once, later ones at least a second apart. An empty count leaves
    // last_summary_ alone, so quiet rounds do not put off the next report.
    if (untold_ == 0 || (last_summary_ && now - *last_summary_ < 1s)) return std::nullopt;
    last_summary_ = now;
    return rest();
}

std::optional<std::string> RefusedJoiners::rest() {
    if (untold_ == 0) return std::nullopt;
    // Reads and zeroes the count in one step, so that no knock appears in two reports.
    return fmt::format("online: {} more knocks of other versions turned away", std::exchange(untold_, 0));
}

bool plain_folder_word(std::string_view name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden folders, while a dot further
    // in is allowed below.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (const char c : name) {
        const bool ok = kro_formats::text::ascii_name_char(c) || c == '.';
        if (!ok) return false;
    }
    return true;
}

// A stadium counts as present when at least one fpm file lies below its folder, in any letter
// case. The closing slash keeps "eng" from matching files of "england".
bool has_stadium_folder(const kro_assets::GameData& data, std::string_view name) {
    const std::string prefix = "stadium/" + text::ascii_lower(name) + "/";
    for (const auto& [key, entry] : data.files_with_extension("fpm"))
        if (text::ascii_lower(entry.name).starts_with(prefix)) return true;
    return false;
}

std::expected<kro_records::Setup, std::string> check_host_setup(const kro_records::Setup& setup,
                                                                const kro_assets::GameData& data) {
    // Works on a copy: the team names are replaced by this machine's folders, while stadium, seed
    // and momentum stay as the host sent them, since both sides need the same values.
    kro_records::Setup out = setup;
    for (std::size_t i = 0; i < 2; ++i) {
        auto folder = team_folder(data, setup.teams[i]);
        if (!folder)
            return std::unexpected(
                fmt::format("the host's team {} is not in this game's files", escape_controls(setup.teams[i])));
        out.teams[i] = std::move(*folder);
    }
    // The stadium names a folder of this game's files: one plain word only.
    if (!plain_folder_word(setup.stadium))
        return std::unexpected(fmt::format("the host's stadium {:?} is not a folder name", setup.stadium));
    // Comes after the plain-word test, so the name is a single bounded word by the time it becomes
    // part of a path prefix.
    if (!has_stadium_folder(data, setup.stadium))
        return std::unexpected(fmt::format("the host's stadium {} is not in this game's files", setup.stadium));
    return out;
}

// Called on both sides with matching set-ups. What it sets on the world after creation is either
// constant or taken from the set-up; a value from local settings here would make the two worlds
// differ.
std::pair<PlaySetup, kro_sim::World> build_online_match(const Args& args, const kro_assets::GameData& data,
                                                        const kro_records::Setup& setup) {
    PlaySetup play = PlaySetup::create(args, setup.teams[0], setup.teams[1], setup.stadium);
    kro_sim::World world = sim::new_match_world(play.match, data, setup.seed);
    world.power_bar.unlocked = {true, true, true, false};
    // Seats 0 and 1, host and joiner, are both played by people.
    make_human(world, 0);
    make_human(world, 1);
    world.momentum = setup.momentum;
    return {std::move(play), std::move(world)};
}

void online_command(const Args& args, const kro_assets::GameData& data) {
    if (args.words.empty()) usage();
    if (args.words[0] == "host") host(args, data);
    else if (args.words[0] == "join") join(args, data);
    else usage();
    // A signal after the match's last look for one (its result written, the
    // router's mapping given back) still ends the program by that signal.
    if (leave_signal() != 0) end_by_signal(leave_signal());
}

}  // namespace kro_game
