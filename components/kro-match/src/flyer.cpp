/*
 * Chooses and blends a flying player's clips on a layered controller. Once per tick, Flyer::update
 * turns velocity and heading into a smoothed speed blend and bank, and decides on boosting,
 * braking or a return to normal flight. Flyer::play_clip puts event sequences on layers 3 to 5 and
 * sends the base layers 0 to 2 out. Each frame, animate_flyer advances those sequences, brings the
 * base back near their end, moves all the weights and then runs the controller. The slot states
 * and base states are shared by both paths, so a change to one transition affects the other.
 */
#include "kro_match/flyer.hpp"

#include <algorithm>
#include <cmath>

#include "kro_formats/text_helpers.hpp"

namespace kro_match {

namespace {

using kro_formats::text::ascii_iequals;

// Columns: common, common holding the ball, seeker, seeker variant, beater.
constexpr std::array<std::array<std::string_view, 5>, 8> SET_ROWS{{
    {"med_na_na_hover_c", "med_na_na_hover_c_pk", "sml_na_sk_flymed_c", "sml_na_sk_flymed_c", "med_na_bt_hover_c"},
    {"med_na_na_fly_c", "med_na_na_fly_c_pk", "sml_na_sk_flymed_c", "sml_na_sk_flycrouch_c", "med_na_bt_fly_c"},
    {"med_na_na_fly_bst_c", "med_na_na_fly_bst_c_pk", "sml_na_sk_flycrouch_c", "sml_na_sk_flypose_c",
     "med_na_bt_fly_bst"},
    {"med_na_na_flyleft_c", "med_na_na_flyleft_c_pk", "sml_na_na_flyleft_c", "sml_na_na_flyleft_c",
     "med_na_bt_flyleft_c"},
    {"med_na_na_flyright_c", "med_na_na_flyright_c_pk", "sml_na_na_flyright_c", "sml_na_na_flyright_c",
     "med_na_bt_flyright_c"},
    {"med_na_kpch_brake_c", "med_na_na_slowdown_c_pk", "sml_na_sk_brake_c", "sml_na_sk_brake_c", "med_na_bt_brake_c"},
    {"med_na_na_cape_slow_straight", "med_na_na_cape_slow_straight", "sml_na_na_cape_slow_straight",
     "sml_na_na_cape_slow_straight", "med_na_na_cape_slow_straight"},
    {"med_na_na_cape_slow_brake", "med_na_na_cape_slow_brake", "sml_na_na_cape_slow_brake",
     "sml_na_na_cape_slow_brake", "med_na_na_cape_slow_brake"},
}};

constexpr std::array<std::string_view, 10> SHARED_ROWS{
    "hair_cycle",      "hair_left",      "hair_right",      "hair_up",      "hair_down",
    "broomtail_cycle", "broomtail_left", "broomtail_right", "broomtail_up", "broomtail_down",
};

// Row numbers index the tables above by position: 0 to 7 select from SET_ROWS, and from 8 on the
// row minus 8 selects from SHARED_ROWS. ROW_BROOM_LEFT = 14 is therefore entry 6, broomtail_left.
// Reordering a table means renumbering here.
constexpr std::size_t ROW_HOVER = 0, ROW_FLY = 1, ROW_BOOST = 2, ROW_LEFT = 3, ROW_RIGHT = 4, ROW_BRAKE = 5,
                      ROW_CAPE = 6, ROW_CAPE_BRAKE = 7, ROW_HAIR_LEFT = 9, ROW_HAIR_RIGHT = 10, ROW_HAIR_UP = 11,
                      ROW_HAIR_DOWN = 12, ROW_BROOM_LEFT = 14, ROW_BROOM_RIGHT = 15, ROW_BROOM_UP = 16,
                      ROW_BROOM_DOWN = 17;

constexpr std::uint32_t LOOP = 1, ONCE = 4;
constexpr std::uint8_t MODE_CROSS_FADE = 0, MODE_RESTART = 2;

// The floor of 1 keeps a zero or negative tuning value from becoming a zero fade or, after the
// cast, an enormous unsigned one.
std::uint32_t event_fade_ms(const FlyingPosition& t) {
    return static_cast<std::uint32_t>(std::max(t.ANIM_EVENT_BLEND_TIME_MS, std::int32_t{1}));
}

// Covers every name in the brake row of SET_ROWS; both seeker columns share one. play_clip uses it
// to switch the cape along with the body, so a new brake clip has to be added here too.
bool is_brake_clip(std::string_view name) {
    for (std::string_view b : {"med_na_kpch_brake_c", "med_na_na_slowdown_c_pk", "med_na_bt_brake_c", "sml_na_sk_brake_c"})
        if (ascii_iequals(name, b)) return true;
    return false;
}

ClipSpec row_plan(const Flyer& f, std::size_t row) { return ClipSpec{std::string(clip_name(f.clip_set, f.variant, row)), 1.0f, 0.0f}; }

// Moves a base weight toward its target by `step`; true when it is there.
bool step_toward(float& w, float target, float step) {
    // Snapping within one step prevents overshoot and makes the exact comparison below reliable:
    // 0.95 toward 1 by 0.1 lands on 1, not 1.05.
    if (std::fabs(target - w) <= step)
        w = target;
    else
        w += w < target ? step : -step;
    return w == target;
}

// Completes a fade once its weight has arrived. On and Off stay as they are, so calling it every
// frame is harmless.
void settle(BaseState& state, bool at_target) {
    if (!at_target) return;
    if (state == BaseState::FadingIn) state = BaseState::On;
    else if (state == BaseState::FadingOut) state = BaseState::Off;
}

}  // namespace

std::string_view clip_name(ClipSet set, bool variant, std::size_t row) {
    // Rows past the end are clamped to the last shared clip. Shared rows ignore the set and
    // variant.
    if (row >= 8) return SHARED_ROWS[std::min<std::size_t>(row - 8, SHARED_ROWS.size() - 1)];
    std::size_t col = 0;
    switch (set) {
        case ClipSet::Common: col = variant ? 1 : 0; break;
        case ClipSet::Seeker: col = variant ? 3 : 2; break;
        case ClipSet::Beater: col = 4; break;
    }
    return SET_ROWS[row][col];
}

float rate_override(std::string_view name) {
    if (ascii_iequals(name, "med_na_kpch_throw_ph_pk")) return 0.5f;
    if (ascii_iequals(name, "med_na_ch_shoot_xfh_pk") ||
        ascii_iequals(name, "med_na_na_cape_slow_brake") ||
        ascii_iequals(name, "sml_na_na_cape_slow_brake"))
        return 0.3f;
    return 1.0f;
}

// clip_ms divides by this same product, so a slot's duration matches the speed at which
// play_on_layer runs the clip.
float Flyer::effective_rate(const ClipSpec& entry) const { return entry.rate * playback_speed * rate_override(entry.name); }

void Flyer::play_on_layer(std::size_t layer, const ClipSpec& entry, std::uint32_t flags) {
    controller.play(entry.name, flags, MODE_RESTART, layer, std::nullopt, effective_rate(entry), entry.start);
}

void Flyer::start_base_layers() {
    // The sign of the last side weight picks the clip, with zero counting as right. Recording it
    // in side_row keeps animate_flyer from cross-fading to a clip that is already playing.
    const std::size_t side = last_side_weight >= 0.0f ? ROW_RIGHT : ROW_LEFT;
    play_on_layer(0, row_plan(*this, ROW_HOVER), LOOP);
    play_on_layer(1, row_plan(*this, ROW_FLY), LOOP);
    play_on_layer(2, row_plan(*this, side), LOOP);
    side_row = side;
}

// Layer 6 holds the cape: the straight clip loops, the brake clip plays once. cape_braking tells
// the other methods whether a return to the straight clip is still due.
void Flyer::play_cape(bool braking) {
    const std::string_view name = clip_name(clip_set, variant, braking ? ROW_CAPE_BRAKE : ROW_CAPE);
    controller.play(name, braking ? ONCE : LOOP, MODE_RESTART, 6, std::nullopt, playback_speed * rate_override(name),
                    0.0f);
    cape_braking = braking;
}

// Playing time of the part after the start frame. A 2 s clip at 30 frames per second has 60
// frames; starting at 15 leaves 1.5 s, which takes 3000 ms at an effective rate of 0.5. A clip
// without a known length gives 0, and the floor of 0.001 avoids dividing by zero or by a negative
// rate.
float Flyer::clip_ms(const ClipSpec& entry) const {
    const auto info = controller.find_clip(entry.name);
    float seconds = controller.clip_seconds(entry.name).value_or(0.0f);
    if (info) {
        const float frames = info->rate * seconds;
        if (frames > 0.0f) seconds = seconds * std::max(0.0f, 1.0f - entry.start / frames);
    }
    return seconds * 1000.0f / std::max(effective_rate(entry), 0.001f);
}

// A finished slot keeps its contents but counts as free. One that is fading out is still busy
// until animate_flyer marks it Finished.
bool Flyer::slot_busy(std::size_t i) const { return slots[i] && slots[i]->state != SlotState::Finished; }

bool Flyer::all_idle() const { return !slot_busy(0) && !slot_busy(1) && !slot_busy(2); }

Flyer Flyer::create(kro_anim::ClipLibrary library, std::optional<kro_anim::Pose> bones, ClipSet set,
                    const FlyingPosition& tuning) {
    Flyer f;
    f.controller = kro_anim::AnimController::create(13, 2);
    f.controller.clip_groups = {std::move(library)};
    f.controller.pose = std::move(bones);
    for (std::size_t l = 0; l < 13; ++l) f.controller.set_layer_mode(l, l <= 6 ? 2 : 1);
    for (std::size_t l : {0, 1, 2, 7}) f.controller.layers[l].weight = 1.0f;
    for (std::size_t l : {3, 4, 5}) f.controller.layers[l].weight = 0.0f;
    // The set and playback speed must be in place before the first clips start, because clip names
    // and rates are derived from them.
    f.clip_set = set;
    f.playback_speed = tuning.ANIM_GLOBAL_PLAYBACK_SPEED;
    // 0.8 is the hair's target at zero speed, so a new flyer starts with its hair at rest instead
    // of swinging into place.
    f.hair.up_down.target = 0.8f;
    f.hair.up_down.value = 0.8f;
    f.start_base_layers();
    f.play_cape(false);
    f.play_on_layer(7, ClipSpec{"hair_cycle", 1.0f, 0.0f}, LOOP);
    f.play_on_layer(10, ClipSpec{"broomtail_cycle", 1.0f, 0.0f}, LOOP);
    return f;
}

bool Flyer::play_clip(const std::vector<ClipSpec>& clips, std::uint32_t fade_in_ms, const FlyingPosition& tuning) {
    std::optional<std::size_t> chosen;
    for (std::size_t k = 1; k <= 3 && !chosen; ++k) {
        // Tries the layers in rotation, the most recently used one last: with event_layer 3 the
        // order is 4, 5, 3. The previous event can then fade out on its own layer while the new
        // one fades in.
        const std::size_t layer = 3 + (event_layer - 3 + k) % 3;
        if (!slot_busy(layer - 3)) chosen = layer;
    }
    if (!chosen) return false;
    // Both refusals come before any state changes, so a false result leaves the flyer as it was.
    // Only the first clip of the sequence is looked up.
    if (clips.empty() || !controller.find_clip(clips.front().name)) return false;

    const std::uint32_t n = event_fade_ms(tuning);
    for (std::size_t i = 0; i < 3; ++i) {
        if (3 + i == *chosen || !slots[i]) continue;
        if (slots[i]->state == SlotState::Playing || slots[i]->state == SlotState::FadingIn) {
            slots[i]->state = SlotState::FadingOut;
            controller.fade_out(3 + i, n);
        }
    }
    event_layer = *chosen;
    controller.layers[*chosen].weight = 0.0f;
    play_on_layer(*chosen, clips.front(), ONCE);
    controller.fade_in(*chosen, std::max(fade_in_ms, std::uint32_t{1}));
    // Sends the base out; animate_flyer then lowers its weights step by step. Layers already off
    // or on their way out keep their state.
    for (BaseState* s : {&hover_state, &fly_state, &side_state})
        if (*s == BaseState::On || *s == BaseState::FadingIn) *s = BaseState::FadingOut;
    // Arms one return to the base layers, which animate_flyer performs when the sequence nears its
    // end.
    handover_pending = true;
    if (is_brake_clip(clips.front().name)) play_cape(true);
    slots[*chosen - 3] = EventSlot{clips, 0, 0.0f, clip_ms(clips.front()), SlotState::FadingIn};
    return true;
}

void Flyer::update(const Vec3d& velocity, const Vec3d& side, const Vec3d& forward, bool holds_ball, bool boost,
                   const FlyingPosition& tuning) {
    const float d = tuning.FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;
    if (holds_ball != variant) {
        variant = holds_ball;
        // While an event is busy the base loops are left alone; the restart that follows the event
        // reads the new variant.
        if (all_idle()) start_base_layers();
    }

    const float speed = static_cast<float>(
        std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]));
    // On the first tick the previous speed is the current one, so acceleration is 0 and cannot
    // trigger braking.
    const float prev = prev_speed.value_or(speed);
    const float accel = speed - prev;

    // Full blend is reached at speed 20, and strong acceleration raises it earlier: speed 10 gives
    // 0.5, and with an acceleration of 0.15 the factor 1.2 makes that 0.6.
    float t = speed * 0.05f;
    if (accel > 0.05f) t = t * (1.0f + 2.0f * (accel - 0.05f));
    t = std::clamp(t, 0.0f, 1.0f);
    // With a damper of 0.9, a tenth of the gap closes per tick: from 0 toward 0.6 the first step
    // gives 0.06.
    speed_blend = d * speed_blend + (1.0f - d) * t;

    // The previous heading is measured against the current sideways direction, so straight flight
    // gives 0 and the sign tells the turn's direction. With a roll factor of 1.5, a dot product of
    // 0.1 becomes 0.6 and moves a level bank to -0.06.
    const Vec3d h = prev_forward.value_or(forward);
    const double dot = h[0] * side[0] + h[1] * side[1] + h[2] * side[2];
    const float c = std::clamp(static_cast<float>(dot) * tuning.BANKING_ROLL_FACTOR * 4.0f, -1.0f, 1.0f);
    bank = d * bank - (1.0f - d) * c;

    if (boost && all_idle()) play_clip({row_plan(*this, ROW_BOOST)}, 200, tuning);

    // The lambda lets each branch return early while the previous speed and heading below are
    // still stored.
    [&] {
        // An event holds off the braking logic until all slots are idle. Resume then falls
        // through, so the base layers can be restored in the same tick.
        if (flight_state == FlightState::Event) {
            if (!all_idle()) return;
            flight_state = FlightState::Resume;
        }
        // The value before the decrement is tested below, so after being set to 8 it allows
        // another brake attempt on the eighth pass that gets here.
        const std::uint32_t cooldown = brake_cooldown;
        brake_cooldown = brake_cooldown > 0 ? brake_cooldown - 1 : 0;

        if (speed > 25.0f * tuning.BOOST_VEL_FACTOR) {
            if (all_idle()) play_clip({row_plan(*this, ROW_BOOST)}, 200, tuning);
            return;
        }

        // Leaving the brake is harder than entering it, which prevents flicker. With the default
        // tuning it starts at speed 4 or more with a change below -0.5, and lasts while speed is
        // at least 2 and the change is below -0.01.
        const bool braking = flight_state == FlightState::Braking;
        float min_speed = 20.0f * tuning.MIN_BRAKING_VEL_FACTOR;
        if (braking) min_speed = min_speed * 0.5f;
        const bool decel = braking ? accel < -0.01f : accel < tuning.MIN_BRAKING_DECCEL;
        if (decel && speed >= min_speed) {
            if (!braking && cooldown < 2) {
                if (std::fabs(bank) < 0.2f) {
                    // A negative blend time from the tuning fades over the shortest time.
                    const auto fade = static_cast<std::uint32_t>(std::max(tuning.ANIM_EVENT_BLEND_TIME_MS, 0));
                    if (play_clip({row_plan(*this, ROW_BRAKE)}, fade, tuning)) flight_state = FlightState::Braking;
                }
                // Set even when a steep bank or a refused clip prevented the brake, so the attempt
                // is not repeated every tick.
                brake_cooldown = 8;
            }
            return;
        }
        // Reached when the player is not slowing enough to brake. From here on, Braking or Resume
        // is wound back to normal flight.
        if (flight_state == FlightState::Normal) return;
        const std::uint32_t n = event_fade_ms(tuning);
        // One layer that is off or fading out is enough to restart all three loops, so they begin
        // together; after one restart there is nothing more to look for.
        for (BaseState s : {hover_state, fly_state, side_state})
            if (s == BaseState::Off || s == BaseState::FadingOut) {
                start_base_layers();
                break;
            }
        hover_state = fly_state = side_state = BaseState::On;
        if (cape_braking) play_cape(false);
        for (std::size_t i = 0; i < 3; ++i)
            if (slots[i] && (slots[i]->state == SlotState::Playing || slots[i]->state == SlotState::FadingIn)) {
                slots[i]->state = SlotState::FadingOut;
                controller.fade_out(3 + i, n);
            }
        flight_state = FlightState::Normal;
    }();

    // Stored last, since the acceleration and bank above compare against the previous tick.
    prev_speed = speed;
    prev_forward = forward;
}

void Flyer::swish(SwishState& state, std::size_t layer_a, std::size_t layer_b, std::array<std::size_t, 4> rows) {
    auto one = [&](SwishPair& pair, std::size_t layer, std::size_t above, std::size_t otherwise) {
        const std::size_t row = pair.value > 0.0f ? above : otherwise;
        // The clip is restarted only when the sign changes sides, otherwise the loop would jump to
        // its start every frame. The row is empty at first, so the first call starts these layers.
        if (pair.row != row) {
            play_on_layer(layer, ClipSpec{std::string(clip_name(clip_set, variant, row)), 1.0f, 0.0f}, LOOP);
            pair.row = row;
        }
        // The sign has already chosen the clip, so only the magnitude becomes the weight.
        controller.layers[layer].weight = std::fabs(pair.value);
    };
    one(state.up_down, layer_a, rows[0], rows[1]);
    one(state.left_right, layer_b, rows[2], rows[3]);
}

void animate_flyer(Flyer& f, float dt, const FlyingPosition& tuning, std::vector<kro_anim::AnimEvent>& events) {
    const float dt_ms = 1000.0f * dt;
    const float early = tuning.FLYING_POSITION_EARLY_FADE_TIME_MS / tuning.ANIM_GLOBAL_PLAYBACK_SPEED;
    // Time in units of 1/24 s, the base of the weight steps and damping below. Negative time
    // counts as none.
    const float s = std::max(24.0f * dt, 0.0f);
    auto& layers = f.controller.layers;

    bool near_end = false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!f.slots[i]) continue;
        EventSlot& slot = *f.slots[i];
        const std::size_t layer = 3 + i;
        slot.elapsed += dt_ms;
        if (slot.state == SlotState::Finished) continue;
        const bool active = slot.state == SlotState::Playing || slot.state == SlotState::FadingIn;
        if (slot.state == SlotState::FadingIn && layers[layer].fade == kro_anim::fade::NONE)
            slot.state = SlotState::Playing;
        // A finished fade alone does not free the slot; its weight must also have reached zero.
        if (slot.state == SlotState::FadingOut && layers[layer].fade == kro_anim::fade::NONE &&
            layers[layer].weight <= 0.0f) {
            slot.state = SlotState::Finished;
            continue;
        }
        if (slot.elapsed >= slot.duration && slot.index + 1 < slot.clips.size()) {
            slot.index += 1;
            // Carries the overshoot into the next clip: 516 ms into a 500 ms clip starts the next
            // at 16 ms. At most one clip is advanced per call.
            slot.elapsed -= slot.duration;
            f.play_on_layer(layer, slot.clips[slot.index], ONCE);
            slot.duration = f.clip_ms(slot.clips[slot.index]);
        } else if (active && slot.index + 1 >= slot.clips.size() && slot.duration - slot.elapsed < early) {
            // Set within the early-fade time of the last clip's end, 250 ms by default, so the
            // base can return before the event runs out. Slots already fading out do not count.
            near_end = true;
        }
    }

    // Clearing the flag makes this happen once per event. Braking is excluded because update ends
    // it when the player stops slowing down.
    if (near_end && f.handover_pending && f.flight_state != FlightState::Braking) {
        f.handover_pending = false;
        const std::uint32_t n = event_fade_ms(tuning);
        for (std::size_t i = 0; i < 3; ++i)
            if (f.slots[i] && (f.slots[i]->state == SlotState::Playing || f.slots[i]->state == SlotState::FadingIn)) {
                f.slots[i]->state = SlotState::FadingOut;
                f.controller.fade_out(3 + i, n);
            }
        f.start_base_layers();
        f.hover_state = f.fly_state = f.side_state = BaseState::FadingIn;
        // The base weights are set at once instead of climbing from zero, while the event layers
        // fade out over n ms.
        f.hover_weight = 1.0f;
        // A negative override means the fly weight follows the speed blend; otherwise the override
        // is used as a fixed weight.
        f.fly_weight = tuning.FLYING_POSITION_BLEND_FACTOR_OVERRIDE >= 0.0f ? tuning.FLYING_POSITION_BLEND_FACTOR_OVERRIDE
                                                                            : f.speed_blend;
        f.side_weight = f.bank;
        if (f.cape_braking) f.play_cape(false);
    }

    // The straight cape runs from rate 0.5 at rest to 3 at full blend. The brake clip keeps the
    // rate play_cape gave it.
    if (!f.cape_braking) f.controller.set_layer_rate(6, 0.5f + 2.5f * f.speed_blend);

    const float r = 1.0f + 4.0f * f.speed_blend;
    f.controller.set_layer_rate(7, r);
    f.controller.set_layer_rate(10, r);
    layers[7].weight = std::min(0.1f + f.speed_blend, 1.0f);
    layers[10].weight = std::min(0.2f + f.speed_blend, 1.0f);

    auto smooth = [&](SwishPair& p, float target, float damping) {
        p.target = target;
        // Capping the factor at 1 stops a long frame from overshooting: damping 0.3 closes 30% of
        // the gap in 1/24 s, and the whole gap in half a second. The clamp keeps the later layer
        // weight within 1.
        p.value = std::clamp(p.value + (p.target - p.value) * std::min(damping * s, 1.0f), -1.0f, 1.0f);
    };
    smooth(f.hair.up_down, 0.8f * (1.0f - f.speed_blend), tuning.BlendHairDamping);
    smooth(f.hair.left_right, -f.bank * tuning.BlendHairSwishValueLR / tuning.BlendHairSwishValueUD,
           tuning.BlendHairDamping);
    smooth(f.broom.up_down, 0.0f, tuning.BlendBroomDamping);
    smooth(f.broom.left_right, -0.5f * f.bank * tuning.BlendBroomSwishValueLR / tuning.BlendBroomSwishValueUD,
           tuning.BlendBroomDamping);

    // A positive up_down value selects the down clip, so resting hair at 0.8 plays hair_down at
    // that weight and eases off with speed.
    f.swish(f.hair, 8, 9, {ROW_HAIR_DOWN, ROW_HAIR_UP, ROW_HAIR_LEFT, ROW_HAIR_RIGHT});
    f.swish(f.broom, 11, 12, {ROW_BROOM_DOWN, ROW_BROOM_UP, ROW_BROOM_LEFT, ROW_BROOM_RIGHT});

    // hover_state decides for all three base layers, and is read before settle can change it.
    const BaseState h = f.hover_state;
    const bool on = h == BaseState::On || h == BaseState::FadingIn;
    const float hover_target = on ? 1.0f : 0.0f;
    const float fly_target =
        on ? (tuning.FLYING_POSITION_BLEND_FACTOR_OVERRIDE >= 0.0f ? tuning.FLYING_POSITION_BLEND_FACTOR_OVERRIDE
                                                                   : f.speed_blend)
           : 0.0f;
    const float side_target = on ? f.bank : 0.0f;
    const float step = tuning.FLYING_POSITION_BLEND_FACTOR_VELOCITY * tuning.ANIM_GLOBAL_PLAYBACK_SPEED * s;
    float side_step = tuning.BANKING_BLEND_FACTOR_VELOCITY * tuning.ANIM_GLOBAL_PLAYBACK_SPEED * s;
    // When the base goes out, the side lean leaves at three quarters of its usual speed.
    if (!on) side_step = side_step * 0.75f;
    settle(f.hover_state, step_toward(f.hover_weight, hover_target, step));
    settle(f.fly_state, step_toward(f.fly_weight, fly_target, step));
    settle(f.side_state, step_toward(f.side_weight, side_target, side_step));

    // Once the lean has changed sign, the opposite clip is faded in and its weight restarts from
    // 0, so the new side does not appear at the old side's strength.
    if (on && f.last_side_weight != 0.0f) {
        const std::size_t want = f.last_side_weight > 0.0f ? ROW_RIGHT : ROW_LEFT;
        if (f.side_row != want) {
            f.controller.play(clip_name(f.clip_set, f.variant, want), LOOP, MODE_CROSS_FADE, 2, std::nullopt, 1.0f,
                              0.0f);
            f.side_row = want;
            f.side_weight = 0.0f;
        }
    }
    f.last_side_weight = f.side_weight;

    layers[0].weight = std::fabs(f.hover_weight);
    layers[1].weight = std::fabs(f.fly_weight);
    layers[2].weight = std::fabs(f.side_weight);

    // Weights and rates must be written before this point to affect the frame. update takes
    // milliseconds, sample takes seconds.
    f.controller.update(dt_ms, events);
    f.controller.sample(dt, events);
}

}  // namespace kro_match
