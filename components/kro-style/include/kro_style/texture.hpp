#pragma once
// Textures of the GUI toolkit: an uploader interface that the GPU renderer
// implements (and tests fake), and a shared texture freed with its last
// holder.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include <imgui.h>

namespace kro_style {

struct TextureOptions {
    bool linear = true;
    bool mipmaps = false;
    bool repeat = false;  // otherwise clamped at the edges
};

// One uploaded picture: its toolkit identifier and size in texels.
class Texture {
public:
    Texture(ImTextureID id, std::uint32_t width, std::uint32_t height, std::function<void()> release = {})
        : id_(id), width_(width), height_(height), release_(std::move(release)) {}
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() {
        if (release_) release_();
    }
    ImTextureID id() const { return id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    ImVec2 size() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }

private:
    ImTextureID id_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::function<void()> release_;
};

using TextureRef = std::shared_ptr<const Texture>;

// Window thread only. The pixels are 8-bit straight-alpha RGBA rows.
class Textures {
public:
    virtual ~Textures() = default;
    virtual TextureRef upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba, TextureOptions options) = 0;
    // The largest texture side the device accepts.
    virtual std::uint32_t max_texture_side() const = 0;
};

}  // namespace kro_style
