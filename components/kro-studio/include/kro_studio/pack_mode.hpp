#pragma once
// The packs mode as the shell sees it: the pack editor behind the shell's
// Ctrl+S, unsaved-changes test, status line and window title.

#include <filesystem>
#include <optional>
#include <string>

#include "kro_studio/app.hpp"
#include "kro_studio/pack_editor.hpp"

namespace kro_studio {

class PackMode final : public Editor {
public:
    // Opens the folder given at start, if any.
    PackMode(PackEditor editor, const std::optional<std::filesystem::path>& open);

    bool is_dirty() const override { return editor_.is_dirty(); }
    void save() override { editor_.save(); }
    std::string status() const override { return editor_.status; }
    // The open pack's saved name.
    std::optional<std::string> subject() const override;

    PackEditor& editor() { return editor_; }

private:
    PackEditor editor_;
};

}  // namespace kro_studio
