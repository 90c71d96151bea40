#pragma once
// Short MP4 files made for the tests and benchmarks with the platform's
// encoders: H.264 (constrained baseline, or High with B pictures) where an
// encoder exists, else MPEG-4 part 2, and optionally an AAC soundtrack.
// Nothing is downloaded.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace kro_video_test {

enum class Pattern {
    MovingSquare,  // a gradient with a bright square moving right
    ColourBars,    // BARS, each BAR_WIDTH wide, in the plan's colour matrix
    Counter,       // picture n's number in bits: 16 x 16 blocks along the top, white for 1
};

struct Mp4Plan {
    int width = 64;
    int height = 48;
    int frames = 12;
    int fps = 24;
    bool sound = true;
    double sound_start = 0.0;  // seconds of the first sound sample
    bool high_profile = false;  // High profile with B pictures (libx264 only)
    Pattern pattern = Pattern::MovingSquare;
    // The colour tags written into the stream; the bars are made with the
    // matrix they name (BT.601 when untagged).
    AVColorSpace colour_space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange colour_range = AVCOL_RANGE_UNSPECIFIED;
};

inline constexpr int BAR_WIDTH = 32;
// Red, green, blue, white, black, yellow, cyan, magenta.
inline constexpr int BARS[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 255},
                                   {0, 0, 0},     {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
inline constexpr int COUNTER_BITS = 8;

// Y, U, V of an RGB colour through the BT.709 or BT.601 matrix, limited or full range.
inline void rgb_to_yuv(const int rgb[3], bool bt709, bool full, int& luma, int& cb, int& cr) {
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = kr * r + kg * g + kb * b, u = (b - y) / (2 * (1 - kb)), v = (r - y) / (2 * (1 - kr));
    const double ys = full ? 255.0 : 219.0, yo = full ? 0.0 : 16.0, cs = full ? 255.0 : 224.0;
    luma = static_cast<int>(std::lround(yo + ys * y));
    cb = std::clamp(static_cast<int>(std::lround(128 + cs * u)), 0, 255);
    cr = std::clamp(static_cast<int>(std::lround(128 + cs * v)), 0, 255);
}

// The Y, U and V of pixel (x, y) of picture n.
inline void test_pixel(const Mp4Plan& plan, int n, int x, int y, int& luma, int& cb, int& cr) {
    if (plan.pattern == Pattern::ColourBars) {
        const int bar = std::min(x / BAR_WIDTH, 7);
        rgb_to_yuv(BARS[bar], plan.colour_space == AVCOL_SPC_BT709, plan.colour_range == AVCOL_RANGE_JPEG, luma, cb, cr);
        return;
    }
    if (plan.pattern == Pattern::Counter) {
        const int bit = x / 16;
        luma = y < 16 && bit < COUNTER_BITS && ((n >> bit) & 1) != 0 ? 235 : 16;
        cb = cr = 128;
        return;
    }
    const int left = (n * 4) % plan.width;
    const bool square = x >= left && x < left + 16 && y >= plan.height / 4 && y < plan.height / 4 + 16;
    luma = square ? 220 : 40 + (x * 140) / plan.width;
    cb = 128 + (y * 80) / plan.height - 40;
    cr = 100 + (x * 60) / plan.width;
}

// An error text, empty on success. `h264` says which codec was used.
inline std::string write_test_mp4(const std::filesystem::path& path, const Mp4Plan& plan, bool* h264 = nullptr) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0) return "no mp4 muxer";
    const AVCodec* video = avcodec_find_encoder_by_name("libx264");
    if (video == nullptr) video = avcodec_find_encoder_by_name("libopenh264");
    if (h264) *h264 = video != nullptr;
    if (video == nullptr) video = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (video == nullptr) return "no video encoder";
    AVStream* vs = avformat_new_stream(out, nullptr);
    AVCodecContext* ve = avcodec_alloc_context3(video);
    ve->width = plan.width;
    ve->height = plan.height;
    ve->pix_fmt = AV_PIX_FMT_YUV420P;
    ve->time_base = {1, plan.fps};
    ve->framerate = {plan.fps, 1};
    ve->gop_size = 12;
    ve->max_b_frames = 0;
    ve->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ve->colorspace = plan.colour_space;
    ve->color_range = plan.colour_range;
    if (plan.colour_space == AVCOL_SPC_BT709) {
        ve->color_primaries = AVCOL_PRI_BT709;
        ve->color_trc = AVCOL_TRC_BT709;
    }
    if (std::string(video->name) == "libx264") {
        if (plan.high_profile) {
            av_opt_set(ve->priv_data, "profile", "high", 0);
            av_opt_set(ve->priv_data, "preset", "veryfast", 0);
            ve->max_b_frames = 3;
            ve->gop_size = 25;
        } else {
            av_opt_set(ve->priv_data, "profile", "baseline", 0);
            av_opt_set(ve->priv_data, "preset", "ultrafast", 0);
        }
        av_opt_set(ve->priv_data, "crf", "10", 0);
    } else if (plan.high_profile) {
        return "no encoder for High profile";
    }
    if (avcodec_open2(ve, video, nullptr) < 0) return "video encoder did not open";
    avcodec_parameters_from_context(vs->codecpar, ve);
    vs->time_base = ve->time_base;

    AVCodecContext* ae = nullptr;
    AVStream* as = nullptr;
    if (plan.sound) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (aac == nullptr) return "no AAC encoder";
        as = avformat_new_stream(out, nullptr);
        ae = avcodec_alloc_context3(aac);
        ae->sample_rate = 44100;
        ae->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&ae->ch_layout, 2);
        ae->bit_rate = 128000;
        ae->time_base = {1, 44100};
        ae->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ae, aac, nullptr) < 0) return "AAC encoder did not open";
        avcodec_parameters_from_context(as->codecpar, ae);
        as->time_base = ae->time_base;
    }
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "cannot create the file";
    if (avformat_write_header(out, nullptr) < 0) return "cannot write the header";

    AVPacket* packet = av_packet_alloc();
    auto drain = [&](AVCodecContext* enc, AVStream* st) {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // Without a duration the last picture would fall outside the file's edit list.
            if (packet->duration == 0 && enc == ve) packet->duration = 1;
            av_packet_rescale_ts(packet, enc->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = plan.width;
    frame->height = plan.height;
    av_frame_get_buffer(frame, 0);
    for (int n = 0; n < plan.frames; ++n) {
        av_frame_make_writable(frame);
        for (int y = 0; y < plan.height; ++y)
            for (int x = 0; x < plan.width; ++x) {
                int l, u, v;
                test_pixel(plan, n, x, y, l, u, v);
                frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(l);
                if (x % 2 == 0 && y % 2 == 0) {
                    frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = static_cast<std::uint8_t>(u);
                    frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = static_cast<std::uint8_t>(v);
                }
            }
        frame->pts = n;
        avcodec_send_frame(ve, frame);
        drain(ve, vs);
    }
    avcodec_send_frame(ve, nullptr);
    drain(ve, vs);
    if (ae != nullptr) {
        AVFrame* a = av_frame_alloc();
        a->format = AV_SAMPLE_FMT_FLTP;
        a->nb_samples = ae->frame_size;
        av_channel_layout_copy(&a->ch_layout, &ae->ch_layout);
        av_frame_get_buffer(a, 0);
        const std::int64_t total = static_cast<std::int64_t>(44100.0 * plan.frames / plan.fps);
        const auto start = static_cast<std::int64_t>(plan.sound_start * 44100);
        for (std::int64_t at = 0; at < total; at += ae->frame_size) {
            av_frame_make_writable(a);
            for (int i = 0; i < ae->frame_size; ++i) {
                const float s = 0.3f * static_cast<float>(std::sin(2 * 3.141592653589793 * 440.0 * (at + i) / 44100.0));
                reinterpret_cast<float*>(a->data[0])[i] = s;
                reinterpret_cast<float*>(a->data[1])[i] = -s;
            }
            a->pts = start + at;
            avcodec_send_frame(ae, a);
            drain(ae, as);
        }
        avcodec_send_frame(ae, nullptr);
        drain(ae, as);
        av_frame_free(&a);
        avcodec_free_context(&ae);
    }
    av_write_trailer(out);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ve);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return {};
}

}  // namespace kro_video_test
