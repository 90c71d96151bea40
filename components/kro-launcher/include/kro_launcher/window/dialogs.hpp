#pragma once
// The launcher's dialog windows: modal windows over the whole launcher
// that dim it and take the pointer, keyed by a fixed id, drawn every frame
// while their owner keeps a record of them. The two small confirmation
// dialogs (remove a pack, a caller-worded question) are here. Window thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kro_launcher/files/saves.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

// A confirmation dialog's answer in one frame.
enum class DialogChoice : std::uint8_t { Keep = 0, Act = 1, NoAnswer = 2 };

// What the owner does after a confirmation dialog's frame: act (also when
// the backdrop was clicked or Escape pressed in the same frame), close
// without acting, or keep the dialog open.
enum class DialogOutcome : std::uint8_t { Act, Close, Stay };
DialogOutcome confirmation_outcome(DialogChoice choice, bool should_close);

// Draws the modal `id` in the middle of the window with the contents and
// gives whether it should close: the dimmed backdrop was clicked, or
// Escape was pressed while it is the topmost pop-up. Neither counts in
// the frame in which the dialog appears.
bool dialog_frame(kro_style::Context& context, const char* id, const std::function<void()>& contents);

// Gold "Delete it", then plain "Keep it".
DialogChoice delete_or_keep_row(kro_style::Context& context);
// Gold with the action's label, then plain "Cancel".
DialogChoice action_or_cancel_row(kro_style::Context& context, std::string_view action);

// "Remove NAME?" with its folder, then delete_or_keep_row.
DialogChoice remove_pack_dialog(kro_style::Context& context, std::string_view name,
                                const std::filesystem::path& folder);
// The question's heading and body, then action_or_cancel_row.
DialogChoice question_dialog(kro_style::Context& context, const QuestionText& question);

// The Saves page's dialog: while a question is set, shows it; on an
// answer drops it and, for an act, carries it out.
void saves_question_dialog(App& app, kro_style::Context& context);

}  // namespace kro_launcher
