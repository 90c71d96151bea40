/*
 * Turns release notes into blocks and draws them as wrapped text in the current ImGui window.
 * draw_release_notes picks the font, size and colour for a heading, paragraph, bullet or quote,
 * and wrapped_label measures, reserves, paints and records the text. A block of another type is
 * passed over without drawing.
 */
#include "kro_launcher/widgets/release_notes_view.hpp"

#include <cfloat>
#include <cmath>
#include <string>

#include <imgui.h>

#include "kro_launcher/releases/release_notes.hpp"
#include "kro_style/fonts.hpp"
#include "kro_style/paint.hpp"
#include "kro_style/theme.hpp"

namespace kro_launcher {

using kro_style::Colour;
using kro_style::Context;

void wrapped_label(Context& context, std::string_view kind, const std::string& text, const char* family, float size,
                   Colour colour) {
    const kro_style::FontBook::Face face = context.look.fonts.face(family, size);
    // A face without a font falls back to ImGui's current font, and then the current size counts
    // too, not the size asked for.
    ImFont* font = face.font != nullptr ? face.font : ImGui::GetFont();
    const float draw_size = face.font != nullptr ? face.size : ImGui::GetFontSize();
    // Measuring and painting share this width; with different values the text would not fit the
    // space reserved for it. After SameLine it is only what is left beside the mark, so a bullet's
    // later lines start under its first one.
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Drawn as every text is shown: controls escaped, overlong words, lines
    // and texts cut.
    const std::string shown = kro_style::shown_text(text);
    const char* begin = shown.data();
    const char* end = begin + shown.size();
    const ImVec2 extent = font->CalcTextSizeA(draw_size, FLT_MAX, wrap, begin, end);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({std::max(extent.x, 1.0f), std::max(extent.y, draw_size)});
    if (ImGui::IsItemVisible()) {
        ImGui::GetWindowDrawList()->AddText(font, draw_size, at, kro_style::to_im(colour), begin, end, wrap);
    }
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The record holds the text as given, not the escaped and cut form on screen.
    context.record({std::string(kind), text, text, colour, true, {min, max}, false});
}

void draw_release_notes(Context& context, std::string_view notes, Colour text, Colour accent, float heading_size) {
    const float body = context.look.theme.style(kro_style::TextRole::Body).size;
    for (const NoteBlock& block : release_notes_blocks(notes)) {
        if (const auto* h = std::get_if<NoteBlock::Heading>(&block.value)) {
            ImGui::Dummy({0.0f, 4.0f});
            wrapped_label(context, "heading", h->text, kro_style::heading_family(), heading_size, text);
        } else if (const auto* p = std::get_if<NoteBlock::Paragraph>(&block.value)) {
            wrapped_label(context, "label", p->text, kro_style::PROPORTIONAL, body, text);
        } else if (const auto* b = std::get_if<NoteBlock::Bullet>(&block.value)) {
            ImGui::BeginGroup();
            // Level 1 gives 20 and level 2 gives 40; the result is rounded to 1/32 of a pixel.
            const float indent = std::round(static_cast<float>(b->level) * 20.0f * 32.0f) / 32.0f;
            ImGui::Dummy({indent, 0.0f});
            // No spacing here, so the mark sits exactly at the indent; the default spacing follows
            // it.
            ImGui::SameLine(0.0f, 0.0f);
            wrapped_label(context, "mark", b->level == 0 ? "\u2022" : "\u2013", kro_style::PROPORTIONAL, body, text);
            ImGui::SameLine();
            wrapped_label(context, "label", b->text, kro_style::PROPORTIONAL, body, text);
            ImGui::EndGroup();
        } else if (const auto* q = std::get_if<NoteBlock::Quote>(&block.value)) {
            wrapped_label(context, "label", q->text, kro_style::PROPORTIONAL, body, accent);
        }
    }
}

}  // namespace kro_launcher
