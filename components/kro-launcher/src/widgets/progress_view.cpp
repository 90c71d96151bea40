/*
 * Shows the state of a running job as a fraction, a caption and a bar, and paints icon tiles with
 * three text lines beside them. The bar and its caption both start from progress_fraction, which
 * reads the job's counters while the job may still be changing them.
 */
#include "kro_launcher/widgets/progress_view.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>


namespace kro_launcher {

using namespace kro_style;

// A total of 0 gives 0 instead of a division by zero. 30 of 120 gives 0.25; done is not capped
// here, so callers that need a value of at most 1 must clamp it.
float progress_fraction(const Progress& progress) {
    const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
    if (total == 0) return 0.0f;
    return static_cast<float>(progress.done.load(std::memory_order_relaxed)) / static_cast<float>(total);
}

std::string progress_caption(std::string_view label, const Progress& progress) {
    return fmt::format("{} {:.0f}%  {}", label, progress_fraction(progress) * 100.0f, progress.stage());
}

void show_progress(Context& context, const Progress& progress, std::string_view label) {
    const float fraction = progress_fraction(progress);
    const std::string caption = progress_caption(label, progress);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_im(GOLD));
    // The negative width stretches the bar towards the right edge of the window.
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), {-1.0f, 0.0f}, caption.c_str());
    ImGui::PopStyleColor();
    context.record({"progress", std::string(label), caption, GOLD, true,
                    {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
}

void paint_info_tile(float top, float bottom, const Art& art, Painter p, float left, std::string_view icon,
                     std::array<InfoLine, 3> lines) {
    const float mid = (top + bottom) / 2.0f;
    const Rect square{{left + 4, mid - 26}, {left + 56, mid + 26}};
    p.list->AddRectFilled(square.min, square.max, to_im(Colour{10, 7, 5, 179}), 4.0f);
    stroke_rect(p, square, 4.0f, BRONZE, 1.0f, true);
    if (const Texture* t = art.get(icon)) {
        const Rect r = square.shrink(12);
        p.list->AddImage(t->id(), r.min, r.max, {0, 0}, {1, 1}, to_im(GOLD));
    }
    const float x = left + 72;
    float y = top + 14;
    for (InfoLine& line : lines) {
        const LaidText laid = layout_text(*p.context, line.text, {PROPORTIONAL, line.size}, line.colour, 0.0f);
        // An empty line is not painted but still moves y on by its laid height plus 1.
        if (!line.text.empty()) laid.paint(p, {x, y});
        y += laid.size.y + 1;
    }
}

std::string save_deleted_text() { return "Save deleted (a backup was made first)."; }

}  // namespace kro_launcher
