#pragma once
// The native table: every native the scripts can call, keyed by its
// binding hash, with the handler that does its work.

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kro_plix/frontend.hpp"
#include "kro_plix/vm.hpp"

namespace kro_plix::natives {

// A float to i32 by truncation, saturating; NaN gives 0.
inline std::int32_t truncate(float f) {
    if (std::isnan(f)) return 0;
    if (f <= -2147483648.0f) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(f);
}

// As truncate for finite floats below 2^31 in magnitude; others give 0x80000000.
inline std::uint32_t extent(float f) {
    if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f) return 0x8000'0000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
}

// Milliseconds to front-end ticks: x 0.024 as f32, truncated, clamped to u32.
inline std::uint32_t ticks(std::uint32_t ms) {
    const float t = static_cast<float>(static_cast<std::int32_t>(ms)) * std::bit_cast<float>(0x3CC49BA6u);
    if (!(t > 0.0f)) return 0;
    if (t >= 4294967040.0f) return 0xFFFF'FFFFu;
    return static_cast<std::uint32_t>(t);
}

struct Call {
    FrontEnd& fe;
    std::span<const std::uint32_t> args;
    Vm& vm;
    std::optional<CallbackRequest>& request;  // at most one native per call fills it
    std::string_view name;

    // Argument i, 0 when the call passed fewer.
    std::uint32_t arg(std::size_t i) const { return i < args.size() ? args[i] : 0; }
    std::int32_t signed_arg(std::size_t i) const { return static_cast<std::int32_t>(arg(i)); }
    float float_arg(std::size_t i) const { return std::bit_cast<float>(arg(i)); }
    std::uint8_t byte_arg(std::size_t i) const { return static_cast<std::uint8_t>(arg(i)); }
    bool flag_arg(std::size_t i) const { return arg(i) != 0; }
    bool byte_flag_arg(std::size_t i) const { return byte_arg(i) != 0; }
    std::uint16_t half_arg(std::size_t i) const { return static_cast<std::uint16_t>(arg(i)); }
    // The zero-terminated bytes at the argument's address, at most 4096.
    // Its length counts against the caller's steps.
    MemResult<std::vector<std::uint8_t>> string_bytes(std::size_t i) const {
        auto bytes = vm.memory.read_cstring(arg(i));
        if (bytes) vm.charge(bytes->size() / NATIVE_UNITS_PER_STEP);
        return bytes;
    }
    // The same decoded as UTF-8, invalid sequences replaced.
    MemResult<std::string> string_arg(std::size_t i) const;
};

using Handler = VmResult<std::uint32_t> (*)(Call&);

struct Entry {
    std::string_view name;
    std::uint32_t hash = 0;
    Handler handler = nullptr;
    bool memcard = false;  // traced under KRO_MC_LOG
};

struct Handlers {
    std::string_view name;
    Handler handler;
};

// The handlers of each family, by native name.
std::span<const Handlers> object_handlers();
std::span<const Handlers> general_handlers();
std::span<const Handlers> card_handlers();

// The object index that a valid handle names; none for a bad or missing one.
inline std::optional<std::size_t> quiet_object(const Call& c, std::size_t i) {
    return object_of_handle(c.fe.objects, c.arg(i));
}

// The object index, or the error of FrontEnd::object_at.
inline VmResult<std::size_t> strict_object(const Call& c, std::size_t i) {
    return FrontEnd::object_at(c.fe.objects, c.arg(i));
}

inline VmError fault(const Fault& f) { return VmError::memory(f); }

// The first data store entry with the hash, or null.
inline const DataStoreEntry* store_entry(const FrontEnd& fe, std::uint32_t hash) { return fe.find_store_entry(hash); }

// The entry bound to a hash, or null.
const Entry* find(std::uint32_t hash);
std::span<const Entry> all();

}  // namespace kro_plix::natives
