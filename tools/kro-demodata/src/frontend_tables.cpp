// The front end's screen flow, screen list, string index and tables, and the
// scripts of its three screens: the test kit's synthetic front end.

#include "kro_testkit/frontend_writer.hpp"

#include "demodata.hpp"

namespace kro_demodata {

void write_frontend_tables(const fs::path& root) {
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end(true)) write_file(root, path, bytes);
}

}  // namespace kro_demodata
