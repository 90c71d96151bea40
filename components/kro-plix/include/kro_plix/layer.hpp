#pragma once
// Layers of screen objects and the layer objects the scripts drive, with
// the small property operations that several front-end parts share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/vso.hpp"
#include "kro_plix/wipe.hpp"

namespace kro_plix {

// Objects reach the scripts as 0x20000000 + index x 64, layers as
// 0x30000000 + index x 64. A slot let go (its screen left) is taken again by
// a later object or layer; the index's upper bits then carry the slot's
// generation, so that a handle kept past its object or layer is refused
// instead of naming the one that took its place. Fresh slots are of
// generation 0: their handles are the plain index ones.
inline constexpr std::uint32_t OBJECT_HANDLE_BASE = 0x2000'0000;
inline constexpr std::uint32_t LAYER_HANDLE_BASE = 0x3000'0000;
// Objects and layers held at once (16 and 12 bits of a handle), and the
// generations a slot goes through before they start again (6 and 8 bits).
inline constexpr std::size_t MAX_OBJECTS = std::size_t{1} << 16;
inline constexpr std::size_t MAX_LAYERS = std::size_t{1} << 12;
inline constexpr std::uint32_t OBJECT_GENERATIONS = 64;
inline constexpr std::uint32_t LAYER_GENERATIONS = 256;
// Objects nest at most this deep, as the layer records do; walks down a
// tree stop there, and an added object is not hung deeper.
inline constexpr std::size_t MAX_OBJECT_DEPTH = kro_formats::LAYER_NESTING_LIMIT;
// The resource bank of objects that a pack's layout adds ("RTMR" in memory order).
inline constexpr std::uint32_t ADDED_OBJECT_BANK = 0x524D'5452;

constexpr std::uint32_t object_handle(std::size_t index, std::uint32_t generation = 0) {
    return OBJECT_HANDLE_BASE + (generation % OBJECT_GENERATIONS) * (64u << 16) +
           static_cast<std::uint32_t>(index % MAX_OBJECTS) * 64;
}
constexpr bool is_object_handle(std::uint32_t word) { return (word & 0xF000'003Fu) == OBJECT_HANDLE_BASE; }
// The slot and generation of an object handle.
constexpr std::size_t object_handle_slot(std::uint32_t handle) { return ((handle - OBJECT_HANDLE_BASE) >> 6) % MAX_OBJECTS; }
constexpr std::uint32_t object_handle_generation(std::uint32_t handle) { return (handle - OBJECT_HANDLE_BASE) >> 22; }
constexpr std::uint32_t layer_handle(std::size_t index, std::uint32_t generation = 0) {
    return LAYER_HANDLE_BASE + (generation % LAYER_GENERATIONS) * (64u << 12) +
           static_cast<std::uint32_t>(index % MAX_LAYERS) * 64;
}
constexpr bool is_layer_handle(std::uint32_t word) { return word >= LAYER_HANDLE_BASE && (word & 0x3F) == 0; }
constexpr std::size_t layer_handle_slot(std::uint32_t handle) { return ((handle - LAYER_HANDLE_BASE) >> 6) % MAX_LAYERS; }
constexpr std::uint32_t layer_handle_generation(std::uint32_t handle) { return (handle - LAYER_HANDLE_BASE) >> 18; }

struct UserData {
    std::uint32_t id = 0;
    std::uint32_t handle = 0;  // address of the record's values in script memory
    std::uint32_t length = 0;  // in bytes
};

// A timed change of an object that runs once a tick until it ends.
struct Action {
    enum Kind : std::uint8_t { Alpha = 0, Colour = 1, Position = 2, Size = 3, Timer = 4, Spline = 5, Frames = 6 };
    std::uint8_t kind = 0xFF;
    std::uint8_t kind_parameter = 0;  // spline: its kind; frames: ping-pong
    std::uint8_t second = 0;          // spline: loop; frames: base frame known
    std::uint8_t base_frame = 0;
    std::uint32_t first_parameter = 0;   // spline: nodes address; frames: frame count
    std::int32_t second_parameter = 0;   // spline: node count; frames: direction
    std::uint32_t last_frame = 0;
    std::uint32_t id = 0;
    std::uint32_t elapsed = 0;   // ticks
    std::uint32_t duration = 0;  // ticks
    std::array<float, 4> start{};  // timer: remaining repeats in start[0]
    std::array<float, 4> end{};
    std::uint32_t callback = 0;  // name hash, 0 for none
};

struct LayerObject {
    std::optional<std::size_t> parent;
    std::vector<UserData> user_data;
    std::vector<std::uint32_t> values;  // the layer record's values as read
    std::vector<std::size_t> children;
    std::vector<std::uint32_t> program;
    std::size_t layer = 0;
    std::array<float, 4> position{};  // x, y, z, w
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::uint32_t, 12> event_handlers{};  // name hashes, 0 for none
    std::map<std::uint16_t, std::uint32_t> properties;  // a missing key reads as 0
    std::array<std::uint16_t, 8> tab_stops{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint32_t resource_bank = 0;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::array<float, 3> rotation{};
    std::uint32_t resource = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t kind = 0;
    std::vector<Action> actions;
    // The slot's generation, and whether its object was let go (the slot
    // then waits to be taken again).
    std::uint32_t generation = 0;
    bool released = false;

    std::uint32_t property(std::uint16_t key) const {
        const auto it = properties.find(key);
        return it == properties.end() ? 0 : it->second;
    }
    void set_property(std::uint16_t key, std::uint32_t value) { properties[key] = value; }
};

// Writes what an action leaves when it ends (its end values, the last
// frame); a timer or a ping-pong action does not start again.
void finish_action(LayerObject& object, Action& action);

// Runs an animated sprite's command program for one tick.
void step_program(LayerObject& object);

struct ScreenLayer {
    std::optional<std::size_t> owning_screen;
    std::string name;  // the layer's script module
    std::vector<std::size_t> roots;
    std::vector<std::size_t> objects;
    std::size_t module = 0;  // the machine's module that holds the handlers
    std::uint32_t name_hash = 0;
    std::uint32_t users = 1;
    bool active = true;
    WipeState wipe;
    // The most objects the layer may hold (its screen's room when it was
    // loaded), and how many of its own and added ones were left out then.
    std::size_t max_objects = std::numeric_limits<std::size_t>::max();
    std::size_t objects_left_out = 0;
    bool object_table_used_up = false;  // what left them out: no slot left in the front end's table
    // As an object's: the slot's generation, and whether the layer was let go.
    std::uint32_t generation = 0;
    bool released = false;
};

// The object an object handle names: in the table, held and of the
// handle's generation; none otherwise.
std::optional<std::size_t> object_of_handle(std::span<const LayerObject> objects, std::uint32_t handle);
// The handle of the object in that slot.
inline std::uint32_t handle_of(std::span<const LayerObject> objects, std::size_t index) {
    return object_handle(index, index < objects.size() ? objects[index].generation : 0);
}
// Puts an object in the oldest slot let go, else at the end of the table
// while it holds fewer than MAX_OBJECTS; gives its index, none when full.
std::optional<std::size_t> place_object(std::vector<LayerObject>& objects, std::deque<std::size_t>* free_slots,
                                        LayerObject object);

// Object kinds by record tag; none for a tag that makes no object.
std::optional<std::uint8_t> object_kind_of(std::string_view tag);

// Takes a user-data record's values and gives the handle they are kept under.
using UserDataStore = std::function<std::uint32_t(std::span<const std::uint32_t>)>;

// Builds the objects of `records` (and, recursively, their nested object
// records), appending each to `objects` and to `layer_objects`; gives the
// indices of the objects made at this level, in record order. Once
// `layer_objects` holds `max_objects`, or the table is full, no more are
// made: `left_out` counts them, nested ones included. Objects take the
// slots of `free_slots` first.
std::vector<std::size_t> build_layer_objects(std::span<const kro_formats::LayerRecord> records, std::size_t layer,
                                             std::optional<std::size_t> parent, std::vector<LayerObject>& objects,
                                             std::vector<std::size_t>& layer_objects, const UserDataStore& store,
                                             std::size_t max_objects = std::numeric_limits<std::size_t>::max(),
                                             std::size_t* left_out = nullptr,
                                             std::deque<std::size_t>* free_slots = nullptr);

// One object that a pack's layout adds to a layer.
struct AddedObject {
    float x = 0.0f, y = 0.0f;
    std::uint32_t id = 0;
    std::uint32_t image = 0;
    std::uint16_t width = 0, height = 0;  // both 0: no size
    std::uint32_t parent = 0;             // parent object id, 0 for a root
    std::uint32_t order = 0;
    std::uint32_t template_id = 0;  // 0: none
};

// Each property's value taken as a float, 0.0 when missing.
std::array<float, 4> object_floats(const LayerObject& object, std::array<std::uint16_t, 4> ids);
// The low byte of each property, first id in the lowest byte.
std::uint64_t object_bytes(std::array<std::uint16_t, 5> ids, const LayerObject& object);
// Marks an object that gets a spline action of the given kind.
void set_object_flag(LayerObject& object, std::uint8_t spline_kind);
// Those of `indices`, in order, whose objects a layout added and no entry
// of `entries` carries the id of any more.
std::vector<std::size_t> stale_added_objects(std::span<const std::size_t> indices,
                                             std::span<const LayerObject> objects,
                                             std::span<const AddedObject> entries);

}  // namespace kro_plix
