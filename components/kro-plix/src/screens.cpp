/*
 * Drives the game's screens along a graph of flow nodes, each of which names its screen by hash.
 * Every update runs input, callbacks and layers, then handles the scripts' requests and takes one
 * step of the flow. In a change the old screen leaves while the new one loads; once both are done
 * the new one is constructed and the old one hands over, and when that is acknowledged the new one
 * is activated and the old one destroyed. The current, previous and incoming screens are indices
 * shared by the screen list and the instances. Layers can belong to several screens and are
 * counted by their users.
 */
#include "kro_plix/screens.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

constexpr std::size_t EVENT_DESTRUCT = 2, EVENT_PRE_TRANSITION = 7, EVENT_POST_TRANSITION = 8;

// The layer's script file: the name of the two that ends in ".vso".
const std::string& script_file(const kro_formats::ScreenListLayer& layer) {
    // If neither name has the ending, the second is returned all the same.
    const std::string& a = layer.first_name;
    if (kro_formats::text::ascii_iends_with(a, ".vso")) return a;
    return layer.second_name;
}

// The states in which a screen's layers are updated and drawn. An outgoing screen stays among them
// until it is destroyed; one that is only loaded or being constructed is not.
bool processed(ScreenStateKind s) {
    return s == ScreenStateKind::Active || s == ScreenStateKind::Leaving || s == ScreenStateKind::Left ||
           s == ScreenStateKind::HandingOver;
}

}  // namespace

// Makes one empty instance place per listed screen, so both vectors share their indices. Scripts
// are keyed by the hash in their header; an entry whose module the machine lacks or whose bytes do
// not parse is skipped, and of two with the same hash the later one wins.
Screens::Screens(kro_formats::Flow flow_in, kro_formats::ScreenList screens, const Vm& vm,
                 std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects)
    : flow(std::move(flow_in)), screen_list(std::move(screens.screens)) {
    instances.resize(screen_list.size());
    for (auto& [module, bytes] : objects) {
        if (module >= vm.modules.size()) continue;
        const auto vso = kro_formats::Vso::parse(bytes);
        if (!vso) continue;
        // Read out before the bytes are moved into the map below.
        const std::uint32_t hash = vso->header_value;
        scripts.insert_or_assign(hash, std::pair{module, std::move(bytes)});
    }
}

// Only marks the node to enter; loading begins with the next flow_step.
void Screens::start(std::uint32_t node) {
    current_node = node;
    entering = true;
    load_start = true;
}

std::optional<std::size_t> Screens::screen_of(std::uint32_t hash) const {
    for (std::size_t i = 0; i < screen_list.size(); ++i)
        if (screen_list[i].hash == hash) return i;
    return std::nullopt;
}

std::uint32_t Screens::node_hash(std::uint32_t node) const {
    return node < flow.nodes.size() ? flow.nodes[node].hash : 0;
}

// The pointer is into the instances and is good only until that instance is reset, so look it up
// again after a step that may destroy a screen.
ScreenInstance* Screens::instance_of_node(std::uint32_t node) {
    if (node >= flow.nodes.size()) return nullptr;
    const auto index = screen_of(flow.nodes[node].hash);
    if (!index || !instances[*index]) return nullptr;
    return &*instances[*index];
}

void Screens::script_error(std::string text) { tell(false, std::move(text)); }

// The text for a spent budget is the same whichever call met it, so tell() logs it once a screen
// however many calls fail that way.
void Screens::handler_failed(std::string_view where, const VmError& error) {
    // A call that found the budget spent by others is not the one to name.
    if (error.code == VmError::Code::BudgetSpent)
        script_error(fmt::format("script steps: the {} of a tick or screen change were spent; the calls after them "
                                 "did not run",
                                 TICK_STEP_BUDGET));
    else
        script_error(fmt::format("{}: {}", where, error));
}

void Screens::flow_problem(std::string text) { tell(true, std::move(text)); }

void Screens::tell(bool problem, std::string text) {
    // Each text once a screen, and only so many texts: a handler whose error
    // names a changing value would otherwise add one every tick.
    constexpr std::size_t MAX_TOLD = 256;
    if (told_.size() >= MAX_TOLD) {
        // The marker inserted here takes the set from 256 entries to 257, so the notice is logged
        // once and later texts return silently.
        if (told_.size() == MAX_TOLD && told_.insert(std::string()).second)
            log.emplace_back(flow_log::ScriptError{
                fmt::format("{} script errors and flow problems told on this screen; later ones are not", MAX_TOLD)});
        return;
    }
    // The two kinds are told apart in the set by a first byte no text has.
    if (!told_.insert((problem ? '\x01' : '\x02') + text).second) return;
    if (problem) log.emplace_back(flow_log::FlowProblem{std::move(text)});
    else log.emplace_back(flow_log::ScriptError{std::move(text)});
}

// Forgetting the told texts lets the new screen report the same ones again.
void Screens::entered(std::uint32_t node) {
    told_.clear();
    log.emplace_back(flow_log::Entered{node});
}

void Screens::set_state(ScreenInstance& instance, ScreenStateKind state) {
    instance.state = state;
    log.emplace_back(flow_log::ScreenState{instance.hash, static_cast<std::uint8_t>(state)});
}

// Sends an event to the screen's active layers that no other screen uses; a shared layer is passed
// over because it lives on elsewhere. The first handler that fails ends the round, so the layers
// after it do not get the event.
void Screens::send_screen_event(FrontEnd& fe, Vm& vm, const ScreenInstance& instance, std::size_t event,
                                std::string_view name) {
    // The screen's own flow has its own steps, whatever the tick's handlers spent.
    const StepBudget phase(vm, TICK_STEP_BUDGET);
    for (const std::size_t l : instance.layers) {
        if (l >= fe.layers.size() || !fe.layers[l].active || fe.layers[l].users != 1) continue;
        if (auto r = fe.send_event(vm, l, event); !r) {
            handler_failed(fmt::format("{}: {}", fe.layers[l].name, name), r.error());
            return;
        }
    }
}

void Screens::process_requests(FrontEnd& fe, Vm& vm) {
    // The queue is emptied before the walk, so requests that handlers raise meanwhile wait for the
    // next call.
    const std::vector<FlowRequest> requests = std::exchange(fe.flow_requests, {});
    for (const FlowRequest& r : requests) {
        if (r.layer >= fe.layers.size()) continue;
        // The screen that asks is found through its layer's owner; a request whose screen no
        // longer has an instance is dropped.
        const auto owner = fe.layers[r.layer].owning_screen;
        if (!owner || *owner >= instances.size() || !instances[*owner]) continue;
        const std::size_t index = *owner;
        switch (r.kind) {
            case FlowRequest::RequestExit:
            case FlowRequest::RequestExitToNode:
            case FlowRequest::RequestJumpToNode: {
                // Once a first request has made the screen Leaving, further exits in the same
                // batch fall out here.
                if (instances[index]->state != ScreenStateKind::Active) break;
                Target target{TargetKind::Exit, r.value};
                if (r.kind == FlowRequest::RequestExitToNode) {
                    const auto link = current_node < flow.nodes.size() ? flow.follow(current_node, r.value)
                                                                        : std::nullopt;
                    if (!link) {
                        flow_problem(fmt::format("{:08x} is not linked to the current node", r.value));
                        break;
                    }
                    // The target stays an exit, now with the value of the link that leads to the
                    // requested node.
                    target.value = *link;
                } else if (r.kind == FlowRequest::RequestJumpToNode) {
                    target.kind = TargetKind::Node;
                }
                // Kept on the outgoing screen, where update() reads it to go on without waiting
                // for the scripts' replies.
                instances[index]->no_wait = r.no_wait;
                // The outgoing screen takes no more input; begin_transition lifts the block again
                // if the target's screen is missing.
                for (const std::size_t l : instances[index]->layers)
                    if (l < fe.layer_input_block.size()) fe.layer_input_block[l] = 1;
                begin_transition(fe, vm, target);
                break;
            }
            case FlowRequest::PreTransitionDone:
                // The script's word that its leaving is over. In any other state it has no effect.
                if (instances[index]->state == ScreenStateKind::Leaving) {
                    set_state(*instances[index], ScreenStateKind::Left);
                    leave_done = true;
                }
                break;
            case FlowRequest::ReadyToExit:
                // The global is set in every state, but only a screen that is handing over can
                // release the switch.
                fe.set_global(vm, EXITING_SCREEN_GLOBAL, instances[index]->hash);
                if (instances[index]->state == ScreenStateKind::HandingOver) exit_ready = true;
                break;
            default: break;
        }
    }
}

// Resolves the target to a node, then starts the old screen's leaving and the new one's loading
// together. The rest of the change is spread over later calls of flow_step.
void Screens::begin_transition(FrontEnd& fe, Vm& vm, Target target) {
    if (switching) {
        // Between the swap and the next flow step a request is held back. There is room for one,
        // so a later one replaces it; kind 0 is an exit and 2 a node, as flow_step reads them
        // back.
        pending = FlowRequest{static_cast<std::uint8_t>(target.kind == TargetKind::Exit ? 0 : 2), 0, target.value, 0};
        return;
    }
    std::optional<std::uint32_t> node;
    if (target.kind == TargetKind::Exit) {
        if (current_node < flow.nodes.size()) node = flow.links_to(current_node, target.value);
    } else {
        node = flow.node_by_hash(target.value);
    }
    if (!node) {
        flow_problem(fmt::format("{}({}) from node {} leads nowhere", target.kind == TargetKind::Exit ? "Exit" : "Node",
                                 target.value, current_node));
        return;
    }
    // A target whose screen is missing is refused, so that the current screen
    // stays Active and takes input and requests again.
    if (node_hash(*node) != node_hash(current_node) && !screen_of(node_hash(*node))) {
        flow_problem(fmt::format("no screen for node {}", node_label(*node)));
        if (const ScreenInstance* here = instance_of_node(current_node))
            for (const std::size_t l : here->layers)
                if (l < fe.layer_input_block.size()) fe.layer_input_block[l] = 0;
        return;
    }
    from = current_node;
    to = *node;
    if (node_hash(*from) == node_hash(*to)) return;
    // The three signals flow_step waits for are cleared before any event goes out, so none is left
    // over from an earlier change.
    incoming_loaded = leave_done = exit_ready = false;
    log.emplace_back(flow_log::Followed{*from, *to});
    if (ScreenInstance* out = instance_of_node(*from)) {
        // The state comes before the events, because a reply from the scripts counts only while
        // the screen is Leaving.
        set_state(*out, ScreenStateKind::Leaving);
        send_screen_event(fe, vm, *out, EVENT_DESTRUCT, "destruct");
        send_screen_event(fe, vm, *out, EVENT_PRE_TRANSITION, "pre-transition");
    }
    load_screen(fe, vm, *to);
}

std::string Screens::node_label(std::uint32_t node) const {
    const std::uint32_t hash = node_hash(node);
    if (node < flow.nodes.size() && flow.nodes[node].name) return fmt::format("{} ({:08x})", *flow.nodes[node].name, hash);
    return fmt::format("{:08x}", hash);
}

// Makes the screen the incoming one, creates its instance if there is none and logs how the load
// sets change. While another screen is incoming it does nothing.
void Screens::load_screen(FrontEnd& fe, const Vm& vm, std::uint32_t node) {
    if (incoming) return;
    const auto index = screen_of(node_hash(node));
    if (!index) {
        flow_problem(fmt::format("no screen for node {}", node_label(node)));
        return;
    }
    incoming = *index;
    auto& slot = instances[*index];
    if (!slot) {
        ScreenInstance made;
        made.index = *index;
        made.hash = screen_list[*index].hash;
        for (const auto& [name, id] : screen_list[*index].load_sets) made.load_sets.push_back(id);
        // These ids are read from script globals at this moment, after the fixed ones, and an
        // unreadable global gives 0. An instance that already exists keeps the list it has.
        for (const auto& [name, global] : screen_list[*index].at_load_sets)
            made.load_sets.push_back(fe.global(vm, global).value_or(0));
        slot = std::move(made);
    }
    set_state(*slot, ScreenStateKind::Loaded);
    // Going from sets {1, 2} to {2, 3} logs 3 as added and 1 as removed; 2 is in neither list.
    flow_log::LoadSets change;
    for (const std::uint32_t id : slot->load_sets)
        if (std::find(load_sets.begin(), load_sets.end(), id) == load_sets.end()) change.added.push_back(id);
    for (const std::uint32_t id : load_sets)
        if (std::find(slot->load_sets.begin(), slot->load_sets.end(), id) == slot->load_sets.end())
            change.removed.push_back(id);
    log.emplace_back(std::move(change));
    load_sets = slot->load_sets;
}

// Builds the screen's layers in list order, within limits on layers and objects. A layer is either
// shared with a screen that already has it or added from its script and initialised. A missing
// script or a failed add skips that layer alone, whereas reaching a limit ends the list.
void Screens::construct_screen(FrontEnd& fe, Vm& vm, std::uint32_t hash) {
    const auto index = screen_of(hash);
    if (!index || !instances[*index]) return;
    set_state(*instances[*index], ScreenStateKind::Constructing);
    const StepBudget phase(vm, TICK_STEP_BUDGET);
    if (fe.disc) {
        // Answers a resource choice by calling the module's exported function of that hash. No
        // such function, or a failed call, gives no choice.
        const Chooser chooser = [&](std::uint64_t module, std::uint32_t hash_of) -> std::optional<std::uint32_t> {
            if (module >= vm.modules.size()) return std::nullopt;
            const Export* e = vm.modules[module].find_export(hash_of);
            if (e == nullptr || !e->is_function) return std::nullopt;
            auto r = vm.call(fe, e->address, {});
            if (!r) {
                handler_failed(fmt::format("{}: resource selector {}", vm.modules[module].name, e->name), r.error());
                return std::nullopt;
            }
            return *r;
        };
        (void)fe.disc->model(chooser);
    }
    const kro_formats::ScreenListEntry& entry = screen_list[*index];
    std::vector<std::size_t> layers;
    std::size_t objects = 0;
    // Objects past the screen's room and the layers after them are left out, told in one line.
    std::string cut;
    bool table_used_up = false;  // the front end's object table, not the screen's room, had no slot left
    // Takes n as the number of list entries dealt with: stopping at 8 of 10 tells of "2 of its 10
    // layers". Whatever stands in cut is named before that.
    const auto told = [&](std::size_t n) {
        std::string what = cut;
        if (n < entry.layers.size())
            what += fmt::format("{}{} of its {} layers", cut.empty() ? "" : " and ", entry.layers.size() - n,
                                entry.layers.size());
        script_error(table_used_up
                         ? fmt::format("{}: {} left out: the front end's object table is used up", entry.name, what)
                         : fmt::format("{}: {} left out: a screen holds at most {} layers and {} objects", entry.name,
                                       what, MAX_SCREEN_LAYERS, MAX_SCREEN_OBJECTS));
    };
    for (std::size_t n = 0; n < entry.layers.size(); ++n) {
        const kro_formats::ScreenListLayer& layer = entry.layers[n];
        if (n == MAX_SCREEN_LAYERS || objects == MAX_SCREEN_OBJECTS) {
            told(n);
            break;
        }
        const std::string& file = script_file(layer);
        // The hash covers the name up to its first dot, so "menu.vso" is looked up as "menu"; a
        // name without a dot is hashed whole.
        const std::uint32_t key = kro_formats::name_hash(file.substr(0, file.find('.')));
        // A layer marked for reload always gets a copy of its own, even when one with the same
        // name is active.
        if (!layer.reload) {
            const auto shared = std::find_if(fe.layers.begin(), fe.layers.end(), [&](const ScreenLayer& l) {
                return l.active && l.name_hash == key;
            });
            if (shared != fe.layers.end()) {
                // Another screen's layer is shared whole or not at all.
                if (shared->objects.size() > MAX_SCREEN_OBJECTS - objects) {
                    cut = fmt::format("the {} objects of {}", shared->objects.size(), file);
                    // The layer too big to share is already named in cut, so n + 1 keeps it from
                    // being counted again among the layers left out.
                    told(n + 1);
                    break;
                }
                // The count keeps the layer alive when one of its screens is destroyed. Its owner
                // stays the screen that first added it.
                shared->users += 1;
                objects += shared->objects.size();
                layers.push_back(static_cast<std::size_t>(shared - fe.layers.begin()));
                continue;
            }
        }
        const auto script = scripts.find(key);
        if (script == scripts.end()) {
            script_error(fmt::format("{}: no script {}", entry.name, file));
            continue;
        }
        const std::size_t module = script->second.first;
        // The last argument is the room left, so a layer may come back with only part of its
        // objects.
        auto added = fe.add_layer(vm, module, script->second.second, MAX_SCREEN_OBJECTS - objects);
        if (!added) {
            script_error(fmt::format("{}: {}", file, added.error()));
            continue;
        }
        const ScreenLayer& made = fe.layers[*added];
        // Requests from the layer's scripts are traced to their screen through this index.
        fe.layers[*added].owning_screen = *index;
        layers.push_back(*added);
        objects += made.objects.size();
        table_used_up = made.object_table_used_up;
        if (made.objects_left_out != 0)
            cut = fmt::format("{} of the {} objects of {}", made.objects_left_out,
                              made.objects.size() + made.objects_left_out, file);
        static const std::uint32_t INITIALISE = kro_formats::name_hash("__Initialise");
        // Runs once for an added layer and not for a shared one. A script without this export is
        // fine; an export that is not a function is reported.
        if (const Export* e = vm.modules[module].find_export(INITIALISE)) {
            auto r = e->is_function ? vm.call(fe, e->address, {})
                                    : VmResult<std::uint32_t>(std::unexpected(VmError::not_a_function(e->address)));
            if (!r) handler_failed(fmt::format("{}: __Initialise", file), r.error());
        }
        // A layer that was cut short is still kept and initialised; only the ones after it are
        // given up.
        if (!cut.empty()) {
            told(n + 1);
            break;
        }
    }
    instances[*index]->layers = std::move(layers);
}

// Shifts the roles, current to previous and incoming to current, and starts the new layers.
// load_screen must have set the incoming screen before, or no screen would be current.
void Screens::activate_screen(FrontEnd& fe, Vm& vm, std::uint32_t hash) {
    const auto index = screen_of(hash);
    if (!index || !instances[*index]) return;
    const StepBudget phase(vm, TICK_STEP_BUDGET);
    previous = current;
    current = incoming;
    incoming.reset();
    set_state(*instances[*index], ScreenStateKind::Active);
    const std::vector<std::size_t> own = instances[*index]->layers;
    for (const std::size_t l : own) {
        // A layer with more users was started by the screen it is shared with and must not be
        // started twice.
        if (l >= fe.layers.size() || !fe.layers[l].active || fe.layers[l].users != 1) continue;
        if (auto r = fe.start_layer(vm, l); !r)
            handler_failed(fmt::format("{}: construct", fe.layers[l].name), r.error());
    }
}

// Takes at most one stage per update. The first screen goes through loading, then construction and
// activation; a change goes through construction with hand-over, the swap, and a last step that
// settles it. Each stage waits for flags set by update() or process_requests.
void Screens::flow_step(FrontEnd& fe, Vm& vm) {
    if (entering && load_start) {
        load_screen(fe, vm, current_node);
        load_start = false;
        // The next stage waits until an update has seen the screen in its Loaded state.
        incoming_loaded = false;
        return;
    }
    if (entering) {
        if (incoming_loaded) {
            construct_screen(fe, vm, node_hash(current_node));
            activate_screen(fe, vm, node_hash(current_node));
            entering = false;
            entered(current_node);
        }
        return;
    }
    if (!from || !to) return;
    if (incoming_loaded && leave_done) {
        incoming_loaded = leave_done = false;
        // The new screen is constructed before the old one hears of the post-transition, so its
        // layers already exist when those handlers run.
        construct_screen(fe, vm, node_hash(*to));
        if (ScreenInstance* out = instance_of_node(*from)) {
            set_state(*out, ScreenStateKind::HandingOver);
            send_screen_event(fe, vm, *out, EVENT_POST_TRANSITION, "post-transition");
        }
        return;
    }
    if (exit_ready) {
        // The old screen has agreed to go. The new one is activated first, which makes the old one
        // previous; that role is cleared at once because its instance is destroyed below.
        exit_ready = false;
        activate_screen(fe, vm, node_hash(*to));
        current_node = *to;
        switching = true;
        previous.reset();
        if (const auto index = screen_of(node_hash(*from)); index && instances[*index]) {
            set_state(*instances[*index], ScreenStateKind::Destroyed);
            // Copied because the instance that owns the list is reset on the next line.
            const std::vector<std::size_t> gone = instances[*index]->layers;
            instances[*index].reset();
            for (const std::size_t l : gone) {
                if (l >= fe.layers.size()) continue;
                ScreenLayer& layer = fe.layers[l];
                // A layer with 2 users drops to 1 and stays for the other screen; one with 1 drops
                // to 0 and is released.
                if (layer.users > 0) layer.users -= 1;
                // A layer no screen uses is let go with its objects: a flow
                // that goes back and forth holds only its shown screens'.
                if (layer.users == 0) fe.release_layer(vm.memory, l);
            }
        }
        // The change is closed in the next step, so the new screen gets one update first, and
        // requests made in it go to pending.
        settled = true;
        return;
    }
    if (settled) {
        settled = switching = false;
        from.reset();
        entered(current_node);
        if (pending) {
            // Taken out before the call, so pending is free again, and with switching already
            // false the request is carried out instead of being stored once more.
            const FlowRequest p = *pending;
            pending.reset();
            begin_transition(fe, vm, Target{p.kind == 0 ? TargetKind::Exit : TargetKind::Node, p.value});
        }
    }
}

void Screens::glyphs_told(FrontEnd& fe) {
    // Reading the flag also clears it, so each cut is reported once.
    if (std::exchange(fe.glyphs_cut, false))
        script_error(fmt::format("texts: more than {} code units laid out in one frame or tick; the rest are "
                                 "not drawn",
                                 MAX_FRAME_GLYPHS));
}

// One tick. The budgets and queues are opened first because everything after them draws on these.
// A failure in one stage is reported and the tick goes on with the next.
void Screens::update(FrontEnd& fe, Vm& vm) {
    vm.begin_budget(TICK_STEP_BUDGET);
    fe.begin_glyph_budget();
    fe.begin_log_tick();
    fe.begin_queue_tick();
    fe.take_input();
    if (auto r = fe.dispatch_input(vm); !r) {
        handler_failed("events", r.error());
        // The input left over is thrown away, so it does not come up again in the next tick.
        fe.input_queue.clear();
    }
    if (auto r = fe.run_callbacks(vm); !r)
        handler_failed("wipe callback", r.error());

    // A layer shared by two of the screens is updated once a tick, for the first screen that has
    // it.
    std::set<std::size_t> updated;
    for (const std::optional<std::size_t>* slot : {&current, &previous, &incoming}) {
        if (!*slot || !instances[**slot]) continue;
        const std::size_t index = **slot;
        const ScreenStateKind state = instances[index]->state;
        // flow_step runs after this loop, so a screen loaded there is noticed an update later.
        if (state == ScreenStateKind::Loaded) incoming_loaded = true;
        if (!processed(state)) continue;
        // A copy, since the scripts run in the loop and the instance is looked at afresh after it.
        const std::vector<std::size_t> own = instances[index]->layers;
        for (const std::size_t l : own) {
            if (l >= fe.layers.size() || !fe.layers[l].active || !updated.insert(l).second) continue;
            if (auto r = fe.update_layer(vm, l); !r)
                handler_failed(fmt::format("{}: process", fe.layers[l].name), r.error());
        }
        if (!instances[index]) continue;
        ScreenInstance& inst = *instances[index];
        // With no_wait set, the screen moves on as if its script had sent the replies handled in
        // process_requests.
        if (inst.state == ScreenStateKind::Leaving && inst.no_wait != 0) {
            set_state(inst, ScreenStateKind::Left);
            leave_done = true;
        } else if (inst.state == ScreenStateKind::HandingOver && inst.no_wait != 0) {
            exit_ready = true;
        }
    }
    fe.memcard.tick(fe, vm);
    if (auto r = fe.tick_puppets(vm); !r)
        handler_failed("puppets", r.error());
    // Requests of this tick's handlers are settled first, so flow_step can act on them at once;
    // the second call picks up those raised by the events flow_step sent.
    process_requests(fe, vm);
    flow_step(fe, vm);
    process_requests(fe, vm);
    for (std::size_t k = 0; k < QUEUE_KINDS; ++k) {
        // The flag is cleared as it is read, so each kind of queue gives at most one message a
        // tick.
        if (!std::exchange(fe.queue_dropped[k], false)) continue;
        const auto queue = static_cast<Queue>(k);
        script_error(queue == Queue::WipeWatchers
                         ? fmt::format("{}: a layer holds at most {} and takes at most {} a tick; the rest dropped",
                                       queue_name(queue), MAX_WIPE_WATCHERS, MAX_QUEUED_PER_TICK)
                         : fmt::format("{}: more than {} queued in one tick; the rest dropped", queue_name(queue),
                                       MAX_QUEUED_PER_TICK));
    }
    glyphs_told(fe);
}

// Draws the current, previous and incoming screens in that order, where their state allows it,
// then resolves the camera and the particles. Call it once a tick: each call moves the particles
// on by one step and spawns new ones.
ScreenFrame Screens::frame(FrontEnd& fe, Vm& vm, DiscResources* disc) {
    ScreenFrame out;
    std::vector<std::size_t> drawn;
    // The frame's texts, those formatted for it included, are laid out
    // within what its tick left of the budget.
    fe.in_frame = true;
    for (const std::optional<std::size_t>* slot : {&current, &previous, &incoming}) {
        if (!*slot || !instances[**slot] || !processed(instances[**slot]->state)) continue;
        const std::vector<std::size_t> own = instances[**slot]->layers;
        for (const std::size_t l : own) {
            if (l >= fe.layers.size() || !fe.layers[l].active) continue;
            // A layer already drawn for an earlier screen needs no texts again; draw_layers gets
            // the same list.
            if (std::find(drawn.begin(), drawn.end(), l) != drawn.end()) continue;
            fe.format_layer_texts(vm, l);
        }
        out.append(fe.draw_layers(own, drawn, disc));
    }
    fe.in_frame = false;
    fe.begin_glyph_budget();
    if (out.camera_object) out.camera = fe.camera_view(*out.camera_object);
    out.particles = fe.update_particles(out.particle_objects);
    // Last, so that texts cut while drawing are reported with this frame.
    glyphs_told(fe);
    return out;
}

}  // namespace kro_plix
