/*
 * Splits a tagged key and works out a child's layout frame from its parent, axis by axis.
 */
#include "kro_plix/layout.hpp"

namespace kro_plix {

std::optional<std::pair<std::span<const std::uint8_t>, std::uint8_t>> split_kind_prefix(
    std::span<const std::uint8_t> key) {
    // Four bytes are the least accepted: byte 2 is returned, bytes 0, 1 and 3 are dropped, and a
    // 4-byte key gives an empty rest.
    if (key.size() <= 3) return std::nullopt;
    return std::pair{key.subspan(4), key[2]};
}

}  // namespace kro_plix

namespace kro_plix {

LayoutFrame compose_layout_frame(const LayoutFrame& parent, const ObjectOverride& o, std::array<float, 2> position,
                                 std::array<float, 2> widening) {
    LayoutFrame out;
    // When the parent frame already counts an axis as pinned, the child's own pin is ignored
    // there, so the widening is not applied twice.
    const Pin pins[2] = {(parent.pinned & PINNED_X) != 0 ? Pin{} : o.pin_x,
                         (parent.pinned & PINNED_Y) != 0 ? Pin{} : o.pin_y};
    for (int k = 0; k < 2; ++k) {
        const float w = widening[k];
        float s = 1.0f, off = 0.0f;
        switch (pins[k].mode) {
            case PinMode::None: break;
            case PinMode::Start: off = -w; break;
            case PinMode::End: off = w; break;
            case PinMode::At: off = w * (2.0f * pins[k].value - 1.0f); break;
            case PinMode::Stretch:
                // With w = 64, s is 1.25 and off is -64, so 0 lands on -64 and 512 on 576.
                s = (2.0f * w + 512.0f) / 512.0f;
                off = 256.0f - 256.0f * s;
                break;
        }
        out.offset[k] = parent.offset[k] + o.offset[k];
        out.scale[k] = parent.scale[k] * o.scale;
        out.pivot[k] = parent.pivot[k] + parent.scale[k] * position[k] * (1.0f - o.scale);
        out.pin_scale[k] = parent.pin_scale[k] * s;
        out.pin_offset[k] = parent.pin_offset[k] * s + off;
    }
    out.pinned = static_cast<std::uint16_t>(parent.pinned | (pins[0].mode != PinMode::None ? PINNED_X : 0) |
                                            (pins[1].mode != PinMode::None ? PINNED_Y : 0));
    return out;
}

}  // namespace kro_plix
