#pragma once
// The screen flow runner: which screen of the disc's screen flow is shown,
// which one is being built and which one leaves; the screens' layers, their
// transition events, the load sets they ask for and a log of all of it.
//
// Main thread only: the runner, the front end and the machine are borrowed
// for the length of each call.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kro_formats/flow.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/numbered.hpp"
#include "kro_plix/resources.hpp"

namespace kro_plix {

class FrontEnd;
class Vm;
struct VmError;

// What the request natives and the match flow leave for the screen flow.
struct FlowRequest {
    enum Kind : std::uint8_t {
        RequestExit = 0,
        RequestExitToNode = 1,
        RequestJumpToNode = 2,
        PreTransitionDone = 3,
        ReadyToExit = 4,
    };
    std::uint8_t kind = 0;
    std::uint8_t no_wait = 0;
    std::uint32_t value = 0;
    std::uint64_t layer = 0;  // layer index
    friend bool operator==(const FlowRequest&, const FlowRequest&) = default;
};

namespace flow_log {
struct Followed {
    std::uint32_t from = 0, to = 0;
    friend bool operator==(const Followed&, const Followed&) = default;
};
struct Entered {
    std::uint32_t node = 0;
    friend bool operator==(const Entered&, const Entered&) = default;
};
struct ScreenState {
    std::uint32_t hash = 0;
    std::uint8_t state = 0;
    friend bool operator==(const ScreenState&, const ScreenState&) = default;
};
struct LoadSets {
    std::vector<std::uint32_t> added, removed;
    friend bool operator==(const LoadSets&, const LoadSets&) = default;
};
struct FlowProblem {
    std::string text;
    friend bool operator==(const FlowProblem&, const FlowProblem&) = default;
};
struct ScriptError {
    std::string text;
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};
}  // namespace flow_log

using FlowLogEntry = std::variant<flow_log::Followed, flow_log::Entered, flow_log::ScreenState, flow_log::LoadSets,
                                  flow_log::FlowProblem, flow_log::ScriptError>;

// Entries the flow log holds; older ones are let go as new ones come.
inline constexpr std::size_t MAX_FLOW_LOG_ENTRIES = 4096;

// The flow log: only the last MAX_FLOW_LOG_ENTRIES are held, so a run of
// many screen changes keeps it the same size.
class FlowLog : public NumberedList<FlowLogEntry, std::deque<FlowLogEntry>> {
public:
    template <class... Args>
    const FlowLogEntry& emplace_back(Args&&... args) {
        add(std::forward<Args>(args)...);
        if (size() - first() > MAX_FLOW_LOG_ENTRIES) let_go_before(first() + 1);
        return back();
    }
};

enum class ScreenStateKind : std::uint8_t {
    Created = 0,
    Loaded = 1,
    Constructing = 2,
    Active = 3,
    Leaving = 4,
    Left = 5,
    HandingOver = 6,
    Destroyed = 7,
};

struct ScreenInstance {
    std::vector<std::size_t> layers;  // front-end layer indices, in the screen's layer order
    std::vector<std::uint32_t> load_sets;
    std::size_t index = 0;  // screen-list index
    std::uint32_t hash = 0;
    std::uint8_t no_wait = 0;
    ScreenStateKind state = ScreenStateKind::Created;
};

// Layers that one screen loads, and objects of all of them together: the
// objects past the cap and the screen list lines after it are left out, told
// in one line.
inline constexpr std::size_t MAX_SCREEN_LAYERS = 64;
inline constexpr std::size_t MAX_SCREEN_OBJECTS = 16384;

// The global the screen that is ready to exit writes its hash into.
inline constexpr std::uint32_t EXITING_SCREEN_GLOBAL = 0xB301'029B;

class Screens {
public:
    kro_formats::Flow flow;
    std::vector<kro_formats::ScreenListEntry> screen_list;
    std::vector<std::optional<ScreenInstance>> instances;  // one place per screen-list entry
    std::optional<std::size_t> current, incoming, previous;
    std::optional<std::uint32_t> from, to;
    std::uint32_t current_node = 0;
    std::vector<std::uint32_t> load_sets;  // asked for by the last loaded screen
    FlowLog log;                           // readers keep their place
    std::optional<FlowRequest> pending;
    // Script object name hash to (module index, the object's bytes).
    std::unordered_map<std::uint32_t, std::pair<std::size_t, std::vector<std::uint8_t>>> scripts;
    bool entering = false, load_start = false, incoming_loaded = false, leave_done = false, exit_ready = false,
         settled = false, switching = false;

    // Script objects that do not parse or name no module of the machine
    // are left out; a later object of the same name replaces an earlier one.
    Screens(kro_formats::Flow flow, kro_formats::ScreenList screens, const Vm& vm,
            std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects);

    // Starts the flow at a node: its screen is loaded on the next update.
    void start(std::uint32_t node);

    // One front-end tick.
    void update(FrontEnd& fe, Vm& vm);

    // The shown screens' layers drawn into one frame, with the camera view
    // and this tick's particles.
    ScreenFrame frame(FrontEnd& fe, Vm& vm, DiscResources* disc);

    // The first screen-list entry with the hash.
    std::optional<std::size_t> screen_of(std::uint32_t hash) const;

private:
    enum class TargetKind : std::uint8_t { Exit, Node };
    struct Target {
        TargetKind kind;
        std::uint32_t value;
    };

    // Logs a script failure once per screen: a handler that fails every
    // tick is told once until the next screen is entered.
    void script_error(std::string text);
    // A flow problem (a request that leads nowhere), once a screen as well.
    void flow_problem(std::string text);
    void tell(bool problem, std::string text);
    // Texts cut by the glyph budget since the last call, once a screen.
    void glyphs_told(FrontEnd& fe);
    // A script call's failure at `where`, once a screen.
    void handler_failed(std::string_view where, const VmError& error);
    void entered(std::uint32_t node);
    std::set<std::string> told_;

    void set_state(ScreenInstance& instance, ScreenStateKind state);
    void send_screen_event(FrontEnd& fe, Vm& vm, const ScreenInstance& instance, std::size_t event,
                           std::string_view name);
    void process_requests(FrontEnd& fe, Vm& vm);
    void begin_transition(FrontEnd& fe, Vm& vm, Target target);
    void load_screen(FrontEnd& fe, const Vm& vm, std::uint32_t node);
    void construct_screen(FrontEnd& fe, Vm& vm, std::uint32_t hash);
    void activate_screen(FrontEnd& fe, Vm& vm, std::uint32_t hash);
    void flow_step(FrontEnd& fe, Vm& vm);
    std::uint32_t node_hash(std::uint32_t node) const;
    // "Name (hash)", or the hash alone for a node without a name.
    std::string node_label(std::uint32_t node) const;
    ScreenInstance* instance_of_node(std::uint32_t node);
};

}  // namespace kro_plix
