// The memory-card natives, which drive the memory-card state machine and the
// save slots, and the link-cable natives, whose link is never connected.

#include "natives.hpp"

#include "kro_formats/text_helpers.hpp"

namespace kro_plix::natives {

namespace {

using R = VmResult<std::uint32_t>;

R register_callback(Call& c) {
    // A bad handle leaves cb at its defaults, and that still replaces whatever callback was
    // registered before.
    ScriptCallback cb;
    if (const auto i = quiet_object(c, 0)) cb = ScriptCallback{1, c.fe.objects[*i].layer, c.arg(1)};
    (c.name == "Memcard_RegisterMessageCB" ? c.fe.memcard.message_callback : c.fe.memcard.state_callback) = cb;
    return 0;
}
R reply(Call& c) {
    MemcardState& m = c.fe.memcard;
    // A reply counts only while one is awaited. Taking it clears waiting, so a second reply
    // returns 0 and the first answer is kept.
    if (!m.waiting) return 0;
    m.waiting = false;
    m.reply = c.arg(0);
    return 1;
}
R change_state(Call& c) {
    const std::uint32_t s = c.arg(0);
    if (s == 0) c.fe.memcard.state = 1;
    else if (s <= 15) c.fe.memcard.state = 3 * s - 1;
    return 0;
}
R activate_slot(Call& c) {
    // The slot is recorded as active before the restore, whatever result the restore gives.
    c.fe.memcard.active_slot = c.arg(0);
    return c.fe.memcard.save_image.restore_slot(c.fe.store_entries, c.vm.memory, c.arg(0));
}
R prepare_slot(Call& c) {
    SaveImage& image = c.fe.memcard.save_image;
    // The entries are packed into the image before its summaries are published.
    image.pack(c.fe.store_entries, c.vm.memory);
    (void)image.publish_summaries(c.fe.store_entries, c.vm.memory);
    return 0;
}
R delete_slot(Call& c) {
    c.fe.memcard.save_image.clear_slot(c.fe.store_entries, c.vm.memory, c.arg(0));
    return 0;
}
R check_card(Call& c) {
    std::uint32_t& n = c.fe.memcard.check_countdown;
    // Successive calls starting from 0 give 4, 3, 2, 1, 0 and then 4 again, a cycle of five.
    n = n == 0 ? 4 : n - 1;
    return 0;
}
R set_save_game_name(Call& c) {
    if (!c.fe.text_state) return 0;
    LanguageStrings& strings = *c.fe.text_state;
    auto slot = strings.request(c.arg(0), 0, StoreValues(c.vm.memory, c.fe));
    // Notes are moved out and logged even when the request failed, so they are not logged again
    // next time.
    for (std::string& note : std::exchange(strings.notes, {})) c.fe.log(std::move(note));
    if (!slot || !*slot) return 0;
    const std::vector<std::uint16_t>* text = strings.text(**slot);
    // The text is converted before the slot is released, as it belongs to the string store. A slot
    // without text gives an empty name.
    c.fe.memcard.save_name = text ? kro_formats::text::utf16_to_utf8(*text) : std::string();
    strings.release(**slot);
    return 0;
}
R send_packet(Call& c) {
    // The first argument is not used.
    c.fe.link_packet(c.vm, c.arg(1), c.arg(2), c.arg(3));
    return 0;
}

// With no link, the packet and keep-alive queries answer 0xFFFFFFFF, which is -1 to a script
// reading it as signed.
constexpr Handlers HANDLERS[] = {
    {"Memcard_EnableMemoryCards",
     [](Call& c) -> R {
         c.fe.memcard.enable(c.byte_flag_arg(0), c.fe.store_entries);
         return 0;
     }},
    {"Memcard_RegisterMessageCB", register_callback},
    {"Memcard_RegisterStateCB", register_callback},
    {"Memcard_Reply", reply},
    {"Memcard_ChangeState", change_state},
    {"Memcard_ActivateSlot", activate_slot},
    {"Memcard_PrepareSlot", prepare_slot},
    {"Memcard_DeleteSlot", delete_slot},
    {"Memcard_SetCheckingMessageDisplay", [](Call&) -> R { return 0; }},
    {"Memcard_CheckCard", check_card},
    {"Memcard_SetSaveGameName", set_save_game_name},
    {"GBALink_IsConnected", [](Call&) -> R { return 0; }},
    {"GBALink_Reset", [](Call&) -> R { return 0; }},
    {"GBALink_GetTimeSinceLastKeepAlive", [](Call&) -> R { return 0xFFFF'FFFFu; }},
    {"GBALink_SniffSCardCancelPacket", [](Call&) -> R { return 0; }},
    {"GBALink_SendSCardPacket", send_packet},
    {"GBALink_ReceiveSCardPacket", [](Call&) -> R { return 0xFFFF'FFFFu; }},
};

}  // namespace

// The array is static, so the span stays valid after the return.
std::span<const Handlers> card_handlers() { return HANDLERS; }

}  // namespace kro_plix::natives
