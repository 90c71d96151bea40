#pragma once
// The front-end state: the screen objects, layers, data store entries,
// queues and maps of the front end (everything but the script machine),
// and the native bridge through which the machine reaches the natives.
//
// Single-threaded: a FrontEnd and its Vm are used only by the thread that
// runs the front end; natives run inside the interpreter with both borrowed.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_anim/control.hpp"
#include "kro_formats/exe_tables.hpp"
#include "kro_formats/strings.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/keys.hpp"
#include "kro_plix/layer.hpp"
#include "kro_plix/layout.hpp"
#include "kro_plix/memcard.hpp"
#include "kro_plix/numbered.hpp"
#include "kro_plix/resources.hpp"
#include "kro_plix/screens.hpp"
#include "kro_plix/text.hpp"
#include "kro_plix/vm.hpp"

namespace kro_plix {

// The hash bound as a native although no native carries it; calls of it
// are only counted.
inline constexpr std::uint32_t UNKNOWN_NATIVE_HASH = 0x5796'95A0;
// Input events one dispatch delivers (one a tick); the rest are dropped.
inline constexpr std::size_t MAX_INPUT_EVENTS = 1024;
// Bytes that the front end's log takes in one tick and in all; past either,
// lines are dropped and one line says so.
inline constexpr std::uint64_t MAX_LOG_TICK_BYTES = std::uint64_t{64} << 10;
inline constexpr std::uint64_t MAX_LOG_BYTES = std::uint64_t{16} << 20;
// Code units of text that one frame lays out, over all its layers and
// objects; past it the rest are not laid out (nor drawn) and the screen flow
// tells it once a screen.
inline constexpr std::size_t MAX_FRAME_GLYPHS = 32768;
// Bytes that the laid-out texts kept between frames may hold.
inline constexpr std::size_t MAX_TEXT_CACHE_BYTES = std::size_t{8} << 20;
// Clip names not found that the front end counts; others are not kept.
inline constexpr std::size_t MAX_MISSING_CLIPS = 256;
// The data store entry that holds the language.
inline constexpr std::uint32_t LANGUAGE_ENTRY = 0x01B2'3891;

// A request that the general natives leave for the game's front-end host.
struct HostCommand {
    enum class Kind : std::uint8_t {
        FrontendEntry = 0,
        InFrontend = 1,
        LoadScreen = 2,
        Pause = 3,
        Timeout = 4,
        Language = 5,
        AudioVolume = 6,
        ResultsSpeech = 7,
        PlayMovie = 8,
        RefreshWavyFlags = 9,
        ControlsScreen = 10,
        ScreenFade = 11,
        FrontendSpeech = 12,
        CutSceneSpeech = 13,
        PlayCutScene = 14,
        ChallengeSpeech = 15,
        WideScreen = 16,
        InitMatch = 17,
        DeInitMatch = 18,
        LoadSet = 19,
        UnloadSet = 20,
        GameInitGameAudio = 21,
        ChangeDisplay = 22,
    };
    Kind kind = Kind::FrontendEntry;
    // The numbers of the payload in order (a flag as 0 or 1, a byte as its
    // value); unused ones are 0.
    std::array<std::uint32_t, 3> values{};
    std::string text;  // PlayMovie: the movie; ControlsScreen: the screen path
    friend bool operator==(const HostCommand&, const HostCommand&) = default;
};

// The host commands of the front end, numbered from 0 in the order they
// were queued. Readers keep the number they have read up to; commands are
// let go two ticks after they were queued (`begin_tick`), so a reader that
// looks once a tick misses none and the list never grows with the run.
class HostCommands : public NumberedList<HostCommand> {
public:
    void push_back(HostCommand command);
    // Commands of the kind ever queued, held or let go.
    std::uint64_t count(HostCommand::Kind kind) const { return counts_[static_cast<std::size_t>(kind) % 32]; }
    // Lets go of the commands queued before the previous call.
    void begin_tick();
    void clear() { *this = HostCommands{}; }

private:
    std::size_t mark_ = 0;  // size() at the previous begin_tick
    std::array<std::uint64_t, 32> counts_{};
};

// The queues the natives fill for the host and the screen flow. Each takes
// at most MAX_QUEUED_PER_TICK entries a tick (wipe watchers: a layer holds
// at most MAX_WIPE_WATCHERS); the rest are dropped and the screen flow
// tells it once a screen.
enum class Queue : std::uint8_t { HostCommands, AudioEvents, CliCommands, FlowRequests, WipeWatchers };
inline constexpr std::size_t QUEUE_KINDS = 5;
inline constexpr std::size_t MAX_QUEUED_PER_TICK = 256;
inline constexpr std::size_t MAX_WIPE_WATCHERS = 64;
std::string_view queue_name(Queue queue);

// A script callback that a native asks for; run by the bridge right after
// the native returns.
struct CallbackRequest {
    std::uint64_t layer = 0;
    std::uint32_t hash = 0;  // an export of the layer's module
    std::vector<std::uint32_t> args;
};

struct InputEvent {
    std::uint8_t kind = 0xFF;  // 0 focus gained, 1 focus lost, 2..4 input; 0xFF none
    std::uint8_t source = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

struct DisplayMode {
    std::uint32_t width = 0, height = 0, depth = 0;
};

struct PendingCallback {
    std::uint64_t module = 0;
    std::uint32_t hash = 0;
    std::uint32_t value = 0;
};

using ObjectKey = std::pair<std::uint32_t, std::uint32_t>;  // (layer name hash, object id)

// One particle of the pool that all emitters share.
struct ParticleSlot {
    bool live = false;
    std::uint64_t emitter = 0;
    std::array<float, 2> position{};
    std::array<float, 2> velocity{};  // per second
    std::int32_t life = 0;            // ticks left
    std::int32_t fade_start = 0;
    float angle = 0.0f;
    float spin = 0.0f;  // radians per second
    float size = 0.0f;
};
inline constexpr std::size_t PARTICLE_SLOTS = 128;

// One of a puppet's eight animation slots: the clip a script asked for and
// the callback armed on its completions.
struct AnimSlot {
    std::string clip;
    std::int32_t clip_id = -1;  // -1: no callback armed
    std::uint32_t value = 0;    // completions still to wait for
    std::uint32_t callback = 0;
    std::uint32_t name_address = 0;  // the clip name in script memory, 0 for none
};

struct PuppetState {
    kro_anim::PuppetController controller = kro_anim::PuppetController::create();
    std::uint32_t look_at = 0;
    std::array<float, 3> look_at_point{};
    std::array<AnimSlot, 8> slots{};
};

// The clips of a puppet's animation set, with its skeleton when one was found.
struct PuppetClips {
    kro_anim::ClipLibrary library;
    std::optional<kro_anim::Skeleton> skeleton;
};

// Where puppets' clips come from; the session installs one.
class PuppetClipSource {
public:
    virtual ~PuppetClipSource() = default;
    virtual std::optional<PuppetClips> clips(std::uint32_t resource_id, const kro_formats::VsoResource& entry) = 0;
};

// A puppet's controller over its clips, posed at rest when the skeleton is known.
kro_anim::PuppetController puppet_controller(PuppetClips clips);

// What a parent hands to its children while drawing.
struct DrawState {
    std::array<float, 4> position{};
    std::array<float, 4> colour{1, 1, 1, 1};
    std::array<float, 3> rotation{};
    std::uint32_t resource = 0;
    std::uint32_t size = 0;  // width in the low 16 bits
};

struct DrawContext {
    ScreenFrame frame;
    std::vector<ClipRect> clips{ROOT_CLIP};
    std::uint16_t clip_counter = 0;
    DiscResources* disc = nullptr;
};

// An object's place (A) and reach (B) as layer drawing measures them.
struct ExtentRecord {
    std::array<float, 4> a{};
    std::size_t object = 0;
    std::array<float, 4> b{};
};

// The clip stack never holds more than this many entries.
inline constexpr std::size_t MAX_CLIP_ENTRIES = 17;

// A measured extent as a whole number of screen units (0 when it is not finite or too large).
std::uint16_t picture_extent(float f);

// The particles' generator: the state is its 15-bit draw.
std::uint32_t particle_draw(std::uint32_t& state);

class FrontEnd : public NativeHost {
public:
    // Slots let go of (release_layer) wait in the two lists, oldest first,
    // to be taken by later objects and layers.
    std::vector<LayerObject> objects;
    std::vector<ScreenLayer> layers;
    std::deque<std::size_t> free_objects, free_layers;
    std::vector<DataStoreEntry> store_entries;
    std::vector<std::uint32_t> load_set_crcs;
    std::vector<std::string> log_lines;  // never removed; readers keep their place
    std::uint64_t log_tick_bytes = 0, log_bytes = 0;
    bool log_tick_dropped = false, log_dropped = false;
    // Taken by the host each tick; what a host leaves is let go at the next.
    std::vector<std::uint32_t> audio_events;
    std::vector<FlowRequest> flow_requests;
    // No host runs these; each tick's are let go at the next.
    std::vector<std::string> cli_commands;
    std::vector<std::uint8_t> layer_input_block;
    std::optional<std::pair<std::string, std::string>> card_texture;
    HostCommands host_commands;  // readers keep their place
    // Entries queued this tick, and queues that dropped some since the
    // screen flow last told it.
    std::array<std::size_t, QUEUE_KINDS> queued_this_tick{};
    std::array<bool, QUEUE_KINDS> queue_dropped{};
    std::vector<DisplayMode> display_modes;
    std::map<std::string, std::uint32_t> missing_clips;  // at most MAX_MISSING_CLIPS names
    std::deque<InputEvent> input_queue;
    std::vector<kro_formats::StsTable> languages;
    std::map<std::string, std::uint32_t> native_counts;  // calls of natives that do not exist
    std::vector<PendingCallback> pending_callbacks;
    std::map<ObjectKey, std::u16string> text_overrides;
    // Text objects whose strings could not be formatted: told once, and not
    // formatted again for drawing.
    std::set<std::size_t> text_failures;
    // Code units that a tick and the frame after it may still lay out
    // together (texts the tick's scripts set, then the frame's own), and
    // whether texts were cut since the screen flow last told it.
    std::size_t frame_glyphs_left = MAX_FRAME_GLYPHS;
    bool glyphs_cut = false;
    // Set while a frame is drawn: the first time it shows a text that its
    // tick laid out, that text costs nothing again.
    bool in_frame = false;
    // Starts the glyph budget again (a tick, or the end of a frame).
    void begin_glyph_budget() {
        frame_glyphs_left = MAX_FRAME_GLYPHS;
        ++glyph_period_;
        prepaid_.clear();
    }
    std::map<ObjectKey, std::uint32_t> image_overrides;
    std::map<ObjectKey, ObjectOverride> object_layouts;
    std::array<ParticleSlot, PARTICLE_SLOTS> particles{};
    std::map<std::uint64_t, PuppetState> puppets;  // by object index
    std::unique_ptr<PuppetClipSource> puppet_clips;
    std::array<float, 2> widening{};  // how far the visible screen reaches past 0..512, set by the host
    std::unordered_map<std::uint32_t, std::vector<AddedObject>> added_objects;
    std::unordered_map<std::uint32_t, std::string> native_names;  // binding hash to native name
    std::unordered_map<std::uint32_t, std::string> symbol_names;  // export names, for messages
    std::array<std::uint8_t, 16> link_reply{};
    std::optional<std::array<std::int8_t, 150>> link_cards;
    std::uint32_t particle_seed = 1;
    std::uint32_t rand_state = 1;
    std::uint32_t language = 0;
    std::uint32_t puppet_callbacks = 0;
    std::uint32_t puppet_seed = 1;
    float tick_ms = 1000.0f / 24.0f;  // 41.666668
    std::uint8_t input_switch = 1;    // key input reaches take_input
    KeyBindings key_bindings = KeyBindings::load(std::nullopt);
    KeyState key_state;
    std::optional<LanguageStrings> text_state;  // absent until the session installs it
    // The memory-card machine: its state and sub-state are the two progress
    // values of the session's log; its device is replaced by the host.
    MemcardState memcard;
    std::shared_ptr<DiscResources> disc;  // set and replaced by the host
    std::unordered_map<std::uint32_t, std::shared_ptr<const WipeFrames>> wipes;  // by resource id
    std::optional<kro_formats::CardTable> card_table;

    // The values the general natives keep, which the host reads.
    bool render_to_texture = true;
    bool controllers_present = true;
    std::uint8_t paused = 0;
    std::uint8_t in_frontend = 0;
    std::uint8_t frontend_entered = 0;
    std::uint8_t force_feedback = 0;
    std::uint8_t wide_screen = 0;
    std::uint8_t exit_requested = 0;
    std::uint8_t stadium_render = 0;
    std::uint32_t display_mode = 0;
    std::uint32_t puppet_hack = 0;
    std::array<float, 3> ambient_colour{};
    std::array<std::array<float, 3>, 3> diffuse_colours{};
    std::array<std::array<float, 3>, 3> light_directions{};

    FrontEnd();

    // The first data store entry with the hash, or null, through an index
    // that follows appends to `store_entries` (entries are never changed in
    // place; a shorter list, or a stale place, makes it start again).
    const DataStoreEntry* find_store_entry(std::uint32_t hash) const;
    // The u32 of the first data store entry with the hash.
    std::optional<std::uint32_t> global(const Vm& vm, std::uint32_t hash) const;
    // Element `index` of that entry as u16 (a count of 0 counts as 1).
    std::optional<std::uint16_t> global_u16(const Vm& vm, std::uint32_t hash, std::uint32_t index) const;
    // Writes the entry's u32 when the entry exists and is mapped.
    void set_global(Vm& vm, std::uint32_t hash, std::uint32_t value) const;
    void set_language(Vm& vm, std::uint32_t language_id);
    // Whether the language is listed; installs its strings when there are any.
    bool switch_strings(Vm& vm, std::uint32_t language_id);
    // Tells the scripts which of the four known display modes are offered.
    void set_display_modes(Vm& vm) const;
    void learn_symbol_names(const Vm& vm);

    // Appends a line to log_lines within MAX_LOG_TICK_BYTES a tick and
    // MAX_LOG_BYTES in all; the first line dropped by each cap is told.
    void log(std::string line);
    // Whether a line could still be kept this tick (callers skip formatting one).
    bool log_room() const { return log_tick_bytes < MAX_LOG_TICK_BYTES && log_bytes < MAX_LOG_BYTES; }
    void begin_log_tick() { log_tick_bytes = 0; }
    // Starts a tick of the queues: counts from 0, lets go of what no host took.
    void begin_queue_tick();
    // Whether one more entry may join the queue this tick; false records a drop.
    bool queue_room(Queue queue);

    // The index of the object a handle names, or the native error the
    // strict object natives fail with.
    static VmResult<std::size_t> object_at(std::span<const LayerObject> objects, std::uint32_t handle);

    // ---- layers ----
    // Loads the layer of a linked module from its script object's bytes,
    // with at most `max_objects` objects (the layer's objects_left_out
    // counts the rest), in a slot let go of when there is one; fails when
    // MAX_LAYERS are held.
    VmResult<std::size_t> add_layer(Vm& vm, std::size_t module, std::span<const std::uint8_t> bytes,
                                    std::size_t max_objects = std::numeric_limits<std::size_t>::max());
    // Applies the packs' added objects to one layer, or to every active one;
    // gives how many added objects found no room in the layer. relayout
    // tells those in one line a layer.
    std::size_t apply_layer_layout(std::size_t layer);
    void relayout();
    // Runs the handlers of one event slot over a layer's objects; gives how many ran.
    VmResult<std::uint32_t> send_event(Vm& vm, std::size_t layer, std::size_t slot);
    VmResult<std::uint32_t> send_layer_message(Vm& vm, std::size_t layer, std::span<const std::uint32_t> values);
    VmResult<std::uint32_t> send_layer_event(Vm& vm, std::size_t layer, std::uint32_t value);

    // ---- input, focus and menus ----
    void take_input();
    // Delivers the queue, at most MAX_INPUT_EVENTS of it (one line in
    // log_lines when more were queued, which are dropped); the last handler
    // error met, if any.
    VmResult<void> dispatch_input(Vm& vm);
    void queue_menu_focus(std::size_t menu);
    VmResult<void> refresh_menu(Memory& memory, std::size_t menu);
    VmResult<void> select_menu_item(Memory& memory, std::size_t menu, std::size_t item);
    VmResult<void> move_menu_selection(Vm& vm, std::size_t module, std::size_t menu, bool forward);
    VmResult<std::uint32_t> start_layer(Vm& vm, std::size_t layer);
    VmResult<void> run_callbacks(Vm& vm);

    // ---- layer update and actions ----
    // One tick of a layer: tick handlers, actions, programs, end callbacks.
    VmResult<void> update_layer(Vm& vm, std::size_t layer);
    // Appends `action` (kind, kind bytes, parameters, id, end values and
    // callback filled in) with its duration and start values set.
    VmResult<void> add_action(std::uint32_t handle, Action action, std::uint32_t duration_ms);
    // ---- particles ----
    // Frees, spawns and moves the pool's particles for this tick's emitters.
    std::vector<FrameParticle> update_particles(std::span<const std::uint64_t> emitters);
    std::optional<FrameParticle> step_particle(std::size_t slot);
    // (hidden, offset x, offset y) of the layout overrides on the object and its parents.
    std::tuple<bool, float, float> layout_offset(std::size_t object) const;
    bool particle_gone(std::size_t slot) const;

    // ---- puppet requests, cards and the card link ----
    // Plays a clip on the object's puppet; a tracked slot keeps the clip's
    // name in script memory for its end callback.
    VmResult<void> play_puppet_anim(Vm& vm, std::size_t object, const std::string& clip, std::uint32_t value,
                                    std::uint32_t mode, std::uint32_t parameter, std::uint32_t callback,
                                    std::uint32_t overlay, std::uint32_t slot);
    // The collected cards, repairing the stored total and awarding the last card.
    VmResult<std::uint32_t> count_cards(Vm& vm);
    // Sets `link_reply` to the answer to a packet of the card link.
    void link_packet(const Vm& vm, std::uint32_t type, std::uint32_t first, std::uint32_t second);

    // Steps the puppets of the active layers and runs their clip callbacks.
    VmResult<void> tick_puppets(Vm& vm);
    // A puppet's model matrix; none for an object that is not a puppet.
    std::optional<Mat4> placement(std::size_t object) const;

    // ---- layer drawing ----
    // Draws the listed layers that are active and not yet in `drawn`, appending them to it.
    ScreenFrame draw_layers(std::span<const std::size_t> order, std::vector<std::size_t>& drawn,
                            DiscResources* disc);
    // Children below MAX_OBJECT_DEPTH are not drawn.
    void draw_object(std::size_t object, const DrawState& parent, const LayoutFrame& frame, DrawContext& context,
                     std::size_t depth = 0);
    // The frame's `uv_transforms` as a drawing under other placement
    // overrides would make them, from the positions in its `offsets`, so that
    // a host can show changed pins and scales before the next tick. Objects
    // hidden there, or under a hidden ancestor, are left out.
    std::vector<UvTransform> placements_under(const ScreenFrame& frame,
                                              const std::map<ObjectKey, ObjectOverride>& overrides,
                                              std::array<float, 2> widening) const;
    CameraView camera_view(std::size_t object) const;
    TextureRef texture_ref(std::size_t object) const;
    void anchor_offset(std::size_t object, std::array<float, 4>& position, DiscResources* disc) const;
    std::array<float, 4> object_size(std::size_t object, DiscResources* disc) const;
    std::pair<std::array<float, 4>, std::array<float, 4>> object_extents(std::size_t object,
                                                                         std::array<float, 4> parent,
                                                                         DiscResources* disc,
                                                                         std::vector<ExtentRecord>& records,
                                                                         std::size_t depth = 0) const;
    // Stores the subtree's extents in keys 60..88 of its objects.
    void layer_extents(std::size_t object, DiscResources* disc);
    // The size of the layer's first object with the id, for inline pictures of texts.
    std::optional<std::pair<float, float>> inline_object_size(std::size_t layer, std::uint32_t id,
                                                              DiscResources* disc) const;
    // ---- text objects ----
    // The pack layout's replacement text, else the object's shared text.
    std::optional<std::vector<std::uint16_t>> object_text(std::size_t object) const;
    // The object's own shared text (its key 196, 1-based), replacement texts
    // not consulted.
    std::optional<std::vector<std::uint16_t>> own_object_text(std::size_t object) const;
    // Formats the object's string into a new shared text (releasing the old
    // one) and, with a disc font, stores its laid-out size in keys 212 and 214.
    void format_text_object(Vm& vm, std::size_t object);
    // Formats the layer's text objects that hold no text.
    void format_layer_texts(Vm& vm, std::size_t layer);
    // Gives back the shared texts of a layer's text objects.
    void release_layer_texts(std::size_t layer);
    // Lets go of a layer no screen uses any more, with its objects, the
    // script memory blocks they keep (user data, puppets' clip names) and
    // what the front end keeps by their indices; their slots wait to be
    // taken again, under a new generation. A slot that has been through all
    // its generations is retired instead, never to be taken again.
    void release_layer(Memory& memory, std::size_t layer);
    // Lets go of one object's slot (the caller has taken it out of its
    // layer and parent), or retires it.
    void let_go_object(std::size_t object);
    // Slots retired so.
    std::size_t retired_objects = 0, retired_layers = 0;
    // Objects and layers held (not let go).
    std::size_t held_objects() const { return objects.size() - free_objects.size() - retired_objects; }
    // No slot is left for another object: the table is at its size and its
    // let-go slots are taken again or retired.
    bool object_table_used_up() const { return objects.size() >= MAX_OBJECTS && free_objects.empty(); }
    std::size_t held_layers() const { return layers.size() - free_layers.size() - retired_layers; }
    // The object's text laid out within the width of its nearest sized or clipping ancestor.
    std::optional<TextLayout> text_lines(std::size_t object, const FontMetrics& font,
                                         const PictureSize& pictures) const;
    // As text_lines, within the frame's glyph budget (a text past it is laid
    // out only as far as the budget reaches) and kept between frames while
    // its text, font and placement do not change. Null without a text or room.
    std::shared_ptr<const TextLayout> laid_out_text(std::size_t object, const FontMetrics& font,
                                                    std::uint32_t font_id, const PictureSize& pictures);
    std::size_t text_cache_bytes() const { return text_cache_bytes_; }

    // The native bridge.
    bool has_native(std::uint32_t hash) const override;
    VmResult<std::uint32_t> call_native(Vm& vm, std::uint32_t hash, std::span<const std::uint32_t> args,
                                        std::uint32_t mask) override;
    // Runs a native's callback request on an active layer; requests on
    // missing or inactive layers are dropped.
    VmResult<void> run_callback(Vm& vm, const CallbackRequest& request);

private:
    struct CachedLayout {
        std::vector<std::uint16_t> text;
        std::uint32_t font = 0;
        const FontMetrics* metrics = nullptr;
        std::uint64_t measures = 0;
        TextLayoutOptions options;
        std::shared_ptr<const TextLayout> layout;
        // Laid out outside a frame in this budget's period, and not yet shown:
        // paid for already.
        std::uint64_t prepaid = 0;
    };
    std::uint64_t glyph_period_ = 1;
    // Objects whose texts were laid out outside a frame in this budget's
    // period, with the units laid out (the last layout of each).
    std::unordered_map<std::size_t, std::size_t> prepaid_;
    std::unordered_map<std::uint64_t, CachedLayout> text_cache_;  // by a hash of what the layout depends on
    std::size_t text_cache_bytes_ = 0;

    TextLayoutOptions text_options(std::size_t object) const;
    mutable std::unordered_map<std::uint32_t, std::size_t> store_index_;  // hash to its first entry
    mutable std::size_t store_indexed_ = 0;                               // entries indexed

    VmResult<std::uint32_t> send(Vm& vm, std::size_t layer, std::size_t slot, std::span<const std::uint32_t> values);
    // Calls the exported function with the hash in the module.
    VmResult<std::uint32_t> call_handler(Vm& vm, std::size_t module, std::uint32_t hash,
                                         std::span<const std::uint32_t> args);
};

// The 210 natives with their binding hashes, in family order.
struct NativeName {
    std::string_view name;
    std::uint32_t hash = 0;
};
std::span<const NativeName> native_table_names();

}  // namespace kro_plix
