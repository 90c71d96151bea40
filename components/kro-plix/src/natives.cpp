/*
 * Turns a native's binding hash into its name and handler, and implements the handlers for
 * formatted logging, keys, menus, object flags, screen flow requests and the data store. The table
 * is built on the first lookup from ROWS, taking handlers by name from BUILT and from the object,
 * general and card families; a native that no family names keeps a null handler. Handlers read
 * their arguments from a Call, act on the shared FrontEnd or the VM's memory, and return a 32-bit
 * result or a VmError. Several serve more than one native and tell them apart by the name in the
 * Call.
 */
#include "natives.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/text.hpp"
#include "kro_os/print.hpp"

namespace kro_plix::natives {

// A failed read passes its fault on to the caller. The step charge for the length is made inside
// string_bytes, so it must not be made again here.
MemResult<std::string> Call::string_arg(std::size_t i) const {
    auto bytes = string_bytes(i);
    if (!bytes) return std::unexpected(bytes.error());
    return utf8_lossy(*bytes);
}

namespace {

// One line of the native list. Zero works as the "derive it" mark for the hash, so a native cannot
// be bound to a literal hash of 0 through this table.
struct Row {
    std::string_view name;
    std::uint32_t hash;  // 0: the name hash of the name
};

// Every native, by family; a few are bound by hashes of their own.
constexpr Row ROWS[] = {
    {"LayerObj_SetX", 0},
    {"LayerObj_SetY", 0},
    {"LayerObj_SetZ", 0},
    {"LayerObj_SetW", 0},
    {"LayerObj_SetH", 0},
    {"LayerObj_GetX", 0},
    {"LayerObj_GetY", 0},
    {"LayerObj_GetZ", 0},
    {"LayerObj_GetW", 0},
    {"LayerObj_GetH", 0},
    {"LayerObj_GetFlags", 0},
    {"LayerObj_SetFlag", 0},
    {"LayerObj_ResetFlag", 0},
    {"LayerObj_GetObjectID", 0},
    {"LayerObj_SetPosition", 0},
    {"LayerObj_SetRGBA", 0},
    {"LayerObj_SetR", 0},
    {"LayerObj_SetG", 0},
    {"LayerObj_SetB", 0},
    {"LayerObj_SetA", 0},
    {"LayerObj_GetRotX", 0},
    {"LayerObj_GetRotY", 0},
    {"LayerObj_GetRotZ", 0},
    {"LayerObj_SetRot", 0},
    {"LayerObj_SetRotX", 0},
    {"LayerObj_SetRotY", 0},
    {"LayerObj_SetRotZ", 0},
    {"LayerObj_SetInputBlock", 0},
    {"LayerObj_GetCalculatedExtents", 0},
    {"LayerObj_GetObject", 0},
    {"LayerObj_GetChildObject", 0},
    {"LayerObj_GetSiblingObject", 0},
    {"LayerObj_GetParentObject", 0},
    {"LayerObj_GetChildCount", 0},
    {"LayerObj_GetUserParam", 0},
    {"General_FindObjectInLayer", 0},
    {"General_FindLayer", 0},
    {"LayerObj_KillAction", 0},
    {"LayerObj_AddAction_Alpha", 0},
    {"LayerObj_AddAction_Colour", 0},
    {"LayerObj_AddAction_Position", 0},
    {"LayerObj_AddAction_Timer", 0},
    {"LayerObj_AddAction_Size", 0},
    {"LayerObj_Sprite_AddAction_Animate", 0},
    {"LayerObj_Model_AddAction_Spline", 0},
    {"LayerObj_SkyvaultCard_AddAction_Spline", 0x77E38ADD},
    {"LayerObj_Camera_AddAction_Spline", 0},
    {"LayerObj_Sprite_AddAction_Spline", 0},
    {"LayerObj_Puppet_AddAction_Spline", 0},
    {"LayerObj_Puppet_AddAction_RelativeSpline", 0},
    {"LayerObj_ActivateWipe", 0},
    {"LayerObj_AddWipeWatcher", 0},
    {"LayerObj_DeleteWipeWatcher", 0},
    {"LayerObj_Text_GetStringID", 0},
    {"LayerObj_Text_SetStringID", 0},
    {"LayerObj_Text_SetStringIDWithIndex", 0},
    {"LayerObj_Text_ForceReformatting", 0},
    {"LayerObj_Text_SetEffectFlag", 0},
    {"LayerObj_Text_ResetEffectFlag", 0},
    {"LayerObj_Menu_GetCurrentSelection", 0},
    {"LayerObj_Menu_GetCurrentSelectionIndex", 0},
    {"LayerObj_Menu_SetCurrentSelection", 0},
    {"LayerObj_Menu_SetCurrentSelectionIndex", 0},
    {"LayerObj_Menu_SetStartSelectionIndex", 0},
    {"LayerObj_Menu_ForceChildUpdate", 0},
    {"LayerObj_Slider_SetValue", 0},
    {"LayerObj_Sprite_GetResourceID", 0},
    {"LayerObj_Sprite_SetResourceID", 0},
    {"LayerObj_AnimatedSprite_GetResourceID", 0},
    {"LayerObj_AnimatedSprite_SetResourceID", 0},
    {"LayerObj_AnimatedSprite_ResetAnimation", 0},
    {"LayerObj_AnimatedSprite_GotoLabel", 0},
    {"LayerObj_AnimatedSprite_SetFrame", 0},
    {"LayerObj_Model_SetResource", 0},
    {"LayerObj_Model_SetRotationMode", 0},
    {"LayerObj_SkyvaultCard_SetRotationMode", 0x70D47C4C},
    {"LayerObj_Camera_SetInterest", 0},
    {"LayerObj_Camera_SetFocusInterest", 0},
    {"LayerObj_Particle_SetDesc", 0},
    {"LayerObj_Puppet_PlayAnim", 0},
    {"LayerObj_Puppet_PlayAnimCB", 0},
    {"LayerObj_Puppet_PlayAnimFlags", 0},
    {"LayerObj_Puppet_PlayAnimCBFlags", 0},
    {"LayerObj_Puppet_PlayAnimCBID", 0},
    {"LayerObj_Puppet_PlayAnimOverlay", 0},
    {"LayerObj_Puppet_PlayAnimOverlayCB", 0},
    {"LayerObj_Puppet_FadeDownSecondaryAnims", 0},
    {"LayerObj_Puppet_FadeUpSecondaryAnims", 0},
    {"LayerObj_Puppet_LookAtPosition", 0},
    {"General_RequestExit", 0},
    {"General_RequestExitToNode", 0},
    {"General_RequestJumpToNode", 0},
    {"General_PreTransitionDone", 0},
    {"General_ReadyToExit", 0},
    {"General_SetExitRequestFlag", 0},
    {"General_FrontendEntry", 0},
    {"General_FrontendCutSceneEntry", 0},
    {"General_LoadScreen", 0},
    {"General_TimeoutEnable", 0},
    {"General_ChangeLanguage", 0},
    {"General_AudioVolumeEvent", 0},
    {"General_SendAudioEvent", 0},
    {"General_PlayResultsSpeech", 0},
    {"General_PlayFrontendSpeech", 0},
    {"General_PlayCutSceneSpeech", 0},
    {"General_PlayChallengeSpeech", 0},
    {"General_PlayCutScene", 0},
    {"General_PlayMovie", 0},
    {"General_RefreshWavyFlags", 0},
    {"General_SetAsianInput", 0},
    {"General_SetNonAsianInput", 0},
    {"General_ScreenFade", 0},
    {"General_EnableWideScreen", 0},
    {"General_ChangeDisplay", 0},
    {"General_InitMatch", 0},
    {"General_DeInitMatch", 0},
    {"General_GameInitGameAudio", 0},
    {"General_LoadSet", 0},
    {"General_UnloadSet", 0},
    {"General_LoadSetIDFromCRC", 0},
    {"General_ExecuteCLICommand", 0},
    {"General_IsPaused", 0},
    {"General_SetPaused", 0},
    {"General_BlockInput", 0},
    {"General_ToggleInputOnOff", 0},
    {"General_EnableForceFeedback", 0},
    {"General_EnableStadiumRender", 0},
    {"General_UseRenderToTexture", 0},
    {"General_GetCurrentDisplaymode", 0},
    {"General_VerifyDisplay", 0},
    {"General_PuppetHack", 0},
    {"General_IsPlayersControllerPresent", 0},
    {"General_SetLoadingController", 0},
    {"General_Light_SetAmbientColour", 0},
    {"General_Light_GetAmbientColour", 0},
    {"General_Light_SetDiffuseColour_0", 0},
    {"General_Light_SetDiffuseColour_1", 0},
    {"General_Light_SetDiffuseColour_2", 0},
    {"General_Light_GetDiffuseColour_0", 0},
    {"General_Light_GetDiffuseColour_1", 0},
    {"General_Light_GetDiffuseColour_2", 0},
    {"General_Light_SetDirection_0", 0},
    {"General_Light_SetDirection_1", 0},
    {"General_Light_SetDirection_2", 0},
    {"General_Light_GetDirection_0", 0},
    {"General_Light_GetDirection_1", 0},
    {"General_Light_GetDirection_2", 0},
    {"General_GetControlKey", 0},
    {"General_SetControlKey", 0},
    {"General_GetRawKey", 0},
    {"General_IsKeyFree", 0},
    {"General_IsKeyTypeCompatible", 0},
    {"General_SaveKeyBindings", 0},
    {"General_LoadKeyBindings", 0},
    {"General_TotalSkyvaultCards", 0xFD54FACA},
    {"General_SetSkyvaultCard", 0xBCAF61FD},
    {"General_SetSkyvaultCardTexture", 0xB3659513},
    {"General_GetPlatformType", 0},
    {"General_GetBuildType", 0},
    {"General_GetNumPadsConnected", 0},
    {"General_NoAxesPlayerControls", 0},
    {"General_SetDepthOfField", 0},
    {"General_SetScreenOffsets", 0},
    {"General_MoveScreenOffset", 0},
    {"General_MoveScreenOffsetUp", 0},
    {"General_MoveScreenOffsetDown", 0},
    {"General_MoveScreenOffsetLeft", 0},
    {"General_MoveScreenOffsetRight", 0},
    {"General_Varadir", 0},
    {"PLIX_CalcCRC", 0x0B930A71},
    {"PLIX_CalcCRCFromCHAR", 0xBF82FA90},
    {"PLIX_CalcCRCFromWCHAR", 0x598AED38},
    {"PLIX_CheckCRC", 0x51F0BB17},
    {"PLIX_Printf", 0x6462FA0B},
    {"rand", 0},
    {"srand", 0},
    {"DataStore_CreateEntry", 0},
    {"DataStore_GetU8", 0},
    {"DataStore_GetS8", 0},
    {"DataStore_GetU16", 0},
    {"DataStore_GetS16", 0},
    {"DataStore_GetU32", 0},
    {"DataStore_GetS32", 0},
    {"DataStore_GetFP32", 0},
    {"DataStore_GetUserType", 0},
    {"DataStore_SetU8", 0},
    {"DataStore_SetS8", 0},
    {"DataStore_SetU16", 0},
    {"DataStore_SetS16", 0},
    {"DataStore_SetU32", 0},
    {"DataStore_SetS32", 0},
    {"DataStore_SetFP32", 0},
    {"DataStore_SetUserType", 0},
    {"Memcard_EnableMemoryCards", 0},
    {"Memcard_RegisterMessageCB", 0},
    {"Memcard_RegisterStateCB", 0},
    {"Memcard_Reply", 0},
    {"Memcard_ChangeState", 0},
    {"Memcard_ActivateSlot", 0},
    {"Memcard_PrepareSlot", 0},
    {"Memcard_DeleteSlot", 0},
    {"Memcard_SetCheckingMessageDisplay", 0},
    {"Memcard_CheckCard", 0},
    {"Memcard_SetSaveGameName", 0},
    {"GBALink_IsConnected", 0},
    {"GBALink_Reset", 0},
    {"GBALink_GetTimeSinceLastKeepAlive", 0},
    {"GBALink_SniffSCardCancelPacket", 0x111A8519},
    {"GBALink_SendSCardPacket", 0x05B032F5},
    {"GBALink_ReceiveSCardPacket", 0xAA975B74},
};
// Adding or removing a row fails the build until this count is changed with it, which catches a
// row lost by accident.
static_assert(std::size(ROWS) == 210);

// PLIX_Printf: the format at the first argument, the rest as its values;
// the text becomes one log line.
VmResult<std::uint32_t> plix_printf(Call& c) {
    // Checked before the format is read: with no room left, the string costs no steps and a bad
    // format address raises no error.
    if (!c.fe.log_room()) {
        c.fe.log({});  // tells the drop once
        return 0;
    }
    // The raw bytes go to the formatter undecoded, unlike string_arg, which would replace invalid
    // UTF-8.
    auto format = c.string_bytes(0);
    if (!format) return std::unexpected(VmError::memory(format.error()));
    // subspan(1) on an empty span is undefined, so a call with no arguments needs the explicit
    // empty span.
    const auto rest = c.args.size() > 1 ? c.args.subspan(1) : std::span<const std::uint32_t>{};
    c.fe.log(format_printf(c.vm, *format, rest));
    return 0;
}

// Uses find rather than operator[], so reading a missing property gives 0 without adding it to the
// object.
std::uint32_t property_of(const LayerObject& o, std::uint16_t key) {
    const auto it = o.properties.find(key);
    return it == o.properties.end() ? 0 : it->second;
}

// ---- keys ----

VmResult<std::uint32_t> get_control_key(Call& c) {
    // Arguments are narrowed before use: the first to 8 bits, the second to 16. A first argument
    // of 0x102 therefore asks for 2.
    return c.fe.key_bindings.key_for(c.byte_arg(0), c.half_arg(1));
}
VmResult<std::uint32_t> set_control_key(Call& c) {
    c.fe.key_bindings.set_key(c.byte_arg(0), c.half_arg(1), c.half_arg(2));
    return 0;
}
VmResult<std::uint32_t> is_key_free(Call& c) {
    return c.fe.key_bindings.free_key(c.byte_arg(0), c.half_arg(1)) ? 1 : 0;
}
// Reading consumes the captured key: it is swapped for 0, so a second call returns 0 until another
// key is captured.
VmResult<std::uint32_t> get_raw_key(Call& c) { return std::exchange(c.fe.key_bindings.captured_key, 0); }
VmResult<std::uint32_t> is_key_type_compatible(Call& c) {
    const std::uint32_t control = c.arg(0), key = c.arg(1);
    // The mask has bits 0, 3, 6, 9 and 23 set, so a is true for those control numbers. The test
    // below 24 comes first because shifting a 32-bit value by 32 or more is undefined.
    const bool a = control < 24 && ((0x0080'0249u >> control) & 1) != 0;
    // b is true for a key outside 1 to 10, and also when the key argument is missing altogether.
    const bool b = c.args.size() < 2 || !(key >= 1 && key <= 10);
    // The two tests must differ. Control 3 with key 5 gives a true and b false, so 1; control 3
    // with key 20 gives both true, so 0; control 4 with key 20 gives 1.
    return a != b ? 1 : 0;
}
VmResult<std::uint32_t> save_key_bindings(Call& c) {
    // The result is kept because it picks both the log line and the value the script sees, 1 for a
    // written file and 0 for a failure.
    const bool ok = c.fe.key_bindings.write_file();
    c.fe.log(ok ? "Key config save OK" : "Key config save failed");
    return ok ? 1 : 0;
}
VmResult<std::uint32_t> load_key_bindings(Call& c) {
    // Only a successful read is logged. The script gets 0 either way, so it cannot tell from the
    // result whether bindings were loaded.
    if (c.fe.key_bindings.read_file()) c.fe.log("Key config read OK");
    return 0;
}
VmResult<std::uint32_t> toggle_input(Call& c) {
    c.fe.input_switch = c.byte_arg(0);
    return 0;
}
// The block belongs to the layer, not the object: the handle only serves to find which layer to
// change. Just the low byte of the second argument counts, so 0x100 unblocks.
VmResult<std::uint32_t> set_input_block(Call& c) {
    const auto i = quiet_object(c, 0);
    if (!i) return 0;
    const std::size_t layer = c.fe.objects[*i].layer;
    if (layer < c.fe.layer_input_block.size()) c.fe.layer_input_block[layer] = c.byte_flag_arg(1) ? 1 : 0;
    return 0;
}

// ---- menus ----

VmResult<std::uint32_t> menu_get_selection(Call& c) {
    const auto i = quiet_object(c, 0);
    // Property 192 holds the handle of the current item, not its index; menu_get_selection_index
    // compares it with the children's handles.
    return i ? property_of(c.fe.objects[*i], 192) : 0;
}
// Searches the children for the one whose handle is the current selection. A result of 0 can mean
// the first child, no matching child or a bad menu handle.
VmResult<std::uint32_t> menu_get_selection_index(Call& c) {
    const auto i = quiet_object(c, 0);
    if (!i) return 0;
    const LayerObject& m = c.fe.objects[*i];
    const std::uint32_t current = property_of(m, 192);
    for (std::size_t k = 0; k < m.children.size(); ++k)
        if (handle_of(c.fe.objects, m.children[k]) == current) return static_cast<std::uint32_t>(k);
    return 0;
}
// Makes the child the menu's current item when it can be selected: 0, else 1.
VmResult<std::uint32_t> select_child(Call& c, std::size_t menu, std::optional<std::size_t> item) {
    const LayerObject& m = c.fe.objects[menu];
    // The empty item is tested first because the later tests dereference it. The item must be a
    // direct child of this menu and have flag 0x10 set; a grandchild is refused with 1.
    if (!item || std::find(m.children.begin(), m.children.end(), *item) == m.children.end() ||
        (c.fe.objects[*item].flags & 0x10) == 0)
        return 1;
    // A failure inside the selection is passed on as a VM error, separate from the plain result 1
    // for an item that cannot be selected.
    if (auto r = c.fe.select_menu_item(c.vm.memory, menu, *item); !r) return std::unexpected(std::move(r.error()));
    return 0;
}
VmResult<std::uint32_t> menu_set_selection(Call& c) {
    const auto menu = quiet_object(c, 0);
    // A bad handle or an object whose kind is not 1 returns 0, the same value as a successful
    // selection; 1 is kept for a refused item.
    if (!menu || c.fe.objects[*menu].kind != 1) return 0;
    return select_child(c, *menu, quiet_object(c, 1));
}
VmResult<std::uint32_t> menu_set_selection_index(Call& c) {
    const auto menu = quiet_object(c, 0);
    if (!menu || c.fe.objects[*menu].kind != 1) return 0;
    const std::uint16_t n = c.half_arg(1);
    const auto& children = c.fe.objects[*menu].children;
    std::optional<std::size_t> item;
    // Values from 0x8000 up are negative as signed 16-bit numbers, so 0xFFFF counts as -1 and
    // selects nothing. Narrowing comes first: an argument of 0x10002 selects index 2. An index out
    // of range leaves item empty, and select_child then returns 1.
    if (n < 0x8000 && n < children.size()) item = children[n];
    return select_child(c, *menu, item);
}
VmResult<std::uint32_t> menu_set_start_index(Call& c) {
    // Unlike the other menu handlers here, a bad handle is an error for the VM instead of a quiet
    // 0.
    auto i = FrontEnd::object_at(c.fe.objects, c.arg(0));
    if (!i) return std::unexpected(std::move(i.error()));
    // Adds property 196 when the object lacks it and overwrites it otherwise. The index is stored
    // as 16 bits and is not compared with the number of children.
    c.fe.objects[*i].properties[196] = c.half_arg(1);
    return 0;
}
VmResult<std::uint32_t> menu_force_child_update(Call& c) {
    // The focus is queued on the front end, not carried out within this call.
    if (const auto i = quiet_object(c, 0)) c.fe.queue_menu_focus(*i);
    return 0;
}

// ---- object flags ----

void change_flags(FrontEnd& fe, std::size_t i, std::uint32_t mask, bool set, bool recurse, std::size_t depth = 0) {
    LayerObject& o = fe.objects[i];
    // Bits outside the mask are kept. With flags 0x13 and mask 0x10, clearing leaves 0x03 and
    // setting leaves 0x13.
    o.flags = set ? (o.flags | mask) : (o.flags & ~mask);
    // The depth limit ends the recursion even if the child links form a loop. An object at depth
    // MAX_OBJECT_DEPTH - 1 is still changed, but its children are not.
    if (!recurse || depth + 1 >= MAX_OBJECT_DEPTH) return;
    const std::vector<std::size_t> children = o.children;
    // Child indices beyond the object list are skipped, so a stale link cannot lead to a read
    // outside it.
    for (const std::size_t c : children)
        if (c < fe.objects.size()) change_flags(fe, c, mask, set, recurse, depth + 1);
}
VmResult<std::uint32_t> set_flag(Call& c) {
    // The third argument chooses whether descendants change too. When a script leaves it out it
    // reads as 0, and only the named object changes.
    if (const auto i = quiet_object(c, 0)) change_flags(c.fe, *i, c.arg(1), true, c.byte_flag_arg(2));
    return 0;
}
VmResult<std::uint32_t> reset_flag(Call& c) {
    if (const auto i = quiet_object(c, 0)) change_flags(c.fe, *i, c.arg(1), false, c.byte_flag_arg(2));
    return 0;
}

// ---- screen flow requests ----

VmResult<std::uint32_t> flow_request(Call& c, std::uint8_t kind, bool with_values) {
    // Shared by the exit, jump and transition natives. The object handle serves to find the layer
    // that the request is for; a bad handle queues nothing.
    const auto i = quiet_object(c, 0);
    if (!i) return 0;
    const std::size_t layer = c.fe.objects[*i].layer;
    FlowRequest r;
    r.kind = kind;
    r.layer = layer;
    // The transition natives carry no values, so for them these fields keep the defaults of
    // FlowRequest.
    if (with_values) {
        r.value = c.arg(1);
        r.no_wait = c.byte_flag_arg(2) ? 1 : 0;
    }
    // Input on the layer is blocked at once, before the queue is checked, so it stays blocked even
    // when the request itself is dropped.
    if (kind == FlowRequest::RequestExit && layer < c.fe.layer_input_block.size()) c.fe.layer_input_block[layer] = 1;
    // A full queue drops the request, and the script still receives 0.
    if (c.fe.queue_room(Queue::FlowRequests)) c.fe.flow_requests.push_back(r);
    return 0;
}
VmResult<std::uint32_t> request_exit(Call& c) { return flow_request(c, FlowRequest::RequestExit, true); }
VmResult<std::uint32_t> request_to_node(Call& c) {
    // The name decides the kind: General_RequestExitToNode contains "Exit" and
    // General_RequestJumpToNode does not. Another native bound to this handler would have to fit
    // the same test.
    const bool exit = c.name.find("Exit") != std::string_view::npos;
    return flow_request(c, exit ? FlowRequest::RequestExitToNode : FlowRequest::RequestJumpToNode, true);
}
VmResult<std::uint32_t> transition_done(Call& c) {
    // Of the two names bound here, only General_ReadyToExit contains "Ready".
    const bool ready = c.name.find("Ready") != std::string_view::npos;
    return flow_request(c, ready ? FlowRequest::ReadyToExit : FlowRequest::PreTransitionDone, false);
}
VmResult<std::uint32_t> set_exit_request_flag(Call& c) {
    // Sets a flag on the front end directly; it needs no object and adds nothing to the flow
    // queue.
    c.fe.exit_requested = 1;
    return 0;
}

// ---- data store ----


// Bytes of an element by the name's width suffix; 0 for the user type.
std::uint32_t element_width(std::string_view name) {
    // 13 is the length of "DataStore_Get" and of "DataStore_Set", so DataStore_GetU16 leaves "U16"
    // and gives 2. The remaining suffixes, U32, S32 and FP32, fall through to 4. The min keeps
    // substr from throwing on a shorter name.
    const std::string_view suffix = name.substr(std::min<std::size_t>(name.size(), 13));
    if (suffix == "U8" || suffix == "S8") return 1;
    if (suffix == "U16" || suffix == "S16") return 2;
    if (suffix == "UserType") return 0;
    return 4;
}

VmResult<std::uint32_t> store_create(Call& c) {
    const std::uint32_t hash = c.arg(0);
    // The first entry for a hash wins. Creating it again allocates nothing, ignores the new type
    // and count, and leaves the output address in the fifth argument unwritten.
    if (store_entry(c.fe, hash) != nullptr) return 0;
    const std::uint32_t type = c.arg(1);
    // The element size is optional: a missing fourth argument, or one whose low 16 bits are 0,
    // takes the default for the type.
    std::uint16_t size = c.args.size() >= 4 ? c.half_arg(3) : std::uint16_t{0};
    if (size == 0) size = default_element_size(type);
    const std::uint16_t count = c.half_arg(2);
    // The count is widened before multiplying, so the largest product, 65535 x 65535 = 4294836225,
    // still fits in 32 bits.
    auto addr = c.vm.memory.alloc(std::uint32_t{count} * size);
    if (!addr) return std::unexpected(alloc_error(c.vm.memory, addr.error()));
    // Recorded only after the allocation succeeds, so an entry has a block behind it. It stays
    // recorded even if writing the address below fails.
    c.fe.store_entries.push_back({hash, type, *addr, count, size});
    if (c.args.size() >= 5 && c.arg(4) != 0)
        if (auto w = c.vm.memory.write_u32(c.arg(4), *addr); !w) return std::unexpected(VmError::memory(w.error()));
    return 0;
}

VmResult<std::uint32_t> store_get(Call& c) {
    // A missing entry reads as 0, which a script cannot tell from a stored 0.
    const DataStoreEntry* e = store_entry(c.fe, c.arg(0));
    if (e == nullptr) return 0;
    const std::uint32_t index = c.args.size() >= 2 ? c.arg(1) : 0;
    // The stride is the entry's own element size, not the width being read. With address 0x1000,
    // size 8 and index 3, the element is at 0x1018, even for a 1-byte read.
    const std::uint32_t at = e->address + e->element_size * index;
    switch (element_width(c.name)) {
        // The user type returns the element's VM address for the script to use, and no memory is
        // read.
        case 0: return at;
        // The signed and unsigned natives share this read, and the byte comes back zero-extended:
        // 0xFF returns 255. The 2-byte case works likewise.
        case 1: {
            auto v = c.vm.memory.read_u8(at);
            if (!v) return std::unexpected(VmError::memory(v.error()));
            return *v;
        }
        case 2: {
            auto v = c.vm.memory.read_u16(at);
            if (!v) return std::unexpected(VmError::memory(v.error()));
            return *v;
        }
        // FP32 comes through here too; its result is the float's raw bits, not a converted number.
        default: {
            auto v = c.vm.memory.read_u32(at);
            if (!v) return std::unexpected(VmError::memory(v.error()));
            return *v;
        }
    }
}

VmResult<std::uint32_t> store_set(Call& c) {
    const std::uint32_t width = element_width(c.name);
    // The index is the third argument here, since the value takes the second; in store_get the
    // index is the second.
    const std::uint32_t index = c.args.size() >= 3 ? c.arg(2) : 0;
    // The variable's presence alone turns the trace on, whatever its value. It runs before the
    // entry is looked up, so writes to missing entries are traced as well.
    if (width != 0 && std::getenv("KRO_DS_LOG") != nullptr) {
        kro_os::print::err("{}({:#010x}, {:#x}, {})", c.name, c.arg(0), c.arg(1), index);
    }
    const DataStoreEntry* e = store_entry(c.fe, c.arg(0));
    if (e == nullptr) return 0;
    const std::uint32_t at = e->address + e->element_size * index;
    std::vector<std::uint8_t> bytes;
    if (width == 0) {
        // For the user type the second argument is the VM address of a source element, not a
        // value. The bytes are copied out first, so source and target may overlap.
        auto src = c.vm.memory.slice(c.arg(1), e->element_size);
        if (!src) return std::unexpected(VmError::memory(src.error()));
        bytes.assign(src->begin(), src->end());
    } else {
        // Lowest byte first: 0x1234 with width 2 becomes 0x34, 0x12. Higher bits of the value are
        // dropped.
        for (std::uint32_t k = 0; k < width; ++k) bytes.push_back(static_cast<std::uint8_t>(c.arg(1) >> (8 * k)));
    }
    if (auto w = c.vm.memory.write(at, bytes); !w) return std::unexpected(VmError::memory(w.error()));
    return 0;
}

// The handlers implemented above. A name must match its row in ROWS exactly; one that matches no
// row is ignored without an error.
constexpr Handlers BUILT[] = {
    {"PLIX_Printf", plix_printf},
    {"General_GetControlKey", get_control_key},
    {"General_SetControlKey", set_control_key},
    {"General_IsKeyFree", is_key_free},
    {"General_GetRawKey", get_raw_key},
    {"General_IsKeyTypeCompatible", is_key_type_compatible},
    {"General_SaveKeyBindings", save_key_bindings},
    {"General_LoadKeyBindings", load_key_bindings},
    {"General_ToggleInputOnOff", toggle_input},
    {"LayerObj_SetInputBlock", set_input_block},
    {"LayerObj_Menu_GetCurrentSelection", menu_get_selection},
    {"LayerObj_Menu_GetCurrentSelectionIndex", menu_get_selection_index},
    {"LayerObj_Menu_SetCurrentSelection", menu_set_selection},
    {"LayerObj_Menu_SetCurrentSelectionIndex", menu_set_selection_index},
    {"LayerObj_Menu_SetStartSelectionIndex", menu_set_start_index},
    {"LayerObj_Menu_ForceChildUpdate", menu_force_child_update},
    {"LayerObj_SetFlag", set_flag},
    {"LayerObj_ResetFlag", reset_flag},
    {"General_RequestExit", request_exit},
    {"General_RequestExitToNode", request_to_node},
    {"General_RequestJumpToNode", request_to_node},
    {"General_PreTransitionDone", transition_done},
    {"General_ReadyToExit", transition_done},
    {"General_SetExitRequestFlag", set_exit_request_flag},
    {"DataStore_CreateEntry", store_create},
    {"DataStore_GetU8", store_get},
    {"DataStore_GetS8", store_get},
    {"DataStore_GetU16", store_get},
    {"DataStore_GetS16", store_get},
    {"DataStore_GetU32", store_get},
    {"DataStore_GetS32", store_get},
    {"DataStore_GetFP32", store_get},
    {"DataStore_GetUserType", store_get},
    {"DataStore_SetU8", store_set},
    {"DataStore_SetS8", store_set},
    {"DataStore_SetU16", store_set},
    {"DataStore_SetS16", store_set},
    {"DataStore_SetU32", store_set},
    {"DataStore_SetS32", store_set},
    {"DataStore_SetFP32", store_set},
    {"DataStore_SetUserType", store_set},
};

// The map holds positions in entries rather than pointers, so it does not depend on where the
// vector keeps its storage.
struct Table {
    std::vector<Entry> entries;
    std::unordered_map<std::uint32_t, std::size_t> by_hash;

    Table() {
        entries.reserve(std::size(ROWS));
        for (const Row& r : ROWS) {
            // A hash given in the row takes precedence over the one computed from the name.
            Entry e{r.name, r.hash != 0 ? r.hash : kro_formats::name_hash(r.name), nullptr,
                    r.name.size() >= 8 && r.name.starts_with("Memcard_")};
            // The search does not stop at a match, so when two families name the same native the
            // later one in this list wins, with the card family last.
            for (const auto family : {std::span<const Handlers>(BUILT), object_handlers(), general_handlers(),
                                      card_handlers()})
                for (const Handlers& h : family)
                    if (h.name == r.name) e.handler = h.handler;
            // Runs before the push_back, when the size is still the index the new entry will get.
            // emplace keeps the first entry on a duplicate hash; the later one would be listed by
            // all() but not reachable through find().
            by_hash.emplace(e.hash, entries.size());
            entries.push_back(e);
        }
    }
};

const Table& table() {
    // Built on the first call, and C++ guarantees that this happens once even if several threads
    // arrive together.
    static const Table t;  // immutable once built
    return t;
}

}  // namespace

// The pointer refers to the static table, so callers may keep it while the program runs. A found
// entry can still have a null handler, so check that before calling it.
const Entry* find(std::uint32_t hash) {
    const Table& t = table();
    const auto it = t.by_hash.find(hash);
    return it == t.by_hash.end() ? nullptr : &t.entries[it->second];
}

// Entries come in the order of ROWS, including those without a handler.
std::span<const Entry> all() { return table().entries; }

}  // namespace kro_plix::natives
