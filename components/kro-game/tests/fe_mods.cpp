// Test helper: writes one heavy front-end mod over the demo data into a
// folder (kro_testkit/fe_mod_writer.hpp says what each kind does to the
// title's menu layer): its disc files (for --mods DIR) and, for the picture
// kinds, a screens pack (DIR/screens, for KRO_SCREEN_PACK). The texts kind
// shows 1,000 texts of one 65,520-unit string; pictures adds sixteen
// 4096 x 4096 pictures; adds adds 10,000 pictures over 2,000 small files.
// Usage: fe_mods KIND DIR

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "kro_testkit/fe_mod_writer.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fe_mods texts|cli|host|wipes|store|exits|pictures|adds DIR\n");
        return 2;
    }
    const auto kind = kro_testkit::fe_mod_kind(argv[1]);
    if (!kind) {
        std::fprintf(stderr, "fe_mods: %s\n", kind.error().c_str());
        return 2;
    }
    kro_testkit::FeMod mod{.kind = *kind};
    if (*kind == kro_testkit::FeModKind::Adds) {
        mod.pictures = 2000;
        mod.side = 2;
        mod.adds = 10'000;
    }
    const std::filesystem::path dir = argv[2];
    if (auto w = kro_testkit::write_fe_mod(mod, dir, dir / "screens"); !w) {
        std::fprintf(stderr, "fe_mods: %s\n", w.error().c_str());
        return 1;
    }
    return 0;
}
