#pragma once
// Cutscene scripts: named blocks whose bodies hold KEY = value lines.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct CsBlock {
    std::string kind;  // upper-cased
    std::string name;  // as written between the quotes
    std::vector<std::pair<std::string, std::string>> entries;  // keys upper-cased, unique

    // The value under exactly this key (case counts; keys are upper case).
    std::optional<std::string_view> get(std::string_view key) const;
    friend bool operator==(const CsBlock&, const CsBlock&) = default;
};

struct CsScript {
    std::vector<CsBlock> blocks;  // file order

    // Never fails: text that does not fit the grammar is dropped.
    static CsScript parse(Bytes bytes);
};

}  // namespace kro_formats
