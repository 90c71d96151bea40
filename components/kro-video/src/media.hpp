#pragma once
// The platform's media libraries as the decoders use them: owned contexts,
// error texts, opening an MP4 and decoding a whole soundtrack.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "kro_formats/sound.hpp"
#include "kro_video/yuv.hpp"

namespace kro_video::media {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, SwrFreer>;
using Scaler = std::unique_ptr<SwsContext, SwsFreer>;

std::string error_text(int code);

// The file opened and its tracks read; the hint names the container ("mp4").
std::expected<Format, std::string> open_input(const std::filesystem::path& path, const char* hint);
// A decoder for a track's parameters.
std::expected<Codec, std::string> open_decoder(const AVCodecParameters* parameters);

// The colour matrix and range a picture was made with, from its tags: the
// matrix BT.709 when tagged so, BT.601 when tagged with one of its names, and
// when untagged BT.709 for HD sizes (wider than 1024 or taller than 576) and
// BT.601 below; full range only when tagged full.
struct ColourTags {
    bool bt709 = true;
    bool full_range = false;
    friend bool operator==(const ColourTags&, const ColourTags&) = default;
};
ColourTags colour_tags(AVColorSpace space, AVColorRange range, int width, int height);
YuvMatrix yuv_matrix(ColourTags tags);

// The largest source picture a movie may declare: its decoder's pictures,
// the channel's and the converted ones stay within a few GiB at this size.
inline constexpr std::int64_t MAX_SOURCE_PIXELS = std::int64_t{8192} * 8192;
// "no picture size", or a text naming a size above the largest accepted.
std::expected<void, std::string> check_source_size(int width, int height);

// The most silence put before a soundtrack whose first sample is stamped late.
inline constexpr std::int64_t MAX_LEAD_IN_SECONDS = 10;

// The most sound of a movie held (it is decoded whole before it plays).
inline constexpr double MAX_SOUNDTRACK_SECONDS = 600.0;
// Packets read of a file while decoding its soundtrack, or between two
// packets of its pictures: hours of either at their usual sizes. Past them the
// read stops, told, so a file of tiny packets bounds the work it makes.
inline constexpr std::uint64_t MAX_PACKETS_READ = std::uint64_t{1} << 20;

// Every packet of one track decoded and converted to interleaved 16-bit
// samples at the track's rate; with `leading_silence`, time before the first
// sample's stamp becomes zero samples. Damaged packets are skipped. Past
// max_seconds the rest is not decoded, and `cut` (when given) is set.
std::expected<kro_formats::Pcm, std::string> decode_soundtrack(AVFormatContext* format, int track,
                                                               bool leading_silence, bool* cut = nullptr,
                                                               double max_seconds = MAX_SOUNDTRACK_SECONDS);
// The line of a soundtrack cut at its length: "{path}: sound: more than {s} s: cut to {s} s".
std::string soundtrack_cut_line(const std::filesystem::path& path, double max_seconds = MAX_SOUNDTRACK_SECONDS);

}  // namespace kro_video::media
