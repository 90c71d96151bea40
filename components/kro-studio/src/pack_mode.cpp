#include "kro_studio/pack_mode.hpp"

namespace kro_studio {

PackMode::PackMode(PackEditor editor, const std::optional<std::filesystem::path>& open) : editor_(std::move(editor)) {
    if (open) editor_.open(*open);
}

std::optional<std::string> PackMode::subject() const {
    if (!editor_.open_pack) return std::nullopt;
    return editor_.open_pack->pack.name;
}

}  // namespace kro_studio
