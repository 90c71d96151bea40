#pragma once
// How the front-end state reaches the disc's resources: picture sizes, font
// measures and the choice of model variants. The session's disc implements it.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace kro_plix {

// A picture reference of a script object.
struct TextureRef {
    std::uint32_t id = 0;
    std::uint32_t tag = 0;
    std::uint8_t variant = 0;
};

// How text layout measures a font, in screen units.
class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    virtual std::int32_t advance(std::uint16_t code) const = 0;
    virtual std::int32_t kerning(std::uint16_t code, std::uint16_t previous) const = 0;
    virtual std::int32_t line_height() const = 0;
    // Changes whenever the measures above change (a vector font's target size).
    virtual std::uint64_t measure_key() const { return 0; }
};

// (module index, selector hash) -> the chosen variant index, if any.
using Chooser = std::function<std::optional<std::uint32_t>(std::uint64_t module, std::uint32_t selector)>;

class DiscResources {
public:
    virtual ~DiscResources() = default;
    virtual std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef& ref) = 0;
    virtual const FontMetrics* font(std::uint32_t id) const = 0;
    // Asks the chooser for every model variant set; true when a choice changed.
    virtual bool model(const Chooser& chooser) = 0;
};

}  // namespace kro_plix
