/*
 * Wraps FFmpeg's demuxing, decoding and sample conversion behind calls that return a value or an
 * error text. A caller gets a container from open_input, picks a track and hands both to
 * decode_soundtrack, which opens the decoder through open_decoder and reads packets until the file
 * ends or the length limit is reached. Those reads move the container's position, so a context
 * used for a soundtrack cannot serve the pictures as well without seeking. For pictures, the
 * result of colour_tags goes into yuv_matrix, which picks one of four fixed matrices.
 */
#include "media.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace kro_video::media {

std::string error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

ColourTags colour_tags(AVColorSpace space, AVColorRange range, int width, int height) {
    ColourTags tags;
    switch (space) {
        case AVCOL_SPC_BT709: tags.bt709 = true; break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC: tags.bt709 = false; break;
        // Tags without a case above, BT.2020 among them, are judged by size just like untagged
        // pictures: 1280x720 gets BT.709, 720x576 gets BT.601.
        default: tags.bt709 = width > 1024 || height > 576; break;
    }
    // An unspecified range counts as limited.
    tags.full_range = range == AVCOL_RANGE_JPEG;
    return tags;
}

YuvMatrix yuv_matrix(ColourTags tags) {
    if (tags.bt709) return tags.full_range ? BT709_FULL : BT709_LIMITED;
    return tags.full_range ? BT601_FULL : BT601_LIMITED;
}

std::expected<void, std::string> check_source_size(int width, int height) {
    if (width <= 0 || height <= 0) return std::unexpected(std::string("no picture size"));
    // Widened to 64 bits before multiplying, since 65536 x 65536 does not fit an int. The limit is
    // on the area and is inclusive, so 16384x4096 passes just as 8192x8192 does.
    if (std::int64_t{width} * height > MAX_SOURCE_PIXELS)
        return std::unexpected(fmt::format("a picture of {}x{} is larger than the largest accepted (8192x8192)", width, height));
    return {};
}

std::expected<Format, std::string> open_input(const std::filesystem::path& path, const char* hint) {
    // The libraries' own log lines stay quiet: failures come back as error texts.
    static std::once_flag quiet;
    // The level is global to the process, so setting it once is enough, and it quiets any other
    // use of FFmpeg in the program too.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    AVFormatContext* raw = nullptr;
    // With no hint, or one FFmpeg does not know, the format stays null and the container is probed
    // from its content.
    const AVInputFormat* format = hint != nullptr ? av_find_input_format(hint) : nullptr;
    if (const int r = avformat_open_input(&raw, path.c_str(), format, nullptr); r < 0)
        return std::unexpected(error_text(r));
    // Owned before the next call, so that its early return closes the file as well.
    Format owned(raw);
    if (const int r = avformat_find_stream_info(raw, nullptr); r < 0) return std::unexpected(error_text(r));
    return owned;
}

std::expected<Codec, std::string> open_decoder(const AVCodecParameters* parameters) {
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) return std::unexpected(std::string("no decoder for ") + avcodec_get_name(parameters->codec_id));
    Codec context(avcodec_alloc_context3(codec));
    if (!context) return std::unexpected(error_text(AVERROR(ENOMEM)));
    // The parameters, codec extra data included, must be in the context before it is opened,
    // because opening reads them.
    if (const int r = avcodec_parameters_to_context(context.get(), parameters); r < 0)
        return std::unexpected(error_text(r));
    if (const int r = avcodec_open2(context.get(), codec, nullptr); r < 0) return std::unexpected(error_text(r));
    return context;
}

std::string soundtrack_cut_line(const std::filesystem::path& path, double max_seconds) {
    return fmt::format("{}: sound: more than {} s: cut to {} s", path.string(), max_seconds, max_seconds);
}

std::expected<kro_formats::Pcm, std::string> decode_soundtrack(AVFormatContext* format, int track,
                                                               bool leading_silence, bool* cut, double max_seconds) {
    if (cut != nullptr) *cut = false;
    bool full = false;
    const AVStream* stream = format->streams[track];
    auto decoder = open_decoder(stream->codecpar);
    if (!decoder) return std::unexpected(decoder.error());
    kro_formats::Pcm pcm;
    // The container's figures, or 48000 Hz stereo, stand only until a frame is kept; each kept
    // frame then overwrites them with what the decoder reports.
    pcm.sample_rate = stream->codecpar->sample_rate > 0 ? static_cast<std::uint32_t>(stream->codecpar->sample_rate) : 48000;
    pcm.channels = stream->codecpar->ch_layout.nb_channels > 0 ? static_cast<std::size_t>(stream->codecpar->ch_layout.nb_channels) : 2;
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Resampler resampler;
    AVChannelLayout layout{};
    int rate = 0, sample_format = -1;
    bool first = true;
    std::vector<std::int16_t> block;

    // Empties the decoder of the frames it has ready and appends them to pcm. EAGAIN (it wants
    // another packet) and EOF (it is drained) both end the round without an error, so the same
    // lambda serves the packet loop and the final drain.
    auto take = [&]() -> std::expected<void, std::string> {
        for (;;) {
            const int r = avcodec_receive_frame(decoder->get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
            if (r == AVERROR_INVALIDDATA) continue;  // a damaged packet
            if (r < 0) return std::unexpected(error_text(r));
            const int channels = frame->ch_layout.nb_channels;
            // The converter is built from the first frame and rebuilt whenever layout, rate or
            // sample format changes. Rate and layout are the same on both sides, so only the
            // sample format changes and a block of nb_samples per channel has room for the output.
            if (!resampler || av_channel_layout_compare(&layout, &frame->ch_layout) != 0 || rate != frame->sample_rate ||
                sample_format != frame->format) {
                SwrContext* raw = nullptr;
                if (const int s = swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                                      &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                                      frame->sample_rate, 0, nullptr);
                    s < 0)
                    return std::unexpected(error_text(s));
                resampler.reset(raw);
                if (const int s = swr_init(raw); s < 0) return std::unexpected(error_text(s));
                av_channel_layout_uninit(&layout);
                av_channel_layout_copy(&layout, &frame->ch_layout);
                rate = frame->sample_rate;
                sample_format = frame->format;
            }
            if (first && leading_silence && frame->pts != AV_NOPTS_VALUE && frame->pts > 0) {
                // Stamp times time base gives seconds, times the rate gives samples per channel: a
                // stamp of 22050 at 1/44100 and 44100 Hz makes 22050. The product is taken in 128
                // bits because a large stamp could overflow 64.
                __int128 zeros = static_cast<__int128>(frame->pts) * stream->time_base.num * frame->sample_rate /
                                 stream->time_base.den;
                // A stamp from the file decides the size: the lead-in is capped.
                zeros = std::min<__int128>(zeros, static_cast<__int128>(MAX_LEAD_IN_SECONDS) * frame->sample_rate);
                pcm.samples.resize(pcm.samples.size() + static_cast<std::size_t>(zeros) * static_cast<std::size_t>(channels), 0);
            }
            // Cleared whether or not silence was added, so later frames never insert any.
            first = false;
            if (full) {
                av_frame_unref(frame.get());
                continue;
            }
            block.resize(static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels));
            auto* out = reinterpret_cast<std::uint8_t*>(block.data());
            const int got = swr_convert(resampler.get(), &out, frame->nb_samples,
                                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            if (got < 0) return std::unexpected(error_text(got));
            // Held at max_seconds of the track's rate: the rest is not kept.
            const double most = max_seconds * static_cast<double>(frame->sample_rate) * channels;
            std::size_t take = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels);
            // Counted in single samples over all channels, lead-in silence included: 600 s of
            // 48000 Hz stereo is 57600000. With 57599000 held, a block of 2048 is trimmed to 1000.
            // A track that ends exactly on the limit is not reported as cut.
            if (static_cast<double>(pcm.samples.size() + take) > most) {
                take = most > static_cast<double>(pcm.samples.size())
                           ? static_cast<std::size_t>(most) - pcm.samples.size()
                           : 0;
                // Rounds down to whole sample frames, so the interleaving still ends on the last
                // channel.
                take -= take % static_cast<std::size_t>(std::max(channels, 1));
                full = true;
                if (cut != nullptr) *cut = true;
            }
            pcm.samples.insert(pcm.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
            pcm.sample_rate = static_cast<std::uint32_t>(frame->sample_rate);
            pcm.channels = static_cast<std::size_t>(channels);
        }
    };

    for (std::uint64_t read = 0;; ++read) {
        if (full) break;
        // Counts packets of every track, not just the wanted one, since skipping the others is
        // work too.
        if (read == MAX_PACKETS_READ) {
            // The copied layout is a plain C struct that may own a heap-allocated channel map, so
            // each way out of the loop has to release it by hand.
            av_channel_layout_uninit(&layout);
            return std::unexpected(fmt::format("more than {} packets", MAX_PACKETS_READ));
        }
        const int r = av_read_frame(format, packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            av_channel_layout_uninit(&layout);
            return std::unexpected(error_text(r));
        }
        if (packet->stream_index != track) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder->get(), packet.get());
        // The decoder keeps its own reference to what it needs, so the packet can be reused at
        // once.
        av_packet_unref(packet.get());
        if (sent == AVERROR_INVALIDDATA) continue;  // a damaged packet
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            av_channel_layout_uninit(&layout);
            return std::unexpected(error_text(sent));
        }
        if (auto t = take(); !t) {
            av_channel_layout_uninit(&layout);
            return std::unexpected(t.error());
        }
    }
    // A null packet switches the decoder to draining, and the take that follows collects the
    // frames it was still holding. If the limit was reached, they are received and dropped.
    avcodec_send_packet(decoder->get(), nullptr);
    auto t = take();
    av_channel_layout_uninit(&layout);
    if (!t) return std::unexpected(t.error());
    return pcm;
}

}  // namespace kro_video::media
