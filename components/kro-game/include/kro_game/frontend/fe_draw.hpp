#pragma once
// The front end's 2D screen of one frame: the 512 x 512 screen fitted to the
// target, and each sprite, particle and text of a ScreenFrame turned into
// overlay quads, with the disc's pictures, the disc's bitmap fonts and the
// glyph pictures of vector texts uploaded once under their overlay keys.
//
// No GPU here: the overlay is reached through OverlaySink and the disc and
// the script machine through FrameSources, so that the same code draws into
// the real overlay and into a recording one. One thread, the host's.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kro_formats/ffn.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_render/overlay.hpp"
#include "kro_render/overlay_keys.hpp"
#include "kro_text/text_layer.hpp"

namespace kro_game::fe {

// ---- overlay keys ----

// SipHash-1-3 (keys 0) of the name's bytes and a byte 0xFF, in the image range.
std::uint64_t image_key(std::string_view name);
// A glyph picture's key in the text range.
std::uint64_t text_key(const kro_text::TextKey& key);
std::uint64_t disc_font_key(std::uint32_t font);

// What frame drawing needs of the overlay pass. name is the picture as a
// line about it names it (a scaled-down or refused upload).
class OverlaySink {
public:
    virtual ~OverlaySink() = default;
    virtual bool has_texture(std::uint64_t key) const = 0;
    virtual std::expected<void, std::string> set_texture(std::uint64_t key, std::uint32_t width,
                                                         std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                         std::string_view name) = 0;
    virtual std::expected<void, std::string> set_texture_mips(std::uint64_t key, std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::span<const std::vector<std::uint8_t>> levels,
                                                              std::string_view name) = 0;
    virtual void remove_texture(std::uint64_t key) = 0;
};

// A packs' vector font standing in for a disc font, as the disc hands it out:
// the font list that fills the disc makes these, and the host draws the
// disc's vector fonts of this kind.
class TextFont final : public kro_frontend::VectorFont {
public:
    explicit TextFont(kro_text::VectorFont font) : font_(std::move(font)) {}
    std::int32_t advance(std::uint16_t code) const override { return font_.advance(code); }
    std::int32_t kerning(std::uint16_t code, std::uint16_t previous) const override {
        return font_.kerning(code, previous);
    }
    std::int32_t line_height() const override { return font_.line_height(); }
    void set_target_size(std::uint32_t width, std::uint32_t height) override { font_.set_target_size(width, height); }
    std::pair<std::uint32_t, std::uint32_t> target_size() const override { return font_.target(); }
    kro_text::VectorFont& font() { return font_; }

private:
    kro_text::VectorFont font_;
};

// Where a frame's items are drawn from.
class FrameSources {
public:
    virtual ~FrameSources() = default;
    // The picture's name and texture size (the disc's disc_load).
    virtual std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> resolve(
        const kro_plix::TextureRef& ref) = 0;
    virtual const kro_frontend::DiscImage* image(std::string_view name) = 0;
    virtual std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) = 0;
    // The text object's text (an index into the script machine's objects).
    virtual std::optional<std::vector<std::uint16_t>> object_text(std::uint64_t object) = 0;
    virtual kro_text::VectorFont* vector_font(std::uint32_t font) = 0;
    virtual const kro_formats::FfnFont* disc_font(std::uint32_t font) = 0;
};

// FrameSources over the session's disc and the script machine's state.
class DiscSources final : public FrameSources {
public:
    DiscSources(kro_frontend::Disc& disc, const kro_plix::FrontEnd& fe) : disc_(disc), fe_(fe) {}
    std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> resolve(
        const kro_plix::TextureRef& ref) override;
    const kro_frontend::DiscImage* image(std::string_view name) override;
    std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) override;
    std::optional<std::vector<std::uint16_t>> object_text(std::uint64_t object) override;
    kro_text::VectorFont* vector_font(std::uint32_t font) override;
    const kro_formats::FfnFont* disc_font(std::uint32_t font) override;

private:
    kro_frontend::Disc& disc_;
    const kro_plix::FrontEnd& fe_;
};

// ---- the screen ----

// (0, 0, 512, 512) when KRO_STRETCH_SCREEN is exactly "1", else the screen
// widened to the target's proportions.
std::array<float, 4> screen_span(std::uint32_t width, std::uint32_t height);

// Quads of sprites, particles and glyphs that one frame draws; the rest is
// not drawn, and told once.
inline constexpr std::size_t MAX_FRAME_QUADS = 65536;

// Glyph pictures of vector-font texts that the text layer and the overlay
// hold, in number and in pixel bytes. A frame that starts past either lets
// them all go; one that reaches either draws no further texts, told once.
inline constexpr std::size_t MAX_GLYPH_PICTURES = 16384;
inline constexpr std::size_t MAX_GLYPH_BYTES = std::size_t{32} << 20;

// What the host keeps between frames for the screen.
struct ScreenState {
    bool quads_told = false;                      // a frame past MAX_FRAME_QUADS was told
    std::unordered_set<std::uint64_t> text_keys;  // glyph pictures uploaded
    std::size_t text_bytes = 0;                   // their pixel bytes
    std::array<std::uint32_t, 2> text_size{0, 0};  // the pixel size they were made for
    std::size_t image_count = 0;                   // changed disc images already seen
    // Told once: glyph pictures past their total, and uploads that failed
    // (pictures, glyphs, disc fonts; each is tried again on later frames).
    bool glyphs_told = false, uploads_told = false;
};

struct Screen {
    std::array<float, 4> span{};
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::vector<kro_render::OverlayQuad> quads;
};

// Overlay blend modes chosen here.
inline constexpr std::uint8_t MODE_COPY = 1;
inline constexpr std::uint8_t MODE_ALPHA = 2;
inline constexpr std::uint8_t MODE_ALPHA_ONLY = 4;

// A quad over the whole span in one colour, on the white texture.
kro_render::OverlayQuad span_quad(const std::array<float, 4>& span, const std::array<float, 4>& rgba,
                                  std::uint8_t mode);
// A script-machine vertex as an overlay corner (u, v / 4096; colour / 255).
kro_render::OverlayVertex corner_of(const kro_plix::QuadVertex& v);

// One quad a glyph of the item's units of the text in a disc bitmap font
// whose texture is texture_width x texture_height, from the item's position,
// each glyph moved by its offsets and the pen by its advance and kerning.
std::vector<std::array<kro_plix::QuadVertex, 4>> disc_text_quads(const kro_plix::FrameText& item,
                                                                 std::span<const std::uint16_t> text,
                                                                 const kro_formats::FfnFont& font,
                                                                 std::uint16_t texture_width,
                                                                 std::uint16_t texture_height);

// The screen's quads of one frame, uploading what they show: the backdrop
// (a frame with a camera object), sprites, particles, then texts. Layers
// are the frame's screen layers in the order they first appear; particles
// lie over them all.
Screen build_screen(const kro_plix::ScreenFrame& frame, std::uint32_t width, std::uint32_t height,
                    FrameSources& sources, OverlaySink& overlay, kro_text::TextLayer& text, ScreenState& state);

// Uploads the named disc image under its key unless held; whether a pack
// picture replaces the disc's, with its proportions. A failed upload is
// told once for the state.
std::pair<bool, std::optional<float>> upload_image(FrameSources& sources, OverlaySink& overlay,
                                                   std::string_view name, std::uint64_t key, ScreenState& state);

}  // namespace kro_game::fe
