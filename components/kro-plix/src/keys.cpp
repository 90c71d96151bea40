/*
 * Holds the key bindings as one flat table of 32-bit words, and turns raw pad state into press and
 * release events. Marker words close the sections of the table; a player's section is found by
 * counting markers, and lookups scan forward from there. Loading fills in the built-in sections
 * first and lays a binding file over them. The event half keeps state between calls: pads are
 * compared with their previous state first, and the resulting masks with the previous masks.
 */
#include "kro_plix/keys.hpp"

#include <string_view>

#include "kro_os/file.hpp"

namespace kro_plix {

namespace {

// The key is widened before the shift and lands in the high half, the control in the low half:
// control 1 with key 242 gives 0x00F20001.
constexpr std::uint32_t entry(std::uint16_t control, std::uint16_t key) {
    return std::uint32_t{key} << 16 | control;
}
constexpr std::uint16_t control_of(std::uint32_t e) { return static_cast<std::uint16_t>(e); }
constexpr std::uint16_t key_of(std::uint32_t e) { return static_cast<std::uint16_t>(e >> 16); }
constexpr bool is_marker(std::uint32_t e) { return e == KEY_SECTION_END || e == KEY_TABLE_END; }

struct Pair {
    std::uint16_t control, key;
};
// Controls 12, 16 and 17 appear twice here, and a scan by control stops at the first match. In all
// three sections 17 directly follows 16 with the same key, an order free_key depends on.
constexpr Pair SECTION0[] = {{3, 0},    {0, 0},    {1, 242},  {2, 250},  {4, 245},  {5, 247},  {6, 2},
                             {9, 1},    {12, 118}, {16, 119}, {17, 119}, {15, 117}, {14, 114}, {18, 113},
                             {19, 115}, {22, 70},  {12, 11},  {16, 12},  {17, 12}};
constexpr Pair SECTION1[] = {{3, 0},   {0, 0},   {1, 59},  {2, 73},  {4, 72},  {5, 74},  {6, 0},  {9, 0},
                             {12, 78}, {16, 79}, {17, 79}, {15, 77}, {14, 64}, {18, 63}, {19, 65}, {22, 99}};
constexpr Pair SECTION2[] = {{3, 4},   {0, 5},   {1, 35},  {2, 39},  {4, 41},  {5, 37},  {6, 0},  {9, 0},
                             {12, 19}, {16, 20}, {17, 20}, {15, 21}, {14, 22}, {18, 24}, {19, 25}, {22, 23}};

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t o) {
    return std::uint32_t{b[o]} | std::uint32_t{b[o + 1]} << 8 | std::uint32_t{b[o + 2]} << 16 |
           std::uint32_t{b[o + 3]} << 24;
}

}  // namespace

std::array<std::uint32_t, KEY_ENTRY_COUNT> KeyBindings::default_codes() {
    std::array<std::uint32_t, KEY_ENTRY_COUNT> out{};
    std::size_t i = 0;
    for (const Pair& p : SECTION0) out[i++] = entry(p.control, p.key);
    out[i++] = KEY_SECTION_END;
    for (const Pair& p : SECTION1) out[i++] = entry(p.control, p.key);
    out[i++] = KEY_SECTION_END;
    for (int s = 0; s < 2; ++s) {
        for (const Pair& p : SECTION2) out[i++] = entry(p.control, p.key);
        out[i++] = s == 0 ? KEY_SECTION_END : KEY_TABLE_END;
    }
    return out;
}

KeyBindings KeyBindings::load(std::optional<std::filesystem::path> path) {
    KeyBindings k;
    // The defaults must be in place first, because read_file replaces just the bytes the file
    // holds. Its failure is ignored and leaves them as they are.
    k.codes = default_codes();
    k.path = std::move(path);
    (void)k.read_file();
    return k;
}

bool KeyBindings::read_file() {
    if (!path) return false;
    // Entries past the 71st are not used; a file far longer is not a key file.
    auto read = kro_os::read_regular(*path, 1 << 20);
    if (!read || !*read) return false;
    const std::vector<std::uint8_t>& b = **read;
    if (b.size() <= 4 || le32(b, 0) != KEY_FILE_MAGIC) return false;
    const std::size_t body = b.size() - 4;
    // Rounds up so that a trailing partial word counts: a body of 6 bytes gives 2 entries, and the
    // second takes a new control from its two bytes while its key stays as it was.
    const std::size_t k = std::min<std::size_t>((body + 3) / 4, KEY_ENTRY_COUNT);
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t o = 4 + 4 * i;
        const std::size_t have = std::min<std::size_t>(4, b.size() - o);
        std::uint32_t v = codes[i];
        for (std::size_t j = 0; j < have; ++j) v = (v & ~(0xFFu << (8 * j))) | std::uint32_t{b[o + j]} << (8 * j);
        codes[i] = v;
    }
    return true;
}

bool KeyBindings::write_file() const {
    if (!path) return false;
    std::vector<std::uint8_t> out;
    out.reserve(KEY_FILE_LIMIT);
    auto put = [&](std::uint32_t v) {
        for (int j = 0; j < 4; ++j) out.push_back(static_cast<std::uint8_t>(v >> (8 * j)));
    };
    put(KEY_FILE_MAGIC);
    for (const std::uint32_t c : codes) put(c);
    return kro_os::save(*path, std::span<const std::uint8_t>(out)).has_value();
}

// sections[player] is the number of section ends to pass, 0 being the table's start. In the
// default table 1 gives index 20, just after the marker at 19. With too few markers the result is
// codes.size(), where scans find nothing.
std::size_t KeyBindings::start_of(std::uint8_t player) const {
    if (player > 1) return 0;
    std::size_t markers = 0;
    const std::size_t want = sections[player];
    if (want == 0) return 0;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == KEY_SECTION_END && ++markers == want) return i + 1;
    return codes.size();
}

std::optional<std::size_t> KeyBindings::find_control(std::size_t start, std::uint16_t control) const {
    for (std::size_t i = start; i < codes.size(); ++i) {
        if (codes[i] == KEY_TABLE_END) return std::nullopt;
        // Section ends do not stop the scan, so a control absent from the player's section is
        // taken from a later one.
        if (codes[i] == KEY_SECTION_END) continue;
        if (control_of(codes[i]) == control) return i;
    }
    return std::nullopt;
}

std::uint16_t KeyBindings::key_for(std::uint8_t player, std::uint16_t control) const {
    const auto i = find_control(start_of(player), control);
    return i ? key_of(codes[*i]) : 0;
}

void KeyBindings::set_key(std::uint8_t player, std::uint16_t control, std::uint16_t key) {
    const std::size_t start = start_of(player);
    if (control == 16)
        if (const auto i = find_control(start, 17)) codes[*i] = entry(17, key);
    if (const auto i = find_control(start, control)) codes[*i] = entry(control, key);
}

// Unbinds the first entry holding the key in the player's section and, for keys outside the
// own_only ranges, in the other player's too. Returns true when there was nothing to unbind. The
// entry stays with key 0, so its control can be bound again.
bool KeyBindings::free_key(std::uint8_t player, std::uint16_t key) {
    bool cleared = false;
    auto search = [&](std::size_t start) {
        for (std::size_t i = start; i < codes.size() && !is_marker(codes[i]); ++i) {
            if (key_of(codes[i]) != key) continue;
            codes[i] = entry(control_of(codes[i]), 0);
            cleared = true;
            // The 17 entry follows 16 and shares its key: freeing 119 in the first section clears
            // both.
            if (control_of(codes[i]) == 16 && i + 1 < codes.size())
                codes[i + 1] = entry(control_of(codes[i + 1]), 0);
            return;
        }
    };
    search(start_of(player));
    const bool own_only = (key >= 4 && key <= 10) || (key >= 19 && key <= 42);
    if (!own_only) search(start_of(player == 0 ? 1 : 0));
    return !cleared;
}

void PadRecord::update(const RawInput& input) {
    std::array<bool, 14> now{};
    for (std::size_t i = 0; i < 8; ++i) now[i] = input.a[i] != 0;
    for (std::size_t i = 0; i < 2; ++i) now[8 + i] = input.c[i] != 0;
    for (std::size_t i = 0; i < 4; ++i) now[10 + i] = input.m[i] != 0;
    for (std::size_t i = 0; i < 14; ++i) {
        // Must read held before the next line overwrites it: a press is flagged on the one update
        // where the input goes from up to down.
        pressed[i] = now[i] && held[i] == 0 ? 1 : 0;
        held[i] = now[i] ? 1 : 0;
    }
}

std::vector<RawInputEvent> KeyState::events(std::uint8_t& input_switch) {
    for (std::size_t p = 0; p < 2; ++p) pads[p].update(raw[p]);
    // Newly-pressed flag index to button bit: a0..a7, then c0, c1.
    static constexpr std::uint32_t BITS[10] = {0x10, 0x20, 0x40, 0x80, 0x01, 0x04, 0x08, 0x02, 0x200, 0x100};
    std::vector<RawInputEvent> out;
    for (std::size_t p = 0; p < 2; ++p) {
        RepeatRecord& r = repeats[p];
        std::uint32_t mask = 0;
        if (input_switch != 0) {
            for (std::size_t i = 0; i < 10; ++i)
                if (pads[p].pressed[i] != 0) mask |= BITS[i];
        } else if (++off_counter >= 2) {
            // Counted per pad, not per call: starting from 0, the two pads of one call turn input
            // back on, while both masks of that call stay empty.
            off_counter = 0;
            input_switch = 1;
        }
        const std::uint32_t both = mask & r.suppressed;
        mask &= ~both;
        r.suppressed &= ~both;
        r.previous = r.current;
        // The mask comes from newly pressed flags, so a button held down is set for one call and
        // drops out of the mask on the next.
        r.current = mask;
        const std::uint32_t changed = r.previous ^ r.current;
        std::uint32_t pressed = 0, released = 0;
        for (std::uint32_t j = 0; j < 16; ++j) {
            const std::uint32_t bit = 1u << j;
            // Bits are tried from low to high, and after the first new press later changed bits no
            // longer enter this branch.
            if ((changed & bit) != 0 && pressed == 0) {
                if ((r.current & bit) != 0) {
                    r.counters[j] = r.first_delay;
                    pressed = bit;
                } else {
                    released |= bit;
                    r.counters[j] = 0xFF;
                }
            } else if ((r.current & bit) != 0 && r.repeat == 1 && (r.repeat_mask & bit) != 0) {
                if (r.counters[j] > 0) {
                    --r.counters[j];
                } else {
                    pressed |= bit;
                    r.counters[j] = r.period;
                }
            }
        }
        if (released != 0) out.push_back({0, r.source, 1, released});
        if (pressed != 0) out.push_back({0, r.source, 2, pressed});
        const std::uint32_t any = pressed | released;
        if ((any & 1) != 0) out.push_back({1, r.source, (pressed & 1) != 0 ? 2u : 1u, 0});
        else if ((any & 2) != 0) out.push_back({2, r.source, (pressed & 2) != 0 ? 2u : 1u, 0});
    }
    return out;
}

}  // namespace kro_plix
