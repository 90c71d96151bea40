#pragma once
// A front-end frame as text lines, for the tool commands: every sprite,
// text, model, puppet and particle emitter with its values, and the frame's
// camera view; with KRO_FE_CHAIN set, each text's chain of parents. And a
// layer's objects, for the fe command.

#include <string>
#include <vector>

#include "kro_frontend/disc.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/frontend.hpp"

namespace kro_game {

// The lines of the frame, in the order they are printed; `chain` adds the
// text objects' parent chains.
std::vector<std::string> frame_listing(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe,
                                       kro_frontend::Disc& disc, bool chain);
// The layer's objects, one line each: index, kind, id, position and parent.
std::vector<std::string> layer_object_listing(const kro_plix::FrontEnd& fe, std::size_t layer);
// A float in the debug form: shortest digits, ".0" on whole numbers.
std::string debug_float(float f);
// Those lines on standard error, chains when KRO_FE_CHAIN is set.
void print_frame_listing(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe, kro_frontend::Disc& disc);

}  // namespace kro_game
