/*
 * Builds a QuickTime movie in memory with one raw picture and a sound track of any requested chunk
 * count up to a cap. Small lambdas append big-endian values and wrap bodies in boxes, so the tree
 * is assembled from the inside out. The media data comes before the movie header, which fixes its
 * file offsets early. All sound chunks point at the same stretch of silence, so the claimed sound
 * grows far faster than the file.
 */
#include "kro_testkit/quicktime_writer.hpp"

#include <algorithm>
#include <initializer_list>

namespace kro_testkit {

std::vector<std::uint8_t> quicktime_movie(const QuickTimePlan& plan) {
    using Bytes = std::vector<std::uint8_t>;
    const auto u32 = [](Bytes& b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    };
    const auto u16 = [](Bytes& b, std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    };
    const auto zeros = [](Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); };
    // The stored size includes the 8 bytes of size and type, so an empty body gives 8.
    const auto box = [&](std::string_view type, const Bytes& body) {
        Bytes out;
        u32(out, static_cast<std::uint32_t>(8 + body.size()));
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // Puts one word before the body: version 0 in the top byte and the flags in the lower 24 bits.
    const auto full = [&](std::string_view type, std::uint32_t flags, Bytes body) {
        Bytes b;
        u32(b, flags);
        b.insert(b.end(), body.begin(), body.end());
        return box(type, b);
    };
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    constexpr std::uint32_t SIDE = 16, PER_CHUNK = 65536, RATE = 48000;
    // The cap keeps n * PER_CHUNK within 32 bits: 65535 chunks give 4294901760 frames, while 65536
    // would wrap to 0.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(plan.chunks, 65535));
    const Bytes ftyp = box("ftyp", cat({{'q', 't', ' ', ' '}, {0, 0, 0, 0}, {'q', 't', ' ', ' '}}));
    // Chunk offsets count from the file's start: 20 bytes of ftyp and mdat's 8-byte header put the
    // picture at 28 and the sound at 796. Both boxes must therefore stay first in the output.
    const std::uint32_t picture_at = static_cast<std::uint32_t>(ftyp.size() + 8);
    const std::uint32_t sound_at = picture_at + SIDE * SIDE * 3;
    // The picture is 768 bytes of mid grey. The silence takes 4 bytes per frame, for two 16-bit
    // channels.
    Bytes payload(SIDE * SIDE * 3, 128);
    zeros(payload, std::size_t{PER_CHUNK} * 4);
    const Bytes mdat = box("mdat", payload);
    Bytes matrix;
    // The identity matrix: its first two ones are 16.16 fixed point, the last one is 2.30.
    for (const std::uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) u32(matrix, v);
    // The duration of 1000 is in the movie's time scale, so it means one second. Width and height
    // are 16.16 fixed point, and a volume of 0x100 is full volume in 8.8.
    const auto tkhd = [&](std::uint32_t id, std::uint32_t w, std::uint32_t h, std::uint16_t volume) {
        Bytes b;
        for (const std::uint32_t v : {0u, 0u, id, 0u, 1000u}) u32(b, v);
        zeros(b, 8);
        u16(b, 0), u16(b, 0), u16(b, volume), u16(b, 0);
        b.insert(b.end(), matrix.begin(), matrix.end());
        u32(b, w << 16), u32(b, h << 16);
        return full("tkhd", 3, b);
    };
    const auto mdhd = [&](std::uint32_t scale, std::uint32_t duration) {
        Bytes b;
        for (const std::uint32_t v : {0u, 0u, scale, duration}) u32(b, v);
        u32(b, 0);
        return full("mdhd", 0, b);
    };
    const auto hdlr = [&](std::string_view type) {
        Bytes b;
        u32(b, 0);
        b.insert(b.end(), type.begin(), type.end());
        // Twelve bytes of unused fields and one for an empty name.
        zeros(b, 13);
        return full("hdlr", 0, b);
    };
    Bytes one;
    u32(one, 1);
    // Flag 1 on the "url " entry says the media is in this same file, so no location follows. Both
    // tracks share this box.
    const Bytes dinf = box("dinf", full("dref", 0, cat({one, full("url ", 1, {})})));
    // The caller's words include the entry count: {1, 1, 1} in stts is one entry of one sample
    // lasting one unit.
    const auto table = [&](std::string_view type, std::initializer_list<std::uint32_t> words) {
        Bytes b;
        for (const std::uint32_t w : words) u32(b, w);
        return full(type, 0, b);
    };
    // The picture: one raw 24-bit frame lasting the movie's second.
    Bytes picture;
    // Six reserved bytes, the index of the data reference, then 16 bytes of version, vendor and
    // quality fields left at zero.
    zeros(picture, 6), u16(picture, 1), zeros(picture, 16);
    u16(picture, SIDE), u16(picture, SIDE), u32(picture, 72u << 16), u32(picture, 72u << 16), u32(picture, 0), u16(picture, 1);
    // An empty 32-byte compressor name, the depth, and 0xFFFF for no colour table.
    zeros(picture, 32), u16(picture, 24), u16(picture, 0xFFFF);
    // With a time scale of 1, a duration of 1 is one second. The stsz table gives a single size
    // for all samples, then the sample count.
    const Bytes video = box("trak", cat({tkhd(1, SIDE, SIDE, 0),
                                         box("mdia", cat({mdhd(1, 1), hdlr("vide"),
                                                          box("minf", cat({full("vmhd", 1, Bytes(8, 0)), dinf,
                                                                           box("stbl", cat({full("stsd", 0, cat({one, box(plan.picture_codec, picture)})),
                                                                                            table("stts", {1, 1, 1}),
                                                                                            table("stsc", {1, 1, 1, 1}),
                                                                                            table("stsz", {SIDE * SIDE * 3, 1}),
                                                                                            table("stco", {1, picture_at})}))}))}))}));
    // The sound: every chunk at the one place.
    Bytes sound;
    zeros(sound, 6), u16(sound, 1), zeros(sound, 8);
    // Two channels of 16 bits. The rate is 16.16 fixed point, and 48000 << 16 still fits in 32
    // unsigned bits.
    u16(sound, 2), u16(sound, 16), u16(sound, 0), u16(sound, 0), u32(sound, RATE << 16);
    Bytes offsets;
    u32(offsets, n);
    for (std::uint32_t k = 0; k < n; ++k) u32(offsets, sound_at);
    // Three chunks give 196608 frames, about 4.1 seconds at 48000 Hz.
    const std::uint32_t frames = n * PER_CHUNK;
    // A sample here is one frame of unit duration, so stts needs a single entry however many
    // chunks there are. The track header still says one second; the media header carries the full
    // length.
    const Bytes audio = box("trak", cat({tkhd(2, 0, 0, 0x100),
                                         box("mdia", cat({mdhd(RATE, frames), hdlr("soun"),
                                                          box("minf", cat({full("smhd", 0, Bytes(4, 0)), dinf,
                                                                           box("stbl", cat({full("stsd", 0, cat({one, box(plan.sound_codec, sound)})),
                                                                                            table("stts", {1, frames, 1}),
                                                                                            table("stsc", {1, 1, PER_CHUNK, 1}),
                                                                                            table("stsz", {1, frames}),
                                                                                            full("stco", 0, offsets)}))}))}))}));
    Bytes mvhd;
    for (const std::uint32_t v : {0u, 0u, 1000u, 1000u, 0x10000u}) u32(mvhd, v);
    u16(mvhd, 0x100), zeros(mvhd, 10);
    mvhd.insert(mvhd.end(), matrix.begin(), matrix.end());
    // The next free track id, after 1 and 2.
    zeros(mvhd, 24), u32(mvhd, 3);
    return cat({ftyp, mdat, box("moov", cat({full("mvhd", 0, mvhd), video, audio}))});
}

}  // namespace kro_testkit
