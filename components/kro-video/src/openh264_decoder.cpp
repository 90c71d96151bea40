// OpenH264 behind the platform's MP4 demultiplexer and AAC decoder: the
// track's avcC record turned into Annex B parameter sets, each sample's NAL
// units rewritten behind start codes, each picture converted (and reduced by
// a power of two) on the decoder thread.

#include <fmt/format.h>
#include <wels/codec_api.h>

#include "kro_video/decoders.hpp"
#include "kro_video/yuv.hpp"
#include "media.hpp"
#include "kro_os/print.hpp"

namespace kro_video {

namespace {

constexpr std::uint8_t START_CODE[] = {0, 0, 0, 1};

// What the decoder thread needs to work alone, copied out of the container so that nothing here
// points into a context that is closed before the thread starts.
struct H264Stream {
    std::filesystem::path path;
    std::vector<std::uint8_t> parameter_sets;
    double seconds_per_tick = 0.0;
    std::size_t nal_length_size = 4;
    int track = -1;
    std::uint32_t shift = 0;
    YuvMatrix matrix = BT709_LIMITED;  // from the track's colour tags
};

// For decoders that were initialised; new_decoder destroys one that failed to initialise by
// itself.
struct DecoderDeleter {
    void operator()(ISVCDecoder* d) const {
        d->Uninitialize();
        WelsDestroyDecoder(d);
    }
};
using Decoder = std::unique_ptr<ISVCDecoder, DecoderDeleter>;

std::expected<Decoder, std::string> new_decoder() {
    ISVCDecoder* raw = nullptr;
    if (WelsCreateDecoder(&raw) != 0 || raw == nullptr) return std::unexpected(std::string("OpenH264: no decoder"));
    SDecodingParam param{};
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    if (const long r = raw->Initialize(&param); r != 0) {
        WelsDestroyDecoder(raw);
        return std::unexpected(fmt::format("OpenH264: initialisation failed ({})", r));
    }
    return Decoder(raw);
}

// The picture held in a decode's buffer info, when there is one.
std::optional<YuvPicture> picture_of(std::uint8_t* planes[3], const SBufferInfo& info) {
    // A status of 1 means a picture is ready; a decode without one is normal, for instance while
    // pictures wait for reordering.
    if (info.iBufferStatus != 1) return std::nullopt;
    const auto& b = info.UsrData.sSystemBuffer;
    const auto w = static_cast<std::size_t>(b.iWidth), h = static_cast<std::size_t>(b.iHeight);
    // Both chroma planes share the second stride.
    const auto ys = static_cast<std::size_t>(b.iStride[0]), cs = static_cast<std::size_t>(b.iStride[1]);
    YuvPicture p;
    p.width = w;
    p.height = h;
    p.y_stride = ys;
    p.uv_stride = cs;
    p.y = {planes[0], ys * h};
    // Chroma has half the rows, rounded up: a height of 1079 needs 540. The spans point into the
    // decoder's memory, so a picture must be converted before the next decode or flush.
    p.u = {planes[1], cs * ((h + 1) / 2)};
    p.v = {planes[2], cs * ((h + 1) / 2)};
    return p;
}

// The picture of a decode, when there is one; an error for a failed decode.
// The stamp goes in with the packet and comes back with the picture it
// shows, which with reordered (B) pictures is another packet's.
std::expected<std::optional<YuvPicture>, std::string> decode(ISVCDecoder* decoder, const std::vector<std::uint8_t>& data,
                                                            std::int64_t stamp, std::uint8_t* planes[3], SBufferInfo& info) {
    info = SBufferInfo{};
    // A negative stamp wraps to a large unsigned value here and is cast back in
    // run_openh264_decoder, so it comes out unchanged.
    info.uiInBsTimeStamp = static_cast<unsigned long long>(stamp);
    const DECODING_STATE state =
        decoder->DecodeFrameNoDelay(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), planes, &info);
    if (state != dsErrorFree) return std::unexpected(fmt::format("OpenH264: decoding state {:#x}", static_cast<int>(state)));
    return picture_of(planes, info);
}

// The most pictures a decoder can still hold at the end of a stream (the
// largest picture buffer H.264 allows), so the drain is bounded.
constexpr int MAX_HELD_PICTURES = 16;

// Whether an Annex B buffer holds a slice of an IDR picture (NAL type 5).
bool holds_idr(const std::vector<std::uint8_t>& buffer) {
    // Relies on the four-byte start codes that to_annex_b writes; H.264's escaping keeps that
    // pattern out of a unit's payload. The low five bits of the byte after it are the type: 0x65
    // gives 5, 0x41 gives 1. A start code at the very end, with no byte after it, is not looked
    // at.
    for (std::size_t i = 0; i + 4 < buffer.size(); ++i)
        if (buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 0 && buffer[i + 3] == 1 && (buffer[i + 4] & 0x1F) == 5)
            return true;
    return false;
}

// The body of the movie thread. It opens the file a second time for itself, primes the decoder
// with the parameter sets, then turns each sample of the track into Annex B, decodes it and sends
// the picture. An error goes to the viewer as a text through the sender, while a closed channel
// ends the run silently.
void run_openh264_decoder(const H264Stream& stream, FrameSender& sender) {
    auto fail = [&](const std::string& error) { sender.fail(fmt::format("{}: {}", stream.path.string(), error)); };
    auto format = media::open_input(stream.path, "mp4");
    if (!format) return fail(format.error());
    auto decoder = new_decoder();
    if (!decoder) return fail(decoder.error());
    std::uint8_t* planes[3] = {};
    SBufferInfo info{};
    if (!stream.parameter_sets.empty()) {
        // The samples of an avcC track normally leave these sets out, so the decoder has to see
        // them before the first slice. No picture is expected from them.
        if (auto first = decode(decoder->get(), stream.parameter_sets, 0, planes, info); !first) return fail(first.error());
    }
    // False when the movie is gone.
    auto send = [&](const YuvPicture& p) {
        std::vector<std::uint8_t> pixels = convert_yuv_picture(p, stream.shift, 0, stream.matrix);
        // Takes the time from the shared info, so it must run before another decode or flush
        // overwrites it. A stamp of 3000 with a time base of 1/90000 becomes 1/30 s.
        const double time = static_cast<double>(static_cast<std::int64_t>(info.uiOutYuvTimeStamp)) * stream.seconds_per_tick;
        return sender.send(std::move(pixels), static_cast<std::uint32_t>(p.width >> stream.shift),
                           static_cast<std::uint32_t>(p.height >> stream.shift), time);
    };
    // The pictures still held for reordering, in the order they are shown.
    // False when the movie is gone.
    auto flush = [&] {
        for (int held = 0; held < MAX_HELD_PICTURES; ++held) {
            info = SBufferInfo{};
            // A failed flush is treated like an empty one: the pictures already sent stand, and
            // decoding goes on.
            if (decoder->get()->FlushFrame(planes, &info) != dsErrorFree) return true;
            const auto picture = picture_of(planes, info);
            if (!picture) return true;
            if (!send(*picture)) return false;
        }
        return true;
    };
    media::Packet packet(av_packet_alloc());
    std::vector<std::uint8_t> buffer;
    for (;;) {
        const int r = av_read_frame(format->get(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) return fail(media::error_text(r));
        if (packet->stream_index != stream.track) {
            av_packet_unref(packet.get());
            continue;
        }
        to_annex_b({packet->data, static_cast<std::size_t>(packet->size)}, stream.nal_length_size, buffer);
        // Presentation time first, then decoding time, then 0, so that the decoder gets a number
        // in every case.
        std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (stamp == AV_NOPTS_VALUE) stamp = 0;
        // Released only now because the rewrite above copied the bytes and the stamp has been
        // read.
        av_packet_unref(packet.get());
        // Every picture before an IDR picture is shown before it, and the
        // decoder reuses their memory from it on: take them out first.
        if (holds_idr(buffer) && !flush()) return;
        auto picture = decode(decoder->get(), buffer, stamp, planes, info);
        if (!picture) return fail(picture.error());
        // No picture is not an error; the loop simply feeds the next packet.
        if (*picture && !send(**picture)) return;
    }
    int end_of_stream = 1;
    // Tells the decoder that no more data follows before the pictures it still holds are flushed
    // out.
    decoder->get()->SetOption(DECODER_OPTION_END_OF_STREAM, &end_of_stream);
    flush();
}

}  // namespace

// Reads the record's length size and copies its sequence and then its picture parameter sets, each
// behind a start code, into one buffer that can be decoded as it is. Bytes after the picture sets
// are ignored; a record that ends early is refused as a whole.
std::expected<AvcConfig, std::string> parse_avcc(std::span<const std::uint8_t> r) {
    const auto bad = std::unexpected(std::string("bad avcC"));
    if (r.size() <= 5) return bad;
    AvcConfig out;
    // The low two bits hold the size minus one, so 0xFF gives 4 and the result is from 1 to 4.
    out.nal_length_size = static_cast<std::size_t>(r[4] & 3) + 1;
    std::size_t at = 6;
    auto sets = [&](std::size_t count) -> bool {
        for (std::size_t i = 0; i < count; ++i) {
            if (at + 2 > r.size()) return false;
            // Each set is preceded by its length in two bytes, high byte first: 0x00 0x19 is 25.
            const std::size_t n = static_cast<std::size_t>(r[at]) << 8 | r[at + 1];
            at += 2;
            if (at + n > r.size()) return false;
            out.parameter_sets.insert(out.parameter_sets.end(), std::begin(START_CODE), std::end(START_CODE));
            out.parameter_sets.insert(out.parameter_sets.end(), r.begin() + static_cast<std::ptrdiff_t>(at),
                                      r.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        return true;
    };
    // The low five bits count the sequence sets, so 0xE1 means one.
    if (!sets(r[5] & 31)) return bad;
    // The picture set count is one byte right after the last sequence set, and it must be there
    // even when it is 0.
    if (at >= r.size()) return bad;
    const std::size_t pictures = r[at++];
    if (!sets(pictures)) return bad;
    return out;
}

// Replaces each unit's length by a start code: 00 00 00 02 41 9A becomes 00 00 00 01 41 9A. The
// previous contents of out are dropped, and reusing one buffer saves allocations from sample to
// sample. nal_length_size must be at least 1, as parse_avcc guarantees.
void to_annex_b(std::span<const std::uint8_t> sample, std::size_t nal_length_size, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t at = 0;
    // The position never passes the end, so the subtraction cannot wrap. Trailing bytes too few
    // for a length are left out.
    while (sample.size() - at >= nal_length_size) {
        std::uint64_t n = 0;
        for (std::size_t k = 0; k < nal_length_size; ++k) n = n << 8 | sample[at + k];
        const std::size_t remaining = sample.size() - at;
        // Compared with what is left, not added to the position, so a huge length cannot overflow
        // the sum.
        if (n > remaining - nal_length_size) break;  // a cut unit ends the rewrite
        out.insert(out.end(), std::begin(START_CODE), std::end(START_CODE));
        at += nal_length_size;
        out.insert(out.end(), sample.begin() + static_cast<std::ptrdiff_t>(at),
                   sample.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += static_cast<std::size_t>(n);
    }
}

// The largest reduction that leaves both sides at least as large as the fit. 3840x2160 for
// 1280x720 gives 1: half is 1920x1080, but a quarter would be only 960 wide. The result can
// therefore be larger than the fit.
std::uint32_t choose_shift(std::uint32_t width, std::uint32_t height, std::uint32_t fit_width, std::uint32_t fit_height) {
    std::uint32_t shift = 0;
    for (std::uint32_t k = 1; k <= MAX_SHIFT; ++k) {
        if ((width >> k) < fit_width || (height >> k) < fit_height) break;
        shift = k;
    }
    return shift;
}

// Checks the video track and gathers an H264Stream from it, decodes the whole soundtrack, then
// starts the thread. Video problems are returned as errors; sound problems are printed and leave
// the movie silent.
std::expected<Movie, std::string> open_openh264_movie(const std::filesystem::path& path, std::uint32_t max_width,
                                                      std::uint32_t max_height) {
    auto format = media::open_input(path, "mp4");
    if (!format) return std::unexpected(format.error());
    AVFormatContext* f = format->get();
    int track = -1;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* p = f->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->codec_id == AV_CODEC_ID_H264) {
            track = static_cast<int>(i);
            break;
        }
    }
    if (track < 0) return std::unexpected(std::string("no H.264 track"));
    const AVStream* video = f->streams[track];
    const AVCodecParameters* p = video->codecpar;
    // An avcC record begins with its version, 1; Annex B extra data with a start code.
    if (p->extradata == nullptr || p->extradata_size < 1 || p->extradata[0] != 1)
        return std::unexpected(std::string("no avcC"));
    auto config = parse_avcc({p->extradata, static_cast<std::size_t>(p->extradata_size)});
    if (!config) return std::unexpected(config.error());
    // Guards the division that gives seconds_per_tick, and keeps time running forwards.
    if (video->time_base.num <= 0 || video->time_base.den <= 0) return std::unexpected(std::string("no time base"));
    if (p->width <= 0) return std::unexpected(std::string("no width"));
    if (p->height <= 0) return std::unexpected(std::string("no height"));
    if (auto fits = media::check_source_size(p->width, p->height); !fits) return std::unexpected(fits.error());
    H264Stream stream;
    stream.path = path;
    stream.parameter_sets = std::move(config->parameter_sets);
    stream.nal_length_size = config->nal_length_size;
    stream.seconds_per_tick = static_cast<double>(video->time_base.num) / video->time_base.den;
    stream.track = track;
    stream.matrix = media::yuv_matrix(media::colour_tags(p->color_space, p->color_range, p->width, p->height));
    const auto width = static_cast<std::uint32_t>(p->width), height = static_cast<std::uint32_t>(p->height);
    const auto [fit_w, fit_h] = fit_movie_size(width, height, max_width, max_height);
    stream.shift = choose_shift(width, height, fit_w, fit_h);
    // Closes the first context. The track pointers f, video and p dangle from here on, so
    // everything needed from them is copied above.
    format->reset();

    std::optional<kro_formats::Pcm> sound;
    bool cut = false;
    auto sound_failed = [&](const std::string& error) { kro_os::print::err("{}: sound: {}", path.string(), error); };
    // The soundtrack gets a context of its own, because decoding it reads through the file and
    // leaves the position there.
    if (auto second = media::open_input(path, "mp4"); !second) {
        sound_failed(second.error());
    } else {
        int audio = -1;
        for (unsigned i = 0; i < second->get()->nb_streams; ++i) {
            const AVCodecParameters* a = second->get()->streams[i]->codecpar;
            if (a->codec_type == AVMEDIA_TYPE_AUDIO && a->codec_id == AV_CODEC_ID_AAC) {
                audio = static_cast<int>(i);
                break;
            }
        }
        if (audio < 0) {
            sound_failed("no AAC track");
        } else if (auto pcm = media::decode_soundtrack(second->get(), audio, false, &cut); !pcm) {
            sound_failed(pcm.error());
        } else {
            sound = std::move(*pcm);
        }
    }
    // The same shift the thread applies to each picture. If a decoded picture has another size
    // than the track declares, the sender crops or pads it to this one.
    const std::uint32_t out_w = width >> stream.shift, out_h = height >> stream.shift;
    auto movie = Movie::start(width, height, out_w, out_h, std::move(sound), OPENH264_DECODER,
                              [stream = std::move(stream)](FrameSender& sender) { run_openh264_decoder(stream, sender); });
    // The note about the cut is kept with the movie as well as printed, and only when the thread
    // did start.
    if (movie && cut) {
        movie->sound_cut = media::soundtrack_cut_line(path);
        kro_os::print::err("{}", *movie->sound_cut);
    }
    return movie;
}

}  // namespace kro_video
