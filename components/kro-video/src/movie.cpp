/*
 * Carries decoded pictures from a worker thread to the caller through a bounded queue.
 * Movie::start runs the given body on the thread with a FrameSender, which brings each picture to
 * the movie's size and blocks while the queue is full, so decoding stays just ahead of playback.
 * The caller polls frame_at, which does not wait for a picture. Either side may close the channel:
 * the worker when its body returns, the Movie when it is destroyed.
 */
#include "kro_video/movie.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <pthread.h>
#include <kro_os/print.hpp>

namespace kro_video {

bool FrameChannel::send(Message message) {
    std::unique_lock lock(mutex_);
    // Closing also ends the wait, so a sender stuck on a full queue can leave; its message is then
    // dropped and false tells it to stop.
    space_.wait(lock, [&] { return closed_ || queue_.size() < FRAME_CHANNEL_CAPACITY; });
    if (closed_) return false;
    queue_.push_back(std::move(message));
    return true;
}

FrameChannel::Take FrameChannel::try_receive(Message& out) {
    std::lock_guard lock(mutex_);
    // Closed is reported only once the queue is empty, so pictures sent before the close still
    // arrive.
    if (queue_.empty()) return closed_ ? Take::Closed : Take::Empty;
    out = std::move(queue_.front());
    queue_.pop_front();
    space_.notify_one();
    return Take::Message;
}

void FrameChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    space_.notify_all();
}

// Crops or pads at the right and bottom without scaling, with opaque black for the padding. A
// buffer that already has the right size is handed back without a copy.
std::vector<std::uint8_t> fit_pixels(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t to_width, std::uint32_t to_height) {
    const std::size_t want = std::size_t{to_width} * to_height * 4;
    if (width == to_width && height == to_height && pixels.size() == want) return pixels;
    std::vector<std::uint8_t> out(want, 0);
    for (std::size_t i = 3; i < want; i += 4) out[i] = 255;
    const std::size_t rows = std::min(height, to_height), cols = std::min(width, to_width);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t from = r * width * 4;
        if (from + cols * 4 > pixels.size()) break;  // a short picture: the rest stays black
        std::memcpy(out.data() + r * to_width * 4, pixels.data() + from, cols * 4);
    }
    return out;
}

bool FrameSender::send(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, double time) {
    MovieFrame frame{fit_pixels(std::move(pixels), width, height, width_, height_), time};
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    return channel_->send(std::move(frame));
}

// A failure travels in the same queue as the pictures, so it shows up after those sent before it.
// If the channel is closed nobody is left to tell.
void FrameSender::fail(std::string text) { (void)channel_->send(std::move(text)); }

std::pair<std::uint32_t, std::uint32_t> fit_movie_size(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t max_width, std::uint32_t max_height) {
    const double a = static_cast<double>(max_width) / width, b = static_cast<double>(max_height) / height;
    // A side of 0 over a limit of 0 gives NaN; the other ratio then decides, and if both are NaN
    // the scale is 1. Pictures are not enlarged.
    double scale = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    scale = std::min(scale, 1.0);
    if (std::isnan(scale)) scale = 1.0;
    auto side = [&](std::uint32_t s) {
        const double v = std::clamp(std::round(s * scale * 0.5), 0.0, 4294967295.0);
        // Halving, rounding and doubling makes the side even, and at least 2: 1920x1080 within
        // 1280x1280 becomes 1280x720.
        const std::uint32_t doubled = static_cast<std::uint32_t>(v) * 2u;
        return doubled < 3 ? 2u : doubled;
    };
    return {side(width), side(height)};
}

std::expected<Movie, std::string> Movie::start(std::uint32_t source_width, std::uint32_t source_height,
                                               std::uint32_t width, std::uint32_t height,
                                               std::optional<kro_formats::Pcm> sound, std::string_view decoder,
                                               Body body) {
    Movie movie;
    movie.frames_ = std::make_shared<FrameChannel>();
    try {
        // The thread shares the channel and holds no pointer to the Movie, so the Movie can be
        // moved while it runs.
        movie.thread_ = std::thread([channel = movie.frames_, width, height, body = std::move(body)] {
            pthread_setname_np(pthread_self(), "movie");
            FrameSender sender(channel, width, height);
            body(sender);
            channel->close();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    movie.sound = std::move(sound);
    movie.decoder = decoder;
    movie.source_width = source_width;
    movie.source_height = source_height;
    movie.width = width;
    movie.height = height;
    return movie;
}

Movie::~Movie() {
    // Closing must come before the join: a worker blocked in send would otherwise never wake, and
    // the join would hang.
    if (frames_) frames_->close();
    if (thread_.joinable()) thread_.join();
}

// Returns the newest picture due at t and drops older ones. With pictures at 0, 0.04 and 0.08, a
// call at 0.05 returns the second and keeps the third in pending. Nothing is returned when no new
// picture is due.
std::optional<MovieFrame> Movie::frame_at(double t) {
    std::optional<MovieFrame> result;
    for (;;) {
        if (!pending && !ended && frames_) {
            FrameChannel::Message message;
            switch (frames_->try_receive(message)) {
                case FrameChannel::Take::Message:
                    if (auto* frame = std::get_if<MovieFrame>(&message)) {
                        pending = std::move(*frame);
                    } else {
                        kro_os::print::err("movie: {}", std::get<std::string>(message));
                        ended = true;
                    }
                    break;
                case FrameChannel::Take::Empty:
                    return result;
                case FrameChannel::Take::Closed:
                    ended = true;
                    break;
            }
        }
        if (!pending) return result;
        // Written as a negation so that a NaN on either side counts as not yet due.
        if (!(pending->time <= t)) return result;
        last_time = pending->time;
        result = std::move(pending);
        // A moved-from optional still holds a value, so without the reset the loop would take the
        // emptied frame again.
        pending.reset();
    }
}

double Movie::sound_seconds() const {
    if (!sound || sound->sample_rate == 0) return 0.0;
    return static_cast<double>(sound->frames().first) / static_cast<double>(sound->sample_rate);
}

}  // namespace kro_video
