#pragma once
// The details panel's drivers section: each driver of the selected element
// with its value, property, keys and a read-out of what it adds now, and
// the buttons that add and remove drivers and keys. Window thread only.

#include <span>
#include <string>
#include <vector>

#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"
#include "kro_style/context.hpp"

namespace kro_studio {

// Sorts the keys by value, stably, in the total order of floats.
void sort_keys(kro_hud::Driver& driver);
// "Key at": a key (x, what the driver gives at x) unless one lies within
// 0.001 of x; the keys are sorted either way.
void key_at(kro_hud::Driver& driver, float x);
// "now {value} = {number:.3}: {sample:+.3}".
std::string driver_readout(const kro_hud::Driver& driver, const kro_hud::ParamValues& values);
// "Add a driver": a new driver on the first number value, if any.
kro_hud::Driver added_driver(std::span<const std::string> numbers);

// The section body over the element's drivers.
void drivers_section(kro_style::Context& look, std::vector<kro_hud::Driver>& drivers,
                     const kro_hud::ParamValues& values, std::span<const std::string> numbers);

}  // namespace kro_studio
