#include "kro_plix/layer.hpp"

#include <algorithm>
#include <bit>

namespace kro_plix {

namespace {
std::uint32_t property(const LayerObject& object, std::uint16_t id) {
    const auto it = object.properties.find(id);
    return it == object.properties.end() ? 0 : it->second;
}
}  // namespace

std::array<float, 4> object_floats(const LayerObject& object, std::array<std::uint16_t, 4> ids) {
    std::array<float, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = std::bit_cast<float>(property(object, ids[k]));
    return out;
}

std::uint64_t object_bytes(std::array<std::uint16_t, 5> ids, const LayerObject& object) {
    std::uint64_t out = 0;
    for (std::size_t k = 0; k < 5; ++k) out |= std::uint64_t{property(object, ids[k]) & 0xFF} << (8 * k);
    return out;
}

void set_object_flag(LayerObject& object, std::uint8_t spline_kind) {
    switch (spline_kind) {
        case 0: object.properties[212] = 1; break;  // model
        case 1: object.properties[216] = 1; break;  // card
        case 2: object.properties[188] = 0; break;  // camera
        case 3: break;                              // sprite
        default: object.properties[304] = 1; break;  // puppets
    }
}

std::vector<std::size_t> stale_added_objects(std::span<const std::size_t> indices,
                                             std::span<const LayerObject> objects,
                                             std::span<const AddedObject> entries) {
    std::vector<std::size_t> out;
    for (const std::size_t i : indices) {
        if (i >= objects.size() || objects[i].resource_bank != ADDED_OBJECT_BANK) continue;
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const AddedObject& e) { return e.id == objects[i].id; });
        if (!listed) out.push_back(i);
    }
    return out;
}

}  // namespace kro_plix
