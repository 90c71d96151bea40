/*
 * Checks the key binding table and the per-tick input events built from raw button states. A
 * binding table starts from built-in defaults, changes in memory when keys are set or freed, and
 * reaches the disk only through an explicit write, so the tests reload the defaults whenever they
 * need an untouched table. A key state carries history from call to call: the same held button
 * gives different events on the first, second and third tick, which makes the order of calls part
 * of what is tested.
 */
#include "kro_plix/keys.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kro_os/file.hpp"

using namespace kro_plix;

namespace {

// The process id and the test name keep parallel runs apart, and leftovers under the same name are
// removed first. It must be created inside a running test, because gtest has no current test info
// outside one.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("kro_plix_keys_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}

}  // namespace

TEST(KeyBindings, DefaultTableAndLookups) {
    const KeyBindings k = KeyBindings::load(std::nullopt);
    // The high half of a code is the key and the low half the control, so 0x00F20001 is key 0xF2
    // for control 1. End marks at 19, 36, 53 and 70 divide the table into four sections, the last
    // two of which hold the same 16 codes.
    EXPECT_EQ(k.codes[2], 0x00F2'0001u);
    EXPECT_EQ(k.codes[19], KEY_SECTION_END);
    EXPECT_EQ(k.codes[36], KEY_SECTION_END);
    EXPECT_EQ(k.codes[53], KEY_SECTION_END);
    EXPECT_EQ(k.codes[70], KEY_TABLE_END);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(k.codes[37 + i], k.codes[54 + i]) << i;
    EXPECT_EQ(k.key_for(0, 22), 70);
    EXPECT_EQ(k.key_for(1, 22), 99);
    EXPECT_EQ(k.key_for(1, 3), 0);
    EXPECT_EQ(k.key_for(7, 22), 70);   // other players search from entry 0
    EXPECT_EQ(k.key_for(0, 500), 0);   // no such control
}

TEST(KeyBindings, SetAndFreeKeys) {
    KeyBindings k = KeyBindings::load(std::nullopt);
    // One call binds a pair: key 50 goes to control 16 and also to control 17 in the entry after
    // it.
    k.set_key(0, 16, 50);
    EXPECT_EQ(k.codes[9], (50u << 16) | 16);
    EXPECT_EQ(k.codes[10], (50u << 16) | 17);

    k = KeyBindings::load(std::nullopt);
    // Freeing clears only the key half, so both entries fall back to their bare control numbers,
    // and player 1 keeps key 79 for control 16. The result is false when a key was taken away and
    // true when there was nothing to free.
    EXPECT_FALSE(k.free_key(0, 119));
    EXPECT_EQ(k.codes[9], 16u);
    EXPECT_EQ(k.codes[10], 17u);
    EXPECT_EQ(k.key_for(1, 16), 79);

    k = KeyBindings::load(std::nullopt);
    const auto before = k.codes;
    EXPECT_TRUE(k.free_key(1, 20));  // own section only: section 1 has no key 20
    EXPECT_EQ(k.codes, before);

    EXPECT_FALSE(k.free_key(1, 70));  // not in section 1, found in section 0
    EXPECT_EQ(k.key_for(0, 22), 0);
}

TEST(KeyBindings, FileRoundTripsAndShortFilesPatch) {
    TempDir dir;
    const auto path = dir.path / "KeyConfig data";
    KeyBindings k = KeyBindings::load(path);
    EXPECT_FALSE(k.read_file());  // no file yet
    k.set_key(0, 22, 0x1234);
    ASSERT_TRUE(k.write_file());
    // The file holds 4 bytes of magic and 71 codes of 4 bytes: 4 + 71 * 4 = 288.
    EXPECT_EQ(std::filesystem::file_size(path), 288u);
    const KeyBindings back = KeyBindings::load(path);
    EXPECT_EQ(back.codes, k.codes);

    // Magic, entry 0 whole, then two bytes of entry 1.
    write_bytes(path, {0x01, 0x01, 0x44, 0x50, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB});
    KeyBindings p = KeyBindings::load(std::nullopt);
    // The path is set after loading the defaults, so what read_file changes can be seen on its
    // own. Bytes are little-endian: 11 22 33 44 becomes 0x44332211, and AA BB replaces only the
    // low half of entry 1.
    p.path = path;
    const std::uint32_t old1 = p.codes[1];
    ASSERT_TRUE(p.read_file());
    EXPECT_EQ(p.codes[0], 0x4433'2211u);
    EXPECT_EQ(p.codes[1], (old1 & 0xFFFF'0000u) | 0xBBAA);
    EXPECT_EQ(p.codes[2], KeyBindings::default_codes()[2]);

    // A wrong first magic byte, or a magic with no data after it, must fail without touching the
    // defaults.
    for (const std::vector<std::uint8_t>& bad :
         {std::vector<std::uint8_t>{0x02, 0x01, 0x44, 0x50, 1, 2, 3, 4}, std::vector<std::uint8_t>{0x01, 0x01, 0x44, 0x50}}) {
        write_bytes(path, bad);
        KeyBindings q = KeyBindings::load(std::nullopt);
        q.path = path;
        EXPECT_FALSE(q.read_file());
        EXPECT_EQ(q.codes, KeyBindings::default_codes());
    }
    KeyBindings none = KeyBindings::load(std::nullopt);
    EXPECT_FALSE(none.write_file());
}

TEST(KeyState, HeldButtonPressesThenReleasesOnTheNextTick) {
    KeyState s;
    std::uint8_t on = 1;
    s.raw[0].a[4] = 1;
    // In each event the second number is the player and the third is 2 for a press or 1 for a
    // release. The event that follows with mask 0 starts with 1 for player 0 and 2 for player 1.
    EXPECT_EQ(s.events(on), (std::vector<RawInputEvent>{{0, 0, 2, 0x01}, {1, 0, 2, 0}}));
    // Still held: its newly-pressed flag is 0 now, so the mask reads it as released.
    EXPECT_EQ(s.events(on), (std::vector<RawInputEvent>{{0, 0, 1, 0x01}, {1, 0, 1, 0}}));
    EXPECT_TRUE(s.events(on).empty());

    s.raw[0].a[4] = 0;
    s.raw[1].a[7] = 5;  // player 1, button 0x02
    EXPECT_EQ(s.events(on), (std::vector<RawInputEvent>{{0, 1, 2, 0x02}, {2, 1, 2, 0}}));
}

TEST(KeyState, SwitchedOffInputComesBackAfterOneCall) {
    KeyState s;
    std::uint8_t sw = 0;
    s.raw[0].a[0] = 1;
    s.raw[1].a[0] = 1;
    // The call drops both presses and sets the switch back to 1 through its reference, so the
    // caller's variable changes.
    EXPECT_TRUE(s.events(sw).empty());
    EXPECT_EQ(sw, 1);
    EXPECT_EQ(s.off_counter, 0u);
}

TEST(KeyState, RepeatAndSuppression) {
    KeyState s;
    std::uint8_t on = 1;
    RepeatRecord& r = s.repeats[0];
    r.repeat = 1;
    r.repeat_mask = 0x10;
    r.period = 1;
    r.first_delay = 0;
    // A pressed bit that does not change repeats: counter 0 fires, then waits one tick.
    r.current = 0x10;
    s.raw[0].a[0] = 1;
    EXPECT_EQ(s.events(on), (std::vector<RawInputEvent>{{0, 0, 2, 0x10}}));
    r.suppressed = 0x20;
    s.raw[0].a[0] = 0;
    s.raw[0].a[1] = 1;  // 0x20 is suppressed once
    EXPECT_EQ(s.events(on), (std::vector<RawInputEvent>{{0, 0, 1, 0x10}}));
    EXPECT_EQ(r.suppressed, 0u);
}
