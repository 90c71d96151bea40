#pragma once
// Key bindings with their configuration file, and the key state that turns
// the players' raw input records into press, release and repeat events.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kro_plix {

inline constexpr std::size_t KEY_ENTRY_COUNT = 71;
inline constexpr std::uint32_t KEY_FILE_MAGIC = 0x5044'0101;
inline constexpr std::uint32_t KEY_SECTION_END = 0xF0F0'F0F0;
inline constexpr std::uint32_t KEY_TABLE_END = 0xFFFF'FFFF;
// The longest key configuration file that is read.
inline constexpr std::uint64_t KEY_FILE_LIMIT = 4 + 4 * KEY_ENTRY_COUNT;

// The key table: entries (key code << 16) | control, in four sections.
struct KeyBindings {
    std::array<std::uint32_t, KEY_ENTRY_COUNT> codes{};
    std::optional<std::filesystem::path> path;  // none: no loading or saving
    std::uint32_t captured_key = 0;
    std::array<std::uint8_t, 2> sections{0, 1};  // section of player 0 and of player 1

    // The default table; then the file at the path is tried.
    static KeyBindings load(std::optional<std::filesystem::path> path);
    static std::array<std::uint32_t, KEY_ENTRY_COUNT> default_codes();

    // True when the file was read and applied; nothing changes otherwise.
    bool read_file();
    // All 71 entries after the magic (288 bytes).
    bool write_file() const;

    std::uint16_t key_for(std::uint8_t player, std::uint16_t control) const;
    void set_key(std::uint8_t player, std::uint16_t control, std::uint16_t key);
    // True when no entry was cleared.
    bool free_key(std::uint8_t player, std::uint16_t key);

private:
    std::size_t start_of(std::uint8_t player) const;
    std::optional<std::size_t> find_control(std::size_t start, std::uint16_t control) const;
};

// One player's raw input record as the host writes it.
struct RawInput {
    std::array<std::int16_t, 8> a{};
    std::array<std::int16_t, 2> c{};
    std::array<std::int16_t, 4> m{};
};

// Held flags of a0-a7, c0, c1, m0-m3, then newly-pressed flags of the same.
struct PadRecord {
    std::array<std::uint8_t, 14> held{};
    std::array<std::uint8_t, 14> pressed{};
    void update(const RawInput& input);
};

struct RepeatRecord {
    std::array<std::uint8_t, 16> counters{};
    std::uint32_t repeat_mask = 0;
    std::uint32_t suppressed = 0;
    std::uint32_t current = 0;
    std::uint32_t previous = 0;
    std::uint8_t source = 0;
    std::uint8_t first_delay = 0;
    std::uint8_t period = 0;
    std::uint8_t repeat = 0;  // 1: auto-repeat on
};

struct RawInputEvent {
    std::uint8_t kind = 0;
    std::uint8_t source = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const RawInputEvent&, const RawInputEvent&) = default;
};

struct KeyState {
    std::array<RawInput, 2> raw{};
    std::array<PadRecord, 2> pads{};
    std::array<RepeatRecord, 2> repeats{};
    std::uint32_t off_counter = 0;

    KeyState() { repeats[1].source = 1; }
    // This tick's raw events; a switch that is off (0) comes back on after
    // two players' turns without input.
    std::vector<RawInputEvent> events(std::uint8_t& input_switch);
};

}  // namespace kro_plix
