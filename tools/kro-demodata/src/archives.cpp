#include "demodata.hpp"

#include <string>
#include <vector>

#include "kro_testkit/fknl_writer.hpp"

namespace kro_demodata {

// An archive with an upper-case extension; member names use "\" and mixed
// case, as on the original disc.
void write_archives(const fs::path& root) {
    using kro_testkit::bytes_of;
    std::vector<kro_testkit::FknlMemberPlan> members(4);
    members[0].name = "ReadMe.txt";
    members[0].bytes = bytes_of("a member of the demo archive\r\n");
    members[1].name = "Text\\Credits.TXT";
    members[1].bytes = bytes_of("synthetic data, no content of the original game\r\n");
    members[2].name = "Text\\Sub\\notes.txt";
    members[2].bytes = bytes_of(std::string(600, '-') + "\r\n" + std::string(600, '='));
    members[3].name = "Empty.BIN";
    write_file(root, "Data/Common.CCD", kro_testkit::build_fknl(members));
}

}  // namespace kro_demodata
