/*
 * Builds test inputs in which many table entries refer to one stored name, list or key run, so
 * that a small file describes far more content than it holds. Some builders write every offset
 * themselves with ByteWriter; others let a format writer lay the file out and then set or patch
 * the offsets to the first stored copy. Builders that fill in element 0 of a list need a count of
 * at least one. The fas builders go through plain_clip, and their offsets count from the start of
 * the key data, not of the file.
 */
#include "kro_testkit/shared_refs.hpp"

#include <string>

#include "kro_formats/exe_tables.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/strings.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/fknl_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/pe_writer.hpp"
#include "kro_testkit/skl_writer.hpp"
#include "kro_testkit/speech_writer.hpp"
#include "kro_testkit/vso_writer.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> sdx_shared_text(std::uint32_t names, std::uint32_t text_len) {
    ByteWriter w;
    w.u16(1).u16(1).u32(kro_formats::STRING_FILE_MAGIC).u32(0).u32(names);
    // The header takes 16 bytes and each name 8, so 3 names put the text at offset 40. The same
    // offset goes into every directory entry.
    const std::uint32_t text = 16 + 8 * names;
    for (std::uint32_t j = 0; j < names; ++j) w.u32(j).u32(text);
    w.cstr(std::string(text_len, 'a'));
    return w.bytes;
}

std::vector<std::uint8_t> qsp_shared_name(std::uint32_t entries, std::uint32_t name_len) {
    ByteWriter w;
    // Two 8-byte records follow the offset table: a with a count of 0 and b with the count points.
    // Both refer to the bytes at b + 8. The rounding leaves at least one zero after the name: a
    // length of 32 gives 2 points, 64 bytes, of which 32 are zeros.
    const std::uint32_t a = 16 + 4 * entries, b = a + 8, points = name_len / 32 + 1;
    w.raw("1PSQ").u32(0).u32(entries).u32(0);
    // All entries but the last lead to a. The last leads to b, whose offset is written in any
    // case, so entries must be at least 1.
    for (std::uint32_t i = 0; i + 1 < entries; ++i) w.u32(a);
    w.u32(b);
    w.u32(b + 8).u32(0).u32(b + 8).u32(points).raw(std::string(name_len, 'a')).zeros(32 * points - name_len);
    // The size word at offset 4 can only be filled in once the whole file is written.
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    return w.bytes;
}

std::vector<std::uint8_t> vso_shared_symbol_name(std::uint32_t symbols, std::uint32_t name_len) {
    VsoWriter v;
    v.data.resize(4);
    v.symbols.push_back({std::string(name_len, 'a'), VsoSection::Data, 0, 0, 0});
    // The other symbols get empty names at first; the patch below replaces their name offsets, so
    // the long name is stored once but read for each symbol.
    for (std::uint32_t i = 1; i < symbols; ++i) v.symbols.push_back({"", VsoSection::Data, 0, 0, 0});
    ByteWriter w;
    w.bytes = v.build();
    // The first name is the first of the name section: offset 0.
    for (std::uint32_t i = 0; i < symbols; ++i) w.patch_u32(vso_header::SYMBOLS + 16 * i, 0);
    return w.bytes;
}

std::vector<std::uint8_t> vso_shared_choice_list(std::uint32_t records, std::uint32_t choices) {
    VsoWriter v;
    const std::uint32_t package = v.add_lit("pkg");
    ByteWriter d;
    // The list starts behind all 28-byte records and the zero record that ends them. With 2
    // records it lies at 84, and the word relocated for choice 1 at 84 + 4 + 16 = 104.
    const std::uint32_t list = 28 * (records + 1);
    for (std::uint32_t r = 0; r < records; ++r) {
        d.u32(r + 1).u32(0).u32(0).u32(7).zeros(8).u32(0);
        // The last word of each record is relocated to the same list, which is what makes the
        // records share their choices.
        v.relocations.push_back({VsoSection::Data, 28 * r + 24, VsoSection::Data, static_cast<std::int32_t>(list)});
    }
    d.zeros(28);  // the record that ends the table
    d.u32(0);     // the list's head
    for (std::uint32_t k = 0; k < choices; ++k) {
        v.relocations.push_back(
            {VsoSection::Data, list + 4 + 16 * k, VsoSection::Lit, static_cast<std::int32_t>(package)});
        d.u32(0).u32(0).u32(3).u32(0);
    }
    v.data = d.bytes;
    v.symbols.push_back({"_ResourceData", VsoSection::Data, 0, 0, 0});
    return v.build();
}

std::vector<std::uint8_t> events_shared_name(std::uint32_t events, std::uint32_t name_len) {
    kro_formats::SpeechEvents ev;
    ev.events.resize(events);
    // Needs at least one event. The other events keep their default names, which stay in the file
    // but are no longer referred to after the patch.
    ev.events[0].name = std::string(name_len, 'a');
    EventsFile file = write_events(ev);
    ByteWriter w;
    w.bytes = std::move(file.bytes);
    // Event 0's name comes first among the names: offset 0.
    for (std::uint32_t i = 0; i < events; ++i) w.patch_u32(file.size + 32 * i, 0);
    return w.bytes;
}

std::vector<std::uint8_t> exe_shared_entry_texts(std::uint32_t entries, std::uint32_t text_len) {
    ExeTablesWriter exe;
    const std::uint32_t text = exe.add_text(std::string(text_len, 'a'));
    const std::uint32_t name = exe.add_text("set");
    ByteWriter list;
    // Each 16-byte entry uses the one long text twice, and a zero entry of the same size closes
    // the list.
    for (std::uint32_t i = 0; i < entries; ++i) list.u32(text).u32(text).u32(0).u32(0);
    list.zeros(16);
    const std::uint32_t list_at = exe.add_data(list.bytes);
    // Each slot gets the same set name and the same list, so the text is referred to 2 * entries
    // times per slot while being stored once.
    for (std::uint32_t s = 0; s < kro_formats::LOAD_SET_SLOTS; ++s)
        exe.code.mov_eax(name).store_eax(kro_formats::LOAD_SET_NAMES_ADDRESS + 4 * s).store_esi32(4 + 4 * s, list_at);
    return exe.build();
}

std::vector<std::uint8_t> skl_shared_name(std::uint32_t bones, std::uint32_t name_len) {
    SklPlan plan;
    plan.bones.resize(bones);
    plan.bones[0].name = std::string(name_len, 'a');
    // The names follow the table, the first name first.
    for (std::uint32_t i = 1; i < bones; ++i) plan.bones[i].raw_name_offset = skl_bone_offset(plan, bones);
    return build_skl(plan);
}

std::vector<std::uint8_t> fknl_shared_name(std::uint32_t members, std::uint32_t name_len) {
    std::vector<FknlMemberPlan> list(members);
    list[0].name = std::string(name_len, 'a');
    // This first build serves only to learn where the writer puts the first name; the result
    // returned comes from the second build, with that offset set in each member.
    const auto plain = build_fknl(list);
    // The first record's name offset points at the first name.
    const std::uint32_t first = plain[56] | plain[57] << 8 | plain[58] << 16 | std::uint32_t{plain[59]} << 24;
    for (auto& m : list) m.name_offset = first;
    return build_fknl(list);
}

std::vector<std::uint8_t> fpm_shared_material_name(std::uint32_t materials, std::uint32_t name_len) {
    std::vector<FpmMaterialPlan> list(materials);
    list[0].name = std::string(name_len, 'a');
    ByteWriter w;
    w.bytes = build_fpm(fpm_of_meshes({}, list));
    // The material table follows the header block at 16; its entries open with the name offset.
    constexpr std::size_t table = 128;
    const std::uint32_t first = w.bytes[table] | w.bytes[table + 1] << 8 | w.bytes[table + 2] << 16 |
                                std::uint32_t{w.bytes[table + 3]} << 24;
    // Entries are 12 bytes apart. Only the offset word is overwritten, so the rest of each entry
    // stays as build_fpm wrote it.
    for (std::uint32_t i = 0; i < materials; ++i) w.patch_u32(table + 12 * i, first);
    return w.bytes;
}

namespace {

FasClipPlan plain_clip() {
    FasClipPlan c;
    c.frame_count = 100;
    return c;
}

std::vector<std::uint8_t> one_clip_set(const FasClipPlan& clip, std::vector<std::uint8_t> key_data) {
    FasPlan plan;
    plan.clips.push_back(clip);
    plan.key_data = std::move(key_data);
    return write_fas(plan);
}

// One packed descriptor at `at` of `keys` zero keys with byte times.
void packed_descriptor(ByteWriter& w, std::uint32_t keys) {
    const auto at = static_cast<std::uint32_t>(w.size());
    // The header is 8 bytes and its offset word points just behind itself, followed by 7 bytes per
    // key. The count is stored in 16 bits, so keys must not exceed 65535.
    w.u8(0).u8(0).u16(static_cast<std::uint16_t>(keys)).u32(at + 8).zeros(7 * std::size_t{keys});
}

}  // namespace

std::vector<std::uint8_t> fas_shared_descriptor(std::uint32_t tracks, std::uint32_t keys) {
    ByteWriter kd;
    kd.zeros(tracks);  // bone table
    FasClipPlan clip = plain_clip();
    // The bone table has one byte per track, so tracks is both the number of tracks and the offset
    // of the descriptor that follows the table.
    clip.channels[0] = {kro_formats::fas::CODEC_PACKED, 0, tracks, 0, tracks};
    packed_descriptor(kd, keys);
    return one_clip_set(clip, kd.bytes);
}

std::vector<std::uint8_t> fas_shared_scalar_run(std::uint32_t entries, std::uint32_t subs, std::uint32_t keys) {
    ByteWriter kd;
    // Three levels lie back to back: entries, subs, then one run of 16-bit values. With 100 of
    // each, 1,800 bytes of key data stand for 100 * 100 * 100 = 1,000,000 key visits.
    const std::uint32_t sub_at = 8 * entries, run_at = sub_at + 8 * subs;
    for (std::uint32_t e = 0; e < entries; ++e) kd.u16(0).u16(static_cast<std::uint16_t>(subs)).u32(sub_at);
    for (std::uint32_t j = 0; j < subs; ++j) kd.u16(0).u16(static_cast<std::uint16_t>(keys)).u32(run_at);
    kd.zeros(2 * std::size_t{keys});
    FasClipPlan clip = plain_clip();
    clip.scalar_table = {entries, 0};
    return one_clip_set(clip, kd.bytes);
}

std::vector<std::uint8_t> fas_shared_key_list(std::uint32_t lists, std::uint32_t values) {
    ByteWriter kd;
    // Every list record holds the same offset, 8 * lists, which is the first byte after the
    // records.
    for (std::uint32_t e = 0; e < lists; ++e) kd.u16(0).u16(static_cast<std::uint16_t>(values)).u32(8 * lists);
    kd.zeros(2 * std::size_t{values});
    FasClipPlan clip = plain_clip();
    clip.key_lists = {lists, 0};
    return one_clip_set(clip, kd.bytes);
}

std::vector<std::uint8_t> fas_clips_sharing_tables(std::uint32_t clips, std::uint32_t keys) {
    ByteWriter kd;
    kd.u8(0);  // bone table of one track
    // Pads the one-byte table to 4, the descriptor offset given to the channels below.
    kd.zeros(3);
    packed_descriptor(kd, keys);
    // The list record follows the descriptor at 4 + 8 + 7 * keys, for example 40 for 4 keys, and
    // its values start 8 bytes later.
    const auto lists = static_cast<std::uint32_t>(kd.size());
    kd.u16(0).u16(static_cast<std::uint16_t>(keys)).u32(lists + 8).zeros(2 * std::size_t{keys});
    FasClipPlan clip = plain_clip();
    for (auto& ch : clip.channels) ch = {kro_formats::fas::CODEC_PACKED, 8, 1, 0, 4};
    clip.key_lists = {1, lists};
    FasPlan plan;
    // The clips are identical copies, so all channels of all clips lead to the same descriptor and
    // the same key list.
    plan.clips.assign(clips, clip);
    plan.key_data = kd.bytes;
    return write_fas(plan);
}

}  // namespace kro_testkit
