/*
 * Keeps a player's picture on the GPU and draws it as a round avatar. shown_picture yields a
 * texture or null, and profile_avatar takes that pointer as it is, painting an icon on a dark disc
 * when it is null; a bronze ring goes over both.
 */
#include "kro_launcher/widgets/avatar_view.hpp"

#include <algorithm>
#include <cmath>

#include "kro_style/frames.hpp"

namespace kro_launcher {

using namespace kro_style;

// The pointer belongs to app.picture_textures and is good until the entry of that name is
// replaced, so fetch it anew for a later frame.
const kro_style::Texture* shown_picture(App& app, Context& look, const Texture& picture) {
    const Picture& pic = picture.picture;
    if (look.textures == nullptr || pic.width == 0 || pic.height == 0 ||
        pic.pixels.size() != std::size_t{pic.width} * pic.height * 4)
        return nullptr;
    auto it = app.picture_textures.find(picture.name);
    // The pixels are kept beside the texture and compared, so a new picture under an old name is
    // uploaded again.
    if (it == app.picture_textures.end() || it->second.first != pic) {
        TextureRef gpu = look.textures->upload(picture.name, pic.width, pic.height, pic.pixels, TextureOptions{});
        if (!gpu) return nullptr;
        it = app.picture_textures.insert_or_assign(picture.name, std::pair{pic, std::move(gpu)}).first;
    }
    return it->second.second.get();
}

void profile_avatar(Painter p, const Art& art, const kro_style::Texture* picture, ImVec2 centre, float d) {
    const float r = d / 2;
    const ImVec2 a{centre.x - r, centre.y - r}, b{centre.x + r, centre.y + r};
    if (picture != nullptr) {
        const float rounding = std::clamp(std::round(r), 0.0f, 255.0f);
        p.list->AddImageRounded(picture->id(), a, b, {0, 0}, {1, 1}, to_im(WHITE), rounding);
    } else {
        p.list->AddCircleFilled(centre, r, to_im(Colour{11, 8, 6, 204}), 48);
        const float inset = 0.24f * d;
        paint_icon(p, art, "icon_profile", {{a.x + inset, a.y + inset}, {b.x - inset, b.y - inset}}, GOLD);
    }
    p.list->AddCircle(centre, r, to_im(BRONZE), 48, 1.5f);
}

}  // namespace kro_launcher
