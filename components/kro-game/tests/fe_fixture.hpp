/*
 * Stands in for the interfaces that front-end drawing reads from and uploads to, so a test can
 * decide what a frame finds and then look at what it sent. FakeSources answers from public maps
 * that a test fills before drawing: resolve turns a texture id into a name, and image turns that
 * name back into the picture. RecordingOverlay keeps the size of what it holds and the order of
 * the calls. The fonts are tied to fixed numbers, 1 for the vector font and 2 for the bitmap one,
 * and ScopedEnv pins an environment variable for the length of a scope.
 */
#pragma once
// Front-end drawing fakes: an overlay that records its uploads, a disc of
// pictures, texts and fonts held in memory, and the vector font the tests
// draw texts in.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_game/frontend/fe_draw.hpp"
#include "kro_testkit/ffn_writer.hpp"

namespace kro_game_test {

using kro_game::fe::FrameSources;
using kro_game::fe::OverlaySink;

// An absolute system path, so whether sans() yields a font depends on the machine that runs the
// tests.
inline const std::filesystem::path DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Records every upload and removal; holds what was uploaded.
class RecordingOverlay final : public OverlaySink {
public:
    // Width and height by key; the pixels themselves are not kept.
    std::map<std::uint64_t, std::array<std::uint32_t, 2>> held;
    // Keys in call order with repeats kept, from plain and mip uploads alike; mip_uploads lists
    // the latter a second time.
    std::vector<std::uint64_t> uploads;
    std::vector<std::uint64_t> removals;
    std::vector<std::uint64_t> mip_uploads;

    std::optional<std::string> refusal;  // set: every upload fails with it

    bool has_texture(std::uint64_t key) const override { return held.contains(key); }
    std::expected<void, std::string> set_texture(std::uint64_t key, std::uint32_t w, std::uint32_t h,
                                                 std::span<const std::uint8_t> rgba, std::string_view) override {
        // Checked before anything is recorded, so a refused upload leaves neither a held size nor
        // an entry in uploads.
        if (refusal) return std::unexpected(*refusal);
        // Four bytes a pixel, so 8 x 8 needs at least 256; a longer buffer passes. Widening w
        // first keeps the product out of 32-bit arithmetic.
        EXPECT_GE(rgba.size(), std::size_t{w} * h * 4);
        held[key] = {w, h};
        uploads.push_back(key);
        return {};
    }
    std::expected<void, std::string> set_texture_mips(std::uint64_t key, std::uint32_t w, std::uint32_t h,
                                                      std::span<const std::vector<std::uint8_t>>,
                                                      std::string_view) override {
        held[key] = {w, h};
        uploads.push_back(key);
        mip_uploads.push_back(key);
        return {};
    }
    void remove_texture(std::uint64_t key) override {
        held.erase(key);
        // Recorded even when the key was not held, so a needless removal shows up in a test.
        removals.push_back(key);
    }
};

// Builds a one-level, opaque white picture. Passing an aspect also turns all_levels on, so the two
// are set together or not at all.
inline kro_frontend::DiscImage picture(std::uint32_t w, std::uint32_t h, std::optional<float> remastered = std::nullopt) {
    kro_frontend::DiscImage d;
    d.texture.width = w;
    d.texture.height = h;
    d.texture.levels = {std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0xFF)};
    d.remastered_aspect = remastered;
    d.all_levels = remastered.has_value();
    // The disc size is 16 bits wide, so a side above 65535 would wrap here while the texture keeps
    // its full size.
    d.disc_width = static_cast<std::uint16_t>(w);
    d.disc_height = static_cast<std::uint16_t>(h);
    return d;
}

// A disc of pictures by texture id ("pic{id}"), texts by object and fonts by id.
class FakeSources final : public FrameSources {
public:
    std::map<std::uint32_t, kro_frontend::DiscImage> images;  // by texture id
    std::map<std::uint64_t, std::u16string> texts;
    std::optional<kro_text::VectorFont> vector;  // font 1
    std::optional<kro_formats::FfnFont> bitmap;  // font 2
    std::vector<std::uint8_t> bitmap_file;
    std::vector<std::string> changed;

    std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> resolve(
        const kro_plix::TextureRef& ref) override {
        const auto it = images.find(ref.id);
        if (it == images.end()) return std::nullopt;
        // The size handed out is the disc size, which a test may set apart from the texture's own.
        return std::pair{fmt::format("pic{}", ref.id), std::pair{it->second.disc_width, it->second.disc_height}};
    }
    // Undoes resolve by formatting each id again and comparing names. The pointer leads into the
    // map, so it holds until that entry is erased.
    const kro_frontend::DiscImage* image(std::string_view name) override {
        for (const auto& [id, image] : images)
            if (fmt::format("pic{}", id) == name) return &image;
        return nullptr;
    }
    // The count is how many names the caller has already seen. With three names and a count of 1
    // it returns the last two and the new count 3; a count at or past the end returns no names.
    std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) override {
        if (count >= changed.size()) return {{}, changed.size()};
        return {std::vector<std::string>(changed.begin() + static_cast<std::ptrdiff_t>(count), changed.end()),
                changed.size()};
    }
    std::optional<std::vector<std::uint16_t>> object_text(std::uint64_t object) override {
        const auto it = texts.find(object);
        // An object without an entry gives no value, which stays distinct from an entry with an
        // empty text.
        if (it == texts.end()) return std::nullopt;
        return std::vector<std::uint16_t>(it->second.begin(), it->second.end());
    }
    kro_text::VectorFont* vector_font(std::uint32_t font) override {
        // Points into the optional, so the font must not be reset while a caller still holds the
        // pointer.
        return font == 1 && vector ? &*vector : nullptr;
    }
    const kro_formats::FfnFont* disc_font(std::uint32_t font) override {
        return font == 2 && bitmap ? &*bitmap : nullptr;
    }
};

inline kro_text::FaceCache& face_cache() {
    // An inline function's static is one object for the whole program, so the files that include
    // this header share one cache.
    static kro_text::FaceCache cache;
    return cache;
}

inline std::optional<kro_text::VectorFont> sans() {
    kro_text::FontList list;
    list.fonts["Sans"] = kro_text::FontFiles{DEJAVU_SANS, std::nullopt};
    auto font = kro_text::VectorFont::load(list, face_cache(), "Sans24.ffn", 24);
    // The result is nested: the outer level is a failed load, the inner one a load that gave no
    // font. Both come out as no value, so callers have to test for it.
    if (!font || !*font) return std::nullopt;
    return std::move(**font);
}

inline void add_bitmap_font(FakeSources& s) {
    using namespace kro_testkit;
    FfnPlan plan;
    plan.height_a = 10;
    plan.glyphs = {{u'A', 6, 8, 0, 0, 7}, {u'B', 6, 8, 8, 0, 7}};
    // The pixel count has to match the 16 x 8 given to the image block below.
    std::vector<std::array<std::uint8_t, 4>> px(16 * 8, {255, 255, 255, 255});
    plan.texture = {fsh_image_block(0x7D, 16, 8, {fsh_pixels_32bit(px)})};
    s.bitmap_file = write_ffn(plan);
    auto font = kro_formats::FfnFont::parse(s.bitmap_file);
    // A fatal assertion returns from this function only: the caller runs on with s.bitmap unset.
    ASSERT_TRUE(font) << font.error().to_string();
    s.bitmap = *font;
}

// Sets a variable, or unsets it when the value is null, and puts the earlier state back on
// destruction. Two of them on one variable unwind correctly because scopes end in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, since setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that did not exist is removed again; setting it to an empty text would not be
        // the same state.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Borrowed, not copied: the name must outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};


}  // namespace kro_game_test
