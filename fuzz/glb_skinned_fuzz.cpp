// glTF binary files through the skinned import: joints named after the
// bones of a three-bone skeleton, weights, materials and their pictures.
// The input is written to a file of its own, as the import reads a path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kro_assets/glb.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

namespace fs = std::filesystem;

struct World {
    fs::path root;
    std::optional<kro_assets::GameData> data;
    kro_assets::TextureLibrary library;
};

World& world() {
    static World w = [] {
        World out;
        out.root = fs::temp_directory_path() / ("kro-glb-skinned-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(out.root / "data" / "rig");
        kro_testkit::SklPlan rig;
        rig.bones.push_back({.name = "root"});
        rig.bones.push_back({.name = "spine", .parent = 0});
        rig.bones.push_back({.name = "head", .parent = 1});
        const auto skl = kro_testkit::build_skl(rig);
        std::ofstream(out.root / "data" / "rig" / "three.skl", std::ios::binary)
            .write(reinterpret_cast<const char*>(skl.data()), static_cast<std::streamsize>(skl.size()));
        auto data = kro_assets::GameData::open(out.root / "data");
        if (!data) std::abort();
        out.data.emplace(std::move(*data));
        out.library = kro_assets::TextureLibrary::load(*out.data);
        std::atexit([] { std::error_code ec; fs::remove_all(world().root, ec); });
        return out;
    }();
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    World& w = world();
    const fs::path file = w.root / "in.glb";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    (void)kro_assets::import_glb_skinned(*w.data, w.library, file, "rig/three.skl", "", true);
    return 0;
}
