#pragma once
// A playing movie: its decoder thread sends whole pictures over a channel
// bounded to 4 messages; the game thread takes the newest due picture once
// per redraw without waiting. The soundtrack is decoded whole at opening.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kro_formats/sound.hpp"

namespace kro_video {

// One picture: width x height x 4 bytes of its Movie's size, rows top to
// bottom, blue, green, red, alpha 255.
struct MovieFrame {
    std::vector<std::uint8_t> pixels;
    double time = 0.0;  // seconds from the start at which it is due
};

inline constexpr std::size_t FRAME_CHANNEL_CAPACITY = 4;

// The bounded channel between one decoder thread and its Movie. Any thread.
class FrameChannel {
public:
    using Message = std::variant<MovieFrame, std::string>;  // a picture or an error text
    enum class Take { Message, Empty, Closed };

    // Blocks while the channel is full; false once the receiver has closed it.
    bool send(Message message);
    // Never blocks.
    Take try_receive(Message& out);
    // Either end: wakes a blocked sender; queued messages stay readable.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable space_;
    std::deque<Message> queue_;
    bool closed_ = false;
};

// The sending end given to a decoder body (its thread only). Pictures of
// another size are cropped or padded with black to the settled size, and
// every alpha byte is made 255.
class FrameSender {
public:
    FrameSender(std::shared_ptr<FrameChannel> channel, std::uint32_t width, std::uint32_t height)
        : channel_(std::move(channel)), width_(width), height_(height) {}

    // False when the movie is gone: the body stops quietly.
    bool send(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, double time);
    // The one error text of a body that cannot go on.
    void fail(std::string text);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    std::shared_ptr<FrameChannel> channel_;
    std::uint32_t width_, height_;
};

// Four-byte pixels of one size cropped or padded (black, alpha 255) to another.
std::vector<std::uint8_t> fit_pixels(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t to_width, std::uint32_t to_height);

// The even size, never above the source, that fits the box; at least 2 x 2.
std::pair<std::uint32_t, std::uint32_t> fit_movie_size(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t max_width, std::uint32_t max_height);

// Owned by the game thread. Dropping it closes the channel, wakes a decoder
// blocked in its send and joins the decoder thread.
class Movie {
public:
    using Body = std::function<void(FrameSender&)>;

    // Starts the "movie" thread running the body.
    static std::expected<Movie, std::string> start(std::uint32_t source_width, std::uint32_t source_height,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::optional<kro_formats::Pcm> sound, std::string_view decoder,
                                                   Body body);

    Movie(Movie&& other) noexcept = default;
    Movie& operator=(Movie&&) = delete;
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;
    ~Movie();

    // The newest picture due at t not yet handed out; never blocks. An
    // error text from the decoder is printed once ("movie: ...").
    std::optional<MovieFrame> frame_at(double t);
    double sound_seconds() const;

    std::optional<kro_formats::Pcm> sound;
    // The line told when the soundtrack was cut at its length (printed by the opener too).
    std::optional<std::string> sound_cut;
    // The line told when a sound track is there and does not decode: the
    // movie plays silent (printed by the opener too).
    std::optional<std::string> sound_refused;
    std::optional<MovieFrame> pending;
    std::string_view decoder;
    std::uint32_t source_width = 0, source_height = 0;
    std::uint32_t width = 0, height = 0;
    double last_time = 0.0;
    bool ended = false;

private:
    Movie() = default;

    std::shared_ptr<FrameChannel> frames_;
    std::thread thread_;
};

// start_movie_decoder under its design name.
inline std::expected<Movie, std::string> start_movie_decoder(std::uint32_t source_width, std::uint32_t source_height,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::optional<kro_formats::Pcm> sound,
                                                             std::string_view decoder, Movie::Body body) {
    return Movie::start(source_width, source_height, width, height, std::move(sound), decoder, std::move(body));
}

}  // namespace kro_video
