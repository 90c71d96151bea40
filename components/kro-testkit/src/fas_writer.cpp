/*
 * Serialises animation plans into binary test files: the FAS container with its stream and key
 * data, the SFA frame file and the BTF stream, which reuses the same container. `FasKeyData`
 * methods append to one shared writer and return plans holding offsets into it. Those plans have
 * to be placed in the clips before the stream is written, and the bytes behind them passed on as
 * the container's key data. Many counts and words are copied from the plan unchecked, so a test
 * can describe files that contradict themselves.
 */
#include "kro_testkit/fas_writer.hpp"

#include "latin1_bytes.hpp"

namespace kro_testkit {

namespace {

// A missing text is the single byte 0, while an empty one is the byte 1 followed by an empty
// string, so a reader can tell them apart.
void opt_text(ByteWriter& w, const std::optional<std::string>& text) {
    if (!text) {
        w.u8(0);
        return;
    }
    w.u8(1).cstr(latin1_bytes(*text));
}

// An empty table has no offset, so the field takes 4 bytes instead of 8.
void table(ByteWriter& w, const FasTablePlan& t) {
    w.u32(t.count);
    if (t.count != 0) w.u32(t.offset);
}

// Fields carry no tags or lengths, so their order and the version tests are the format itself.
// Moving one shifts all that a reader takes after it.
void clip(ByteWriter& w, const FasClipPlan& c, std::uint32_t version) {
    opt_text(w, c.name);
    w.u32(c.first_word).u32(c.frame_count).f32(c.rate);
    const std::size_t group_count = version >= 9 ? 6 : 5;
    for (std::size_t i = 0; i < group_count; ++i) {
        // Groups the plan leaves out are written from a default plan, since the number of groups
        // is fixed by the version and is not stored.
        const FasGroupPlan g = i < c.groups.size() ? c.groups[i] : FasGroupPlan{};
        // A bone count of zero ends the group here: its values and group word are left out even if
        // the plan has them.
        w.u32(g.bone_count);
        if (g.bone_count == 0) continue;
        w.u32(static_cast<std::uint32_t>(g.values.size())).u32(g.group_word);
        for (auto v : g.values) w.u32(v);
    }
    w.u32(c.event_count);
    if (version >= 12) w.u8(c.streamed ? 1 : 0);
    table(w, c.scalar_table);
    w.u8(c.flag_word ? 1 : 0);
    if (c.flag_word) w.u32(*c.flag_word);
    if (version >= 1) {
        for (const auto& ch : c.channels) {
            // Bone and track offsets follow just when there are tracks, so an empty channel takes
            // 12 bytes and a filled one 20.
            w.u32(ch.codec).u16(ch.stride).u16(0).u32(ch.track_count);
            if (ch.track_count != 0) w.u32(ch.bone_table).u32(ch.first_track);
        }
    }
    if (version >= 2)
        for (std::size_t s = 0; s < 3; ++s) w.u32(c.scale_words[s]).f32(c.scales[s]);
    if (version >= 4) table(w, c.key_lists);
    if (version >= 7)
        for (float f : c.extent) w.f32(f);
    if (version >= 11) {
        w.u32(c.extra);
        if (c.extra != 0) w.u32(c.extra_second);
    }
}

// Offset at which the next write will land, so it must be read before the data it refers to is
// written.
std::uint32_t at(const ByteWriter& w) { return static_cast<std::uint32_t>(w.size()); }

}  // namespace

std::vector<std::uint8_t> write_fas_stream(const FasPlan& plan) {
    ByteWriter w;
    opt_text(w, plan.name);
    if (plan.version >= 3) w.u8(plan.name_table);
    w.u32(static_cast<std::uint32_t>(plan.clips.size()));
    for (const auto& c : plan.clips) clip(w, c, plan.version);
    if (plan.version >= 8)
        for (auto t : plan.trailer) w.u32(t);
    w.raw(plan.stream_tail);
    // `w.bytes` is a member, not a local variable, so without the explicit move the return would
    // copy it.
    return std::move(w.bytes);
}

// Seven words make a 28-byte head. The stream's size comes before the key data's size, although
// the key data itself comes first.
std::vector<std::uint8_t> write_fas_container(std::uint32_t magic, std::uint32_t word_a, std::uint32_t word_b,
                                              std::uint32_t version, std::uint32_t word_c,
                                              std::span<const std::uint8_t> key_data,
                                              std::span<const std::uint8_t> stream) {
    ByteWriter w;
    w.u32(magic).u32(word_a).u32(word_b).u32(version).u32(word_c);
    w.u32(static_cast<std::uint32_t>(stream.size())).u32(static_cast<std::uint32_t>(key_data.size()));
    w.raw(key_data).raw(stream);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> write_fas(const FasPlan& plan) {
    const auto stream = write_fas_stream(plan);
    return write_fas_container(plan.magic, plan.word_a, plan.word_b, plan.version, plan.word_c, plan.key_data,
                               stream);
}

// Lays out one bone byte per track, then 8-byte track records, then the keys. Nothing is aligned:
// with three tracks the records begin 3 bytes after the bone table.
FasChannelPlan FasKeyData::packed_channel(const std::vector<PackedTrackPlan>& tracks) {
    FasChannelPlan ch{0x86990700u, 8, static_cast<std::uint32_t>(tracks.size()), at(w), 0};
    for (const auto& t : tracks) w.u8(t.bone);
    ch.first_track = at(w);
    // The records are reserved as zeros because key offsets are known only once the keys are
    // appended; the loop patches each record in place.
    w.zeros(8 * tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const std::size_t p = ch.first_track + 8 * i;
        w.bytes.at(p) = t.wide_times ? 1 : 0;
        w.patch_u16(p + 2, static_cast<std::uint16_t>(t.keys.size()));
        w.patch_u32(p + 4, at(w));
        // A track's values all come before its times, so the times start 6 bytes per key after the
        // stored offset.
        for (const auto& k : t.keys) w.i16(k.value[0]).i16(k.value[1]).i16(k.value[2]);
        for (const auto& k : t.keys) {
            // Narrow times keep the low byte alone, so a time of 256 or more needs `wide_times`.
            if (t.wide_times) w.u16(k.time);
            else w.u8(static_cast<std::uint8_t>(k.time));
        }
    }
    return ch;
}

// These tracks have no keys: each 20-byte record is a channel number, 6 zero bytes and three
// constant floats.
FasChannelPlan FasKeyData::streamed_channel(const std::vector<StreamTrackPlan>& tracks) {
    FasChannelPlan ch{0x37F03F00u, 20, static_cast<std::uint32_t>(tracks.size()), at(w), 0};
    for (const auto& t : tracks) w.u8(t.bone);
    ch.first_track = at(w);
    for (const auto& t : tracks) w.u16(t.channel).zeros(6).f32(t.constant[0]).f32(t.constant[1]).f32(t.constant[2]);
    return ch;
}

// Three levels: entry records, the sub-records of each entry, then values with their times. Each
// level is reserved before the next is appended, which keeps its records contiguous and lets them
// be found by index.
FasTablePlan FasKeyData::scalar_table(const std::vector<ScalarEntryPlan>& entries, std::uint32_t frame_count,
                                      bool streamed) {
    const FasTablePlan t{static_cast<std::uint32_t>(entries.size()), at(w)};
    w.zeros(8 * entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& entry = entries[e];
        const std::size_t p = t.offset + 8 * e;
        w.patch_u16(p, entry.bone).patch_u16(p + 2, static_cast<std::uint16_t>(entry.subs.size()));
        w.patch_u32(p + 4, at(w));
        const std::size_t subs = w.size();
        w.zeros(8 * entry.subs.size());
        for (std::size_t j = 0; j < entry.subs.size(); ++j) {
            const auto& sub = entry.subs[j];
            const std::size_t q = subs + 8 * j;
            w.patch_u16(q, sub.slot);
            // A streamed sub-record puts its channel number where the value count would be, and
            // its last 4 bytes stay zero.
            if (streamed) {
                w.patch_u16(q + 2, sub.channel);
                continue;
            }
            const std::size_t n = sub.values.size();
            w.patch_u16(q + 2, static_cast<std::uint16_t>(n)).patch_u32(q + 4, at(w));
            w.raw(sub.values);
            // The clip's frame count picks the width of the times, so the caller must pass the one
            // that the clip declares.
            if (frame_count < 256) {
                for (auto time : sub.times) w.u8(static_cast<std::uint8_t>(time));
            } else {
                // An odd count gets one pad byte between values and times. The stored offset does
                // not show it, so a reader must work it out from the count.
                w.zeros(n % 2);
                for (auto time : sub.times) w.u16(time);
            }
        }
    }
    return t;
}

FasTablePlan FasKeyData::key_lists(const std::vector<KeyListPlan>& lists) {
    const FasTablePlan t{static_cast<std::uint32_t>(lists.size()), at(w)};
    w.zeros(8 * lists.size());
    for (std::size_t e = 0; e < lists.size(); ++e) {
        const std::size_t p = t.offset + 8 * e;
        w.patch_u16(p, lists[e].key).patch_u16(p + 2, static_cast<std::uint16_t>(lists[e].values.size()));
        w.patch_u32(p + 4, at(w));
        for (auto v : lists[e].values) w.u16(v);
    }
    return t;
}

// The head is 16 bytes, followed by one 16-bit offset per channel; with two channels the frames
// start at 20 by default. Overrides for `data_offset` and `frame_count` change the declared
// numbers without dropping any frame.
std::vector<std::uint8_t> write_sfa(const SfaPlan& plan) {
    ByteWriter w;
    w.tag("SFA0").u32(plan.word4);
    const auto table_end = static_cast<std::uint16_t>(16 + 2 * plan.channel_offsets.size());
    const std::uint16_t data_offset = plan.data_offset.value_or(table_end);
    w.u16(static_cast<std::uint16_t>(plan.channel_offsets.size()))
        .u16(plan.frame_count.value_or(static_cast<std::uint16_t>(plan.frames.size())))
        .u16(data_offset)
        .u16(plan.frame_size);
    for (auto o : plan.channel_offsets) w.u16(o);
    // Pads up to a data offset that lies beyond the table. A smaller one is declared as given, but
    // the frames still start after the table.
    if (w.size() < data_offset) w.zeros(data_offset - w.size());
    for (const auto& frame : plan.frames) {
        const std::size_t start = w.size();
        for (float f : frame) w.f32(f);
        // Short frames are filled up to `frame_size`; longer ones are written whole, which moves
        // later frames off the declared spacing.
        if (w.size() - start < plan.frame_size) w.zeros(plan.frame_size - (w.size() - start));
    }
    return std::move(w.bytes);
}

// Turns per-channel lists into per-frame rows of three floats, 12 bytes per channel. The longest
// channel sets the frame count and shorter ones continue with zeros. The 16-bit frame size allows
// up to 5461 channels.
std::vector<std::uint8_t> write_sfa_channels(const std::vector<std::vector<std::array<float, 3>>>& channels) {
    SfaPlan plan;
    plan.frame_size = static_cast<std::uint16_t>(12 * channels.size());
    std::size_t frames = 0;
    for (std::size_t j = 0; j < channels.size(); ++j) {
        plan.channel_offsets.push_back(static_cast<std::uint16_t>(12 * j));
        frames = std::max(frames, channels[j].size());
    }
    plan.frames.resize(frames);
    for (std::size_t k = 0; k < frames; ++k)
        for (const auto& ch : channels) {
            const auto v = k < ch.size() ? ch[k] : std::array<float, 3>{};
            plan.frames[k].insert(plan.frames[k].end(), v.begin(), v.end());
        }
    return write_sfa(plan);
}

std::vector<std::uint8_t> write_btf_stream(const BtfPlan& plan) {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(plan.groups.size()));
    for (const auto& g : plan.groups) {
        opt_text(w, g.name);
        w.u32(static_cast<std::uint32_t>(g.entries.size()));
        for (const auto& e : g.entries) {
            w.u32(e.first_word);
            // A first word of zero means that no name follows, so `first_name` is then ignored.
            if (e.first_word != 0) w.cstr(latin1_bytes(e.first_name));
            opt_text(w, e.second_name);
            for (std::size_t i = 0; i < e.values.size(); ++i) {
                // A 1 before each further value says that the list goes on, and the 0 after the
                // loop ends it. Two values are written as float, 1, float, 0.
                if (i != 0) w.u8(1);
                w.f32(e.values[i]);
            }
            w.u8(0);
        }
    }
    return std::move(w.bytes);
}

std::vector<std::uint8_t> write_btf(const BtfPlan& plan) {
    const auto stream = write_btf_stream(plan);
    return write_fas_container(plan.magic, plan.word_a, 0, 0, 0, plan.key_data, stream);
}

}  // namespace kro_testkit
