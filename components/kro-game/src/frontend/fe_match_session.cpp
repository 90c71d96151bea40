/*
 * Forwards reads and writes of front-end state to one shared session: globals go through its front
 * end together with its script VM, and screen queries read its screen list. Nothing is cached
 * here, so each call sees the session as it stands.
 */
#include "kro_game/frontend/fe_match_session.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "kro_frontend/disc.hpp"
#include "kro_os/print.hpp"

namespace kro_game::fematch {

std::optional<std::uint32_t> SessionPort::global(std::uint32_t hash) const {
    return session_.front_end.global(session_.vm, hash);
}

std::optional<std::uint16_t> SessionPort::global_at(std::uint32_t hash, std::uint32_t index) const {
    return session_.front_end.global_u16(session_.vm, hash, index);
}

void SessionPort::set_global(std::uint32_t hash, std::uint32_t value) {
    session_.front_end.set_global(session_.vm, hash, value);
}

const kro_formats::LoadSet* SessionPort::load_set(std::uint32_t id) const {
    return kro_frontend::find_load_set(session_.load_sets, id);
}

std::optional<std::uint64_t> SessionPort::current_screen() const {
    if (!session_.screens.current) return std::nullopt;
    return *session_.screens.current;
}

void SessionPort::wake_screen() {
    const auto& screens = session_.screens;
    // The current index may be unset or past the end, and its slot may be empty; each case ends
    // the call quietly.
    if (!screens.current || *screens.current >= screens.instances.size()) return;
    const auto& instance = screens.instances[*screens.current];
    if (!instance || instance->layers.empty()) return;
    // Only the first layer gets event 1. A failed send is printed and not reported to the caller.
    if (auto sent = session_.front_end.send_layer_event(session_.vm, instance->layers.front(), 1); !sent)
        kro_os::print::err("match result: {}", sent.error());
}

std::optional<std::vector<std::uint32_t>> SessionPort::key_bindings() const {
    // Returns a copy, and never nullopt here.
    const auto& codes = session_.front_end.key_bindings.codes;
    return std::vector<std::uint32_t>(codes.begin(), codes.end());
}

}  // namespace kro_game::fematch
