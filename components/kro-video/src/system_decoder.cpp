// The system media decoder: the platform's demultiplexer and decoders for
// any container and codec they know, pictures scaled to the settled size and
// converted to four-byte pixels (blue first) by the platform's scaler, and
// the soundtrack as interleaved 16-bit PCM.

#include <fmt/format.h>

#include "kro_video/decoders.hpp"
#include "media.hpp"
#include "kro_os/print.hpp"

namespace kro_video {

namespace {

struct VideoTrack {
    int index = -1;
    std::uint32_t width = 0, height = 0;
};

// The size comes from the container's parameters, so no picture is decoded here, and it is checked
// before the casts to unsigned.
std::expected<VideoTrack, std::string> first_video(AVFormatContext* format) {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return std::unexpected(media::error_text(index));
    const AVCodecParameters* p = format->streams[index]->codecpar;
    if (auto fits = media::check_source_size(p->width, p->height); !fits) return std::unexpected(fits.error());
    return VideoTrack{index, static_cast<std::uint32_t>(p->width), static_cast<std::uint32_t>(p->height)};
}

// The body of the decoder thread.
void run_system_decoder(const std::filesystem::path& path, FrameSender& sender) {
    auto fail = [&](const std::string& error) { sender.fail(fmt::format("{}: {}", path.string(), error)); };
    // The thread opens the file for itself: open_system_movie reads the soundtrack through its own
    // context, and the pictures have to be read from the beginning.
    auto format = media::open_input(path, nullptr);
    if (!format) return fail(format.error());
    auto track = first_video(format->get());
    if (!track) return fail(track.error());
    auto decoder = media::open_decoder(format->get()->streams[track->index]->codecpar);
    if (!decoder) return fail(decoder.error());
    const AVRational base = format->get()->streams[track->index]->time_base;
    const int out_w = static_cast<int>(sender.width()), out_h = static_cast<int>(sender.height());
    media::Packet packet(av_packet_alloc());
    media::Frame frame(av_frame_alloc());
    SwsContext* scaler = nullptr;
    media::Scaler owned_scaler;
    const SwsContext* tagged = nullptr;  // the scaler whose colour details were last set
    media::ColourTags tags;

    // False when the movie is gone or the thread has failed.
    auto drain = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_frame(decoder->get(), frame.get());
            // EAGAIN means the decoder wants another packet and EOF that it has been flushed:
            // neither is a failure.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                fail(media::error_text(r));
                return false;
            }
            // A size change within the stream is scaled to the settled size too.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), out_w, out_h, AV_PIX_FMT_BGRA,
                                          SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            // sws_getCachedContext either hands back the same scaler or frees it and makes
            // another. The old pointer is therefore let go without being freed, as reset would
            // otherwise free it a second time or free the one still in use.
            owned_scaler.release();
            owned_scaler.reset(scaler);
            if (scaler == nullptr) {
                fail("no conversion of the picture format");
                return false;
            }
            // The scaler's own default is BT.601 limited range: the picture's tags decide instead.
            const media::ColourTags now = media::colour_tags(frame->colorspace, frame->color_range, frame->width, frame->height);
            if (scaler != tagged || now != tags) {
                const int* coefficients = sws_getCoefficients(now.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
                // The same coefficients serve source and destination, the output is full range,
                // and the last three values leave brightness, contrast and saturation unchanged
                // (16.16 fixed point, so 1 << 16 is 1.0).
                sws_setColorspaceDetails(scaler, coefficients, now.full_range ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
                tagged = scaler;
                tags = now;
            }
            // A fresh buffer per picture, since it is moved into the sender below. Rows are packed
            // without padding: a width of 64 gives a stride of 256 bytes.
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(out_w) * out_h * 4);
            std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
            int strides[4] = {out_w * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
            // Stream ticks become seconds: stamp 512 with a time base of 1/12288 gives 512 / 12288
            // = 1/24 s. A picture without a timestamp gets 0.
            const double time = static_cast<double>(stamp) * base.num / base.den;
            av_frame_unref(frame.get());
            if (!sender.send(std::move(pixels), sender.width(), sender.height(), time)) return false;
        }
    };

    // Packets read since the last picture's, at most MAX_PACKETS_READ.
    std::uint64_t since_picture = 0;
    for (;;) {
        // Packets of other streams count too, and one of the video track sets the count back to 0,
        // so a long run of packets without video can't keep the thread reading.
        if (++since_picture > media::MAX_PACKETS_READ)
            return fail(fmt::format("more than {} packets without a picture", media::MAX_PACKETS_READ));
        const int r = av_read_frame(format->get(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) return fail(media::error_text(r));
        if (packet->stream_index != track->index) {
            av_packet_unref(packet.get());
            continue;
        }
        since_picture = 0;
        const int sent = avcodec_send_packet(decoder->get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) return fail(media::error_text(sent));
        // Taking out the ready pictures after each packet leaves the decoder room for the next
        // one. On false there is nothing more to report: drain has done so or the movie is gone.
        if (!drain()) return;
    }
    // A null packet tells the decoder that the input has ended, so it gives out the pictures it
    // still holds back for reordering. Without it the last ones could be lost.
    avcodec_send_packet(decoder->get(), nullptr);
    drain();
}

}  // namespace

std::expected<Movie, std::string> open_system_movie(const std::filesystem::path& path, std::uint32_t max_width,
                                                    std::uint32_t max_height) {
    auto format = media::open_input(path, nullptr);
    if (!format) return std::unexpected(format.error());
    auto track = first_video(format->get());
    if (!track) return std::unexpected(track.error());
    // Opened just as a trial and closed at the end of this if. A codec that can't be opened fails
    // here, in time for open_remastered_movie to try OpenH264; on the thread it could be told
    // through the sender alone.
    if (auto decoder = media::open_decoder(format->get()->streams[track->index]->codecpar); !decoder)
        return std::unexpected(decoder.error());
    // The scaler takes any size: the pictures come at the fitted one.
    const auto [width, height] = fit_movie_size(track->width, track->height, max_width, max_height);

    std::optional<kro_formats::Pcm> sound;
    std::optional<std::string> refused;
    bool cut = false;
    const int audio = av_find_best_stream(format->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A missing soundtrack is printed but not kept in sound_refused, unlike a track that is there
    // and can't be decoded. In both cases the movie still opens, without sound.
    if (audio == AVERROR_STREAM_NOT_FOUND) {
        kro_os::print::err("{}: sound: {}", path.string(), media::error_text(audio));
    } else if (audio < 0) {
        refused = fmt::format("{}: sound: {}", path.string(), media::error_text(audio));
    } else if (auto pcm = media::decode_soundtrack(format->get(), audio, true, &cut); !pcm) {
        refused = fmt::format("{}: sound: {}", path.string(), pcm.error());
    } else {
        sound = std::move(*pcm);
    }
    if (refused) kro_os::print::err("{}", *refused);
    // The path is captured by value because the thread may still need it after this function has
    // returned.
    auto movie = Movie::start(track->width, track->height, width, height, std::move(sound), SYSTEM_DECODER,
                              [path](FrameSender& sender) { run_system_decoder(path, sender); });
    if (movie) movie->sound_refused = std::move(refused);
    if (movie && cut) {
        movie->sound_cut = media::soundtrack_cut_line(path);
        kro_os::print::err("{}", *movie->sound_cut);
    }
    return movie;
}

}  // namespace kro_video
