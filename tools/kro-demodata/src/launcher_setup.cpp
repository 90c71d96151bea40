#include "demodata.hpp"

#include <vector>

#include "kro_testkit/fknl_writer.hpp"
#include "kro_testkit/pe_writer.hpp"

namespace kro_demodata {

// What the launcher's set-up looks for beside the data the game reads: the
// remaining top-level entries of a game folder (two small archives and a
// movies folder) and a program file whose tables read, as "KRO.exe".
void write_launcher_setup(const fs::path& root) {
    using kro_testkit::bytes_of;
    for (const char* name : {"DATASTR.CCD", "language.ccd"}) {
        std::vector<kro_testkit::FknlMemberPlan> members(1);
        members[0].name = "ReadMe.txt";
        members[0].bytes = bytes_of("synthetic data for the launcher's set-up\r\n");
        write_file(root, name, kro_testkit::build_fknl(members));
    }
    write_text(root, "movies/ReadMe.txt", "the demo's movies are under root/movies\r\n");
    kro_testkit::ExeTablesWriter exe;
    exe.add_load_set(1, "boot", {{"frontend", "root"}});
    write_file(root, "KRO.exe", exe.build());
}

}  // namespace kro_demodata
