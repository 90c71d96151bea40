/*
 * Keeps two numbered queues of input frames, local and remote, whose front numbers are local_base_
 * and remote_base_. push_local appends this side's frames, receive appends the peer's in order,
 * and next_frames yields a pair once both queues hold frame stepped_. record_hash then moves
 * stepped_ on, trims the queues and compares hashes with the peer's. Nothing here touches a
 * socket.
 */
#include "kro_net/lockstep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <kro_os/print.hpp>

namespace kro_net {

std::size_t frames_per_message(std::size_t frame_length) {
    // Empty frames take no room, so only the frame count limits them; the early return also avoids
    // a division by zero.
    if (frame_length == 0) return MOST_FRAMES;
    if (frame_length > MOST_FRAME_BYTES) return 0;
    return std::min(MOST_FRAME_BYTES / frame_length, MOST_FRAMES);
}

// Fills both queues with delay zeroed frames, so stepping can begin before any input is exchanged.
// With delay 3, the first three frames are zero and the first pushed one is the fourth.
Lockstep::Lockstep(std::size_t frame_length, std::uint32_t delay)
    : frame_length_(frame_length), delay_(delay) {
    for (std::uint32_t i = 0; i < delay; ++i) {
        local_.emplace_back(frame_length, 0);
        remote_.emplace_back(frame_length, 0);
    }
}

std::uint32_t Lockstep::push_local(std::span<const std::uint8_t> frame) {
    if (frame.size() != frame_length_) {
        kro_os::print::err("assertion failed: a frame of the session's length");
        std::abort();
    }
    auto number = static_cast<std::uint32_t>(local_base_ + local_.size());
    local_.emplace_back(frame.begin(), frame.end());
    return number;
}

std::pair<std::uint32_t, std::vector<std::uint8_t>> Lockstep::unacked_frames(std::size_t most) const {
    std::uint32_t first = std::max(local_base_, peer_ack_);
    std::vector<std::uint8_t> bytes;
    std::size_t from = first - local_base_;
    for (std::size_t i = from; i < local_.size() && i - from < most; ++i)
        bytes.insert(bytes.end(), local_[i].begin(), local_[i].end());
    return {first, std::move(bytes)};
}

void Lockstep::trim() {
    while (!remote_.empty() && remote_base_ < stepped_) {
        remote_.pop_front();
        ++remote_base_;
    }
    // A local frame must be both acknowledged and stepped before it goes: until then a resend or
    // next_frames still needs it.
    std::uint32_t keep_from = std::min(peer_ack_, stepped_);
    while (!local_.empty() && local_base_ < keep_from) {
        local_.pop_front();
        ++local_base_;
    }
}

std::uint64_t Lockstep::remote_limit() const {
    return std::uint64_t{stepped_} + 2 * std::uint64_t{delay_} + 1 + FRAMES_AHEAD_SLACK;
}

void Lockstep::receive(const Inputs& message) {
    if (message.frame_size != frame_length_) return;
    if (message.frame_size != 0 && message.frames.size() >= message.frame_size) {
        std::size_t count = message.frames.size() / message.frame_size;
        const std::uint64_t limit = remote_limit();
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t number = std::uint64_t{message.first} + i;
            // With remote_base_ 10 and 4 frames held, 14 is expected: of a message with frames 12
            // to 16, 12 and 13 are skipped and 14 to 16 appended, if below the limit.
            std::uint64_t expected = std::uint64_t{remote_base_} + remote_.size();
            if (number > expected) break;  // a gap: the rest waits for a resend
            if (number >= limit) break;    // too far ahead: resent once we have stepped on
            if (number < expected) continue;
            auto begin = message.frames.begin() + static_cast<std::ptrdiff_t>(i * message.frame_size);
            remote_.emplace_back(begin, begin + message.frame_size);
        }
    }
    // The acknowledgement only moves forward, and one beyond the last pushed frame is ignored.
    if (message.ack > peer_ack_ && std::uint64_t{message.ack} <= std::uint64_t{local_base_} + local_.size()) {
        peer_ack_ = message.ack;
        std::uint32_t keep_from = std::min(peer_ack_, stepped_);
        while (!local_.empty() && local_base_ < keep_from) {
            local_.pop_front();
            ++local_base_;
        }
    }
    if (message.hash) {
        if (std::find(peer_hashes_.begin(), peer_hashes_.end(), *message.hash) == peer_hashes_.end()) {
            peer_hashes_.push_back(*message.hash);
            while (peer_hashes_.size() > HASHES_KEPT) peer_hashes_.pop_front();
        }
        compare();
    }
}

void Lockstep::record_hash(std::uint64_t hash) {
    std::uint32_t frame = stepped_;
    ++stepped_;
    history_.push_back(FrameHash{frame, hash});
    while (history_.size() > HASHES_KEPT) history_.pop_front();
    trim();
    compare();
}

// Judges the peer's hashes for frames already stepped and keeps the others waiting; out_of_step_
// holds the lowest frame found to differ.
void Lockstep::compare() {
    std::deque<FrameHash> waiting;
    for (const FrameHash& peer : peer_hashes_) {
        if (peer.frame >= stepped_) {
            waiting.push_back(peer);
            continue;
        }
        for (const FrameHash& own : history_) {
            if (own.frame == peer.frame) {
                if (own.hash != peer.hash)
                    out_of_step_ = out_of_step_ ? std::min(*out_of_step_, peer.frame) : peer.frame;
                break;
            }
        }
    }
    peer_hashes_ = std::move(waiting);
}

std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> Lockstep::next_frames() const {
    // Reads without advancing: the same pair comes back until record_hash raises stepped_.
    std::uint64_t n = stepped_;
    if (n < local_base_ || n >= std::uint64_t{local_base_} + local_.size()) return std::nullopt;
    if (n < remote_base_ || n >= std::uint64_t{remote_base_} + remote_.size()) return std::nullopt;
    return std::pair{local_[n - local_base_], remote_[n - remote_base_]};
}

}  // namespace kro_net
