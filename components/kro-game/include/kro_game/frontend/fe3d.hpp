#pragma once
// The 3D models of the front end's screen objects: loaded on first sight
// and cached by object, placed each frame from the script machine's frame
// and handed back in the frame's order for the host to draw. Main thread
// only, one store per front-end host.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_game/match/face.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_render/lib.hpp"

namespace kro_game {

// One object's model: its lower-cased ".fpm" name, and the model when it
// loaded (a failed load is kept as none until the object asks for another).
struct Fe3dObject {
    std::string name;
    std::optional<kro_assets::Model> model;
    std::optional<kro_render::GpuModel> gpu;
    std::optional<kro_anim::Skeleton> skeleton;  // a skinned model's
    std::optional<Face> face;                    // a model with morph groups
    // The card texture last shown in its "card_window": none when never
    // applied, else the texture file (none: the model's own).
    std::optional<std::optional<std::string>> card;
    // The store's draw work when the model was refused for room.
    std::optional<kro_assets::DrawWork> refused_at;
};

// The front end's card request (record and texture names) and the texture
// file found for it.
struct Fe3dCard {
    std::string record;
    std::string texture;
    std::optional<std::string> found;
};

struct Fe3dStore {
    std::map<std::uint64_t, Fe3dObject> objects;  // by object index
    std::optional<Fe3dCard> card;                 // the request last seen
    // Puppets' animation sets by name: the skeleton the set needs, none when
    // the set could not be read, parsed or given a skeleton (not retried).
    std::map<std::string, std::optional<kro_anim::Skeleton>> anim_sets;
    std::optional<kro_assets::TextureLibrary> textures;  // loaded on the first model load
    std::uint64_t loads = 0;  // model loads tried so far
    // Draw work of the models held: the screens' scene, each object's copy counted.
    kro_assets::DrawWork work = scene_draw_work();
    std::set<std::uint64_t> placed;  // objects the frame being synced places
};

namespace fe3d {

// The resource name of (resource id, sub-id), as the disc's catalogue
// gives it for the loaded folders.
using ResourceName = std::function<std::optional<std::string>(std::uint32_t resource, std::uint32_t sub)>;
// The texture file of a card request (record, texture), or none.
using CardTexture = std::function<std::optional<std::string>(std::string_view record, std::string_view texture)>;
struct Resources {
    ResourceName name;
    CardTexture card;
};
Resources disc_resources(const kro_frontend::Disc& disc, const kro_assets::GameData& data);

// The object's entry, loaded first when it asks for a model it has not
// got; none when the resource is not a ".fpm" model, its load failed or it
// does not fit the store's draw work ("front-end model {name}: {error}"
// once per name, again only when a refused model is tried once more). A
// model that does not fit first lets go of the entries of objects the frame
// does not place, then is tried again; one refused so is tried again when
// the models held have changed.
Fe3dObject* object_model(Fe3dStore& store, const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                               const kro_assets::GameData& data, const ResourceName& names, std::uint64_t index,
                               std::uint32_t resource, std::uint32_t sub);

// The skeleton of the animation set named by (resource, sub), read once
// per name; none when there is no such set or it is unusable.
const kro_anim::Skeleton* set_skeleton(Fe3dStore& store, const kro_assets::GameData& data, const ResourceName& names,
                                       std::uint32_t resource, std::uint32_t sub);

// A puppet's morph channels: the skeleton's bones paired in order with the
// pose's per-bone values, leaving out bones without values.
std::vector<face::MorphChannel> morph_channels(const kro_anim::Skeleton& skeleton,
                                               std::span<const std::vector<float>> values);

// Writes one front-end model for this frame: its face weights (its rest
// shape without channels), then the transform of a static model or the
// bone matrices of a skinned one. An empty pose is the bind pose.
void pose_fe_model(const kro_render::Gpu& gpu, Fe3dObject& entry, const kro_render::Mat4& transform,
                   std::span<const kro_formats::Mat4> pose, std::span<const face::MorphChannel> channels);

// The frame's 3D objects in its order: the placed items (by their matrix,
// faces at rest, skinned models in their bind pose), then the animated
// puppets (posed by their animation set's skeleton, faces weighted by
// their channels), with the front end's card shown in every model's
// "card_window". Objects not in the frame keep their entries (until a
// model needs their share of the draw work) and are not returned; the
// entries of objects past the front end's list go.
std::vector<const kro_render::GpuModel*> sync_models(Fe3dStore& store, const kro_render::Gpu& gpu,
                                                     kro_render::Renderer& renderer, const kro_assets::GameData& data,
                                                     const Resources& resources, const kro_plix::ScreenFrame& frame,
                                                     const kro_plix::FrontEnd& fe);

}  // namespace fe3d

}  // namespace kro_game
