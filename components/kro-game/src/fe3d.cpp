/*
 * Turns the 3D items of a front-end frame into placed GPU models. sync_models walks the items, has
 * object_model find or load the model for each object index, places it with the item's matrix and
 * collects it for drawing. The store caches loads between frames, keyed by object index and
 * checked by file name.
 */
#include "kro_game/fe3d.hpp"

#include <fmt/format.h>

#include "kro_formats/skl.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/stadium_loaders.hpp"

namespace kro_game::fe3d {

namespace {

// Places one entry: its face at rest, then the matrix (a skinned model's
// bind pose carried by it).
void pose(const kro_render::Gpu& gpu, Fe3dObject& entry, const kro_render::Mat4& transform) {
    if (entry.face) entry.face->apply(gpu.queue(), *entry.gpu, {});
    // A model without a skeleton takes the matrix directly; a skinned one needs it multiplied into
    // every skin matrix instead.
    if (!entry.skeleton) {
        entry.gpu->set_transform(gpu.queue(), transform);
        return;
    }
    // The renderer and the skeleton code use different matrix types, so the 16 elements are copied
    // across one by one.
    kro_formats::Mat4 wide{};
    for (std::size_t k = 0; k < 16; ++k) wide[k] = transform[k];
    std::vector<kro_formats::Mat4> skin = entry.skeleton->skin_matrices(entry.skeleton->bind);
    for (kro_formats::Mat4& m : skin) m = kro_formats::mat4_mul(m, wide);
    entry.gpu->set_pose(gpu.queue(), skin);
}

}  // namespace

ResourceName disc_resources(const kro_frontend::Disc& disc) {
    // The returned function holds disc by reference, so the disc must outlive it. The name found
    // is copied into a string of its own.
    return [&disc](std::uint32_t resource, std::uint32_t sub) -> std::optional<std::string> {
        const kro_assets::frontend::FolderTest loaded = [&disc](std::string_view folder) {
            return disc.is_loaded(folder);
        };
        const auto found = disc.catalogue().tables.resource(resource, sub, 0, loaded);
        if (!found) return std::nullopt;
        return std::string(*found);
    };
}

Fe3dObject* object_model(Fe3dStore& store, const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                               const kro_assets::GameData& data, const ResourceName& names, std::uint64_t index,
                               std::uint32_t resource, std::uint32_t sub) {
    const std::optional<std::string> found = names ? names(resource, sub) : std::nullopt;
    if (!found) return nullptr;
    std::string name = kro_formats::text::ascii_lower(*found);
    if (!name.ends_with(".fpm")) return nullptr;
    // A failed load stays cached as an entry without a GPU model, so the same name returns null
    // here and is not tried again every frame. Another name at the index loads anew.
    if (const auto it = store.objects.find(index); it != store.objects.end() && it->second.name == name)
        return it->second.gpu ? &it->second : nullptr;

    // The texture library is loaded at the first cache miss and then shared by later loads.
    if (!store.textures) store.textures = kro_assets::TextureLibrary::load(data);
    ++store.loads;
    Fe3dObject entry;
    entry.name = name;
    auto model = load_model_with_packs(data, *store.textures, name);
    if (model) {
        auto uploaded = renderer.upload_model(gpu, data, *model);
        if (uploaded) {
            // The skeleton and face are built from the model before it is moved into the entry
            // below.
            if (model->skin) entry.skeleton = kro_anim::Skeleton::create(model->skin->skeleton);
            entry.face = Face::create(*model);
            entry.gpu.emplace(std::move(*uploaded));
            entry.model.emplace(std::move(*model));
        } else {
            fmt::print(stderr, "front-end model {}: {}\n", name, uploaded.error().to_string());
        }
    } else {
        fmt::print(stderr, "front-end model {}: {}\n", name, model.error());
    }
    // The older entry of the index, with its GPU resources, goes.
    Fe3dObject& stored = store.objects[index] = std::move(entry);
    // The entry is stored even when loading failed, which is what stops repeated attempts.
    return stored.gpu ? &stored : nullptr;
}

std::vector<const kro_render::GpuModel*> sync_models(Fe3dStore& store, const kro_render::Gpu& gpu,
                                                     kro_render::Renderer& renderer, const kro_assets::GameData& data,
                                                     const ResourceName& names, const kro_plix::ScreenFrame& frame,
                                                     const kro_plix::FrontEnd& fe) {
    std::vector<const kro_render::GpuModel*> shown;
    for (const kro_plix::FrameItem3d& item : frame.items3d) {
        if (item.object >= fe.objects.size()) continue;
        Fe3dObject* entry =
            object_model(store, gpu, renderer, data, names, item.object, item.resource, item.model);
        if (entry == nullptr) continue;
        pose(gpu, *entry, item.matrix());
        // Points into the store, so the list holds only while these entries stay in place.
        shown.push_back(&*entry->gpu);
    }
    return shown;
}

}  // namespace kro_game::fe3d
