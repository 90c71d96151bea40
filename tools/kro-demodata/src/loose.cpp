#include "demodata.hpp"

namespace kro_demodata {

// Loose files in mixed letter case, as found on the original disc.
void write_loose_files(const fs::path& root) {
    write_text(root, "Data/ReadMe.TXT", "synthetic game data for the demo\r\n");
    write_text(root, "data/Stadiums/Notes.txt", "no content of the original game\r\n");
}

}  // namespace kro_demodata
