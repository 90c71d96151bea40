/*
 * Chooses and plays spoken commentary. trigger puts an event into one of a few slots or, for
 * immediate events, builds its line at once; take_line later removes the most important pending
 * event and builds that. build_line tests the variants of the event in weighted random order,
 * finds matching clips in the loaded banks and returns the first variant that can be voiced
 * completely. Clip history, recent picks and repeat counts are carried from line to line to avoid
 * repetition. play_line then decodes the clips and queues them on one voice. The free functions at
 * the end load the events and banks the engine is built from.
 */
#include "kro_game/sound/speech.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "kro_formats/audio.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

constexpr std::string_view SPEECH_CATEGORY = "English";
// A variant with more segments than this is passed over as a whole, not shortened.
constexpr std::size_t MAX_SEGMENTS = 12;
// The clip search for a segment stops at this many matches, so clips further back in a large bank
// are not considered.
constexpr std::size_t MAX_CANDIDATES = 200;

using kro_formats::text::ascii_lower;

// a is older than b in 16-bit sequence order.
bool seq_before(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b) < 0; }

// A parameter that was not supplied reads as 0.
std::uint32_t param_at(const std::vector<std::uint32_t>& params, std::size_t i) {
    return i < params.size() ? params[i] : 0;
}

}  // namespace

// Only the presence of the variable counts, not its value.
bool audio_log_enabled() { return std::getenv("KRO_AUDIO_LOG") != nullptr; }

SpeechRandom SpeechRandom::seeded(std::uint32_t seed) {
    // For seeds below 65536 this repeats the seed in both halves of the word: 1 becomes
    // 0x00010001. Larger seeds wrap.
    const std::uint32_t s = seed * 65537u;
    return {{s + 0xF22D0E56u, s + 0x883126E9u, s + 0xC624DD2Fu, s + 0x0702C49Cu, s + 0x9E353F7Du, s + 0x6FDF3B64u}};
}

// Adds the state words from the back to the front, each sum taking in the one before it and a
// carry, then stores the sums as the new state. The last word is a counter, and the first word is
// the result. The order of the additions defines the sequence, so changing it changes the choices
// made from a seed.
std::uint32_t SpeechRandom::next() {
    const std::uint32_t t4 = w[4] + w[5];
    // An unsigned sum smaller than its operand has wrapped, which is the carry for the next word.
    std::uint32_t c = t4 < w[4] ? 1u : 0u;
    const std::uint32_t t3 = w[3] + t4 + c;
    c = t3 < w[3] ? 1u : 0u;
    const std::uint32_t t2 = w[2] + t3 + c;
    c = t2 < w[2] ? 1u : 0u;
    const std::uint32_t t1 = w[1] + t2 + c;
    c = t1 < w[1] ? 1u : 0u;
    const std::uint32_t t0 = w[0] + t1 + c;
    std::array<std::uint32_t, 5> t{t0, t1, t2, t3, t4};
    w[5] += 1;
    // When the counter wraps to zero, one is added to the sums as to a long number, from the last
    // word forward until a word does not wrap.
    if (w[5] == 0) {
        for (std::size_t i = 5; i-- > 0;) {
            if (++t[i] != 0) break;
        }
    }
    for (std::size_t i = 0; i < 5; ++i) w[i] = t[i];
    return w[0];
}

// A clip ends where the next one starts, and the last ends at the bank's end. Starts of 0, 40 and
// 90 with end 130 give {40, 90} for clip 1 and {90, 130} for clip 2. The index is not checked
// here; read_clips does that beforehand.
std::pair<std::uint16_t, std::uint16_t> LoadedBank::blocks(std::size_t clip) const {
    const std::uint16_t first = clips[clip].start_block;
    const std::uint16_t last = clip + 1 < clips.size() ? clips[clip + 1].start_block : end;
    return {first, last};
}

// Remembers two names and returns true for one that is neither of them. The toggle makes a new
// name overwrite the older entry: after A and B, a second A returns false and changes nothing, and
// C then replaces A.
bool RecentNames::note(const NamePair& name) {
    if (name == names[0] || name == names[1]) return false;
    toggle ^= 1;
    names[toggle] = name;
    return true;
}

void MentionRing::mention(std::uint32_t team, std::uint32_t who) {
    pos = (pos + 4) % entries.size();
    entries[pos] = {team, who};
}

// Starts at the entry mention wrote last and looks at each slot once. Returns 0 when no entry has
// this who.
std::uint32_t MentionRing::team_of(std::uint32_t who) const {
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto& e = entries[(pos + k) % entries.size()];
        if (e.second == who) return e.first;
    }
    return 0;
}

SpeechEngine::SpeechEngine(std::vector<kro_formats::SpeechEvent> evs, std::vector<LoadedBank> bks, std::uint32_t seed)
    : events(std::move(evs)), banks(std::move(bks)), random(SpeechRandom::seeded(seed)) {
    // Fills the pick history with a key that low bank indexes do not match, so empty entries are
    // not taken for earlier picks.
    picks.fill({0xFFFF, 0xFFFF});
}

const kro_formats::SpeechEvent* SpeechEngine::find_event(std::uint16_t number) const {
    const auto it = std::find_if(events.begin(), events.end(),
                                 [&](const kro_formats::SpeechEvent& e) { return e.id == number; });
    return it == events.end() ? nullptr : &*it;
}

// The view points into the stored event, so it is valid only as long as the events are.
std::string_view SpeechEngine::event_name(std::uint16_t number) const {
    const auto* e = find_event(number);
    return e ? std::string_view(e->name) : std::string_view("?");
}

// Prefers a free slot. Otherwise it gives up the first slot whose event has a word2 no higher than
// the new one, in slot order and not by lowest value: with 5 and 3 waiting, a 6 replaces the 5.
// Nothing is returned when every waiting event ranks higher.
std::optional<std::size_t> SpeechEngine::find_slot(std::uint16_t priority) const {
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (!slots[i]) return i;
    }
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (events[slots[i]->event].word2 <= priority) return i;
    }
    return std::nullopt;
}

// An empty result does not mean the event was refused: an ordinary event is queued and returns
// nothing, too. Only events with flag 0x20 can return a line from here.
std::optional<SpeechLine> SpeechEngine::trigger(const SpeechNames& names, std::uint16_t number,
                                                const std::vector<std::uint32_t>& values) {
    const auto it = std::find_if(events.begin(), events.end(),
                                 [&](const kro_formats::SpeechEvent& e) { return e.id == number; });
    if (it == events.end()) return std::nullopt;
    if (random.percent() > it->chance) return std::nullopt;
    const auto slot = find_slot(it->word2);
    if (!slot) return std::nullopt;
    sequence = static_cast<std::uint16_t>(sequence + 1);
    PendingLine line;
    line.params.reserve(std::size_t{it->param_count} + 1);
    // The event number takes position 0, so the supplied values count from 1, as the parameter
    // indexes in the event data expect. Number 40 with values {7} and a param_count of 2 becomes
    // {40, 7, 0}.
    line.params.push_back(number);
    for (std::size_t i = 0; i < it->param_count; ++i) line.params.push_back(param_at(values, i));
    line.event = static_cast<std::size_t>(it - events.begin());
    line.sequence = sequence;
    slots[*slot] = line;
    if ((it->flags & 0x20) == 0) return std::nullopt;
    // An immediate event does not wait, so its slot is freed again. A pending line it displaced is
    // still lost.
    slots[*slot].reset();
    // Each attempt draws new random numbers, so a second one can succeed where the first failed on
    // a chance test. No gate is asked here, and gate_phase still holds the value from the last
    // take_line.
    if (auto built = build_line(names, line)) return built;
    return build_line(names, line);
}

std::optional<std::size_t> SpeechEngine::next_slot() const {
    // Finds the pending line with the highest word2, optionally among listed event numbers only.
    // On a tie the newer sequence wins.
    const auto best_of = [&](const std::vector<std::uint16_t>* only) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < SLOTS; ++i) {
            if (!slots[i]) continue;
            const auto number = static_cast<std::uint16_t>(slots[i]->params.front());
            if (only && std::find(only->begin(), only->end(), number) == only->end()) continue;
            if (!best) {
                best = i;
                continue;
            }
            const auto p = events[slots[i]->event].word2;
            const auto bp = events[slots[*best]->event].word2;
            if (p > bp || (p == bp && seq_before(slots[*best]->sequence, slots[i]->sequence))) best = i;
        }
        return best;
    };
    // Events listed as follow-ups of the last spoken event go first, even ahead of a higher
    // priority. If none of them is waiting, the whole queue competes.
    if (line_played) {
        const auto* last = find_event(last_event);
        if (last && last->extra_list) {
            if (auto s = best_of(&*last->extra_list)) return s;
        }
    }
    return best_of(nullptr);
}

// Removes lines from the queue until the gate lets one through; a refused line is dropped, not put
// back. When the accepted line cannot be built in two attempts the result is empty, even if other
// lines are still waiting.
std::optional<SpeechLine> SpeechEngine::take_line(const SpeechNames& names, const SpeechGate& gate) {
    while (true) {
        const auto slot = next_slot();
        if (!slot) return std::nullopt;
        const PendingLine taken = std::move(*slots[*slot]);
        slots[*slot].reset();
        if (gate) {
            const auto phase = gate(static_cast<std::uint16_t>(taken.params.front()));
            if (!phase) continue;
            // build_line compares this phase with the mode of each variant, so it has to be set
            // before building.
            gate_phase = *phase;
        } else {
            gate_phase = 0;
        }
        // Lines older than the chosen one are out of date and are dropped unless their event has
        // flag 0x04. This happens before building, so they are gone even if no line results.
        for (auto& other : slots) {
            if (other && seq_before(other->sequence, taken.sequence) && (events[other->event].flags & 0x04) == 0)
                other.reset();
        }
        if (auto built = build_line(names, taken)) return built;
        return build_line(names, taken);
    }
}

// Draws a position below n that was not among the latest picks for the same key. n must be at
// least 1, which holds because resolve does not return an empty candidate list.
std::size_t SpeechEngine::pick(std::size_t n, std::uint16_t key) {
    (void)random.below(n);
    // How many earlier picks of this key block a position: at most half of the choices, so there
    // are positions left to draw. For n = 6 it is 3, and for n = 1 it is 0, which accepts the
    // first draw.
    const std::size_t limit = std::min<std::size_t>(n / 2, 10);
    std::optional<std::size_t> taken;
    std::optional<std::size_t> best;
    std::size_t best_d = 0;
    for (int draw = 0; draw < 32 && !taken; ++draw) {
        const auto c = static_cast<std::size_t>(random.below(n));
        std::size_t count = 0;
        std::optional<std::size_t> used;
        for (std::size_t step = 0; step < 33; ++step) {
            if (count >= limit) break;
            // Walks back from the newest pick through the ring; PICKS is added first to keep the
            // unsigned subtraction from wrapping.
            const auto& e = picks[(pick_pos + PICKS - step % PICKS) % PICKS];
            if (e.second != key) continue;
            if (e.first == c) {
                used = count;
                break;
            }
            ++count;
        }
        // An unblocked position is taken at once. Until one turns up, the drawn position that was
        // used longest ago is kept as a fallback for when all 32 draws are blocked.
        if (!used) {
            taken = c;
        } else if (!best || *used > best_d) {
            best = c;
            best_d = *used;
        }
    }
    const std::size_t value = taken ? *taken : best.value_or(0);
    pick_pos = (pick_pos + 1) % PICKS;
    // Remembers the position within the candidate list, not the clip number. The same position can
    // mean a different clip when the list changes.
    picks[pick_pos] = {static_cast<std::uint16_t>(value), key};
    return value;
}

// Works from the event to a finished line: repeat limit, state bits, variant order, filter code,
// then the variants one after another. Bank history, enabled flags and repeat counts change only
// when a line is returned, but random draws and noted names remain used after a failure.
std::optional<SpeechLine> SpeechEngine::build_line(const SpeechNames& names, const PendingLine& pending) {
    if (pending.event >= events.size() || pending.params.empty()) return std::nullopt;
    const auto& ev = events[pending.event];
    const auto number = static_cast<std::uint16_t>(pending.params.front());
    const auto& params = pending.params;
    // Refuses an event that was already spoken repeat_limit times in a row; a limit of 0 means no
    // limit.
    if (line_played && last_event == number && ev.repeat_limit > 0 && repeats >= ev.repeat_limit) return std::nullopt;

    // Descriptor bits: those with a parameter first, then the others.
    const bool front_end = names.mentioned == nullptr;
    std::uint8_t bits = 0;
    std::uint8_t other_kinds = 0;
    // The state bits fit in one byte, so terms after the eighth are ignored.
    const std::size_t described = std::min<std::size_t>(ev.state_terms.size(), 8);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < described; ++i) {
            const auto& d = ev.state_terms[i];
            const bool has_param = d.b1 != 0;
            if (has_param != (pass == 0)) continue;
            // The first term has the highest bit: term 0 is 0x80 and term 7 is 0x01.
            const auto bit = static_cast<std::uint8_t>(0x80u >> i);
            const std::uint32_t value = has_param ? param_at(params, d.b1) : 0;
            if (d.b0 == 2) {
                other_kinds |= bit;
                if (has_param && value == 1) bits |= bit;
            } else if (d.b0 == 1) {
                const NamePair name{front_end ? 1u : names.mentioned->team_of(value), value};
                // The bit says that the name is new. note stores it even if no line comes out, so
                // a second attempt straight afterwards finds the name known and leaves the bit
                // clear.
                if (names.recent && names.recent->note(name)) bits |= bit;
            } else {
                other_kinds |= bit;
            }
        }
    }

    // Weighted variant order.
    std::vector<std::size_t> order;
    order.reserve(ev.choices.size());
    {
        std::vector<std::uint64_t> weights;
        std::uint64_t total = 0;
        for (const auto& c : ev.choices) {
            weights.push_back(c.weight);
            total += c.weight;
        }
        // Draws variants without putting them back, heavier ones tending to come first. With
        // weights 3 and 1, draws 0 to 2 pick the first and 3 picks the second; the weight is then
        // removed from the total and the loop draws again.
        while (total > 0) {
            auto running = static_cast<std::int64_t>(random.below(total));
            for (std::size_t i = 0; i < weights.size(); ++i) {
                running -= static_cast<std::int64_t>(weights[i]);
                if (running < 0) {
                    order.push_back(i);
                    total -= weights[i];
                    weights[i] = 0;
                    break;
                }
            }
        }
        // Variants of weight 0 cannot be drawn above, so they follow in list order as a last
        // resort.
        for (std::size_t i = 0; i < ev.choices.size(); ++i) {
            if (ev.choices[i].weight == 0) order.push_back(i);
        }
    }

    std::uint16_t code = 0;
    if ((ev.flags & 0x08) != 0 && (ev.word4 & 1u) != 0) {
        const std::uint32_t modes = ev.filter_word.value_or(0);
        // Builds one bit per parameter from a two-bit mode: mode 1 asks for a nonzero value, mode
        // 2 for one other than 0xFFFFFFFF, and other modes leave the bit clear. Modes 1 and 2 for
        // the first two parameters, with values 5 and 0xFFFFFFFF, give code 1. k + 1 skips the
        // event number at position 0.
        for (unsigned k = 0; k < 16; ++k) {
            const std::uint32_t value = param_at(params, k + 1);
            const std::uint32_t m = (modes >> (2 * k)) & 3u;
            if ((m == 1 && value != 0) || (m == 2 && value != 0xFFFFFFFFu)) code |= static_cast<std::uint16_t>(1u << k);
        }
    }

    // The bank chosen for one segment and the clip indexes in it that may be spoken.
    struct Resolved {
        std::size_t bank = 0;
        std::vector<std::size_t> candidates;
    };
    // Finds the bank for a segment and the clips that satisfy its conditions. Without a bank or a
    // usable clip the result is empty, which rules out the whole variant.
    const auto resolve = [&](const kro_formats::SpeechLine& seg) -> std::optional<Resolved> {
        std::optional<std::size_t> bank;
        if (seg.byte3 == 0 || seg.byte3 == 2) {
            // Prefers a bank without a key and falls back to the first bank with this id.
            for (std::size_t b = 0; b < banks.size() && !bank; ++b) {
                if (banks[b].id == seg.word0 && !banks[b].keyed) bank = b;
            }
            for (std::size_t b = 0; b < banks.size() && !bank; ++b) {
                if (banks[b].id == seg.word0) bank = b;
            }
        } else if (seg.byte3 == 1) {
            // The bank must carry the key given by the parameter; there is no fallback, so a
            // missing recording rules the segment out.
            const std::uint32_t key = param_at(params, seg.byte2);
            for (std::size_t b = 0; b < banks.size() && !bank; ++b) {
                if (banks[b].id == seg.word0 && banks[b].keyed && banks[b].key == key) bank = b;
            }
        }
        if (!bank) return std::nullopt;
        const LoadedBank& lb = banks[*bank];
        Resolved r{*bank, {}};
        std::optional<std::size_t> oldest;
        std::size_t oldest_depth = 0;
        for (std::size_t i = 0; i < lb.clips.size() && r.candidates.size() < MAX_CANDIDATES; ++i) {
            const auto& clip = lb.clips[i];
            bool ok = true;
            for (std::size_t j = 0; j < seg.entries.size() && ok; ++j) {
                if (j >= clip.values.size()) {
                    ok = false;
                    break;
                }
                // Condition j tests value j of the clip as a bit position: value 3 becomes bit 8,
                // which passes a mask of 0x0C. Values above 31 match nothing, and the test avoids
                // an undefined shift.
                const std::uint32_t bit = clip.values[j] > 31 ? 0u : 1u << clip.values[j];
                const auto& cond = seg.entries[j];
                if ((bit & cond.value) == 0) ok = false;
                // For b4 from 1 to 253 the parameter at that index must contain the bit as well,
                // which ties the clip to the event's values.
                if (ok && cond.b4 >= 1 && cond.b4 <= 253) {
                    if (cond.b4 >= params.size() || (bit & params[cond.b4]) == 0) ok = false;
                }
            }
            if (!ok) continue;
            // Skips clips outside the bank's enabled share and those already spoken from it.
            if (lb.enabled && (i >= lb.enabled->size() || (*lb.enabled)[i] == 0)) continue;
            const std::size_t h = lb.history.size();
            std::optional<std::size_t> depth;
            for (std::size_t k = 0; k < h; ++k) {
                // history_pos is the next place to write, so the newest entry is just behind it.
                // With h = 4 and position 1, k = 0 reads index 0 and k = 1 reads index 3.
                if (lb.history[(lb.history_pos + h - 1 - k) % h] == i) {
                    depth = k;
                    break;
                }
            }
            if (!depth) {
                r.candidates.push_back(i);
            } else if (!oldest || *depth > oldest_depth) {
                oldest = i;
                oldest_depth = *depth;
            }
        }
        // Clips in the history are held back. If nothing else fits, the one spoken longest ago is
        // used so that the line is not lost.
        if (r.candidates.empty() && oldest) r.candidates.push_back(*oldest);
        if (r.candidates.empty()) return std::nullopt;
        return r;
    };

    for (const std::size_t vi : order) {
        const auto& v = ev.choices[vi];
        if (random.percent() >= v.chance) continue;
        bool ok = true;
        for (std::size_t j = 0; j < v.param_masks.size() && ok; ++j) {
            // A zero mask asks nothing of its parameter; any other must share a bit with it.
            if (v.param_masks[j] == 0) continue;
            if (j >= ev.param_terms.size()) {
                ok = false;
                break;
            }
            const std::size_t p = ev.param_terms[j].b0;
            if (p >= params.size() || (params[p] & v.param_masks[j]) == 0) ok = false;
        }
        if (!ok) continue;
        if ((ev.flags & 0x08) != 0) {
            if (!ev.choice_filters || vi >= ev.choice_filters->size() || (*ev.choice_filters)[vi] != code) continue;
        }
        if (v.lines.size() > MAX_SEGMENTS) continue;
        // Mode 1 needs phase 2, mode 2 needs another phase, and mode 0 fits both. Higher modes are
        // not used.
        if (v.mode == 1 && gate_phase != 2) continue;
        if (v.mode == 2 && gate_phase == 2) continue;
        if (v.mode > 2) continue;
        std::uint8_t mask = v.state_mask;
        // Without mention data, terms other than names are left out of the comparison, so they
        // cannot exclude a variant.
        if (front_end) mask = static_cast<std::uint8_t>(mask & ~other_kinds);
        // The XOR marks bits that differ and the mask keeps those the variant cares about. Mask
        // 0xC0, wanted 0x80 and actual 0xC0 leave 0x40, so the variant is skipped.
        if ((mask & (v.state_bits ^ bits)) != 0) continue;
        std::vector<Resolved> segments;
        // All segments are resolved before the first pick, so a variant that fails halfway leaves
        // no trace in the pick history.
        for (const auto& seg : v.lines) {
            auto r = resolve(seg);
            if (!r) {
                ok = false;
                break;
            }
            segments.push_back(std::move(*r));
        }
        if (!ok) continue;

        SpeechLine line;
        line.number = number;
        for (const auto& s : segments) {
            const std::size_t n = s.candidates.size();
            const std::size_t at = std::min(pick(n, static_cast<std::uint16_t>(s.bank)), n - 1);
            line.clips.emplace_back(s.bank, s.candidates[at]);
        }
        // Marks the clips as spoken only now that the line is certain. In a bank with enabled
        // flags a clip is switched off after one use.
        for (const auto& [b, clip] : line.clips) {
            LoadedBank& lb = banks[b];
            if (!lb.history.empty()) {
                lb.history[lb.history_pos] = static_cast<std::uint8_t>(clip & 0xFF);
                lb.history_pos = (lb.history_pos + 1) % lb.history.size();
            }
            if (lb.enabled && clip < lb.enabled->size()) (*lb.enabled)[clip] = 0;
        }
        // Must be worked out before last_event is overwritten, since it compares the new event
        // with the previous one.
        repeats = line_played && last_event == number ? repeats + 1 : 1;
        line_played = true;
        last_event = number;
        return line;
    }
    return std::nullopt;
}

// Gives the event name followed by bank and clip pairs, such as "name: bank 3, bank 7", with "?"
// for an unknown event or bank.
std::string SpeechEngine::line_text(const SpeechLine& line) const {
    std::string out = fmt::format("{}: ", event_name(line.number));
    for (std::size_t i = 0; i < line.clips.size(); ++i) {
        if (i > 0) out += ", ";
        const auto& [b, c] = line.clips[i];
        out += fmt::format("{} {}", b < banks.size() ? std::string_view(banks[b].name) : std::string_view("?"), c);
    }
    return out;
}

// Clips that are out of range or cannot be read are left out and the others kept, so the result
// may be shorter than the line. Failed reads are printed only when report is set.
std::vector<kro_audio::DecodedSound> SpeechEngine::read_clips(const SpeechLine& line,
                                                              const kro_audio::SoundLibrary& library,
                                                              const kro_assets::GameData& data, bool report) const {
    std::vector<kro_audio::DecodedSound> sounds;
    for (const auto& [b, c] : line.clips) {
        if (b >= banks.size() || c >= banks[b].clips.size()) continue;
        const auto [first, end] = banks[b].blocks(c);
        auto s = library.read_stream(data, SPEECH_CATEGORY, banks[b].data_name, first, end);
        if (s) sounds.push_back(std::move(*s));
        else if (report) kro_os::print::err("speech: {}", s.error());
    }
    return sounds;
}

std::optional<kro_audio::VoiceId> SpeechEngine::play_line(const SpeechLine& line,
                                                          const kro_audio::SoundLibrary& library,
                                                          const kro_assets::GameData& data,
                                                          const kro_audio::SharedMixer& mixer, float volume,
                                                          std::optional<std::string_view> log_prefix) const {
    // Decoding comes before the lock, so reading files does not hold up the mixer. The line is
    // logged even if no clip could be read.
    auto sounds = read_clips(line, library, data, true);
    if (log_prefix) kro_os::print::err("{}: {}", *log_prefix, line_text(line));
    if (sounds.empty()) return std::nullopt;
    std::lock_guard lock(mixer->lock);
    kro_audio::VoiceParams params;
    params.volume = volume;
    params.group = kro_audio::SoundGroup::Speech;
    // The first clip creates the voice and the others are queued behind it, so one id controls the
    // whole line. Both steps share one lock, which keeps other holders of it from coming between
    // them.
    const auto id = mixer->mixer.play(sounds.front(), params);
    for (std::size_t i = 1; i < sounds.size(); ++i) mixer->mixer.queue(id, sounds[i]);
    return id;
}

// A missing file gives an empty result without a message, while other read errors and parse errors
// are reported to say, or printed when say is empty.
std::optional<std::vector<kro_formats::SpeechEvent>> read_speech_events(
    const kro_assets::GameData& data, std::string_view path, const std::function<void(const std::string&)>& say) {
    const auto tell = [&](const std::string& line) {
        if (say) say(line);
        else kro_os::print::err("{}", line);
    };
    auto bytes = data.read(path);
    if (!bytes) {
        if (!std::holds_alternative<kro_assets::GameDataError::NotFound>(bytes.error().value))
            tell(fmt::format("{}: {}", path, bytes.error().after(path)));
        return std::nullopt;
    }
    auto parsed = kro_formats::SpeechEvents::parse(bytes->bytes());
    if (!parsed) {
        tell(fmt::format("{}: {}", path, parsed.error().to_string()));
        return std::nullopt;
    }
    // The move is needed: a member of a local object would otherwise be copied on return.
    return std::move(parsed->events);
}

// Reads the bank headers under the prefixes, then removes banks that do not fit the data node they
// share with others. Unreadable or malformed files are reported and skipped. Reaching the file
// limit or exhausting the load ends the reading, but the banks read so far are still checked and
// returned.
std::vector<LoadedBank> load_speech_banks(const kro_assets::GameData& data, const kro_audio::SoundLibrary& library,
                                          const std::vector<std::string>& prefixes, std::uint32_t seed) {
    // The banks are read within the load in scope (one of their own without
    // one), their files drawn from it and their lines told to it.
    std::optional<kro_formats::LoadBudget> own;
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    if (load == nullptr) load = &own.emplace("the commentary");
    const kro_formats::LoadBudget::Scope in_load(*load);
    const auto say = [&](const std::string& line) { load->tell(kro_formats::text::escape_controls(line)); };

    const std::string data_prefix = fmt::format("audio\\{}\\dat\\", "english");
    std::vector<LoadedBank> banks;
    // Each bank's header data, for the check of banks that share a data node:
    // a copy (a member's bytes would hold its archive's whole block), and no
    // longer than a bank's header can be.
    std::vector<std::vector<std::uint8_t>> payloads;
    bool past = false;
    std::size_t tried = 0;  // every bank file counts, read or not
    for (const auto& prefix : prefixes) {
        for (const auto& key : data.list(fmt::format("Audio/{}/hdr/{}", SPEECH_CATEGORY, prefix))) {
            if (key.size() < 4 || !ascii_lower(key).ends_with(".hdr")) continue;
            // Compares the count before this file, so exactly MAX_SPEECH_BANKS files are tried and
            // the next one ends both loops.
            if (tried++ == MAX_SPEECH_BANKS) {
                say(fmt::format("{}: more than {} speech banks: the rest are left out", key, MAX_SPEECH_BANKS));
                past = true;
                break;
            }
            auto bytes = data.read_drawn(key, MAX_SPEECH_HEADER_BYTES);
            if (!bytes) {
                // Past the load: the budget has said its line, and nothing more is read.
                if (kro_assets::GameData::past_the_load(bytes.error())) {
                    past = true;
                    break;
                }
                say(bytes.error().to_string());
                continue;
            }
            // Builds a bank from the file, or returns nothing if the container, the bank header or
            // the path prefix does not fit. The prefix is compared in lower case, but data_name
            // keeps the spelling of the path after it.
            const auto parse = [&]() -> std::optional<std::pair<LoadedBank, std::vector<std::uint8_t>>> {
                auto hdr = kro_formats::Hdr::parse(bytes->bytes());
                if (!hdr) return std::nullopt;
                auto header = kro_formats::SpeechBank::parse(hdr->data);
                if (!header) return std::nullopt;
                if (!ascii_lower(hdr->path).starts_with(data_prefix)) return std::nullopt;
                LoadedBank b;
                b.data_name = hdr->path.substr(data_prefix.size());
                const auto cut = key.find_last_of("/\\");
                b.name = cut == std::string::npos ? key : key.substr(cut + 1);
                b.clips = std::move(header->clips);
                b.keyed = header->word2.has_value();
                b.key = header->word2.value_or(0);
                b.id = header->word0;
                b.end = header->end_block;
                // The seed enables one of n shares of the clips. With 10 clips, n = 3 and seed 4,
                // part 1 covers clips 3 to 5. Neighbouring parts meet without gaps because the end
                // of one is computed like the start of the next. Without a partition, enabled
                // stays unset and imposes no limit.
                if (header->partition && *header->partition > 0) {
                    const std::size_t n = *header->partition;
                    const std::size_t part = seed % n;
                    const std::size_t lo = b.clips.size() * part / n;
                    const std::size_t hi = b.clips.size() * (part + 1) / n;
                    std::vector<std::uint8_t> enabled(b.clips.size(), 0);
                    for (std::size_t i = lo; i < hi; ++i) enabled[i] = 1;
                    b.enabled = std::move(enabled);
                }
                // 0xFF marks unused history entries. A length of 0 gives a bank that does not hold
                // back repeated clips.
                b.history.assign(header->history_len, 0xFF);
                return std::pair{std::move(b), std::vector<std::uint8_t>(hdr->data.begin(), hdr->data.end())};
            };
            auto parsed = parse();
            if (!parsed) {
                say(fmt::format("{}: not a speech bank", key));
                continue;
            }
            banks.push_back(std::move(parsed->first));
            // Kept in step with banks, because the check below reads both with the same index.
            payloads.push_back(std::move(parsed->second));
        }
        if (past) break;
    }

    // How many banks name each data node; a bank of a node named more than
    // once must begin with the node's trailer, of which only what it could
    // match is read.
    std::unordered_map<std::string, std::size_t> naming;
    // Names are counted in lower case, so spellings that differ only in case count as one node.
    for (const LoadedBank& b : banks) ++naming[ascii_lower(b.data_name)];
    std::vector<LoadedBank> kept;
    kept.reserve(banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i) {
        bool keep = true;
        if (naming[ascii_lower(banks[i].data_name)] > 1) {
            const std::vector<std::uint8_t>& p = payloads[i];
            // A bank is dropped only on a proven mismatch; if the trailer cannot be read or is
            // empty, the bank stays. The limit of p.size() matters for the comparison below, which
            // reads as many bytes from p as the trailer has.
            if (auto trailer = library.node_trailer(data, SPEECH_CATEGORY, banks[i].data_name, p.size())) {
                if (!*trailer) keep = false;  // longer than the bank
                else if (!(*trailer)->empty()) keep = std::equal((*trailer)->begin(), (*trailer)->end(), p.begin());
            }
        }
        // Moves the bank out, so its data_name must not be read from banks afterwards. The counts
        // in naming were completed before this loop for that reason.
        if (keep) kept.push_back(std::move(banks[i]));
    }
    return kept;
}

}  // namespace kro_game
