/*
 * Reads an animation set from a FAS container: header and key data are taken over as they are, and
 * the stream is decoded into clips. Fas::parse reads the set's own fields and calls
 * StreamReader::clip once per clip, which uses group, channel and table for the repeated parts.
 * The header's version decides which fields exist, and the stream does not mark their absence.
 * Offsets found in the stream are stored but not followed.
 */
#include "kro_formats/fas.hpp"

#include "fas_container.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

// The record stream of one set; every read is relative to its first byte.
struct StreamReader {
    // The position shared by all the methods below. Each one starts where the last stopped, so the
    // order of calls is the file layout.
    Cursor c;
    std::uint32_t version = 0;

    // A zero bone count is the whole group: no further words follow, and the empty optional keeps
    // the group's place in the clip's list.
    Result<std::optional<FasGroup>> group() {
        KRO_READ_TRY(bone_count, c.u32());
        if (bone_count == 0) return std::optional<FasGroup>{};
        FasGroup g;
        g.bone_count = bone_count;
        KRO_READ_TRY(m, c.u32());
        KRO_READ_TRY(word, c.u32());
        g.group_word = word;
        // The count comes from the file, so it is bounded by the bytes left, at 4 per value,
        // before memory is reserved.
        g.values.reserve(bounded_count(m, 4, c.pos, c.data.size()));
        for (std::uint32_t i = 0; i < m; ++i) {
            KRO_READ_TRY(v, c.u32());
            g.values.push_back(v);
        }
        return std::optional<FasGroup>(std::move(g));
    }

    // Takes 12 bytes when the track count is zero and 20 otherwise, as the two offsets are stored
    // only for a channel with tracks.
    Result<FasChannel> channel() {
        FasChannel ch;
        KRO_READ_TRY(codec, c.u32());
        KRO_READ_TRY(stride, c.u16());
        KRO_READ_TRY(skipped, c.u16());
        (void)skipped;
        KRO_READ_TRY(count, c.u32());
        ch.codec = codec;
        ch.stride = stride;
        ch.track_count = count;
        if (count != 0) {
            KRO_READ_TRY(bone_table, c.u32());
            KRO_READ_TRY(first_track, c.u32());
            ch.bone_table = bone_table;
            ch.first_track = first_track;
        }
        return ch;
    }

    // Takes 4 bytes for an empty table and 8 for any other, since the offset is left out when the
    // count is zero.
    Result<FasTable> table() {
        FasTable t;
        KRO_READ_TRY(count, c.u32());
        t.count = count;
        if (count != 0) {
            KRO_READ_TRY(offset, c.u32());
            t.offset = offset;
        }
        return t;
    }

    // Fields stand in stream order, not in order of version: the byte added in version 12 comes
    // before the channels of version 1. A version 7 clip has five groups, no streamed byte,
    // channels, scales, key lists and an extent, but no extra. Moving one of these steps would
    // misread the rest of the stream.
    Result<FasClip> clip() {
        FasClip clip;
        KRO_READ_TRY(name, read_opt_cstr_at(c));
        clip.name = std::move(name);
        KRO_READ_TRY(first_word, c.u32());
        KRO_READ_TRY(frame_count, c.u32());
        KRO_READ_TRY(rate, c.f32());
        clip.first_word = first_word;
        clip.frame_count = frame_count;
        clip.rate = rate;
        const int group_count = version >= 9 ? 6 : 5;
        for (int i = 0; i < group_count; ++i) {
            KRO_READ_TRY(g, group());
            clip.groups.push_back(std::move(g));
        }
        KRO_READ_TRY(events, c.u32());
        // Events have no decoder here, so their length is unknown and the clip cannot be read past
        // them. Only a count of zero lets reading go on.
        if (events != 0) return fail("event entries (FUN_0040a1c0) not supported");
        if (version >= 12) {
            KRO_READ_TRY(streamed, c.u8());
            clip.streamed = streamed != 0;
        }
        KRO_READ_TRY(scalar_table, table());
        clip.scalar_table = scalar_table;
        KRO_READ_TRY(flag, c.u8());
        if (flag != 0) {
            KRO_READ_TRY(word, c.u32());
            clip.flag_word = word;
        }
        if (version >= 1) {
            for (int s = 0; s < 3; ++s) {
                KRO_READ_TRY(ch, channel());
                clip.channels.push_back(ch);
            }
        }
        if (version >= 2) {
            for (int s = 0; s < 3; ++s) {
                KRO_READ_TRY(word, c.u32());
                KRO_READ_TRY(scale, c.f32());
                clip.scales.push_back({word, scale});
            }
        }
        if (version >= 4) {
            KRO_READ_TRY(key_lists, table());
            clip.key_lists = key_lists;
        }
        if (version >= 7) {
            std::array<float, 6> extent{};
            for (float& v : extent) {
                KRO_READ_TRY(f, c.f32());
                v = f;
            }
            clip.extent = extent;
        }
        // From version 11 on extra is set even when its first word is zero; the second word is
        // present only after a non-zero first.
        if (version >= 11) {
            FasExtra extra;
            KRO_READ_TRY(first, c.u32());
            extra.first = first;
            if (first != 0) {
                KRO_READ_TRY(second, c.u32());
                extra.second = second;
            }
            clip.extra = extra;
        }
        return clip;
    }
};

}  // namespace

Result<AnimSet> Fas::parse(Bytes bytes, std::uint64_t max_clips) {
    KRO_READ_TRY(container, read_fas_container(bytes));
    if (container.header[fas::HEADER_MAGIC] != fas::MAGIC) return fail("not a .fas file");

    AnimSet set;
    set.header = container.header;
    set.key_data = container.key_data;
    StreamReader r{Cursor{container.stream, 0}, set.version()};
    // A reference, so that reads made here and those inside clip() move one position. A copy would
    // make the first clip start again at the beginning of the stream.
    auto& c = r.c;

    KRO_READ_TRY(name, read_opt_cstr_at(c));
    set.name = std::move(name);
    if (r.version >= 3) {
        KRO_READ_TRY(name_table, c.u8());
        if (name_table != 0) return fail("anim-set extra name table (FUN_0040a900) not supported");
    }
    KRO_READ_TRY(clip_count, c.u32());
    // No memory is reserved for the count, so a false one within the limit simply fails at the
    // first clip that cannot be read.
    if (clip_count > max_clips) return fail(fmt::format("more than {} clips", max_clips));
    for (std::uint32_t i = 0; i < clip_count; ++i) {
        KRO_READ_TRY(clip, r.clip());
        set.clips.push_back(std::move(clip));
    }
    if (r.version >= 8) {
        std::array<std::uint32_t, 3> trailer{};
        for (auto& w : trailer) {
            KRO_READ_TRY(v, c.u32());
            w = v;
        }
        set.trailer = trailer;
    }
    // Leftover bytes mean that the fields read did not match the data, for instance through a
    // wrong version, so the set is refused even though each read succeeded.
    if (c.pos != c.data.size())
        return fail(fmt::format("stream not fully consumed: {:#x} of {:#x}", c.pos, c.data.size()));
    return set;
}

// The answer comes from the channels' codec, not from the clip's streamed flag. A channel without
// tracks has no data to fetch, so its codec does not count.
bool AnimSet::needs_sfa() const {
    for (const auto& clip : clips)
        for (const auto& ch : clip.channels)
            if (ch.track_count != 0 && ch.codec == fas::CODEC_STREAMED) return true;
    return false;
}

}  // namespace kro_formats
