/*
 * Draws and edits the list of drivers with Dear ImGui, each in its own frame with a value picker,
 * a property choice and a grid of keys. drivers_section draws each driver through driver_body,
 * which changes the driver in place as the widgets are used. Removals are only noted while a list
 * is being drawn and carried out afterwards, so indices and references stay valid. Buttons, rows
 * and readouts are also recorded in the style context with their screen rectangles. sort_keys,
 * key_at and driver_readout do their work without drawing.
 */
#include "kro_studio/hud_drivers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "kro_studio/hud_details.hpp"
#include "kro_studio/hud_panels.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_studio/panels.hpp"

namespace kro_studio {

namespace {

// Floats as signed integers in their total order: -NaN, -inf, ..., -0, +0,
// ..., +inf, +NaN.
std::int32_t total_order(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    // For a negative float the shift gives all ones, and halving that as unsigned gives
    // 0x7FFFFFFF, which flips every bit but the sign. So -0 (0x80000000) becomes -1, just below +0
    // at 0. A positive float is left as it is.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Reads ImGui's last item, so it has to be called before another widget is submitted.
kro_style::Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

bool small_button(kro_style::Context& look, const char* text, const char* id, const char* tip = nullptr) {
    const bool clicked = ImGui::SmallButton(text);
    if (tip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    look.record({"button", id, text, std::nullopt, true, item_rect(), clicked});
    return clicked;
}

// The flag keeps the stored number from being rounded to the digits shown, so a value finer than
// the format is not lost through a drag.
void drag_at_most(const char* id, float& v, float speed, int decimals) {
    const std::string format = decimals_format(v, decimals);
    ImGui::SetNextItemWidth(80);
    number_drag(id, v, speed, 0.0f, 0.0f, format.c_str(), ImGuiSliderFlags_NoRoundToFormat);
}

// The value picker, the word "moves" and the property's combo box.
void driver_value_row(kro_style::Context& look, kro_hud::Driver& d, std::span<const std::string> numbers) {
    param_picker(look, "driver value", d.value, numbers, "");
    ImGui::SameLine();
    ImGui::TextUnformatted("moves");
    ImGui::SameLine();
    std::string_view shown;
    for (const auto& c : PROPERTY_CHOICES)
        if (c.property == d.property) shown = c.label;
    // ImGui needs a terminated string, which a string_view does not promise, hence the copy. It
    // stays empty if no choice matches the driver's property.
    const std::string face(shown);
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("##property", face.c_str())) {
        for (const auto& c : PROPERTY_CHOICES) {
            const std::string label(c.label);
            const bool clicked = ImGui::Selectable(label.c_str(), c.property == d.property);
            look.record({"row", label, label, std::nullopt, true, item_rect(), clicked});
            if (clicked) d.property = c.property;
        }
        ImGui::EndCombo();
    }
    look.record({"combo", "property", face, std::nullopt, true, item_rect(), false});
}

// The keys grid; the index of a key whose "x" was clicked.
std::optional<std::size_t> keys_grid(kro_style::Context& look, kro_hud::Driver& d) {
    // Only noted here: erasing inside the loop would shift the keys still to be drawn in this
    // frame. The caller erases after the table is closed.
    std::optional<std::size_t> remove;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4, 1});
    if (ImGui::BeginTable("keys", 3, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextColumn();
        ImGui::TextDisabled("value");
        ImGui::TableNextColumn();
        ImGui::TextDisabled("amount");
        ImGui::TableNextColumn();
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            // The row number goes into the id stack, because each row uses the same "##value" and
            // "##amount" labels and the drags would otherwise share one id.
            ImGui::PushID(static_cast<int>(k));
            ImGui::TableNextColumn();
            drag_at_most("##value", d.keys[k][0], 0.01f, 4);
            ImGui::TableNextColumn();
            drag_at_most("##amount", d.keys[k][1], 0.25f, 4);
            ImGui::TableNextColumn();
            if (small_button(look, "x", fmt::format("remove key {}", k).c_str(), "Remove the key")) remove = k;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Outside the if, since the push happened whether or not the table began. EndTable, in
    // contrast, belongs only to a table that did.
    ImGui::PopStyleVar();
    return remove;
}

// The order sets what one frame shows: the readout comes after the picker and so uses a value just
// chosen. A key is removed before key_at runs, so a new key is sampled from the keys that remain.
void driver_body(kro_style::Context& look, kro_hud::Driver& d, const kro_hud::ParamValues& values,
                 std::span<const std::string> numbers) {
    driver_value_row(look, d, numbers);
    const std::string readout = driver_readout(d, values);
    ImGui::TextDisabled("%s", readout.c_str());
    look.record({"label", "readout", readout, std::nullopt, true, item_rect(), false});
    if (const auto remove = keys_grid(look, d)) d.keys.erase(d.keys.begin() + static_cast<std::ptrdiff_t>(*remove));
    const float x = values.number(d.value);
    const std::string key = fmt::format("Key at {:.3f}", x);
    if (small_button(look, key.c_str(), key.c_str(), "A key at the value's current value")) key_at(d, x);
    ImGui::SameLine();
    if (small_button(look, "Sort", "Sort")) sort_keys(d);
}

}  // namespace

void sort_keys(kro_hud::Driver& driver) {
    // A plain < on floats is no valid ordering once a NaN is among them, and std::stable_sort
    // requires one; total_order places NaNs at the ends. Keys with the same value keep their
    // order.
    std::stable_sort(driver.keys.begin(), driver.keys.end(),
                     [](const kro_hud::Pair& a, const kro_hud::Pair& b) { return total_order(a[0]) < total_order(b[0]); });
}

void key_at(kro_hud::Driver& driver, float x) {
    // Sampled before the key is added, so the new key lies on the curve as it stands. Between (0,
    // 0) and (1, 10), linear sampling at 0.25 gives the key (0.25, 2.5).
    const float y = driver.sample(x);
    const bool near = std::any_of(driver.keys.begin(), driver.keys.end(),
                                  [&](const kro_hud::Pair& k) { return std::fabs(k[0] - x) < 0.001f; });
    // A key closer than 0.001 counts as already there, so repeated clicks at one value do not pile
    // up keys. The list is sorted either way.
    if (!near) driver.keys.push_back({x, y});
    sort_keys(driver);
}

std::string driver_readout(const kro_hud::Driver& driver, const kro_hud::ParamValues& values) {
    const float x = values.number(driver.value);
    // The amount carries its sign because it is added to the property: a sample of 2 at 0.5 reads
    // "= 0.500: +2.000".
    return fmt::format("now {} = {:.3f}: {:+.3f}", driver.value, x, driver.sample(x));
}

kro_hud::Driver added_driver(std::span<const std::string> numbers) {
    kro_hud::Driver d = kro_hud::Driver::new_driver();
    // With no number params to choose from, the value stays as new_driver set it.
    if (!numbers.empty()) d.value = numbers.front();
    return d;
}

void drivers_section(kro_style::Context& look, std::vector<kro_hud::Driver>& drivers,
                     const kro_hud::ParamValues& values, std::span<const std::string> numbers) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("A value moving a property: its keys (value, amount) are added to it, linear between them.");
    ImGui::PopTextWrapPos();
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        ImGui::PushID(fmt::format("driver {}", i).c_str());
        constexpr float MARGIN = 6;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorScreenPos({start.x + MARGIN, start.y + MARGIN});
        ImGui::BeginGroup();
        driver_body(look, drivers[i], values, numbers);
        if (small_button(look, "Remove the driver", fmt::format("remove driver {}", i).c_str())) remove = i;
        ImGui::EndGroup();
        const ImVec2 end = ImGui::GetItemRectMax();
        // The frame spans the available width, or more if the contents are wider. It is drawn
        // after the group because its height is known only then.
        const float right = std::max(end.x + MARGIN, start.x + width);
        ImGui::GetWindowDrawList()->AddRect(start, {right, end.y + MARGIN}, ImGui::GetColorU32(ImGuiCol_Border),
                                            ImGui::GetStyle().FrameRounding);
        ImGui::SetCursorScreenPos({start.x, end.y + MARGIN});
        // Moving the cursor alone does not extend the window's content area; an empty item
        // submitted there makes the bottom margin count.
        ImGui::Dummy({0, 0});
        ImGui::PopID();
    }
    // Done after the loop, where no driver is in use any more, and before a new one is added, so
    // the noted index still fits.
    if (remove) drivers.erase(drivers.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (plain_button(look, "Add a driver")) drivers.push_back(added_driver(numbers));
}

}  // namespace kro_studio
