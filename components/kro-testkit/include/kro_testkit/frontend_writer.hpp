#pragma once
// A small synthetic front end: a screen flow of three screens, their screen
// list with a shared backdrop layer and load sets, the string index with two
// languages, and the screens' script objects assembled from text. Used by the
// session tests and the demo data.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kro_testkit {

// Game-data paths and their bytes. The flow's entry group starts at "Title",
// whose menu (items 11 and 12) requests the exit of the selected link when
// pressed; "Options" answers the transition events itself; "Credits" asks
// at once to go back to "Title" without waiting. With `pictures` the title's
// two menu items show the texture "demobutton" and the options a panel of the
// texture "panel" (the caller writes both).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> synthetic_front_end(bool pictures = false);

// A script object of one layer from assembler text; "line N: ..." on error
// ends the program, as the sources are fixed.
std::vector<std::uint8_t> assemble_layer(const std::string& source);

}  // namespace kro_testkit
