/*
 * Turns the state of a running match into sounds, one simulation tick per call. match_sounds reads
 * the new world events, possession, ball zone, seeker race and boost input, compares them with
 * what MatchAudio remembers from the previous tick, and starts, stops or fades sounds. Sounds live
 * in the active map under their kind, one voice per kind, so starting a kind again replaces its
 * voice. Delayed starts and fades wait in two schedules, and a last step moves the fades on and
 * drops finished voices. The remaining functions find sound maps, choose repeatable variants and
 * translate stadium and team words.
 */
#include "kro_game/sound/match_sound.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

namespace k = sound_kind;

// Indexed by MatchSoundKind, so the rows must stay in the order of the enumerators. Name and
// category are both keys into the mix levels, map selects the sound map, and the flag makes the
// voice loop.
constexpr MatchSoundInfo KINDS[MATCH_SOUND_KINDS] = {
    {"CrowdLow", "crowd", "Crowd", true},
    {"CrowdMid", "crowd", "Crowd", true},
    {"CrowdHi", "crowd", "Crowd", true},
    {"CrowdCheer", "crowd", "Crowd", false},
    {"CrowdHorns", "stadium", "Crowd", false},
    {"CrowdTackle", "crowd", "Crowd", false},
    {"cGoalCheer", "crowd", "Crowd", false},
    {"cGoalHorn", "stadium", "SFX", false},
    {"cGoalExplosion", "stadium", "SFX", false},
    {"cSave", "crowd", "Crowd", false},
    {"ACBoostCharge", "chaser", "Chaser", false},
    {"ACReBoost", "chaser", "Chaser", false},
    {"ACDodge", "chaser", "Chaser", false},
    {"Impact1", "pellock", "Chaser", false},
    {"PellockStart", "pellock", "Chaser", false},
    {"GlimletFly", "glimlet", "SFX", true},
    {"RammetHit", "rammet", "SFX", false},
    {"RammetFlyBy", "rammet", "SFX", false},
    {"RammetSummon", "foley", "SFX", false},
    {"SKCrowdLow", "crowd", "Seeker", true},
    {"SKCrowdHi", "crowd", "Seeker", true},
    {"SKCrowdCheer", "crowd", "Seeker", false},
    {"SKCrowdHorns", "crowd", "Seeker", false},
    {"SKCrowdAhhh", "crowd", "Seeker", false},
    {"AS1BoostSt", "seeker", "Seeker", false},
    {"AS1BoostLp", "seeker", "Seeker", true},
    {"ASFly", "seeker", "Seeker", true},
    {"ASReboost", "seeker", "Seeker", false},
    {"HudStart", "osd", "OSD", false},
};

using kro_formats::text::ascii_lower;

// Multiplies the level set for the sound's name by the one set for its category. An absent entry
// counts as 1, so name 0.5 and category 0.8 give 0.4, and name 0.5 alone gives 0.5.
float mix_level(const MixLevels& mix, const MatchSoundInfo& info) {
    if (mix.empty()) return 1.0f;
    const auto name = mix.find(info.name);
    float level = name != mix.end() ? name->second : 1.0f;
    if (const auto cat = mix.find(info.category); cat != mix.end()) level *= cat->second;
    return level;
}

// Fade kind to `target` over n ticks; nothing when it is not active.
void fade_to(MatchAudio& audio, MatchSoundKind kind, float target, float n) {
    const auto it = audio.active.find(kind);
    if (it == audio.active.end()) return;
    it->second.target = target;
    // The step starts from the present level, so a fade can be redirected halfway without a jump.
    // From 0.5 to 0 over 72 ticks it is -0.5/72. n must not be zero.
    it->second.step = (target - it->second.level) / n;
}

// Starts at full level with no fade, replacing a voice of the same kind.
void play(MatchAudio& audio, const MatchSoundContext& ctx, MatchSoundKind kind, std::uint32_t event) {
    play_match_sound(audio, ctx, kind, event, 1.0f, 0.0f);
}

// Fades an active kind up to full over a second, or starts it from silence.
void raise(MatchAudio& audio, const MatchSoundContext& ctx, MatchSoundKind kind, std::uint32_t event) {
    // An active voice keeps running and only its fade changes, so a crowd loop is not cut and
    // restarted. The 1000 ms of the other branch are also 24 ticks.
    if (audio.active.contains(kind)) fade_to(audio, kind, 1.0f, 24.0f);
    else play_match_sound(audio, ctx, kind, event, 0.0f, 1000.0f);
}

// Moves the fades on by one tick. It takes no lock itself, so the caller must hold the mixer lock.
void fade_step(MatchAudio& audio, kro_audio::Mixer& mixer) {
    for (auto it = audio.active.begin(); it != audio.active.end();) {
        ActiveSound& s = it->second;
        // A voice that ended by itself leaves the map here, after which raise starts the kind
        // afresh instead of fading a dead voice.
        if (!mixer.is_playing(s.voice)) {
            it = audio.active.erase(it);
            continue;
        }
        if (s.step == 0.0f) {
            ++it;
            continue;
        }
        s.level += s.step;
        // The comparison depends on the direction of the step. Landing exactly on the target hides
        // rounding errors from the repeated additions, and the zero step ends the fade.
        if ((s.step > 0.0f && s.level >= s.target) || (s.step < 0.0f && s.level <= s.target)) {
            s.level = s.target;
            s.step = 0.0f;
        }
        // A fade to zero ends the voice. A sound that started at 0 has already taken its first
        // step here, so fading in does not trip this test.
        if (s.level <= 0.0f) {
            mixer.stop(s.voice);
            it = audio.active.erase(it);
            continue;
        }
        if (auto params = mixer.params(s.voice)) {
            // The mix was fixed when the sound started and is kept apart from the fade level, so a
            // fade runs from 0 to 1 whatever the mix is.
            params->volume = s.level * s.mix;
            mixer.set_params(s.voice, *params);
        }
        ++it;
    }
}

// Sorts the ball position as seen by one team: 4 without a team, 0 and 1 within a circle at either
// end, 3 on the half of circle 1, and 2 for the rest, x = 0 included. For team 0 at scale 1, a
// ball at x = -100, z = 0 is 50 from the centre at -150, inside the radius of 84, so zone 1. At x
// = -20 it is 130 away, so zone 3.
std::uint8_t possession_zone(const kro_sim::World& w, std::optional<std::size_t> team) {
    if (!team) return 4;
    // Mirrors x for the second team, so that the same tests serve both sides.
    const double d = *team == 0 ? 1.0 : -1.0;
    const double s = w.goal_scale;
    const double x = w.ball_pos.x;
    const double z = w.ball_pos.z;
    const double r2 = (84.0 * s) * (84.0 * s);
    const double near_x = x - 150.0 * s * d;
    const double far_x = x + 150.0 * s * d;
    if (r2 > near_x * near_x + z * z) return 0;
    if (r2 > far_x * far_x + z * z) return 1;
    if (x * d < 0.0) return 3;
    return 2;
}

}  // namespace

// A kind out of range gets the first row, so the returned reference is valid for whatever is
// passed in.
const MatchSoundInfo& match_sound_info(MatchSoundKind kind) { return KINDS[kind < MATCH_SOUND_KINDS ? kind : 0]; }

std::string match_sound_map(const MatchAudio& audio, MatchSoundKind kind) {
    const auto& info = match_sound_info(kind);
    // Crowd and stadium maps belong to the stadium and come from the folder in MatchAudio. Other
    // maps are shared between stadiums.
    if (info.map == "crowd") return fmt::format("{}/crowd.map", audio.folder);
    if (info.map == "stadium") return fmt::format("{}/stadium.map", audio.folder);
    return fmt::format("Audio/cats/{}.map", info.map);
}

// Mixes tick and event into 24 bits without keeping random state, so the same tick and event give
// the same result on a replay. The event sits in the upper half to keep it apart from the tick.
std::uint32_t variant_bits(std::uint64_t tick, std::uint32_t event) {
    const std::uint64_t h = ((std::uint64_t{event} << 32) ^ tick) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(h >> 40);
}

float variant_value(std::uint64_t tick, std::uint32_t event) {
    // A float holds 24 bits exactly, so the largest result is (2^24 - 1) / 2^24 and 1.0 is not
    // reached.
    return static_cast<float>(variant_bits(tick, event)) * 0x1p-24f;
}

// Converts milliseconds at 24 ticks a second: 500 ms give 12 ticks, while 20 ms are 0.48 and round
// to 0. Callers that divide by the result raise it to at least 1.
std::uint64_t fade_ticks(float fade_ms) {
    const double t = std::round(static_cast<double>(fade_ms) * 24.0 / 1000.0);
    // Written as a negation so that NaN lands here too, along with zero and negative times.
    if (!(t > 0.0)) return 0;
    // The literal rounds to 2^64 as a double. Converting a value that large to a 64-bit integer
    // would be undefined, so it is capped first.
    if (t >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(t);
}

// Looks the sound up before touching the current voice, so a failed lookup leaves an older sound
// of that kind playing. start_level matters only when fade_ms is above zero; otherwise the sound
// starts at full level.
void play_match_sound(MatchAudio& audio, const MatchSoundContext& ctx, MatchSoundKind kind, std::uint32_t event,
                      float start_level, float fade_ms) {
    if (kind >= MATCH_SOUND_KINDS) return;
    const auto& info = match_sound_info(kind);
    const std::string map = match_sound_map(audio, kind);
    const float u = variant_value(audio.tick, event);
    auto sound = ctx.library.event_sound(ctx.data, map, event, u);
    // A sound that does not exist is skipped in silence, since a stadium may lack some maps. Other
    // errors are printed.
    if (!sound) {
        if (!std::holds_alternative<kro_audio::SoundError::NotFound>(sound.error().value))
            kro_os::print::err("{}: {}", map, sound.error().after(map));
        return;
    }
    if (!*sound) return;
    if (std::getenv("KRO_AUDIO_LOG") != nullptr) kro_os::print::err("sound {} {} ({})", info.name, event, map);
    const float mix = mix_level(ctx.mix, info);

    std::lock_guard lock(ctx.mixer->lock);
    auto& mixer = ctx.mixer->mixer;
    // The old voice must be stopped before its entry is replaced. Its id would be lost otherwise,
    // and a looping voice could no longer be stopped.
    if (const auto it = audio.active.find(kind); it != audio.active.end()) {
        mixer.stop(it->second.voice);
        audio.active.erase(it);
    }
    float level = 1.0f;
    float step = 0.0f;
    if (fade_ms > 0.0f) {
        level = start_level;
        // At least one tick, to avoid dividing by zero. A fade from 0 over 500 ms has n = 12 and a
        // step of 1/12.
        const std::uint64_t n = std::max<std::uint64_t>(fade_ticks(fade_ms), 1);
        step = (1.0f - level) / static_cast<float>(n);
    }
    kro_audio::VoiceParams params;
    params.volume = level * mix;
    params.group = kro_audio::SoundGroup::Effects;
    params.looping = info.loops;
    const auto voice = mixer.play(**sound, params);
    audio.active[kind] = ActiveSound{voice, mix, level, 1.0f, step};
}

void stop_match_sound(MatchAudio& audio, const kro_audio::SharedMixer& mixer, MatchSoundKind kind) {
    const auto it = audio.active.find(kind);
    if (it == audio.active.end()) return;
    // Copied out first, because erasing the entry invalidates the iterator.
    const auto voice = it->second.voice;
    audio.active.erase(it);
    std::lock_guard lock(mixer->lock);
    mixer->mixer.stop(voice);
}

// Empties the schedules as well, so a pending goal horn cannot start after the stop. The tick, the
// event count and the started flag stay, so the opening sounds are not repeated with the same
// MatchAudio.
void stop_match_sounds(MatchAudio& audio, const kro_audio::SharedMixer& mixer) {
    std::lock_guard lock(mixer->lock);
    for (const auto& [kind, s] : audio.active) mixer->mixer.stop(s.voice);
    audio.active.clear();
    audio.scheduled_plays.clear();
    audio.scheduled_fades.clear();
}

// Call once per simulation tick, since fades and schedules count calls. input may be null, in
// which case the boost button is ignored.
void match_sounds(MatchAudio& audio, const MatchSoundContext& ctx, const kro_sim::World& world,
                  const kro_sim::Input* input) {
    audio.tick += 1;
    if (!audio.started) {
        audio.started = true;
        play(audio, ctx, k::CROWD_LOW, 18);
        play(audio, ctx, k::PELLOCK_START, 28);
        play(audio, ctx, k::HUD_START, 28);
    }

    // Events below events_seen were handled in earlier calls. If the list has become shorter, both
    // event loops run zero times and the count follows the new length.
    const std::uint64_t p = audio.events_seen;
    const std::uint64_t n = world.events.size();
    audio.events_seen = n;
    bool kick_off = false;
    // Kick-offs are looked for ahead of the main event loop, because the possession change below
    // must know about them.
    for (std::uint64_t i = p; i < n; ++i) {
        if (world.events[static_cast<std::size_t>(i)].kind == static_cast<std::uint8_t>(kro_sim::EventKind::KickOff))
            kick_off = true;
    }

    if (world.holder && *world.holder < world.players.size()) {
        const std::uint64_t team = world.players[*world.holder].team;
        // last_team survives while nobody holds the ball, so a team that drops and regains it
        // causes no reaction. The first holder counts as a change.
        if (!audio.last_team || *audio.last_team != team) {
            audio.last_team = team;
            play(audio, ctx, k::CROWD_LOW, 18);
            stop_match_sound(audio, ctx.mixer, k::CROWD_HI);
            // The side that starts with the ball at a kick-off has not won it, so the crowd stays
            // quiet.
            if (!kick_off) {
                if (team != 0) play(audio, ctx, k::CROWD_TACKLE, 31);
                else play(audio, ctx, k::CROWD_CHEER, 15);
            }
        }
    }

    using K = kro_sim::EventKind;
    for (std::uint64_t i = p; i < n; ++i) {
        const auto f = kro_sim::event_fields(world.events[static_cast<std::size_t>(i)]);
        if (!f) continue;
        switch (f->kind) {
            case K::Catch: play(audio, ctx, k::IMPACT, 6); break;
            case K::BallWon:
                if (f->code == kro_sim::WON_BY_SAVE) {
                    stop_match_sound(audio, ctx.mixer, k::CROWD_HI);
                    play(audio, ctx, k::SAVE, 31);
                }
                play(audio, ctx, k::IMPACT, 6);
                break;
            case K::Goal: {
                if (f->team && *f->team == 0) play(audio, ctx, k::CROWD_HI, 20);
                play(audio, ctx, k::CROWD_CHEER, 15);
                const std::uint64_t t = audio.tick;
                const double u = variant_value(t, 65);
                // The horn waits 200 to 499 ms, which is 5 to 12 ticks. With u = 0.5 the delay is
                // 350 ms, or 8.4 ticks, rounded to 8.
                const auto d = static_cast<std::uint64_t>(
                    std::round((std::floor(u * 300.0) + 200.0) * 24.0 / 1000.0));
                audio.scheduled_plays.push_back({t + d, k::GOAL_HORN, 65});
                // Each fade starts 96 ticks, or four seconds, after its sound: t + d + 96 for the
                // horn and t + 5 + 96 = t + 101 for the cheer.
                audio.scheduled_fades.push_back({t + d + 96, k::GOAL_HORN, 1000.0f});
                play(audio, ctx, k::GOAL_EXPLOSION, 27);
                audio.scheduled_plays.push_back({t + 5, k::GOAL_CHEER, 27});
                audio.scheduled_fades.push_back({t + 101, k::GOAL_CHEER, 1000.0f});
                break;
            }
            case K::SeekerGameStart:
                play(audio, ctx, k::GLIMLET_FLY, 12);
                play_match_sound(audio, ctx, k::SK_CROWD_LOW, 18, 0.0f, 1000.0f);
                // play_match_sound aims at full level, so the target is lowered right afterwards.
                // The loop then climbs to 0.5 in 24 ticks. Without an active voice this does
                // nothing.
                fade_to(audio, k::SK_CROWD_LOW, 0.5f, 24.0f);
                play_match_sound(audio, ctx, k::SK_CROWD_HI, 20, 0.0f, 1000.0f);
                fade_to(audio, k::SK_CROWD_HI, 0.5f, 24.0f);
                play(audio, ctx, k::SK_CROWD_CHEER, 15);
                play(audio, ctx, k::SK_CROWD_HORNS, 29);
                break;
            case K::Dodge: play(audio, ctx, k::DODGE, 60); break;
            case K::SeekerEvent:
                if (f->code == 0) {
                    play(audio, ctx, k::SK_CROWD_CHEER, 15);
                } else if (f->code == 2) {
                    stop_match_sound(audio, ctx.mixer, k::GLIMLET_FLY);
                    play(audio, ctx, k::SK_CROWD_CHEER, 15);
                } else if (f->code == 5) {
                    play(audio, ctx, k::SK_CROWD_AHHH, 31);
                }
                break;
            case K::Summon: play(audio, ctx, k::RAMMET_SUMMON, 81); break;
            case K::RammetLaunch:
                play(audio, ctx, k::RAMMET_FLY_BY, 26);
                play(audio, ctx, k::RAMMET_HIT, 9);
                break;
            // Uses the kind of the summon sound with another event, so it cuts off a summon sound
            // that is still playing.
            case K::RammetHit: play(audio, ctx, k::RAMMET_SUMMON, 74); break;
            case K::Block: play(audio, ctx, k::RAMMET_HIT, 9); break;
            default: break;
        }
    }

    // The zone of the ball for the side in possession.
    {
        const auto team = world.possession;
        const std::uint8_t zone = possession_zone(world, team);
        const std::uint8_t side = team && *team == 1 ? 1 : 0;
        // Acts only on a change, because fade_to measures from the present level: repeating it
        // each tick would stretch the fade endlessly. A zone_side of 2 marks a state not yet set
        // and forces the first pass.
        if (audio.zone_side == 2 || zone != audio.zone || side != audio.zone_side) {
            audio.zone = zone;
            audio.zone_side = side;
            // For side 0 the crowd follows the ball: both layers in zone 1, the middle one in zone
            // 3, and a three-second fade elsewhere. No possession also arrives here, as zone 4.
            if (side == 0) {
                if (zone == 1) {
                    raise(audio, ctx, k::CROWD_MID, 19);
                    raise(audio, ctx, k::CROWD_HI, 20);
                    play(audio, ctx, k::CROWD_CHEER, 15);
                    play(audio, ctx, k::CROWD_HORNS, 29);
                } else if (zone == 3) {
                    raise(audio, ctx, k::CROWD_MID, 19);
                    fade_to(audio, k::CROWD_HI, 0.0f, 72.0f);
                } else {
                    fade_to(audio, k::CROWD_MID, 0.0f, 72.0f);
                    fade_to(audio, k::CROWD_HI, 0.0f, 72.0f);
                }
            } else if (zone == 1 || zone == 3) {
                // For side 1 only the middle layer reacts; the high layer is left as it is.
                raise(audio, ctx, k::CROWD_MID, 19);
            } else if (zone == 0 || zone == 2) {
                fade_to(audio, k::CROWD_MID, 0.0f, 72.0f);
            }
        }
    }

    const bool seeker_game = world.race.has_value();
    if (seeker_game) {
        const auto& s = world.race->seekers;
        const double diff = s[0].param - s[1].param;
        // The lead must exceed 1.0 before it counts, so two seekers side by side do not set off a
        // cheer at every small swap. The first leader is stored without a cheer.
        if (std::fabs(diff) > 1.0) {
            const std::size_t leader = diff < 0.0 ? 1 : 0;
            if (audio.seeker_leader && *audio.seeker_leader != leader) play(audio, ctx, k::SK_CROWD_CHEER, 15);
            audio.seeker_leader = leader;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const bool full = std::fabs(s[i].offset) >= 0.999;
            // Sounds on reaching the edge, not while staying there.
            if (full && !audio.seeker_full[i]) play(audio, ctx, k::SK_CROWD_HORNS, 29);
            audio.seeker_full[i] = full;
        }
    }

    // Seeker boost sounds.
    {
        // Without an explicit choice this follows seeker 0 if team 0 is human, otherwise seeker 1.
        const std::size_t followed = audio.followed_seeker.value_or(world.teams[0].human ? 0 : 1);
        const bool run = seeker_game && (audio.followed_seeker || world.teams[0].human || world.teams[1].human);
        if (run && followed < 2) {
            const auto& seeker = world.race->seekers[followed];
            const double limit = static_cast<double>(world.seeker_tuning.catch_rules.max_grab_lateral_offset);
            const bool r = limit > std::min(std::fabs(seeker.offset), 1.0);
            if (seeker.boosting) {
                if (!audio.seeker_boosting) {
                    play(audio, ctx, k::SEEKER_BOOST_START, 5);
                    play_match_sound(audio, ctx, k::SEEKER_BOOST_LOOP, 14, 0.0f, 500.0f);
                    play(audio, ctx, k::SEEKER_FLY, 2);
                }
                audio.seeker_boosting = true;
                // Crossings during a boost are recorded silently, so the end of the boost does not
                // play a sound for an old one.
                if (r != audio.reach_above) audio.reach_above = r;
            } else {
                if (audio.seeker_boosting) {
                    fade_to(audio, k::SEEKER_BOOST_LOOP, 0.0f, 12.0f);
                    fade_to(audio, k::SEEKER_FLY, 0.0f, 12.0f);
                }
                audio.seeker_boosting = false;
                if (r != audio.reach_above) {
                    audio.reach_above = r;
                    play(audio, ctx, k::SEEKER_RE_BOOST, r ? 30 : 77);
                }
            }
        } else {
            // The race ended or nobody is followed any more. Both boost sounds loop, so they have
            // to be faded out here.
            if (audio.seeker_boosting) {
                fade_to(audio, k::SEEKER_BOOST_LOOP, 0.0f, 12.0f);
                fade_to(audio, k::SEEKER_FLY, 0.0f, 12.0f);
                audio.seeker_boosting = false;
            }
            if (!seeker_game && input) {
                if (input->boost_held && !audio.last_boost_held) {
                    play(audio, ctx, k::BOOST_CHARGE, 13);
                } else if (!input->boost_held && audio.last_boost_held) {
                    fade_to(audio, k::BOOST_CHARGE, 0.0f, 12.0f);
                    play(audio, ctx, k::RE_BOOST, 22);
                }
                audio.last_boost_held = input->boost_held;
            }
        }
    }

    // Due plays, then due fades.
    std::vector<ScheduledPlay> due;
    // Due entries leave the list first and are played afterwards. A goal at tick 100 has its cheer
    // played at 105 and faded from 201.
    std::erase_if(audio.scheduled_plays, [&](const ScheduledPlay& s) {
        if (s.due > audio.tick) return false;
        due.push_back(s);
        return true;
    });
    for (const auto& s : due) play(audio, ctx, s.kind, s.event);
    std::erase_if(audio.scheduled_fades, [&](const ScheduledFade& s) {
        if (s.due > audio.tick) return false;
        // A fade whose sound has already ended is dropped without effect.
        if (const auto it = audio.active.find(s.kind); it != audio.active.end()) {
            const std::uint64_t ticks = std::max<std::uint64_t>(fade_ticks(s.fade_ms), 1);
            it->second.target = 0.0f;
            it->second.step = -it->second.level / static_cast<float>(ticks);
        }
        return true;
    });

    // The plays above take the lock themselves, so it is taken here only after the last of them. A
    // sound started in this tick makes its first fade step now.
    std::lock_guard lock(ctx.mixer->lock);
    fade_step(audio, ctx.mixer->mixer);
}

// Names starting with tkq or sum share one folder, and those starting with chal share another, so
// "chal_03" leads to Audio/Stadium/chal_01. The folder is accepted when it has either of the two
// maps; otherwise england is used.
std::string stadium_audio_folder(const kro_assets::GameData& data, std::string_view stadium) {
    const std::string l = ascii_lower(stadium);
    std::string word(stadium);
    if (stadium.size() >= 3 && (l.starts_with("tkq") || l.starts_with("sum"))) word = "Tkq_Sum";
    else if (stadium.size() > 3 && l.starts_with("chal")) word = "chal_01";
    const std::string folder = fmt::format("Audio/Stadium/{}", word);
    if (data.contains(fmt::format("{}/crowd.map", folder)) || data.contains(fmt::format("{}/stadium.map", folder)))
        return folder;
    return "Audio/Stadium/england";
}

// Matches the whole word in either case and counts from 1, leaving 0 for an unknown word: "France"
// is at index 7 and returns 8.
std::uint8_t team_from_word(std::string_view word) {
    static constexpr std::string_view TEAMS[] = {"vorne",   "oyne",  "baskle", "quell", "spain",  "england", "germany",
                                                 "france",  "usa",   "japan",  "nordic", "aus",  "bulgaria"};
    const std::string l = ascii_lower(word);
    for (std::size_t i = 0; i < std::size(TEAMS); ++i) {
        if (l == TEAMS[i]) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

// Returns a position counted from 0 in a list ordered differently from the one in team_from_word,
// so the two results cannot be exchanged: "fra" gives 1 here.
std::optional<std::size_t> team_code_index(std::string_view code) {
    static constexpr std::string_view CODES[] = {"AUS", "FRA", "ENG", "GER", "VNR", "BSQ", "JPN",
                                                 "NDK", "OYN", "QEL", "USA", "SPA", "BUL", "OLV"};
    if (code.empty()) return std::nullopt;
    const std::string u = kro_formats::text::ascii_upper(code);
    for (std::size_t i = 0; i < std::size(CODES); ++i) {
        if (u == CODES[i]) return i;
    }
    return std::nullopt;
}

}  // namespace kro_game
