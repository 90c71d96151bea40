// The online status band: the lines of the moment and their quads in the
// packs' vector font over a dark band across the middle of the screen.

#include <algorithm>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/window/online_match.hpp"
#include "kro_os/installed.hpp"
#include "kro_packs/active.hpp"
#include "kro_text/font_list.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view OVERLAY_FONT = "TiepoloBlkITCTT24i_ds.ffn";
constexpr std::uint16_t OVERLAY_FONT_SIZE = 26;
constexpr std::string_view INSTALLED_FONTS = "remastered/fonts.txt";
// The glyph keys shift a hash right by two, which clears bits 62 and 63, and then set this bit. A
// glyph key is therefore at least 2^62 and cannot equal the band's key of 0.
constexpr std::uint64_t TEXT_KEY_BIT = std::uint64_t{1} << 62;
constexpr std::uint8_t SAMPLER_KIND = 2;
// Heights on the 512-unit screen. With two lines the text origins are at 234 and 234 + 30 = 264,
// and the band runs from 226 to 238 + 2 * 30 = 298. A third line would need online_band's factor
// of 2 raised with it.
constexpr float BAND_TOP = 226.0f, LINE_Y = 234.0f, LINE_STEP = 30.0f, BAND_BOTTOM_BASE = 238.0f;
// White in the overlay's colour scale, where 0.5 is full intensity.
constexpr float TEXT_WHITE = 0.5f;

// UTF-8 to UTF-16; a byte that starts no valid sequence gives U+FFFD.
std::vector<std::uint16_t> utf16_of(std::string_view s) {
    // The converter gives char16_t units while the font calls take uint16_t, so the units are
    // copied one by one into a vector of the other type.
    const std::u16string units = kro_formats::text::utf8_to_utf16(s);
    return {units.begin(), units.end()};
}

// A point of the 512-unit screen in the overlay's span.
std::array<float, 2> placed(std::array<float, 4> span, float x, float y) {
    // Linear in both axes: x 256 lands midway between span[0] and span[2], and a span of {0, 0,
    // 512, 512} leaves the point as it is.
    return {span[0] + (span[2] - span[0]) * x / 512.0f, span[1] + (span[3] - span[1]) * y / 512.0f};
}

// Marks the attempt before doing anything that can fail, so a font that cannot be loaded costs one
// try and one set of messages instead of one for each frame drawn. Leaves state.font empty on
// failure, which draw_online_overlay takes as a band without text.
void load_font(OnlineState& state) {
    state.font_tried = true;
    std::optional<kro_text::FontList> list = online_font_list();
    if (list) {
        auto font = kro_text::VectorFont::load(*list, state.faces, OVERLAY_FONT, OVERLAY_FONT_SIZE);
        // The result has two layers: a failed load carries an error, while a successful one may
        // still hold no font. The second case prints nothing here and is told by the message
        // below, which also follows an error.
        if (!font) kro_os::print::err("online: {}", font.error().to_string());
        else if (*font) state.font.emplace(std::move(**font));
    }
    if (!state.font)
        kro_os::print::err("online: no vector font for {} in the packs' or the installed {}: the band has no text",
                   OVERLAY_FONT, INSTALLED_FONTS);
}

}  // namespace

// Takes the packs' font lists when there are any, and the installed list otherwise. Packs whose
// lists cannot be read end the search with an error line; the installed list is not tried in their
// place.
std::optional<kro_text::FontList> online_font_list() {
    const std::vector<std::filesystem::path> lists = kro_packs::active_packs().font_lists();
    if (!lists.empty()) {
        auto read = kro_text::FontList::read_files(lists);
        if (read) return std::move(*read);
        kro_os::print::err("online: {}", read.error().to_string());
        return std::nullopt;
    }
    const auto installed = kro_os::find_installed(std::filesystem::path(INSTALLED_FONTS));
    // No installed list is not reported here; load_font's closing message covers it.
    if (!installed) return std::nullopt;
    auto read = kro_text::FontList::from_file(*installed);
    if (read) return std::move(*read);
    kro_os::print::err("online: {}", read.error().to_string());
    return std::nullopt;
}

// Picks the two lines by priority: an ended session, then a long wait, then full time, then a
// pause. No session, or none of these, gives nullopt. The state is only read, so asking repeatedly
// with the same time changes nothing.
std::optional<std::array<std::string, 2>> online_overlay(const OnlineState& state, OnlineClock::time_point now) {
    if (!state.session) return std::nullopt;
    using Kind = kro_net::SessionEnd::Kind;
    if (const auto& end = state.session->end()) {
        std::string first;
        switch (end->kind) {
            case Kind::Left:
                // The text passes through escape_controls before it is put in the line, so control
                // characters in it do not reach the font as they came.
                first = fmt::format("The other player left ({}).", kro_formats::text::escape_controls(end->text));
                break;
            case Kind::Lost: first = "The connection to the other player was lost."; break;
            case Kind::OutOfStep: first = fmt::format("The two games went out of step (frame {}).", end->frame); break;
            case Kind::Closed: first = "You left the game."; break;
        }
        return std::array<std::string, 2>{std::move(first), "Escape to leave"};
    }
    // A wait must be longer than 400 ms to show; at exactly 400 ms the later states are still
    // considered. The seconds are truncated, so 1.9 s of silence reads as a slow connection and
    // 2.0 s as "nothing heard for 2 s".
    if (state.wait_start && now - *state.wait_start > 400ms) {
        const auto heard = std::chrono::duration_cast<std::chrono::seconds>(state.session->since_last_receive()).count();
        return std::array<std::string, 2>{"Waiting for the other player...",
                                          heard >= 2 ? fmt::format("nothing heard for {} s", heard)
                                                     : std::string("the connection is slow")};
    }
    if (state.full_time_reported) return std::array<std::string, 2>{"Full time", "Escape to leave"};
    if (state.paused) return std::array<std::string, 2>{"Paused", "P to play on"};
    return std::nullopt;
}

// Builds the band over the full width of the span, black at 0.6 alpha. The corners run low left,
// low right, top left, top right, the same order the glyph quads use.
kro_render::OverlayQuad online_band(std::array<float, 4> span) {
    kro_render::OverlayQuad q;
    const float bottom = BAND_BOTTOM_BASE + LINE_STEP * 2.0f;
    const float top = placed(span, 0.0f, BAND_TOP)[1], low = placed(span, 0.0f, bottom)[1];
    const std::array<std::array<float, 2>, 4> at{{{span[0], low}, {span[2], low}, {span[0], top}, {span[2], top}}};
    for (std::size_t i = 0; i < 4; ++i) q.corners[i] = {at[i][0], at[i][1], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f};
    q.key = 0;
    // The glyph quads go in layer 1, above this one.
    q.layer = 0;
    q.blend = SAMPLER_KIND;
    return q;
}

// Appends the band first and then one quad for each glyph it can show, so the band appears even
// when there is no font. Glyph textures are uploaded on first use and remembered in state.keys,
// which must stay in step with what the overlay holds.
void draw_online_overlay(std::vector<kro_render::OverlayQuad>& out, OnlineState& state, kro_render::Overlay& overlay,
                         const kro_render::Gpu& gpu, const std::array<std::string, 2>& lines, std::uint32_t width,
                         std::uint32_t height, std::array<float, 4> span) {
    out.push_back(online_band(span));
    // Glyph pictures belong to one target size. On a new size the textures are removed while their
    // keys are still known, then the keys and the glyph cache are emptied; a key left behind would
    // make the loop below skip the upload of the new picture.
    if (state.overlay_size != std::array<std::uint32_t, 2>{width, height}) {
        for (const std::uint64_t key : state.keys) overlay.remove_texture(key);
        state.keys.clear();
        state.text.clear_cache();
        state.overlay_size = {width, height};
    }
    if (!state.font_tried) load_font(state);
    if (!state.font) return;
    kro_text::VectorFont& font = *state.font;
    font.set_target_size(width, height);
    // Pixels per screen unit, used to bring glyph boxes back to the 512-unit screen: at a width of
    // 1024, sx is 2 and pixel 500 becomes unit 250. The floor of 1 keeps a zero-sized window from
    // causing a division by zero.
    const float sx = static_cast<float>(std::max<std::uint32_t>(width, 1)) / 512.0f;
    const float sy = static_cast<float>(std::max<std::uint32_t>(height, 1)) / 512.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::uint16_t> units = utf16_of(lines[i]);
        float line_width = 0.0f;
        for (const std::uint16_t u : units) line_width += static_cast<float>(font.advance(u));
        const float ox = 256.0f - line_width * 0.5f, oy = LINE_Y + LINE_STEP * static_cast<float>(i);
        for (const kro_text::PlacedGlyph& g : state.text.render(font, units, ox, oy, width, height)) {
            const std::uint64_t key = (g.key.stable_hash() >> 2) | TEXT_KEY_BIT;
            if (!state.keys.contains(key)) {
                const kro_text::GlyphImage* picture = state.text.cached(g.key);
                // A glyph without a cached picture is left out and the rest of the line still
                // drawn.
                if (picture == nullptr) continue;
                if (auto up = overlay.set_texture(gpu, key, picture->width, picture->height, picture->pixels); !up) {
                    kro_os::print::err("online overlay: {}", up.error());
                    continue;
                }
                // Recorded after the upload succeeded, so a failed glyph is tried again at the
                // next draw.
                state.keys.insert(key);
            }
            const float x0 = g.x / sx, x1 = (g.x + static_cast<float>(g.width)) / sx;
            const float y0 = g.y / sy, y1 = (g.y + static_cast<float>(g.height)) / sy;
            const std::array<std::array<float, 4>, 4> at{
                {{x0, y1, 0, 1}, {x1, y1, 1, 1}, {x0, y0, 0, 0}, {x1, y0, 1, 0}}};
            kro_render::OverlayQuad q;
            for (std::size_t k = 0; k < 4; ++k) {
                const auto p = placed(span, at[k][0], at[k][1]);
                q.corners[k] = {p[0], p[1], at[k][2], at[k][3], TEXT_WHITE, TEXT_WHITE, TEXT_WHITE, 1.0f};
            }
            q.key = key;
            q.layer = 1;
            q.blend = SAMPLER_KIND;
            out.push_back(q);
        }
    }
}

}  // namespace kro_game
