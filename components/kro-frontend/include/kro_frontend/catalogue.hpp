#pragma once
// The session's resource catalogue: the asset catalogue's tables built from
// the resource lists of the linked script objects, with the variant sets
// whose choice the scripts make through selector functions.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kro_assets/frontend.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_plix/resources.hpp"
#include "kro_plix/vm.hpp"

namespace kro_frontend {

using kro_assets::GameData;
using kro_assets::frontend::FrontendCatalogue;
using kro_assets::frontend::IdPairMap;
using kro_assets::frontend::PackageFolders;

// Where the choice of a record's variants is made.
struct VariantSet {
    std::uint64_t module = 0;    // module index of the declaring object
    std::uint32_t selector = 0;  // name hash of its selector export
    std::size_t count = 0;       // variants (their resolutions: `entry_lists`)
};

struct Catalogue {
    FrontendCatalogue tables;
    // (script identifier, resource id) to its variant set; a later one replaces it.
    IdPairMap<VariantSet> variant_sets;
};

using kro_plix::Chooser;  // (module index, selector hash) -> the chosen variant index, if any

// Builds the catalogue from the script objects in link order (position =
// module index; unreadable ones still take theirs). With a machine and its
// host each variant record's selector runs once; without, no choice is made.
// Never fails.
Catalogue build_frontend_catalogue(const GameData& data, std::span<const std::vector<std::uint8_t>> scripts,
                                   kro_plix::Vm* machine, kro_plix::NativeHost* host,
                                   const PackageFolders& folders);

// Asks the chooser for every variant set; an index below the set's count is
// stored. True when a choice was added or changed.
bool reselect(Catalogue& catalogue, const Chooser& chooser);

// The screen runner's chooser: the module's export of that hash, when it is a
// function, run with no arguments; nothing when missing or failing.
Chooser script_chooser(kro_plix::Vm& machine, kro_plix::NativeHost& host);

}  // namespace kro_frontend
