#pragma once
// The native table: every native the scripts can call, keyed by its
// binding hash, with the handler that does its work.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kro_plix/frontend.hpp"
#include "kro_plix/vm.hpp"

namespace kro_plix::natives {

struct Call {
    FrontEnd& fe;
    std::span<const std::uint32_t> args;
    Vm& vm;
    std::optional<CallbackRequest>& request;  // at most one native per call fills it
    std::string_view name;

    // Argument i, 0 when the call passed fewer.
    std::uint32_t arg(std::size_t i) const { return i < args.size() ? args[i] : 0; }
};

using Handler = VmResult<std::uint32_t> (*)(Call&);

struct Entry {
    std::string_view name;
    std::uint32_t hash = 0;
    Handler handler = nullptr;  // null: not built yet; the call is recorded and returns 0
    bool memcard = false;       // traced under KRO_MC_LOG
};

// The entry bound to a hash, or null.
const Entry* find(std::uint32_t hash);
std::span<const Entry> all();

}  // namespace kro_plix::natives
