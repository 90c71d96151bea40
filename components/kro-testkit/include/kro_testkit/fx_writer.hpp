#pragma once
// Effect definition texts for tests: blocks of key = value lines (".got",
// ".pot", ".trl") and texture groups of layer lines (".gro").

#include <string>
#include <utility>
#include <vector>

namespace kro_testkit {

struct FxBlockPlan {
    std::string kind;  // GEOM, TRAIL, BEHAVIOUR, DESCRIPTOR, MATERIAL, ...
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // key, value text as written
};

// "<KIND name = "NAME">\r\n{\r\n\tkey = value\r\n...}\r\n" per block.
std::string fx_blocks(const std::vector<FxBlockPlan>& blocks);

struct FxGroupPlan {
    std::string name;
    std::vector<std::vector<std::string>> layers;  // each layer's lines
};

// "NAME\n{\n\t{\n\t\tline\n\t}\n}\n" per group.
std::string fx_groups(const std::vector<FxGroupPlan>& groups);

}  // namespace kro_testkit
