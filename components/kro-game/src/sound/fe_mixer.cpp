/*
 * Reads fader levels from mixer text: each line is split at Unicode white space, and a fader
 * command with a name and a readable level goes through fader_level into the table.
 */
#include "kro_game/sound/fe_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_game::fe_mixer {

namespace {

// The length of the white-space character at the start of text, 0 when it
// starts with anything else (invalid UTF-8 included).
std::size_t space_at(std::string_view text) {
    if (text.empty()) return 0;
    const auto [c, length] = kro_formats::decode_utf8(text, 0);
    return kro_formats::is_unicode_space(c) ? length : 0;
}

// The line split at runs of Unicode white space; no word is empty.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < line.size()) {
        if (const std::size_t n = space_at(line.substr(i)); n > 0) {
            if (start != std::string_view::npos) out.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            // Advances by one byte, even inside a longer character. Its remaining bytes are not
            // valid starts, so space_at returns 0 for them and the word stays whole.
            ++i;
        }
    }
    if (start != std::string_view::npos) out.push_back(line.substr(start));
    return out;
}

}  // namespace

std::optional<float> fader_level(std::string_view file, std::string_view fader, std::string_view word, float level,
                                 std::vector<std::string>* refused) {
    // Tested before the clamp, because std::clamp would let a NaN through. The report is optional:
    // refused may be null.
    if (!std::isfinite(level)) {
        if (refused != nullptr) refused->push_back(fmt::format("{}: fader {}: level {} refused", file, fader, word));
        return std::nullopt;
    }
    // An out-of-range level is reported but still used at the nearest limit, unlike a non-finite
    // one.
    const float clamped = std::clamp(level, MIN_FADER_LEVEL, MAX_FADER_LEVEL);
    if (clamped != level && refused != nullptr)
        refused->push_back(fmt::format("{}: fader {}: level {} out of the mixer's range, taken as {}", file, fader, word,
                                       clamped));
    return clamped;
}

void read_fader_levels(FaderLevels& table, std::string_view text, std::vector<std::string>* refused) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const auto words = words_of(line);
        // Other commands and short lines are skipped without a report; words after the third are
        // ignored.
        if (words.size() < 3 || words[0] != FADER_COMMAND) continue;
        const auto level = kro_formats::text::parse_f32_word(words[2]);
        if (!level) continue;
        // A later line for the same fader replaces the earlier level, while a refused one leaves
        // it in place.
        if (const auto taken = fader_level(MIX_FILE, words[1], words[2], *level, refused))
            table.insert_or_assign(std::string(words[1]), *taken);
    }
}

}  // namespace kro_game::fe_mixer
