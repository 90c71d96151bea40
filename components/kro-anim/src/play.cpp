/*
 * Runs the clip queues of an AnimController through time. push_clip appends items to a queue,
 * whose front item alone plays, at the frame position held in the queue. advance cuts the elapsed
 * seconds into sub-steps at item ends, moves the queues that are not held, then reports ends and
 * loops or drops the ended items. The ENDS_THIS_STEP, NOTIFY_END, ENDED and HELD flags carry state
 * between those phases. A shared scalar fade starts when advance drops a clip with scalars and
 * stops when another is pushed.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "fatal.hpp"
#include "kro_anim/control.hpp"

namespace kro_anim {

namespace {

constexpr float MAX_F32 = std::numeric_limits<float>::max();

// Seconds until the playing item reaches its end; 0 when negative or not a number.
float time_to_end(const ClipQueue& q) {
    const QueuedClip& item = q.items.front();
    // Playback runs toward start when speed is negative. At frame 15 with speed -1, 30 fps and
    // start 0 the result is (0 - 15) / -30 = 0.5 seconds.
    const float target = static_cast<float>(item.speed >= 0.0f ? item.end : item.start);
    const float t = (target - q.time) / (item.speed * item.fps);
    return t > 0.0f ? t : 0.0f;
}

bool held(const ClipQueue& q) { return (q.items.front().flags & play::HELD) != 0; }

void rewind(ClipQueue& q) {
    const QueuedClip& item = q.items.front();
    q.time = static_cast<float>((item.flags & play::REVERSE) ? item.end : item.start);
}

}  // namespace

std::size_t AnimController::new_track() {
    const std::size_t index = tracks.size();
    Track t;
    t.queues.push_back(ClipQueue{{}, handle::of_queue(0, static_cast<std::uint32_t>(index & 0x7F)), 0.0f});
    tracks.push_back(std::move(t));
    track_order.push_back(index);
    return index;
}

void AnimController::move_track(std::size_t track, Placement placement, std::size_t anchor) {
    // Erasing the track first would remove its own anchor and send it to the end of the order.
    if (placement == Placement::Before && anchor == track) return;
    std::erase(track_order, track);
    if (placement == Placement::Before) {
        const auto at = std::find(track_order.begin(), track_order.end(), anchor);
        track_order.insert(at, track);
    } else {
        track_order.push_back(track);
    }
}

void AnimController::push_clip(PlayHandle queue, std::uint32_t flags, float speed, std::int32_t start, std::int32_t end,
                               float rate, PlayHandle clip_key, std::uint32_t notify, std::uint32_t slot,
                               SharedClip clip, Pose* pose) {
    const std::size_t t = handle::track(queue), qi = handle::queue(queue);
    if (t >= tracks.size() || qi >= tracks[t].queues.size()) return;  // the clip reference goes with `clip`
    ClipQueue& q = tracks[t].queues[qi];
    if (flags & play::REVERSE) speed = -speed;
    // Read before clip is moved into the item below, which leaves the pointer empty.
    const bool has_scalars = clip && !clip->scalars.empty();
    const bool was_empty = q.items.empty();
    q.items.push_back(QueuedClip{notify, slot, std::move(clip), flags & play::CALLER_BITS, speed, start, end, rate,
                                 clip_key});
    // Only a new front item sets the queue's time; a later one is rewound by advance when its turn
    // comes.
    if (was_empty) {
        q.items.front().flags &= ~play::ENDS_THIS_STEP;
        rewind(q);
    }
    // A new clip with scalars cuts a running fade short: the fading bone's values go to zero at
    // once rather than over the coming calls.
    if (has_scalars && scalar_fade.active == 1 && scalar_fade.level != 0.0f) {
        if (pose && scalar_fade.bone < pose->scalars.size())
            for (float& v : pose->scalars[scalar_fade.bone])
                if (v != 0.0f) v = v / scalar_fade.level * 0.0f;
        scalar_fade.level = 0.0f;
        scalar_fade.active = 0;
    }
}

void AnimController::clear_queue(PlayHandle queue) {
    const std::size_t t = handle::track(queue), qi = handle::queue(queue);
    if (t >= tracks.size() || qi >= tracks[t].queues.size()) return;
    tracks[t].queues[qi].items.clear();
}

void AnimController::advance(float dt, Pose* pose, std::vector<PlayNotice>& notices) {
    if (!(dt > 0.0f)) return;
    for (const std::size_t t : track_order)
        if (t >= tracks.size()) detail::fatal("track order names no track");

    // Queues whose looping item would end again at once (a zero-length loop,
    // a speed or rate of 0) sit out the rest of the call, so it finishes.
    std::vector<std::vector<bool>> stalled(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) stalled[t].assign(tracks[t].queues.size(), false);
    auto counts = [&](std::size_t t, std::size_t qi) {
        const ClipQueue& q = tracks[t].queues[qi];
        return !q.items.empty() && !held(q) && !stalled[t][qi];
    };

    float remaining = dt;
    while (remaining != 0.0f) {
        float m = MAX_F32;
        bool any = false, ends_now = false;
        for (const std::size_t t : track_order)
            for (std::size_t qi = 0; qi < tracks[t].queues.size(); ++qi) {
                if (tracks[t].queues[qi].items.empty()) continue;
                any = true;
                if (!counts(t, qi)) continue;
                const float tte = time_to_end(tracks[t].queues[qi]);
                // An end exactly at the remaining time is not taken in this call: the item reaches
                // its end frame, and the next call finds 0 seconds left and ends it.
                if (tte < m) {
                    m = tte;
                    ends_now = tte < remaining;
                }
            }
        if (!any) break;

        if (ends_now)
            for (std::size_t t = 0; t < tracks.size(); ++t)
                for (std::size_t qi = 0; qi < tracks[t].queues.size(); ++qi) {
                    if (!counts(t, qi)) continue;
                    ClipQueue& q = tracks[t].queues[qi];
                    const float tte = time_to_end(q);
                    // m came from the same calculation on unchanged queues, so exact equality
                    // holds and queues that tie end in one sub-step.
                    if (tte == m && tte < remaining) q.items.front().flags |= play::ENDS_THIS_STEP;
                }

        const float step = std::clamp(m, 0.0f, remaining);
        for (auto& track : tracks)
            for (auto& q : track.queues) {
                if (q.items.empty() || held(q)) continue;
                QueuedClip& item = q.items.front();
                if (item.flags & play::ENDS_THIS_STEP) {
                    // Lands on the exact end frame, free of the rounding that adding up steps
                    // would bring.
                    q.time = static_cast<float>(item.speed < 0.0f ? item.start : item.end);
                    item.flags |= play::NOTIFY_END | ((item.flags & play::HOLD_AT_END) ? play::HELD : play::ENDED);
                } else {
                    q.time = ((item.speed * step) * item.fps) + q.time;
                    const float hi = static_cast<float>(item.end), lo = static_cast<float>(item.start);
                    if (q.time > hi) q.time = hi;
                    if (q.time < lo) q.time = lo;
                }
            }

        float next = remaining - step;
        // No end inside the remaining time: the step took all of it (an
        // infinite dt would otherwise never run out).
        if (!(next > 0.0f) || !ends_now) next = 0.0f;

        const std::vector<std::size_t> order = track_order;
        for (const std::size_t t : order) {
            for (std::size_t qi = 0; qi < tracks[t].queues.size(); ++qi) {
                ClipQueue& q = tracks[t].queues[qi];
                if (q.items.empty()) continue;
                QueuedClip& item = q.items.front();
                if ((item.flags & play::NOTIFY_END) && item.notify == 1) {
                    // The handle joins the low 18 bits of the clip key with the upper 14 of the
                    // queue key. The flags passed on still hold HELD or ENDED.
                    notices.push_back(PlayNotice{item.slot, (item.clip_key & 0x3FFFFu) | (q.key & 0xFFFC0000u),
                                                 item.flags & ~play::NOTIFY_END});
                    // A held item stays at the front, so without this it would be reported again
                    // in the next sub-step.
                    item.flags &= ~play::NOTIFY_END;
                }
                if (!(item.flags & play::ENDED)) continue;
                // LOOP counts only for the last item; with another waiting, the queue moves on.
                if ((item.flags & play::LOOP) && q.items.size() == 1) {
                    item.flags &= ~play::ENDS_THIS_STEP;
                    rewind(q);
                    const float again = time_to_end(q);
                    // With 0.5 seconds left, a lap of 0.25 leaves less and may repeat, while a lap
                    // of 0 leaves 0.5 again and is stalled.
                    if (!(next - again < next)) stalled[t][qi] = true;
                } else {
                    // Must precede the erase, which destroys item.
                    if (item.clip && !item.clip->scalars.empty())
                        scalar_fade = ScalarFade{1, item.clip->scalars.front().bone, 1.0f};
                    q.items.erase(q.items.begin());
                    if (q.items.empty()) break;  // this track is done for the sub-step
                    q.items.front().flags &= ~play::ENDS_THIS_STEP;
                    rewind(q);
                }
                q.items.front().flags &= ~play::ENDED;
            }
        }
        remaining = next;
    }

    if (scalar_fade.active == 1 && scalar_fade.level != 0.0f) {
        const float old = scalar_fade.level;
        // A full fade takes 0.75 seconds. Dividing out the old level below keeps values in
        // proportion: two calls of 0.15 seconds take the level to 0.8 and then 0.6, and the second
        // scales by 0.75.
        float level = old - dt * 1.3333334f;
        if (!(level > 0.005f)) level = 0.0f;
        scalar_fade.level = level;
        if (pose && scalar_fade.bone < pose->scalars.size())
            for (float& v : pose->scalars[scalar_fade.bone])
                if (v != 0.0f) v = v * (1.0f / old) * level;
    }
}

}  // namespace kro_anim
