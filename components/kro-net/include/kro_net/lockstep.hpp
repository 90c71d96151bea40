#pragma once
// The frame queues of a lockstep session: this game's input frames until the
// peer holds them and they are simulated, the peer's frames until they are
// simulated, and the two state-hash histories that detect a split.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kro_net/wire.hpp"

namespace kro_net {

inline constexpr std::size_t HASHES_KEPT = 240;
inline constexpr std::size_t MOST_FRAME_BYTES = 1151;
inline constexpr std::size_t MOST_FRAMES = 255;
// The peer makes its frames at most its delay ahead of its own stepped
// frame, which is at most our delay (plus one) ahead of ours: frames beyond
// twice the delay and this many more past our stepped frame are refused, so
// a peer cannot grow the queue without limit.
inline constexpr std::uint32_t FRAMES_AHEAD_SLACK = 64;

// Frames one Inputs may carry: 255 for frames of 0 bytes, none for frames
// longer than 1151 bytes, else the fewer of 1151 / length and 255.
std::size_t frames_per_message(std::size_t frame_length);

class Lockstep {
public:
    // Both queues start with delay frames of zeros: the first pushed local
    // frame is number delay.
    Lockstep(std::size_t frame_length, std::uint32_t delay);

    // The frame's number. A frame of another length is a programming error.
    std::uint32_t push_local(std::span<const std::uint8_t> frame);
    // From the larger of local base and peer ack: at most `most` frames, joined.
    std::pair<std::uint32_t, std::vector<std::uint8_t>> unacked_frames(std::size_t most) const;
    // Frames in order from the next one expected, up to the window ahead of
    // stepped; the acknowledgement and the hash.
    void receive(const Inputs& message);
    // The first frame number that receive refuses.
    std::uint64_t remote_limit() const;
    // The state hash after simulating frame stepped; stepped moves on.
    void record_hash(std::uint64_t hash);

    // Copies of local and remote frame `stepped`, when both are held.
    std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> next_frames() const;

    std::uint32_t local_base() const { return local_base_; }
    std::size_t local_count() const { return local_.size(); }
    std::uint32_t remote_base() const { return remote_base_; }
    std::size_t remote_count() const { return remote_.size(); }
    std::uint32_t stepped() const { return stepped_; }
    std::uint32_t delay() const { return delay_; }
    std::uint32_t peer_ack() const { return peer_ack_; }
    std::size_t frame_length() const { return frame_length_; }
    std::optional<std::uint32_t> out_of_step() const { return out_of_step_; }
    const std::deque<FrameHash>& history() const { return history_; }
    const std::deque<FrameHash>& peer_hashes() const { return peer_hashes_; }

private:
    void trim();
    void compare();

    std::deque<std::vector<std::uint8_t>> local_;
    std::uint32_t local_base_ = 0;
    std::deque<std::vector<std::uint8_t>> remote_;
    std::uint32_t remote_base_ = 0;
    std::deque<FrameHash> history_;
    std::deque<FrameHash> peer_hashes_;
    std::optional<std::uint32_t> out_of_step_;
    std::size_t frame_length_;
    std::uint32_t delay_;
    std::uint32_t stepped_ = 0;
    std::uint32_t peer_ack_ = 0;
};

}  // namespace kro_net
