/*
 * Encodes mono samples once and spreads the result over two stream blocks, returning the file with
 * the samples a decoder should produce. Each 28 samples become a frame of 15 bytes.
 */
#include "kro_testkit/sound_stream_writer.hpp"

#include "kro_testkit/audio_writer.hpp"

namespace kro_testkit {

XaMonoStream xa_mono_stream(std::span<const std::int16_t> pcm, std::uint32_t rate) {
    // Samples beyond the last full frame are dropped. For 100 samples 84 remain, three frames,
    // split into blocks of 28 and 56.
    const std::size_t frames = pcm.size() / 28 * 28;
    const auto enc = encode_xa(pcm.first(frames), true);
    const std::size_t first = frames / 28 / 2 * 28;  // samples in the first block
    const std::vector<PtTag> tags{{0x82, 1}, {0x84, rate}, {0x85, frames}};
    StreamWriter w(tags);
    auto block = [&](std::size_t from, std::size_t count) {
        std::vector<std::uint8_t> body(12, 0);  // unread bytes before the frames
        const auto* f = enc.bytes.data() + from / 28 * 15;
        body.insert(body.end(), f, f + count / 28 * 15);
        w.scdl_raw(static_cast<std::uint32_t>(count), body);
    };
    block(0, first);
    block(first, frames - first);
    w.end();
    XaMonoStream out;
    out.bytes = std::move(w.bytes);
    out.decoded.assign(enc.decoded.begin(), enc.decoded.begin() + static_cast<std::ptrdiff_t>(frames));
    return out;
}

}  // namespace kro_testkit
