#pragma once
// The 3D models of the front end's screen objects: loaded on first sight
// and cached by object, placed each frame from the script machine's frame
// and handed back in the frame's order for the host to draw. Main thread
// only, one store per front-end host.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_game/face.hpp"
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
};

struct Fe3dStore {
    std::map<std::uint64_t, Fe3dObject> objects;  // by object index
    std::optional<kro_assets::TextureLibrary> textures;  // loaded on the first model load
    std::uint64_t loads = 0;  // model loads tried so far
};

namespace fe3d {

// The resource name of (resource id, sub-id), as the disc's catalogue
// gives it for the loaded folders.
using ResourceName = std::function<std::optional<std::string>(std::uint32_t resource, std::uint32_t sub)>;
ResourceName disc_resources(const kro_frontend::Disc& disc);

// The object's entry, loaded first when it asks for a model it has not
// got; none when the resource is not a ".fpm" model or its load failed
// ("front-end model {name}: {error}" once per name).
Fe3dObject* object_model(Fe3dStore& store, const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                               const kro_assets::GameData& data, const ResourceName& names, std::uint64_t index,
                               std::uint32_t resource, std::uint32_t sub);

// The models of the frame's placed 3D items, each placed by its matrix
// (faces at rest, skinned models in their bind pose), in the frame's order.
// Objects not in the frame keep their entries and are not returned.
std::vector<const kro_render::GpuModel*> sync_models(Fe3dStore& store, const kro_render::Gpu& gpu,
                                                     kro_render::Renderer& renderer, const kro_assets::GameData& data,
                                                     const ResourceName& names, const kro_plix::ScreenFrame& frame,
                                                     const kro_plix::FrontEnd& fe);

}  // namespace fe3d

}  // namespace kro_game
