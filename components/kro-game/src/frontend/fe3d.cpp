#include "kro_game/frontend/fe3d.hpp"

#include <fmt/format.h>

#include "kro_assets/anim.hpp"
#include "kro_assets/frontend.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/skl.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include <kro_os/print.hpp>

namespace kro_game::fe3d {

namespace {

constexpr std::string_view CARD_WINDOW = "card_window";

// Shows the front end's card (looked up again when the request changes) in
// every model whose card differs from it.
void sync_card(Fe3dStore& store, const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
               const kro_assets::GameData& data, const CardTexture& cards, const kro_plix::FrontEnd& fe) {
    if (!fe.card_texture) {
        store.card.reset();
    } else if (const auto& [record, texture] = *fe.card_texture;
               !store.card || store.card->record != record || store.card->texture != texture) {
        std::optional<std::string> found = cards ? cards(record, texture) : std::nullopt;
        if (!found) kro_os::print::err("Skyvault card texture {} of {}: not found", texture, record);
        store.card = Fe3dCard{record, texture, std::move(found)};
    }
    const std::optional<std::string> current = store.card ? store.card->found : std::nullopt;
    for (auto& [index, entry] : store.objects) {
        if (!entry.gpu || entry.card == current) continue;
        auto shown = renderer.retexture_materials(gpu, data, *entry.gpu, CARD_WINDOW, current);
        if (!shown) kro_os::print::err("Skyvault card texture: {}", shown.error().to_string());
        entry.card = current;
    }
}

std::optional<kro_anim::Skeleton> read_set_skeleton(const kro_assets::GameData& data, const std::string& name) {
    auto bytes = data.read(name);
    if (!bytes) return std::nullopt;
    auto set = kro_formats::Fas::parse(bytes->bytes());
    if (!set) return std::nullopt;
    auto skeleton = kro_assets::anim::load_set_skeleton(data, name, *set);
    if (!skeleton) return std::nullopt;
    return kro_anim::Skeleton::create(std::move(skeleton->skl));
}

// Lets go of the entries of objects not placed in this frame but `keep`,
// their draw work given back; whether any went.
bool let_go_unplaced(Fe3dStore& store, std::uint64_t keep) {
    bool any = false;
    for (auto it = store.objects.begin(); it != store.objects.end();) {
        if (it->first == keep || store.placed.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second.model) scene_give_back(store.work, *it->second.model);
        it = store.objects.erase(it);
        any = true;
    }
    return any;
}

// Counts the model of object `index` against the store's draw work, letting
// go of the objects not placed in this frame when it does not fit; the
// refusal's line when it still does not.
std::optional<std::string> take_share(Fe3dStore& store, std::uint64_t index, std::string_view name,
                                      const kro_assets::Model& model) {
    auto refused = scene_refusal(&store.work, name, model);
    if (refused && let_go_unplaced(store, index)) refused = scene_refusal(&store.work, name, model);
    return refused;
}

}  // namespace

void pose_fe_model(const kro_render::Gpu& gpu, Fe3dObject& entry, const kro_render::Mat4& transform,
                   std::span<const kro_formats::Mat4> pose, std::span<const face::MorphChannel> channels) {
    if (!entry.gpu) return;
    if (entry.face) entry.face->apply(gpu.queue(), *entry.gpu, face::channel_weights(*entry.face, channels));
    if (!entry.skeleton) {
        entry.gpu->set_transform(gpu.queue(), transform);
        return;
    }
    entry.gpu->set_pose(gpu.queue(), face::skin_under(*entry.skeleton, transform, pose));
}

Resources disc_resources(const kro_frontend::Disc& disc, const kro_assets::GameData& data) {
    Resources out;
    out.name = [&disc](std::uint32_t resource, std::uint32_t sub) -> std::optional<std::string> {
        const kro_assets::frontend::FolderTest loaded = [&disc](std::string_view folder) {
            return disc.is_loaded(folder);
        };
        const auto found = disc.catalogue().tables.resource(resource, sub, 0, loaded);
        if (!found) return std::nullopt;
        return std::string(*found);
    };
    out.card = [&disc, &data](std::string_view record, std::string_view texture) {
        return kro_assets::frontend::screen_resources(disc.catalogue().tables, data, record, texture);
    };
    return out;
}

Fe3dObject* object_model(Fe3dStore& store, const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                               const kro_assets::GameData& data, const ResourceName& names, std::uint64_t index,
                               std::uint32_t resource, std::uint32_t sub) {
    const std::optional<std::string> found = names ? names(resource, sub) : std::nullopt;
    if (!found) return nullptr;
    std::string name = kro_formats::text::ascii_lower(*found);
    if (!name.ends_with(".fpm")) return nullptr;
    if (const auto it = store.objects.find(index); it != store.objects.end() && it->second.name == name) {
        // A model refused for room is tried again once the models held
        // changed: room may have been given back, or may be made now.
        const auto& was = it->second.refused_at;
        const bool changed = was && (store.work.meshes != was->meshes || store.work.triangles != was->triangles ||
                                     store.work.texels != was->texels);
        if (!changed) return it->second.gpu ? &it->second : nullptr;
    }

    if (!store.textures) store.textures = kro_assets::TextureLibrary::load(data);
    ++store.loads;
    // The older entry of the index goes below: its draw work is free for the new one.
    if (const auto it = store.objects.find(index); it != store.objects.end() && it->second.model)
        scene_give_back(store.work, *it->second.model);
    Fe3dObject entry;
    entry.name = name;
    const std::string shown_name = kro_formats::text::escape_controls(name);
    auto model = load_model_with_packs(data, *store.textures, name);
    if (!model) {
        kro_os::print::err("front-end model {}: {}", shown_name, model.error());
    } else if (auto refused = take_share(store, index, name, *model)) {
        kro_os::print::err("front-end model {}", *refused);
        entry.refused_at = store.work;
    } else if (auto uploaded = renderer.upload_model(gpu, data, *model); !uploaded) {
        scene_give_back(store.work, *model);
        kro_os::print::err("front-end model {}: {}", shown_name, uploaded.error().to_string());
    } else {
        if (model->skin) entry.skeleton = kro_anim::Skeleton::create(model->skin->skeleton);
        entry.face = Face::create(*model);
        entry.gpu.emplace(std::move(*uploaded));
        entry.model.emplace(std::move(*model));
    }
    // The older entry of the index, with its GPU resources, goes.
    Fe3dObject& stored = store.objects[index] = std::move(entry);
    return stored.gpu ? &stored : nullptr;
}

const kro_anim::Skeleton* set_skeleton(Fe3dStore& store, const kro_assets::GameData& data, const ResourceName& names,
                                       std::uint32_t resource, std::uint32_t sub) {
    const std::optional<std::string> name = names ? names(resource, sub) : std::nullopt;
    if (!name) return nullptr;
    auto it = store.anim_sets.find(*name);
    if (it == store.anim_sets.end()) it = store.anim_sets.emplace(*name, read_set_skeleton(data, *name)).first;
    return it->second ? &*it->second : nullptr;
}

std::vector<face::MorphChannel> morph_channels(const kro_anim::Skeleton& skeleton,
                                               std::span<const std::vector<float>> values) {
    std::vector<face::MorphChannel> out;
    for (std::size_t b = 0; b < skeleton.bones.size() && b < values.size(); ++b)
        if (!values[b].empty()) out.push_back({skeleton.bones[b].name, values[b]});
    return out;
}

std::vector<const kro_render::GpuModel*> sync_models(Fe3dStore& store, const kro_render::Gpu& gpu,
                                                     kro_render::Renderer& renderer, const kro_assets::GameData& data,
                                                     const Resources& resources, const kro_plix::ScreenFrame& frame,
                                                     const kro_plix::FrontEnd& fe) {
    const ResourceName& names = resources.name;
    // What the frame loads (models, their skeletons and pictures, the card's
    // picture) is one load; models held from earlier frames are not loaded again.
    kro_formats::LoadBudget load("the front end's scene");
    const kro_formats::LoadBudget::Scope in_load(load);
    // The entries of objects the front end no longer has go.
    for (auto it = store.objects.lower_bound(fe.objects.size()); it != store.objects.end();) {
        if (it->second.model) scene_give_back(store.work, *it->second.model);
        it = store.objects.erase(it);
    }
    // Every object the frame places, known before any model is taken, so a
    // model that needs room never lets go of one placed later in the frame.
    store.placed.clear();
    for (const kro_plix::FrameItem3d& item : frame.items3d)
        if (item.object < fe.objects.size()) store.placed.insert(item.object);
    for (const kro_plix::FrameModel& item : frame.models)
        if (item.object < fe.objects.size()) store.placed.insert(item.object);
    std::vector<Fe3dObject*> shown;
    for (const kro_plix::FrameItem3d& item : frame.items3d) {
        if (item.object >= fe.objects.size()) continue;
        Fe3dObject* entry =
            object_model(store, gpu, renderer, data, names, item.object, item.resource, item.model);
        if (entry == nullptr) continue;
        pose_fe_model(gpu, *entry, item.matrix(), {}, {});
        shown.push_back(entry);
    }
    // Puppets: the object's first two values name its animation set and its model.
    for (const kro_plix::FrameModel& item : frame.models) {
        const std::optional<kro_plix::Mat4> transform = item.transform();
        if (!transform || item.object >= fe.objects.size()) continue;
        const kro_plix::LayerObject& object = fe.objects[static_cast<std::size_t>(item.object)];
        const std::uint32_t set_sub = object.values.size() > 0 ? object.values[0] : 0;
        const std::uint32_t model_sub = object.values.size() > 1 ? object.values[1] : 0;
        std::vector<kro_formats::Mat4> pose;
        std::vector<face::MorphChannel> channels;
        if (item.pose) {
            if (const kro_anim::Skeleton* skeleton = set_skeleton(store, data, names, object.resource, set_sub)) {
                pose = skeleton->world_matrices(skeleton->local_matrices(*item.pose));
                channels = morph_channels(*skeleton, item.pose->scalars);
            }
        }
        Fe3dObject* entry = object_model(store, gpu, renderer, data, names, item.object, object.resource, model_sub);
        if (entry == nullptr) continue;
        pose_fe_model(gpu, *entry, *transform, pose, channels);
        shown.push_back(entry);
    }
    sync_card(store, gpu, renderer, data, resources.card, fe);
    std::vector<const kro_render::GpuModel*> out;
    out.reserve(shown.size());
    for (const Fe3dObject* entry : shown)
        if (entry->gpu) out.push_back(&*entry->gpu);
    return out;
}

}  // namespace kro_game::fe3d
