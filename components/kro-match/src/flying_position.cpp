/*
 * Loads animation tuning values from a text file into a FlyingPosition. FlyingPosition::read
 * fetches the file, turns its bytes into text and hands that to parse_anim_ctrl, which overwrites
 * one field for each line it understands. Whatever the file leaves out keeps its default, so a
 * file that cannot be read gives a default object and not an error. Unusable lines are skipped,
 * and of these only the ones with a non-finite number are reported, through the optional refused
 * list.
 */
#include <cmath>
#include <string>

#include "kro_assets/vfs.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_match/flyer.hpp"
#include "kro_sim/saturate.hpp"

namespace kro_match {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Works in place on r, so a later line for the same key replaces an earlier one. For example,
// "AnimCtrl.BOOST_VEL_FACTOR 1.5 # note" loses its comment, splits into two words and sets
// BOOST_VEL_FACTOR to 1.5. Words after the second are ignored.
void parse_anim_ctrl(FlyingPosition& r, std::string_view text, std::vector<std::string>* refused) {
    constexpr std::string_view PREFIX = "AnimCtrl.";
    // A NaN speed or factor would take flyers out of the picture without a word.
    const auto finite = [&](double v, std::string_view key, std::string_view word) {
        const double values[] = {v};
        // An empty result means that the value is finite. Otherwise it holds the message, which is
        // moved to the caller's list if there is one; the field stays as it was in both cases.
        auto line = kro_formats::text::refuse_non_finite(
            std::string(ANIM_CTRL_FILE) + ": " + std::string(key) + " " + std::string(word), values);
        if (!line) return true;
        if (refused != nullptr) refused->push_back(std::move(*line));
        return false;
    };
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline leaves text empty here, which ends the loop after that
        // line is handled.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

        std::string_view tokens[2];
        std::size_t count = 0;
        std::size_t i = 0;
        while (count < 2) {
            while (i < line.size() && is_space(line[i])) ++i;
            if (i >= line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && !is_space(line[i])) ++i;
            tokens[count++] = line.substr(start, i - start);
        }
        if (count < 2) continue;
        if (tokens[0].size() < PREFIX.size() || !tokens[0].starts_with(PREFIX)) continue;
        const std::string_view key = tokens[0].substr(PREFIX.size());

        if (key == "ANIM_EVENT_BLEND_TIME_MS" || key == "CLOAK_ANIM_BLEND_TIME_MS") {
            const auto v = kro_formats::text::parse_f64_word(tokens[1]);
            if (!v || !finite(*v, tokens[0], tokens[1])) continue;
            // The fraction is cut off toward zero before the value is narrowed, so 149.9 gives 149
            // and -2.9 gives -2.
            const std::int32_t ms = kro_sim::sat_i32(std::trunc(*v));
            (key == "ANIM_EVENT_BLEND_TIME_MS" ? r.ANIM_EVENT_BLEND_TIME_MS : r.CLOAK_ANIM_BLEND_TIME_MS) = ms;
            continue;
        }
        float* field = nullptr;
#define KRO_ANIM_KEY(name) \
    else if (key == #name) field = &r.name;
        // The empty branch gives the first KRO_ANIM_KEY an if to attach its else to. The macro
        // takes both the key text and the member from one name, so renaming a field also changes
        // the key that the file must use.
        if (false) {
        }
        KRO_ANIM_KEY(BlendHairSwishValueUD)
        KRO_ANIM_KEY(BlendHairSwishValueLR)
        KRO_ANIM_KEY(BlendBroomSwishValueUD)
        KRO_ANIM_KEY(BlendBroomSwishValueLR)
        KRO_ANIM_KEY(FLYING_POSITION_EARLY_FADE_TIME_MS)
        KRO_ANIM_KEY(FLYING_POSITION_BLEND_FACTOR_VELOCITY)
        KRO_ANIM_KEY(BANKING_BLEND_FACTOR_VELOCITY)
        KRO_ANIM_KEY(FLYING_POSITION_BLEND_FACTOR_OVERRIDE)
        KRO_ANIM_KEY(FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER)
        KRO_ANIM_KEY(BANKING_ROLL_FACTOR)
        KRO_ANIM_KEY(BOOST_VEL_FACTOR)
        KRO_ANIM_KEY(MIN_BRAKING_VEL_FACTOR)
        KRO_ANIM_KEY(MIN_BRAKING_DECCEL)
        KRO_ANIM_KEY(ANIM_GLOBAL_PLAYBACK_SPEED)
        KRO_ANIM_KEY(BlendHairDamping)
        KRO_ANIM_KEY(BlendBroomDamping)
        KRO_ANIM_KEY(ANIM_COORD_SCALING_FACTOR)
#undef KRO_ANIM_KEY
        if (field == nullptr) continue;
        const auto v = kro_formats::text::parse_f32_word(tokens[1]);
        if (v && finite(*v, tokens[0], tokens[1])) *field = *v;
    }
}

FlyingPosition FlyingPosition::read(const kro_assets::GameData& data, std::vector<std::string>* refused) {
    FlyingPosition r;
    const auto file = data.read(ANIM_CTRL_FILE);
    if (!file) return r;
    const auto bytes = file->bytes();
    const std::string text =
        kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The parser works on views into text, so text has to stay alive until this call returns.
    parse_anim_ctrl(r, text, refused);
    return r;
}

}  // namespace kro_match
