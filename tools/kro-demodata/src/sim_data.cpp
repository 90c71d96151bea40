#include "demodata.hpp"

namespace kro_demodata {

// The console scripts a headless match reads: the start-up script, two team
// scripts at the top of the data (the sim command's examples) and the
// stadium crowd's rules.
void write_sim_data(const fs::path& root) {
    write_text(root, "root/CLI/autoexec.cli", "// Start-up tuning\r\nRammet.drag 0.06\r\n");
    write_text(root, "TEAM_A.cli", "// Team A: sure shots\r\nAI.ShootingSkill 0.8\r\n");
    write_text(root, "TEAM_B.cli", "// Team B: hopeful shots\r\nAI.ShootingSkill 0.3\r\n");
    write_text(root, "root/CCSCLI/CSCrowd.cli",
               "# Crowd items, then the match rules that use them\r\n"
               "ccs.addccsitem CHEER cheer.wav 0\r\n"
               "ccs.addccsitem GROAN groan.wav 0\r\n"
               "ccs.addccscharacteritem CG1 fan_a 0\r\n"
               "ccs.addccscharacteritem CG2 NA 0\r\n"
               "ccs.addccsrefereeitem REF CG1\r\n"
               "ccs.addccscmatchitem goal * * ENG REF CG1 CG2 \"\" \"\" CHEER GROAN CHEER GROAN\r\n");
}

}  // namespace kro_demodata
