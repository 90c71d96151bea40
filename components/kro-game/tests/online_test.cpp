/*
 * Tests two-player online play from its smallest pieces up to the whole program: the input frame,
 * the frame log, the checks on what a host or joiner sends, the overlay, and matches stepped in
 * lockstep. The match tests join two loopback sockets, give each an OnlineState with a session and
 * call online_tick for both sides in turn on one thread. The program tests start the game as a
 * process of its own, read its @online lines as they arrive and answer with signals, datagrams or
 * a second game. Fake hosts and joiners run on threads that are joined before their results are
 * checked.
 */
#include "kro_game/online/online.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "kro_assets/remaster.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_net/socket.hpp"
#include "kro_net/wire.hpp"
#include "kro_render/lib.hpp"
#include "kro_testkit/device_guard.hpp"
#include "fake_gateway.hpp"
#include "program.hpp"

namespace {

using namespace kro_game;
using namespace std::chrono_literals;
using kro_game_test::lines_of;
using kro_game_test::Outcome;
using kro_game_test::read_text;
using kro_game_test::run_game;
using kro_game_test::TempDir;
using kro_game_test::write_text;
namespace fs = std::filesystem;

// ---- the input frame

TEST(OnlineFrame, EveryFieldTravelsInItsPlace) {
    // The y values 7, 3 and 9 are there to be lost: if one of them came back, the frame would be
    // carrying a component it should not.
    kro_sim::Input in;
    in.stick = {0.25, 7.0, -0.5};
    in.stick2 = {-1.0, 3.0, 1.0};
    in.raw = {0.125, 9.0, -0.75};
    kro_sim::SeekerPad pad;
    pad.stick = {0.5, -0.25};
    const auto plain = encode_input_frame(in, pad, false);
    // The layout in bytes: 0 is the pause flag, 1 to 24 hold six floats, 25 and 26 the button
    // bits, 27 to 34 the pad's stick and 35 the pad's bits, 36 in all.
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[25] | (plain[26] << 8), 0);
    EXPECT_EQ(plain[35], 0);
    // 0.25f little-endian at offset 1.
    EXPECT_EQ((std::array<std::uint8_t, 4>{plain[1], plain[2], plain[3], plain[4]}),
              (std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0x3e}));
    // The x and z values chosen are exact in a float, so the round trip can be compared without a
    // tolerance.
    const OnlineFrame back = decode_input_frame(plain);
    EXPECT_FALSE(back.pause);
    // The y components are not sent.
    EXPECT_EQ(back.input.stick, (kro_sim::Vec3{0.25, 0.0, -0.5}));
    EXPECT_EQ(back.input.stick2, (kro_sim::Vec3{-1.0, 0.0, 1.0}));
    EXPECT_EQ(back.input.raw, (kro_sim::Vec3{0.125, 0.0, -0.75}));
    EXPECT_EQ(back.pad.stick, (kro_sim::Stick2{0.5, -0.25}));

    // Each of the fifteen flags is its own bit, in field order.
    bool kro_sim::Input::*flags[] = {
        &kro_sim::Input::action_pressed,     &kro_sim::Input::action_held,      &kro_sim::Input::shoot_pressed,
        &kro_sim::Input::shoot_held,         &kro_sim::Input::special,          &kro_sim::Input::boost_pressed,
        &kro_sim::Input::boost_held,         &kro_sim::Input::dodge_pressed,    &kro_sim::Input::special_pressed,
        &kro_sim::Input::special_held,       &kro_sim::Input::combo_left_pressed, &kro_sim::Input::combo_left_held,
        &kro_sim::Input::combo_right_pressed, &kro_sim::Input::combo_right_held, &kro_sim::Input::uber_pressed};
    // One flag at a time. Flag i must give 1 << i in the little-endian word of bytes 25 and 26:
    // dodge_pressed, at index 7, gives 128, and special_pressed, at index 8, gives 256, which is
    // bit 0 of byte 26. The decoded input must then hold that flag and no other.
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        kro_sim::Input one;
        one.*flags[i] = true;
        const auto f = encode_input_frame(one, {}, false);
        EXPECT_EQ(f[25] | (f[26] << 8), 1 << i) << i;
        EXPECT_EQ(decode_input_frame(f).input, one) << i;
    }
    bool kro_sim::SeekerPad::*pad_flags[] = {&kro_sim::SeekerPad::boost_held, &kro_sim::SeekerPad::boost_pressed,
                                             &kro_sim::SeekerPad::grab_held};
    // The pad's bits start with held and then pressed, the other way round from the boost flags of
    // the input. Pause is on in these frames to show that byte 0 and byte 35 do not disturb each
    // other.
    for (std::size_t i = 0; i < std::size(pad_flags); ++i) {
        kro_sim::SeekerPad one;
        one.*pad_flags[i] = true;
        const auto f = encode_input_frame({}, one, true);
        EXPECT_EQ(f[35], 1 << i) << i;
        EXPECT_EQ(f[0], 1);
        EXPECT_EQ(decode_input_frame(f).pad, one) << i;
        EXPECT_TRUE(decode_input_frame(f).pause);
    }
}

// A stick is a double in the game and a float in the frame, so 0.1 comes back as 0.1f widened,
// which is not 0.1. A side that stepped its world with the number from before the encoding would
// feed it another value than its peer does.
TEST(OnlineFrame, NarrowedToFloatOnBothSidesAlike) {
    kro_sim::Input in;
    in.stick = {0.1, 0.0, 1.0 / 3.0};
    const OnlineFrame back = decode_input_frame(encode_input_frame(in, {}, false));
    EXPECT_EQ(back.input.stick.x, static_cast<double>(0.1f));
    EXPECT_EQ(back.input.stick.z, static_cast<double>(static_cast<float>(1.0 / 3.0)));
}

TEST(OnlineFrame, AFrameOfAnotherLengthIsNoInput) {
    // One byte too few and one too many around the right length of 36. The bytes are 0xff so that
    // a frame read in part would show up as set flags instead of the default frame.
    const std::vector<std::uint8_t> short_frame(35, 0xff), long_frame(37, 0xff);
    EXPECT_EQ(decode_input_frame(short_frame), OnlineFrame{});
    EXPECT_EQ(decode_input_frame(long_frame), OnlineFrame{});
}

// A peer's frame cannot put a NaN or a huge stick into the world.
TEST(OnlineFrame, NonFiniteAndAbsurdValuesFromAPeerAreNeutralised) {
    auto frame = encode_input_frame({}, {}, false);
    // Overwrites four bytes of a valid frame with a float, lowest byte first, as the encoder lays
    // them out.
    const auto put = [&](std::size_t at, float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    };
    // Offsets 1 and 5 are the x and z of stick, 9 is the x of stick2 and 27 the first axis of the
    // pad's stick.
    put(1, std::numeric_limits<float>::quiet_NaN());
    put(5, std::numeric_limits<float>::infinity());
    put(9, 1e30f);
    put(27, -1e30f);
    const OnlineFrame back = decode_input_frame(frame);
    // What is not finite becomes 0, while a finite value is held to the range from -4 to 4: 1e30
    // gives 4 and -1e30 gives -4.
    EXPECT_EQ(back.input.stick.x, 0.0);
    EXPECT_EQ(back.input.stick.z, 0.0);
    EXPECT_EQ(back.input.stick2.x, 4.0);
    EXPECT_EQ(back.pad.stick[0], -4.0);
}

TEST(OnlineFrame, LogLineForm) {
    const std::vector<std::uint8_t> a{0x00, 0x0f, 0xa0}, b{0xff};
    // Frame number, the two input frames in hex, pause as 1 or 0, and the hash padded to sixteen
    // hex digits.
    EXPECT_EQ(frame_log_line(7, a, b, true, 0xabcULL), "7 000fa0 ff 1 0000000000000abc");
    // An empty frame keeps its separators, hence the three spaces in a row.
    EXPECT_EQ(frame_log_line(0, {}, {}, false, ~0ULL), "0   0 ffffffffffffffff");
}

// ---- the frame log

TEST(FrameLog, StreamsToATemporaryFileAndKeepsItWhenAsked) {
    TempDir tmp;
    const fs::path target = tmp.path / "logs" / "online-frames-0.txt";
    std::string want = std::string(FrameLog::HEADER) + "\n";
    {
        FrameLog log(target);
        // More than the write buffer holds, so the lines reach the file as
        // they come.
        for (int i = 0; i < 2000; ++i) {
            // A line is its number, a space and forty letters. Two thousand of them come to about
            // 90000 bytes, so more than 16000 must have left the buffer by the time the file is
            // looked at below.
            const std::string line = fmt::format("{} {}", i, std::string(40, 'a'));
            log.add(line);
            // The lines are joined by line feeds and keep adds the closing one, so the last line
            // gets none here.
            want += line + (i + 1 < 2000 ? "\n" : "");
        }
        std::size_t parts = 0;
        // While the log runs there is a single file in the folder, and it does not yet have the
        // target's name. A reader of the target therefore never meets half a log.
        for (const auto& e : fs::directory_iterator(tmp.path / "logs")) {
            ++parts;
            EXPECT_GT(fs::file_size(e.path()), 16000u) << "nothing written while the match runs";
        }
        EXPECT_EQ(parts, 1u);
        EXPECT_FALSE(fs::exists(target));
        ASSERT_TRUE(log.keep());
        EXPECT_TRUE(log.keep()) << "a second keep gives the first result";
    }
    EXPECT_EQ(read_text(target), want + "\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path / "logs")) ++files;
    // After keep and the destructor the target is alone: the temporary file has gone and the
    // second keep has made nothing new.
    EXPECT_EQ(files, 1u);
}

TEST(FrameLog, DiscardedOrDroppedLeavesNothing) {
    TempDir tmp;
    {
        FrameLog log(tmp.path / "a.txt");
        log.add("1 2 3");
        log.discard();
        // A line that comes after discard must not bring the file back.
        log.add("more");
    }
    {
        // Neither kept nor discarded: the destructor has to remove the temporary file by itself.
        FrameLog dropped(tmp.path / "b.txt");
        dropped.add("1 2 3");
    }
    EXPECT_TRUE(fs::is_empty(tmp.path));
    FrameLog empty(tmp.path / "c.txt");
    // A log without lines can be kept too. The joined lines are then an empty text, so the
    // header's line feed is followed at once by the closing one.
    ASSERT_TRUE(empty.keep());
    EXPECT_EQ(read_text(tmp.path / "c.txt"), std::string(FrameLog::HEADER) + "\n\n");
}

TEST(FrameLog, AnUnwritableFolderIsAnErrorNamingTheLog) {
    TempDir tmp;
    // A plain file stands where the log's folder should go, so the folder cannot be made.
    write_text(tmp.path / "logs", "a file where the folder should be");
    FrameLog log(tmp.path / "logs" / "online-frames-1.txt");
    log.add("0 00 00 0 0000000000000000");
    // The constructor and add do not report the failure. It comes out here, as an error value, so
    // a match goes on without its log.
    auto kept = log.keep();
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().find("online-frames-1.txt"), std::string::npos) << kept.error();
}

// ---- the command's pieces

TEST(OnlineCommand, SeedFromTheClock) {
    EXPECT_EQ(online_seed(0ns), 1u) << "0 is sent as 1";
    // The nanoseconds, cut to 32 bits, are mixed by exclusive or with the seconds rotated by 16
    // bits. One second is 0x3b9aca00 with bit 16 set, which is 0x3b9bca00.
    EXPECT_EQ(online_seed(1s), 1000000000u ^ (1u << 16));
    EXPECT_EQ(online_seed(1s + 5ns), 1000000005u ^ (1u << 16));
    // s = 2^16: the rotation brings its bit to the top; s * 10^9 wraps.
    const std::uint32_t s = 65536;
    // Rotated by 16, bit 16 goes round to bit 0, hence the 1 on the right. The product is meant to
    // overflow: unsigned arithmetic keeps its low 32 bits.
    EXPECT_EQ(online_seed(std::chrono::seconds(s)), (s * 1000000000u) ^ 1u);
    // A time before zero gives the same seed as zero itself.
    EXPECT_EQ(online_seed(-5s), 1u);
}

TEST(OnlineCommand, PlainFolderWords) {
    struct Case {
        std::string_view name;
        bool plain;
    };
    // Letters, digits, underscore, hyphen and a dot that is not the first character pass.
    // Separators, blanks, controls and bytes beyond ASCII do not. The entry with a zero byte needs
    // its explicit length, since a plain literal would end at the a.
    for (const Case& c : std::initializer_list<Case>{{"england", true},
                                                     {"Arena_2-b.x", true},
                                                     {"", false},
                                                     {".", false},
                                                     {"..", false},
                                                     {".hidden", false},
                                                     {"../../x", false},
                                                     {"a/b", false},
                                                     {"a\\b", false},
                                                     {"/etc", false},
                                                     {"a b", false},
                                                     {"a\nb", false},
                                                     {std::string_view("a\0b", 3), false},
                                                     {"ünï", false}})
        EXPECT_EQ(plain_folder_word(c.name), c.plain) << c.name;
    // 64 characters is the longest name accepted.
    EXPECT_TRUE(plain_folder_word(std::string(64, 'a')));
    EXPECT_FALSE(plain_folder_word(std::string(65, 'a')));
}

// A small game data folder with the teams England and France and the stadium Arena, opened afresh
// for each test. The files hold a single letter, because the set-up checks go by which paths
// exist.
class HostSetupCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // notes/stadium/wales is a decoy: it looks like a stadium but does not lie in the data's
        // own stadium folder, so the name wales must be refused below.
        for (const char* f : {"teams/England/chaser1.fpm", "teams/France/chaser1.fpm", "stadium/Arena/gfx/stadium.fpm",
                              "stadium/hoopnorm/gfx/singlehoop.fpm", "notes/stadium/wales/gfx/x.fpm"})
            write_text(tmp.path / f, "x");
        auto opened = kro_assets::GameData::open(tmp.path);
        ASSERT_TRUE(opened);
        data.emplace(std::move(*opened));
    }
    // The seed 7 and the last value are the same in each case. The accepted case checks that the
    // seed comes through unchanged.
    kro_records::Setup setup(std::string a, std::string b, std::string stadium) {
        return kro_records::Setup{{std::move(a), std::move(b)}, std::move(stadium), 7, 15.0};
    }
    TempDir tmp;
    // Filled in SetUp, since the files have to be there before the folder is opened. Declared
    // after tmp, so it is destroyed before the folder is removed.
    std::optional<kro_assets::GameData> data;
};

TEST_F(HostSetupCheck, TeamsThenAStadiumOfThisGamesFiles) {
    struct Case {
        kro_records::Setup setup;
        std::string error;  // empty: accepted
    };
    // The teams are checked in order and before the stadium, so Scotland is named although Wales
    // is missing too. A stadium that is no plain folder word is quoted and escaped in the message,
    // while a well-formed name that is not there appears bare. The name england fails because it
    // is a team here and not a stadium.
    const Case cases[] = {
        {setup(" england ", "FRANCE", "arena"), ""},
        {setup("England", "Wales", "arena"), "the host's team Wales is not in this game's files"},
        {setup("Scotland", "Wales", "arena"), "the host's team Scotland is not in this game's files"},
        {setup("England", "France", "../../x"), "the host's stadium \"../../x\" is not a folder name"},
        {setup("England", "France", "arena/../../x"), "the host's stadium \"arena/../../x\" is not a folder name"},
        {setup("England", "France", ""), "the host's stadium \"\" is not a folder name"},
        {setup("England", "France", "a\nb"), "the host's stadium \"a\\nb\" is not a folder name"},
        {setup("England", "France", "wales"), "the host's stadium wales is not in this game's files"},
        {setup("England", "France", "england"), "the host's stadium england is not in this game's files"},
    };
    for (const Case& c : cases) {
        const auto checked = check_host_setup(c.setup, *data);
        if (c.error.empty()) {
            ASSERT_TRUE(checked) << checked.error();
            // The teams as this game's files spell them; the rest unchanged.
            EXPECT_EQ(checked->teams, (std::array<std::string, 2>{"England", "France"}));
            // The stadium stays as the host wrote it, arena, although the folder is spelled Arena.
            EXPECT_EQ(checked->stadium, c.setup.stadium);
            EXPECT_EQ(checked->seed, 7u);
        } else {
            ASSERT_FALSE(checked) << c.setup.stadium;
            EXPECT_EQ(checked.error(), c.error);
        }
    }
    // Case does not matter, but the whole name has to match: aren is just the beginning of a
    // folder's name.
    EXPECT_TRUE(has_stadium_folder(*data, "ARENA"));
    EXPECT_FALSE(has_stadium_folder(*data, "aren"));
}

TEST(OnlineHeadless, FramesPausesAndPacing) {
    // A part that is no number is skipped, and the numbers around it still count.
    EXPECT_EQ(parse_bot_pause("48,x,96"), (std::vector<std::uint32_t>{48, 96}));
    EXPECT_EQ(parse_bot_pause(""), std::vector<std::uint32_t>{});
    // Empty parts, a minus sign, a leading blank and 4294967296, one more than 32 bits hold, are
    // all dropped. 4294967295 is the largest frame number that can be given.
    EXPECT_EQ(parse_bot_pause(",,-1, 5,4294967296,4294967295"), (std::vector<std::uint32_t>{4294967295u}));

    // About 24 frames a second. The four cases below agree with one rule, the later of deadline
    // plus period and now: from 100 ms the next deadline is 141.67 ms, whether now is 50 or 120
    // ms, but at 10 s it becomes 10 s.
    const std::chrono::nanoseconds period = 41'666'666ns;
    // On time: one period later.
    EXPECT_EQ(next_deadline(100ms, 100ms, period), 100ms + period);
    // Early wake-ups do not move the deadline back.
    EXPECT_EQ(next_deadline(100ms, 50ms, period), 100ms + period);
    // Far behind: never more than one period behind now, no burst.
    EXPECT_EQ(next_deadline(100ms, 10s, period), 10s);
    // A little behind: catches up within one period.
    EXPECT_EQ(next_deadline(100ms, 120ms, period), 100ms + period);
}

TEST(OnlineHeadless, ScriptedPlayersDifferBySeatAndRepeat) {
    ScriptedPlayer a(0), b(0), c(1);
    // The seats start from values that differ in the lowest bit, so each plays its own sequence,
    // while two players of one seat repeat each other exactly.
    EXPECT_EQ(a.x, 0x9e3779b9u);
    EXPECT_EQ(c.x, 0x9e3779b8u);
    bool differ = false;
    for (std::uint32_t step = 0; step < 240; ++step) {
        const auto pa = a.next(step, 3), pb = b.next(step, 3), pc = c.next(step, 3);
        EXPECT_EQ(pa, pb);
        differ = differ || pa.first != pc.first;
        // The stick is a direction of length 1. The same z goes out three ways, as it is in stick,
        // with its sign turned in raw, and as the first axis of the pad.
        EXPECT_NEAR(std::hypot(pa.first.stick.x, pa.first.stick.z), 1.0, 1e-12);
        EXPECT_EQ(pa.first.raw.z, -pa.first.stick.z);
        EXPECT_EQ(pa.second.stick[0], pa.first.stick.z);
    }
    EXPECT_TRUE(differ);
}

// A flood of joiners of another version: each address told once, at most
// three a second and ADDRESSES in all; the rest summed up once a second.
TEST(OnlineHost, RefusedJoinersAreToldOncePerAddressAndAFewASecond) {
    RefusedJoiners refused;
    // One IP address with changing ports: a joiner is told apart by address and port together.
    const auto at = [](std::uint16_t port) { return kro_net::SocketAddress{kro_net::IpAddress::v4(10, 0, 0, 1), port}; };
    const OnlineClock::time_point t0 = OnlineClock::time_point{} + 100s;
    const auto first = refused.refuse(at(1), "evil\n@online end 10 0\x1b[2J", t0);
    ASSERT_TRUE(first);
    // A refusal gives two texts, one for the launcher and one for the error output. Both carry the
    // peer's version with the line feed as \x0a and the escape character as \x1b, so a version
    // cannot start a line of its own.
    EXPECT_EQ(first->launcher, "other-build 10.0.0.1:1 evil\\x0a@online end 10 0\\x1b[2J");
    EXPECT_EQ(first->error, fmt::format("online: 10.0.0.1:1 plays version evil\\x0a@online end 10 0\\x1b[2J, this is "
                                        "{}: turned away",
                                        ONLINE_VERSION));
    // Repeats of an address already told bring no new line, but they are counted for the summary.
    for (int i = 0; i < 5000; ++i) EXPECT_FALSE(refused.refuse(at(1), "x", t0));
    EXPECT_TRUE(refused.refuse(at(2), "x", t0));
    // 999 ms still belongs to the second that began at t0, so this is the third and last line of
    // that second.
    EXPECT_TRUE(refused.refuse(at(3), "x", t0 + 999ms));
    EXPECT_FALSE(refused.refuse(at(4), "x", t0 + 999ms)) << "the second's lines are used";
    // The 5000 repeats of the first address and the one knock of the fourth.
    EXPECT_EQ(refused.summary(t0 + 999ms), "online: 5001 more knocks of other versions turned away");
    EXPECT_FALSE(refused.refuse(at(1), "x", t0 + 1500ms));
    // The last summary went out at 999 ms, so the next is due at 1999 ms. The knock at 1500 ms
    // waits until then.
    EXPECT_FALSE(refused.summary(t0 + 1500ms)) << "one summary a second";
    EXPECT_EQ(refused.summary(t0 + 1999ms), "online: 1 more knocks of other versions turned away");
    // With a count of zero there is no summary, however long ago the last one was.
    EXPECT_FALSE(refused.summary(t0 + 5s)) << "nothing left to tell";
    // A new second tells the address that waited; the addresses kept stop at ADDRESSES.
    EXPECT_TRUE(refused.refuse(at(4), "x", t0 + 2s));
    // Ports 1 to 4 have been told. From here each new address comes a second after the one before,
    // so the limit of three a second cannot hold any back and the total stops at ADDRESSES alone.
    std::size_t told = 4;
    for (std::uint16_t p = 5; p < 5000; ++p)
        if (refused.refuse(at(p), "x", t0 + 2s + std::chrono::seconds(p))) ++told;
    EXPECT_EQ(told, RefusedJoiners::ADDRESSES);
}

// A joiner arriving within the second of the last summary: the knocks since
// are still told, once, as the wait ends.
TEST(OnlineHost, KnocksNotYetSummedUpAreToldWhenTheWaitEnds) {
    RefusedJoiners refused;
    const kro_net::SocketAddress at{kro_net::IpAddress::v4(10, 0, 0, 1), 1};
    const OnlineClock::time_point t0 = OnlineClock::time_point{} + 100s;
    EXPECT_TRUE(refused.refuse(at, "x", t0));
    for (int i = 0; i < 4996; ++i) EXPECT_FALSE(refused.refuse(at, "x", t0));
    // The first summary does not have to wait: it comes at the very moment of the knocks.
    EXPECT_EQ(refused.summary(t0), "online: 4996 more knocks of other versions turned away");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(refused.refuse(at, "x", t0 + 200ms));
    // Only 200 ms after the last summary, so these three stay counted and untold.
    EXPECT_FALSE(refused.summary(t0 + 200ms));
    // rest takes no time: it hands over what is still counted, whatever the interval, and sets the
    // count to zero. The second call therefore has nothing.
    EXPECT_EQ(refused.rest(), "online: 3 more knocks of other versions turned away");
    EXPECT_FALSE(refused.rest());
}

// ---- the match side, with a session between two loopback sockets

struct Pair {
    kro_net::UdpSocket a, b;
    kro_net::SocketAddress at_a, at_b;
    Pair() {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The ports really given are read back below, and each side is told the other's.
        const kro_net::SocketAddress any{kro_net::IpAddress::v4(127, 0, 0, 1), 0};
        a = std::move(*kro_net::UdpSocket::bind(any));
        b = std::move(*kro_net::UdpSocket::bind(any));
        at_a = *a.local_address();
        at_b = *b.local_address();
    }
};

// A clock that stands still until a test moves the value behind at. The function handed out shares
// that pointer, so a session already built with it sees each later step.
struct ManualClock {
    std::shared_ptr<kro_net::Instant> at = std::make_shared<kro_net::Instant>(kro_net::Clock::now());
    kro_net::NowFn fn() const {
        return [at = at] { return *at; };
    }
};

// A state of the given seat whose session runs with the peer.
struct WithSession {
    OnlineState state;
    WithSession(kro_net::UdpSocket socket, kro_net::SocketAddress peer, std::uint8_t side, const fs::path& log,
                kro_net::NowFn now = kro_net::steady_now())
        : state(side, std::nullopt, std::nullopt, std::nullopt, log) {
        // Both ends of a pair get the same session value, 77. EndTexts puts it on its own notice
        // as well, so that the session takes the notice as its peer's.
        state.session.emplace(std::move(socket), peer, 77, side, kro_net::Lockstep(ONLINE_FRAME_BYTES, 1),
                              std::move(now));
    }
};

TEST(OnlineOverlay, LinesOfTheMoment) {
    TempDir tmp;
    Pair p;
    ManualClock clock;
    // The other socket stays in p, bound but silent, so this session never hears anything and its
    // quiet time grows with the manual clock alone.
    WithSession s_with(std::move(p.a), p.at_b, 0, tmp.path / "log.txt", clock.fn());
    OnlineState& s = s_with.state;
    // Two clocks are at work. The time passed to online_overlay is held against wait_start, while
    // the manual clock tells the session how long the peer has been quiet. The test moves both.
    const auto t0 = OnlineClock::now();
    using Lines = std::array<std::string, 2>;
    // A running match with nothing to tell has no band.
    EXPECT_EQ(online_overlay(s, t0), std::nullopt);

    s.paused = true;
    EXPECT_EQ(online_overlay(s, t0), (Lines{"Paused", "P to play on"}));
    s.full_time_reported = true;
    EXPECT_EQ(online_overlay(s, t0), (Lines{"Full time", "Escape to leave"})) << "full time before paused";

    s.wait_start = t0;
    EXPECT_EQ(online_overlay(s, t0 + 400ms), (Lines{"Full time", "Escape to leave"})) << "0.4 s is not yet a wait";
    *clock.at += 1s;
    // The wait shows from just over 400 ms and then covers the full-time text. With one second of
    // quiet the second line still speaks of a slow connection.
    EXPECT_EQ(online_overlay(s, t0 + 401ms), (Lines{"Waiting for the other player...", "the connection is slow"}));
    *clock.at += 1s;
    // At two seconds of quiet the second line changes to the time since anything was heard.
    EXPECT_EQ(online_overlay(s, t0 + 2s), (Lines{"Waiting for the other player...", "nothing heard for 2 s"}));

    s.session->leave("left the game");
    EXPECT_EQ(online_overlay(s, t0 + 2s), (Lines{"You left the game.", "Escape to leave"})) << "the end comes first";
    // A state whose session has not begun yet has no lines either, and asking for them must not
    // touch the missing session.
    OnlineState none(1, std::nullopt, std::nullopt, std::nullopt, tmp.path / "n.txt");
    EXPECT_EQ(online_overlay(none, t0), std::nullopt);
}

TEST(OnlineOverlay, EndTexts) {
    TempDir tmp;
    Pair p;
    // The peer's socket is taken out of the pair, so the test can send a bare notice from the
    // address the session expects.
    kro_net::UdpSocket b = std::move(p.b);
    WithSession s_with(std::move(p.a), p.at_b, 0, tmp.path / "log.txt");
    OnlineState& s = s_with.state;
    // The peer says it leaves, with controls that the band shows escaped.
    const auto notice = kro_net::encode_message(kro_net::Notice{"left the game\n\x1b[2J"}, 77);
    ASSERT_TRUE(b.send_to(notice, p.at_a));
    // A datagram may take a moment even on loopback. Polling goes on for up to 200 rounds of a
    // millisecond and stops as soon as the end is seen.
    for (int i = 0; i < 200 && !s.session->end(); ++i) {
        std::this_thread::sleep_for(1ms);
        s.session->poll();
    }
    ASSERT_TRUE(s.session->end());
    EXPECT_EQ(online_overlay(s, OnlineClock::now()),
              (std::array<std::string, 2>{"The other player left (left the game\\x0a\\x1b[2J).", "Escape to leave"}));
}

TEST(OnlineOverlay, TheBandSpansTheScreenFrom226To298) {
    const auto q = online_band({0.0f, 0.0f, 1024.0f, 512.0f});
    // Corner 0 lies on the band's 298 edge at the left, corner 1 at the right end, and corners 2
    // and 3 on the 226 edge.
    EXPECT_EQ(q.corners[0].x, 0.0f);
    EXPECT_EQ(q.corners[0].y, 298.0f);
    EXPECT_EQ(q.corners[1].x, 1024.0f);
    EXPECT_EQ(q.corners[3].y, 226.0f);
    // Black at an opacity of 0.6, so the match still shows through behind the text.
    EXPECT_EQ(q.corners[2].a, 0.6f);
    EXPECT_EQ(q.corners[2].r, 0.0f);
    EXPECT_EQ(q.key, 0u);
    EXPECT_EQ(q.layer, 0u);
    // A span of window pixels: the 512-unit screen is scaled into it.
    const auto w = online_band({0.0f, 0.0f, 800.0f, 1024.0f});
    // A span 1024 high is twice the 512 units of the screen, so 298 becomes 596 and 226 becomes
    // 452.
    EXPECT_EQ(w.corners[0].y, 596.0f);
    EXPECT_EQ(w.corners[2].y, 452.0f);
}

// The band's text drawn with the font list installed with the programs when
// no pack gives any: white glyphs in the band's middle, nothing outside the
// band; with a list that lacks the font, the band alone and one line naming
// the missing font.
TEST(OnlineOverlayDrawing, TheLinesAreDrawnInTheInstalledFontAndAMissingFontIsSaidOnce) {
    // Loads Mesa's software Vulkan driver in advance and keeps it mapped until the process ends.
    // The result is not looked at, since the driver may not be installed; whether there is a
    // device is settled just below.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    TempDir tmp;
    // The drawing happens in this process, so its own environment is changed: an empty library and
    // no profile keep the packs of the person running the test out of the search for a font.
    setenv("KRO_LIBRARY", (tmp.path / "library").c_str(), 1);
    unsetenv("KRO_PROFILE");
    // Nothing installed below the first working folder: the list beside the
    // test program's build is found. The second one has a list of its own.
    fs::create_directories(tmp.path / "run");
    // A list that is found but names no font, which is a different case from a folder without any
    // list.
    write_text(tmp.path / "elsewhere/remastered/fonts.txt", "# no fonts\n");
    // Kept so that it can be set again after each drawing. Otherwise the process would be left in
    // a folder that is removed with tmp.
    const fs::path old = fs::current_path();

    constexpr std::uint32_t W = 1024, H = 512;
    // Draws one frame of the overlay into a target of its own and reads the pixels back. The
    // overlay is new on each call but the state belongs to the caller, so what the state remembers
    // about its font carries over from one call to the next.
    const auto draw = [&](OnlineState& state, std::vector<kro_render::OverlayQuad>& quads) {
        kro_render::Overlay overlay = kro_render::Overlay::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
        const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
        EXPECT_TRUE(overlay.set_texture(*gpu, 0, 1, 1, white));
        overlay.set_span(*gpu, {0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)});
        // The list is emptied first, so after the call it holds the quads of this drawing alone.
        quads.clear();
        draw_online_overlay(quads, state, overlay, *gpu, {"Paused", "P to play on"}, W, H, overlay.span());
        const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu->device(), W, H);
        overlay.draw(*gpu, target.view.get(), std::nullopt, quads);
        auto pixels = target.read(*gpu);
        EXPECT_TRUE(pixels);
        // If reading fails, a black picture of the right size comes back, so the counting below
        // does not run past the end of an empty vector.
        return pixels.value_or(std::vector<std::uint8_t>(W * H * 4, 0));
    };
    // Rows of the band in the picture: 226 to 298 of the 512-unit screen.
    const std::uint32_t band_top = 226 * H / 512, band_bottom = 298 * H / 512 + 1;
    // Pixels lit by the glyphs.
    struct Count {
        std::size_t in_band = 0, outside = 0, left_half = 0, right_half = 0;
    };
    // Counts the pixels with a channel of 64 or more, split into those inside and outside the
    // band, and those inside once more by the half of the screen they lie in.
    const auto bright = [&](const std::vector<std::uint8_t>& px) {
        Count c;
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                // Four bytes a pixel, row by row: x 10 in row 2 starts at (2 * 1024 + 10) * 4 =
                // 8232.
                const std::uint8_t* p = &px[(std::size_t{y} * W + x) * 4];
                if (std::max({p[0], p[1], p[2]}) < 64) continue;  // the band is black
                if (y >= band_top && y <= band_bottom) {
                    ++c.in_band;
                    ++(x < W / 2 ? c.left_half : c.right_half);
                } else {
                    ++c.outside;
                }
            }
        return c;
    };

    {
        // The list of installed fonts is looked for from the working folder, so this choice
        // decides which list is found. The old folder is set again before the first ASSERT, which
        // could leave the test early.
        fs::current_path(tmp.path / "run");
        OnlineState state(0, std::nullopt, std::nullopt, std::nullopt, tmp.path / "a.txt");
        std::vector<kro_render::OverlayQuad> quads;
        testing::internal::CaptureStderr();
        const auto px = draw(state, quads);
        const std::string said = testing::internal::GetCapturedStderr();
        fs::current_path(old);
        ASSERT_TRUE(state.font) << said;
        EXPECT_EQ(said.find("no vector font"), std::string::npos) << said;
        // The band is one quad, so more than one means that glyphs were laid out.
        ASSERT_GT(quads.size(), 1u);
        EXPECT_EQ(quads[0].layer, 0u);  // the band first, then the glyph runs
        for (std::size_t i = 1; i < quads.size(); ++i) EXPECT_EQ(quads[i].layer, 1u);
        const Count c = bright(px);
        EXPECT_GT(c.in_band, 400u) << "the text is drawn";
        EXPECT_EQ(c.outside, 0u);
        // Centred lines: text on both sides of the middle.
        EXPECT_GT(c.left_half, 100u);
        EXPECT_GT(c.right_half, 100u);
        // Set KRO_OVERLAY_PNG to a file name to look at the picture. Without it nothing is
        // written.
        if (const char* out = std::getenv("KRO_OVERLAY_PNG"))
            EXPECT_TRUE(kro_assets::remaster::write_png(out, W, H, px));
    }
    {
        fs::current_path(tmp.path / "elsewhere");
        OnlineState state(0, std::nullopt, std::nullopt, std::nullopt, tmp.path / "b.txt");
        std::vector<kro_render::OverlayQuad> quads;
        testing::internal::CaptureStderr();
        // Two drawings with one state and one capture around both: the line about the missing font
        // must come once, so the state has to remember that the search has failed.
        const auto first = draw(state, quads);
        // Noted now, because the second drawing empties the list.
        const std::size_t first_quads = quads.size();
        draw(state, quads);
        const std::string said = testing::internal::GetCapturedStderr();
        fs::current_path(old);
        EXPECT_EQ(first_quads, 1u);
        EXPECT_EQ(quads.size(), 1u);
        EXPECT_EQ(bright(first).in_band, 0u) << "the band alone";
        EXPECT_EQ(said, "online: no vector font for TiepoloBlkITCTT24i_ds.ffn in the packs' or the installed "
                        "remastered/fonts.txt: the band has no text\n");
    }
}

#ifdef KRO_DEMODATA_PATH
// The demo data is made once for the whole suite by the program at KRO_DEMODATA_PATH and shared by
// its tests. They write their logs into the same temporary folder under names of their own.
class OnlineMatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        // Both paths are in single quotes for the shell, so blanks in them do no harm. The
        // generator's own output is dropped.
        const std::string command = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, (dir->path / "data").string());
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
};
// Made in SetUpTestSuite and deleted in TearDownTestSuite, so the folder outlives each single
// test.
TempDir* OnlineMatch::dir = nullptr;

// Two games on loopback step the same world frame for frame; pressing
// pause together pauses once; the log holds one line per frame.
TEST_F(OnlineMatch, TwoStatesStepTheSameWorld) {
    auto data = kro_assets::GameData::open(dir->path / "data");
    ASSERT_TRUE(data);
    const Args args;
    const kro_records::Setup setup{{"England", "France"}, "england", 1234, 15.0};
    auto [setup_a, world_a] = build_online_match(args, *data, setup);
    auto [setup_b, world_b] = build_online_match(args, *data, setup);
    EXPECT_EQ(world_a.momentum, 15.0);
    EXPECT_TRUE(world_a.teams[0].human && world_a.teams[1].human);
    // Lockstep passes inputs and not worlds, so two worlds built from one set-up must be equal
    // before the first frame. A difference here would never heal.
    ASSERT_EQ(world_a.state_hash(), world_b.state_hash());
    PlayMatch ma(std::move(world_a), std::move(setup_a)), mb(std::move(world_b), std::move(setup_b));

    Pair p;
    WithSession sa_with(std::move(p.a), p.at_b, 0, dir->path / "a.txt");
    OnlineState& sa = sa_with.state;
    WithSession sb_with(std::move(p.b), p.at_a, 1, dir->path / "b.txt");
    OnlineState& sb = sb_with.state;
    // Each side is played by the script of its own seat, so the worlds can agree only if each game
    // also gets the other's inputs.
    ScriptedPlayer bot_a(0), bot_b(1);
    std::uint32_t steps_a = 0, steps_b = 0;
    std::vector<bool> paused_a, paused_b;
    bool pressed_a = false, pressed_b = false, played_on = false;
    testing::internal::CaptureStdout();
    // online_tick gives no frame as long as the peer's input is missing, so one round may step
    // both games, one or neither. The limit on rounds ends a match that is stuck, and the counts
    // checked after the loop then tell of it.
    for (int round = 0; round < 20000 && (steps_a < 60 || steps_b < 60); ++round) {
        // Both press for the same frame: one pause; then one plays on.
        if (steps_a == 20 && !pressed_a) sa.pause_request = pressed_a = true;
        // The count can stay at 20 for several rounds while the side waits. The flag turns that
        // into a single press, since a second one would end the pause again.
        if (steps_b == 20 && !pressed_b) sb.pause_request = pressed_b = true;
        // Just one side presses here, and that is enough to let both play on.
        if (steps_b == 30 && !played_on) sb.pause_request = played_on = true;
        // Each side stops after its sixtieth frame, so that both logs cover the same frames.
        if (steps_a < 60)
            if (auto f = online_tick(sa, ma, [&] { return bot_a.next(steps_a, 1); })) {
                ++steps_a;
                paused_a.push_back(f->paused);
            }
        // The second side runs in the same round and on the same thread. Nothing may block inside
        // a tick, or the two would wait for each other.
        if (steps_b < 60)
            if (auto f = online_tick(sb, mb, [&] { return bot_b.next(steps_b, 1); })) {
                ++steps_b;
                paused_b.push_back(f->paused);
            }
        std::this_thread::sleep_for(100us);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(steps_a, 60u);
    ASSERT_EQ(steps_b, 60u);
    // The pause has to take hold at the same frame on both sides, not merely last as long.
    EXPECT_EQ(paused_a, paused_b);
    const auto paused_frames = std::count(paused_a.begin(), paused_a.end(), true);
    EXPECT_GT(paused_frames, 0);
    EXPECT_LT(paused_frames, 20) << "the second press played on";
    EXPECT_EQ(ma.world.state_hash(), mb.world.state_hash());
    EXPECT_EQ(ma.world.tick, mb.world.tick);
    // The world does not tick in a paused frame, so its tick count can be at most the frames that
    // were played.
    EXPECT_LE(ma.world.tick, 60u - static_cast<std::uint32_t>(paused_frames));
    EXPECT_EQ(sa.log.lines(), 60u);
    ASSERT_TRUE(sa.log.keep());
    ASSERT_TRUE(sb.log.keep());
    // The lines hold both inputs, the pause and the hash of each frame, so equal files mean that
    // the games agreed all the way. There are 61 lines: the header and one for each of the sixty
    // frames.
    EXPECT_EQ(read_text(dir->path / "a.txt"), read_text(dir->path / "b.txt"));
    EXPECT_EQ(lines_of(read_text(dir->path / "a.txt")).size(), 61u);
    EXPECT_FALSE(sa.session->end());
}

// Online both teams are human, yet the window shows one full view: the
// local seat's camera, which also turns the local controls. A play match
// with two human teams keeps its two views.
TEST_F(OnlineMatch, TheWindowShowsOneFullViewFromTheLocalSeat) {
    auto data = kro_assets::GameData::open(dir->path / "data");
    ASSERT_TRUE(data);
    auto [setup, world] = build_online_match(Args{}, *data, {{"England", "France"}, "england", 5, 0.0});
    ASSERT_TRUE(world.teams[0].human && world.teams[1].human);
    // No session is needed: the seat in the state is enough to choose the view.
    for (const std::uint64_t seat : {0u, 1u}) {
        OnlineState state(seat, std::nullopt, std::nullopt, std::nullopt, dir->path / "view.txt");
        kro_match::CameraRig cameras;
        set_match_view(cameras, &state);
        cameras.update_cameras(world);
        // Without a second camera the picture is not split, though both teams are human. The one
        // view follows the team of the seat.
        EXPECT_FALSE(cameras.second.has_value()) << "seat " << seat;
        EXPECT_EQ(cameras.view_team, seat);
        ASSERT_TRUE(cameras.main_look.has_value());
    }
    kro_match::CameraRig both;
    // With no online state the same world counts as a local match, and each human team gets its
    // view.
    set_match_view(both, nullptr);
    both.update_cameras(world);
    EXPECT_TRUE(both.second.has_value());
}

// Games whose worlds differ end out of step at the first frame whose hashes
// differ; the side that finds it and the side it tells both write their
// frame log without KRO_ONLINE_LOG, and both logs hold that frame's line.
TEST_F(OnlineMatch, GamesThatGoApartEndOutOfStepAndKeepTheirLog) {
    auto data = kro_assets::GameData::open(dir->path / "data");
    ASSERT_TRUE(data);
    const Args args;
    auto [setup_a, world_a] = build_online_match(args, *data, {{"England", "France"}, "england", 1, 0.0});
    // The same teams and stadium with seed 2 instead of 1: the seed is the whole difference
    // between the two games.
    auto [setup_b, world_b] = build_online_match(args, *data, {{"England", "France"}, "england", 2, 0.0});
    PlayMatch ma(std::move(world_a), std::move(setup_a)), mb(std::move(world_b), std::move(setup_b));
    Pair p;
    WithSession sa_with(std::move(p.a), p.at_b, 0, dir->path / "oos-a.txt");
    WithSession sb_with(std::move(p.b), p.at_a, 1, dir->path / "oos-b.txt");
    OnlineState& sa = sa_with.state;
    OnlineState& sb = sb_with.state;
    ScriptedPlayer bot_a(0), bot_b(1);
    std::uint32_t steps = 0;
    // With the variable set the logs might be kept for that reason, and the test would not show
    // that going out of step is enough.
    unsetenv("KRO_ONLINE_LOG");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Runs until both sides have reported their end, since the second learns of it from a message
    // of the first. The limit covers a message that never comes.
    for (int round = 0; round < 20000 && !(sa.end_reported && sb.end_reported); ++round) {
        if (online_tick(sa, ma, [&] { return bot_a.next(steps, 1); })) ++steps;
        online_tick(sb, mb, [&] { return bot_b.next(steps, 1); });
        std::this_thread::sleep_for(100us);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(sa.end_reported && sb.end_reported);
    bool found = false;
    std::optional<std::uint32_t> frames[2];
    for (OnlineState* s : {&sa, &sb}) {
        const kro_net::SessionEnd& end = *s->session->end();
        frames[s == &sb ? 1 : 0] = end.out_of_step_frame();
        ASSERT_TRUE(end.out_of_step_frame()) << end.to_string();
        const std::uint32_t frame = *end.out_of_step_frame();
        // The side that compares the hashes ends as OutOfStep. A side that is told ends as Left,
        // with the frame in the peer's message. out_of_step_frame gives the number for both kinds.
        if (end.kind == kro_net::SessionEnd::Kind::OutOfStep) {
            found = true;
            EXPECT_NE(out.find(fmt::format("@online over the two games went out of step at frame {}\n", frame)),
                      std::string::npos)
                << out;
        } else {
            EXPECT_EQ(end.kind, kro_net::SessionEnd::Kind::Left);
            EXPECT_NE(out.find(fmt::format("@online over the other player left (out of step at frame {})\n", frame)),
                      std::string::npos)
                << out;
        }
        ASSERT_TRUE(fs::exists(s->log.target())) << end.to_string();
        const auto lines = lines_of(read_text(s->log.target()));
        ASSERT_GT(lines.size(), frame + 1);
        EXPECT_EQ(lines[0], FrameLog::HEADER);
        EXPECT_TRUE(lines[frame + 1].starts_with(fmt::format("{} ", frame))) << lines[frame + 1];
    }
    // At least one side must have found the difference itself. Both may, if the hashes cross on
    // the way, so the kinds are not tied to a seat.
    EXPECT_TRUE(found);
    EXPECT_EQ(frames[0], frames[1]);
}
#endif

// ---- the program

TEST(OnlineProgram, CommandLineErrors) {
    TempDir tmp;
    // A team but no stadium, so a host that gets past its team is stopped at the stadium.
    write_text(tmp.path / "data/teams/England/chaser1.fpm", "x");
    const std::string data = (tmp.path / "data").string();
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}};
    // A missing, wrongly capitalised or unknown word after online is a mistake in the command
    // line: status 2 and nothing on standard output.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"online"}, {"online", "Host"}, {"online", "serve"}}) {
        std::vector<std::string> argv{"--data", data, "--no-packs"};
        argv.insert(argv.end(), words.begin(), words.end());
        const Outcome r = run_game(argv, env);
        EXPECT_EQ(r.status, 2) << kro_game_test::fmt_args(words) << r.err;
        EXPECT_EQ(r.out, "");
    }
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // These are understood and then fail, with status 1. The error is told twice, as an @online
    // error line for the launcher and as the last line on standard error.
    const Case cases[] = {
        {{"online", "join"}, "join: the host's address"},
        {{"online", "host", "   "}, "no team folder teams/   "},
        {{"online", "host", "--no-upnp", "--port", "0"}, "no stadium folder stadium/england"},
        // Before anything is bound or joined: no hosting or joining line.
        {{"online", "join", "127.0.0.1:9", "--time", "3"}, "--time needs --out"},
        {{"online", "join", ""}, "join: the host's address is empty"},
        {{"online", "join", " \t"}, "join: the host's address is empty"},
        {{"online", "join", "127.0.0.1:0"}, "join 127.0.0.1:0: port 0 is no port a host listens on"},
        // The result file's folder is tried before anyone is let in.
        {{"online", "join", "127.0.0.1:9", "--time", "3", "--out", "/nonexistent-kro/r.txt"},
         "/nonexistent-kro/r.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"--data", data, "--no-packs"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const Outcome r = run_game(argv, env);
        EXPECT_EQ(r.status, 1) << r.err;
        // The whole of standard output is compared, so a hosting or joining line before the error
        // would be noticed.
        EXPECT_EQ(r.out, "@online error " + c.error + "\n");
        ASSERT_FALSE(lines_of(r.err).empty());
        EXPECT_EQ(lines_of(r.err).back(), "kro-game: " + c.error);
    }
    // A host whose team and stadium are there is refused --time without
    // --out before it binds: no hosting line, nobody let in.
    write_text(tmp.path / "full/teams/England/chaser1.fpm", "x");
    write_text(tmp.path / "full/stadium/england/gfx/stadium.fpm", "x");
    const Outcome r = run_game({"--data", (tmp.path / "full").string(), "--no-packs", "online", "host", "--no-upnp",
                                "--port", "0", "--time", "3"},
                               env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "@online error --time needs --out\n");
    // The folder none does not exist, so the result file cannot be created, and the host learns of
    // it before it waits for anyone.
    const Outcome out = run_game({"--data", (tmp.path / "full").string(), "--no-packs", "online", "host", "--no-upnp",
                                  "--port", "0", "--time", "3", "--out", (tmp.path / "none/h.txt").string()},
                                 env);
    EXPECT_EQ(out.status, 1) << out.err;
    EXPECT_EQ(out.out, fmt::format("@online error {}: No such file or directory\n", (tmp.path / "none/h.txt").string()));
    // An empty file name counts as given and gets a message of its own instead of the one about a
    // missing --out.
    const Outcome empty = run_game({"--data", (tmp.path / "full").string(), "--no-packs", "online", "host", "--no-upnp",
                                    "--port", "0", "--time", "3", "--out", ""},
                                   env);
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_EQ(empty.out, "@online error --out: the file name is empty\n");
}

// A host waiting for a joiner, its port mapped at a router on loopback, is
// ended by SIGTERM or SIGINT: it gives the mapping back, then ends by that
// signal.
TEST(OnlineProgram, ASignalledHostGivesItsRouterMappingBack) {
    TempDir tmp;
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/stadium/england/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    for (const int sig : {SIGTERM, SIGINT}) {
        // A new router for each signal, so the calls checked below belong to one run.
        kro_net::testing::FakeGateway router;
        bool sent = false;
        const Outcome r = run_game(
            {"--data", (tmp.path / "data").string(), "--no-packs", "online", "host", "--port", "0", "--time", "1",
             "--out", (tmp.path / "h.txt").string()},
            {{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}, {"KRO_LIBRARY", (tmp.path / "lib").string()},
             {"KRO_UPNP_TARGET", router.settings().ssdp_target}},
            {}, [&](pid_t pid, const Outcome& so_far) {
                const auto lines = lines_of(so_far.out);
                const bool mapped = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.starts_with("@online upnp");
                });
                // The callback runs again as the output grows. The flag keeps it to a single
                // signal.
                if (!sent && mapped) {
                    sent = true;
                    kill(pid, sig);
                }
            });
        EXPECT_TRUE(sent) << r.out << r.err;
        // The process must have died by the signal itself and not left with a status, so that
        // whoever started it can see why it ended.
        EXPECT_EQ(r.signal, sig) << r.out << r.err;
        const auto calls = router.calls();
        ASSERT_FALSE(calls.empty()) << r.out;
        // The first call opens the port and the last one closes it. The calls between are not
        // fixed.
        EXPECT_EQ(calls.front().action, "AddPortMapping");
        EXPECT_EQ(calls.back().action, "DeletePortMapping") << r.err;
    }
}

// A host whose match has ended gets SIGTERM while it gives its router
// mapping back (sent when the router takes DeletePortMapping, before it
// answers): the result is written and the program still ends by that
// signal, not with status 0.
TEST(OnlineProgram, ASignalAfterTheMatchStillEndsTheHostByIt) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    kro_net::testing::FakeGateway router;
    std::atomic<pid_t> host_pid{0};
    std::atomic<bool> signalled{false};
    router.on_call = [&](const std::string& action) {
        // The test for 0 matters: kill with process number 0 signals the test's own process group.
        // The exchange lets the signal go out once, even if the router is asked to delete the
        // mapping again.
        if (action == "DeletePortMapping" && host_pid != 0 && !signalled.exchange(true)) kill(host_pid, SIGTERM);
    };
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                                 {"KRO_STUN_SERVERS", ""},
                                                 {"KRO_SETTINGS", (tmp.path / "settings.ron").string()},
                                                 {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                                 {"KRO_UPNP_TARGET", router.settings().ssdp_target}};
    std::optional<std::thread> joiner;
    Outcome joined;
    const Outcome r = run_game(
        {"--data", data.string(), "--no-packs", "online", "host", "--port", "0", "--time", "1", "--out",
         (tmp.path / "h.txt").string()},
        env, {}, [&](pid_t pid, const Outcome& so_far) {
            // Stored at each call, long before the match ends, so the router's callback finds it
            // when the mapping is given back.
            host_pid = pid;
            // One joiner is enough. Later calls do no more than refresh the process number.
            if (joiner) return;
            for (const std::string& line : lines_of(so_far.out)) {
                // The output may arrive in the middle of a line. Waiting for a closing line feed
                // keeps a port such as 40123 from being read as 401.
                if (!line.starts_with("@online hosting ") || !so_far.out.ends_with('\n')) continue;
                // "@online hosting " is 16 characters long, and the port follows it.
                const std::string at = "127.0.0.1:" + line.substr(16);
                // The joiner works on its own copies and shares just the outcome. It runs without
                // the router and with a library folder of its own, so that it does not get in the
                // host's way.
                joiner.emplace([&joined, at, data, env, out = tmp.path / "j.txt"] {
                    std::map<std::string, std::string> own = env;
                    own.erase("KRO_UPNP_TARGET");
                    own["KRO_LIBRARY"] = (out.parent_path() / "lib-j").string();
                    joined = run_game({"--data", data.string(), "--no-packs", "online", "join", at, "--time", "1",
                                       "--out", out.string()},
                                      own);
                });
                return;
            }
        });
    // The outcome of the joiner may be read only after its thread has ended.
    if (joiner) joiner->join();
    ASSERT_TRUE(signalled) << r.out << r.err << joined.err;
    EXPECT_EQ(r.signal, SIGTERM) << r.out << r.err;
    // The result was written although the host ended by a signal, and the joiner, which got none,
    // ended with status 0.
    EXPECT_TRUE(fs::is_regular_file(tmp.path / "h.txt")) << r.err;
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(router.calls().back().action, "DeletePortMapping");
}

// What a peer sends reaches standard output and standard error only with
// its control characters escaped: a line of the game's own words each, no
// control byte, no line a peer's text made. The game's own lines only.
namespace hostile {

// A version or name made to forge launcher lines: two line feeds, each followed by an @online
// line, a colour sequence, the control character U+009B and the direction override U+202E, the
// last two in UTF-8.
const std::string TEXT = "evil\n@online joined 6.6.6.6:6666\n@online end 10 0\x1b[31m\xc2\x9b\xe2\x80\xae";
const std::string SHOWN = "evil\\x0a@online joined 6.6.6.6:6666\\x0a@online end 10 0\\x1b[31m\\u{9b}\\u{202e}";

// No C0 control but the line feed, no DEL, C1 or bidirectional control.
bool printable(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7f) return false;
        // In UTF-8 the controls U+0080 to U+009F are the byte 0xc2 followed by a byte below 0xa0.
        // From 0xa0 on the same first byte leads ordinary characters, which are allowed.
        if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
        if (text.compare(i, 3, "\xe2\x80\xae") == 0 || text.compare(i, 3, "\xe2\x81\xa6") == 0) return false;
    }
    return true;
}

// Every standard output line is "@online WORD ..." with one of these words.
void expect_own_lines(const Outcome& r, const std::vector<std::string_view>& words) {
    EXPECT_TRUE(printable(r.out)) << r.out;
    EXPECT_TRUE(printable(r.err)) << r.err;
    for (const std::string& line : lines_of(r.out)) {
        ASSERT_TRUE(line.starts_with("@online ")) << line;
        // The word begins after the eight characters of "@online ". In a line with no second blank
        // the length runs past the end, and substr cuts it to the rest of the line.
        const std::string_view word = std::string_view(line).substr(8, line.find(' ', 8) - 8);
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << line;
    }
    // The launcher's lines belong on standard output. One on standard error would be either
    // misplaced or forged.
    for (const std::string& line : lines_of(r.err)) EXPECT_FALSE(line.starts_with("@online")) << line;
}

}  // namespace hostile

// A router's refusal, its errorDescription holding controls, a line break
// and a bidirectional mark, is told in escaped lines: the launcher's line
// and the one on standard error, and no line of the router's making.
TEST(OnlineProgram, ARoutersErrorDescriptionIsEscaped) {
    TempDir tmp;
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/stadium/england/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    kro_net::testing::FakeGateway router;
    // The router turns the mapping down with error 501 and sends the description below along with
    // it.
    router.add_errors = {"501"};
    router.add_description = "No\x1b[2J\x1b]0;forged\x07\r\n@online end 9 9\xe2\x80\x8f";
    const std::string shown = "No\\x1b[2J\\x1b]0;forged\\x07\\x0d\\x0a@online end 9 9\\u{200f}";
    bool sent = false;
    const Outcome r = run_game(
        {"--data", (tmp.path / "data").string(), "--no-packs", "online", "host", "--port", "0", "--time", "1",
         "--out", (tmp.path / "h.txt").string()},
        {{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}, {"KRO_LIBRARY", (tmp.path / "lib").string()},
         {"KRO_UPNP_TARGET", router.settings().ssdp_target}},
        {}, [&](pid_t pid, const Outcome& so_far) {
            const auto lines = lines_of(so_far.out);
            const bool told = std::any_of(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.starts_with("@online upnp-failed"); });
            if (!sent && told) {
                // After the failed mapping the host goes on waiting for a joiner, so the test has
                // to end it.
                sent = true;
                kill(pid, SIGTERM);
            }
        });
    ASSERT_TRUE(sent) << r.out << r.err;
    // The words that may appear, not ones that must: which address lines are printed depends on
    // the machine.
    hostile::expect_own_lines(r, {"hosting", "address", "address6", "upnp-failed", "public"});
    EXPECT_NE(r.out.find("@online upnp-failed AddPortMapping: the router answered 500 (error 501 " + shown + ")\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("online: UPnP: AddPortMapping: the router answered 500 (error 501 " + shown + ")\n"),
              std::string::npos)
        << r.err;
}

TEST(OnlineProgram, HostilePeerTextsAreEscapedOnTheHost) {
    TempDir tmp;
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/teams/France/chaser1.fpm",
                          "data/stadium/england/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    // Two knockers of other versions: one with the hostile version 500 times,
    // one with a second hostile version once. The host is ended once both
    // are told.
    kro_net::UdpSocket flood = *kro_net::UdpSocket::bind({kro_net::IpAddress::v4(127, 0, 0, 1), 0});
    // A second socket, and so a second address: a joiner is told once per address, and the two
    // versions need a line each.
    kro_net::UdpSocket once = *kro_net::UdpSocket::bind({kro_net::IpAddress::v4(127, 0, 0, 1), 0});
    bool sent = false, ended = false;
    std::atomic<bool> finished = false;
    std::optional<std::thread> watchdog;
    const Outcome r = run_game(
        {"--data", (tmp.path / "data").string(), "--no-packs", "online", "host", "--no-upnp", "--port", "0", "--time",
         "1", "--out", (tmp.path / "h.txt").string()},
        {{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}}, {}, [&](pid_t pid, const Outcome& so_far) {
            const auto lines = lines_of(so_far.out);
            const auto hosting = std::find_if(lines.begin(), lines.end(),
                                              [](const std::string& l) { return l.starts_with("@online hosting "); });
            if (!sent && hosting != lines.end() && so_far.out.ends_with('\n')) {
                sent = true;
                // The port is what follows the 16 characters of "@online hosting ".
                const kro_net::SocketAddress host{kro_net::IpAddress::v4(127, 0, 0, 1),
                                                  static_cast<std::uint16_t>(std::stoi(hosting->substr(16)))};
                // The single knock first: a flood may overrun the host's socket.
                (void)once.send_to(kro_net::encode_message(kro_net::Hello{"2\r\x1b]0;title\x07", 8, {}}, 8), host);
                // All 500 come from one address, so they may bring one line, not 500.
                for (int i = 0; i < 500; ++i)
                    (void)flood.send_to(kro_net::encode_message(kro_net::Hello{hostile::TEXT, 9, {}}, 9), host);
                // A host that never tells is ended after a generous minute.
                watchdog.emplace([pid, &finished] {
                    // Six hundred waits of 100 ms make the minute. The flag is looked at each
                    // time, so the thread ends within about 100 ms once the host is done.
                    for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(100ms);
                    if (!finished) kill(pid, SIGKILL);
                });
            }
            const auto told = std::count_if(lines.begin(), lines.end(),
                                            [](const std::string& l) { return l.starts_with("@online other-build "); });
            // Both knockers are told, so the host has done what the test asks of it and can be
            // ended.
            if (!ended && told >= 2) {
                ended = true;
                kill(pid, SIGTERM);
            }
        });
    // Set before the join, or the watchdog would wait out its minute and then signal a process
    // that has long ended. It must be joined here because it holds a reference to the flag.
    finished = true;
    if (watchdog) watchdog->join();
    ASSERT_TRUE(ended) << r.out << r.err;
    EXPECT_EQ(r.signal, SIGTERM);
    hostile::expect_own_lines(r, {"hosting", "address", "address6", "other-build"});
    // "@online other-build " is 20 characters long. The next blank ends the address, whose port
    // changes from run to run, and the version after it is what gets compared.
    std::vector<std::string> told;
    for (const std::string& line : lines_of(r.out))
        if (line.starts_with("@online other-build ")) told.push_back(line.substr(line.find(' ', 20) + 1));
    // Which knock is told first is left open, so the versions are sorted before the comparison.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"2\\x0d\\x1b]0;title\\x07", hostile::SHOWN})) << r.out;
}

TEST(OnlineProgram, HostilePeerTextsAreEscapedOnTheJoiner) {
    TempDir tmp;
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/teams/France/chaser1.fpm",
                          "data/stadium/england/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    // Three ways to answer a joiner: turn it away with a hostile reason, send a well-formed set-up
    // with a hostile team name, or send back whatever comes in.
    enum class Host { Refuses, HostileTeams, Echoes };
    struct Case {
        Host host;
        std::vector<std::string_view> words;
        std::string error;
    };
    const Case cases[] = {
        {Host::Refuses, {"joining", "error"}, "refused: " + hostile::SHOWN},
        {Host::HostileTeams, {"joining", "connected", "error"},
         "the host's team " + hostile::SHOWN + " is not in this game's files"},
        // What answered is named at once, not waited out as "no answer".
        {Host::Echoes, {"joining", "error"},
         "the match could not be set up: 127.0.0.1:PORT sends the joiner's own messages back (an echo service, not a "
         "host)"},
    };
    for (const Case& c : cases) {
        kro_net::UdpSocket raw = *kro_net::UdpSocket::bind({kro_net::IpAddress::v4(127, 0, 0, 1), 0});
        const std::uint16_t port = raw.local_address()->port;
        (void)raw.set_read_timeout(50ms);
        std::atomic<bool> done = false;
        std::thread fake_host([&] {
            std::vector<std::uint8_t> buffer(kro_net::RECEIVE_BUFFER);
            // Receiving gives up after 50 ms, so the loop comes round to look at the flag and the
            // thread can be joined soon after the game has ended.
            while (!done) {
                auto got = kro_net::recv_datagram(raw, buffer);
                if (!got || !*got) continue;
                if (c.host == Host::Echoes) {
                    (void)raw.send_to(std::span(buffer).first((*got)->size), (*got)->from);
                    continue;
                }
                auto decoded = kro_net::decode_message(std::span(buffer).first((*got)->size));
                const auto* hello = decoded ? std::get_if<kro_net::Hello>(&decoded->message) : nullptr;
                // Anything but a hello gets no answer, so the later messages of a joiner do not
                // set off further replies.
                if (hello == nullptr) continue;
                kro_net::Message answer = kro_net::Notice{hostile::TEXT};
                if (c.host == Host::HostileTeams) {
                    const kro_records::Setup setup{{hostile::TEXT, "France"}, "england", 9, 0.0};
                    // Written by the game's own encoder, so the text parses without trouble and
                    // the team name is the one thing wrong with it.
                    const std::string ron = *kro_records::setup_to_ron(setup);
                    answer = kro_net::SetupText{std::vector<std::uint8_t>(ron.begin(), ron.end())};
                }
                (void)raw.send_to(kro_net::encode_message(answer, hello->session), (*got)->from);
            }
        });
        const Outcome r = run_game({"--data", (tmp.path / "data").string(), "--no-packs", "online", "join",
                                    fmt::format("127.0.0.1:{}", port), "--time", "1", "--out",
                                    (tmp.path / "j.txt").string()},
                                   {{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}});
        // The game has ended by now. The thread uses the socket and the flag by reference, so it
        // is joined before either goes out of scope.
        done = true;
        fake_host.join();
        EXPECT_EQ(r.status, 1) << r.err;
        hostile::expect_own_lines(r, c.words);
        ASSERT_FALSE(lines_of(r.out).empty());
        std::string error = c.error;
        // The port is known only once the socket is bound, so the expected text has PORT in its
        // place until here.
        if (const auto at = error.find("PORT"); at != std::string::npos) error.replace(at, 4, std::to_string(port));
        EXPECT_EQ(lines_of(r.out).back(), "@online error " + error);
        EXPECT_EQ(lines_of(r.err).back(), "kro-game: " + error);
    }
}

// A hostile host answers the joiner's hello with what no host sends: a
// datagram past the receive buffer, another protocol version, set-ups that
// are no set-up (controls, endless nesting), a flood before its refusal, a
// refusal as long as a datagram holds. The joiner ends at once with one
// printable line each, and nothing else of the host's reaches its output.
TEST(OnlineProgram, AHostileHostEndsTheJoinerWithOneLine) {
    TempDir tmp;
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/teams/France/chaser1.fpm",
                          "data/stadium/england/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    using Bytes = std::vector<std::uint8_t>;
    const auto bytes = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
    const auto setup_text = [&](std::string_view t) { return kro_net::Message(kro_net::SetupText{bytes(t)}); };
    std::string controls;
    // All 32 controls from 0 to 31 over and over, 2035 bytes in all.
    for (int i = 0; i < 2035; ++i) controls.push_back(static_cast<char>(i % 32));
    const std::string not_a_game = "the match could not be set up: 127.0.0.1:PORT answers, but not as a game of this kind";
    struct Case {
        std::string_view name;
        // The datagrams sent for each hello of session value s.
        std::function<std::vector<Bytes>(std::uint32_t s)> answer;
        // Just the start is compared, since the parser's own words or a long refusal may follow
        // it.
        std::string error;  // the error's start
        std::vector<std::string_view> words = {"joining", "error"};
    };
    const Case cases[] = {
        {"oversized", [](std::uint32_t s) {
             // 3000 bytes of text make a datagram larger than the joiner's receive buffer, so it
             // cannot arrive whole.
             Bytes b = kro_net::encode_message(kro_net::SetupText{Bytes(3000, 'x')}, s);
             return std::vector<Bytes>{b};
         }, not_a_game},
        {"other version", [](std::uint32_t s) {
             Bytes b = kro_net::encode_message(kro_net::Notice{"hi"}, s);
             // Byte 4 of an encoded message holds the protocol version. The rest of the notice
             // stays valid.
             b[4] = 1;
             return std::vector<Bytes>{b};
         }, not_a_game},
        {"controls as set-up", [&](std::uint32_t s) {
             return std::vector<Bytes>{kro_net::encode_message(setup_text(controls), s)};
         }, "the host's setup: ", {"joining", "error"}},
        {"endless nesting", [&](std::uint32_t s) {
             // 2035 opening brackets and none that closes. The parser has to give up at some depth
             // with an error rather than go down until the stack is used up.
             return std::vector<Bytes>{kro_net::encode_message(setup_text(std::string(2035, '(')), s)};
         }, "the host's setup: "},
        {"flood, then refusal", [&](std::uint32_t s) {
             // The 200 set-ups carry the session value s + 1, which is not the joiner's, so they
             // must be passed over. The notice with the right value s is the one that counts,
             // though it comes last.
             std::vector<Bytes> out(200, kro_net::encode_message(setup_text("(teams:(\"England\",\"France\"))"), s + 1));
             out.push_back(kro_net::encode_message(kro_net::Notice{"full"}, s));
             return out;
         }, "refused: full"},
        {"long refusal", [&](std::uint32_t s) {
             // Each byte is an escape character and is shown as four, so the shown text is up to
             // four times as long as the one sent.
             return std::vector<Bytes>{kro_net::encode_message(kro_net::Notice{std::string(2035, '\x1b')}, s)};
         }, "refused: \\x1b\\x1b"},
    };
    for (const Case& c : cases) {
        kro_net::UdpSocket raw = *kro_net::UdpSocket::bind({kro_net::IpAddress::v4(127, 0, 0, 1), 0});
        const std::uint16_t port = raw.local_address()->port;
        (void)raw.set_read_timeout(50ms);
        std::atomic<bool> done = false;
        std::thread fake_host([&] {
            std::vector<std::uint8_t> buffer(kro_net::RECEIVE_BUFFER);
            while (!done) {
                auto got = kro_net::recv_datagram(raw, buffer);
                if (!got || !*got) continue;
                auto decoded = kro_net::decode_message(std::span(buffer).first((*got)->size));
                const auto* hello = decoded ? std::get_if<kro_net::Hello>(&decoded->message) : nullptr;
                if (hello == nullptr) continue;
                // Each hello is answered in full again, so a joiner that repeats its hello meets
                // the same answer.
                for (const Bytes& b : c.answer(hello->session)) (void)raw.send_to(b, (*got)->from);
            }
        });
        const Outcome r = run_game({"--data", (tmp.path / "data").string(), "--no-packs", "online", "join",
                                    fmt::format("127.0.0.1:{}", port), "--time", "1", "--out",
                                    (tmp.path / "j.txt").string()},
                                   {{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}});
        done = true;
        fake_host.join();
        EXPECT_EQ(r.status, 1) << c.name << r.err;
        hostile::expect_own_lines(r, c.words);
        ASSERT_FALSE(lines_of(r.out).empty()) << c.name;
        ASSERT_FALSE(lines_of(r.err).empty()) << c.name;
        std::string error = c.error;
        if (const auto at = error.find("PORT"); at != std::string::npos) error.replace(at, 4, std::to_string(port));
        EXPECT_TRUE(lines_of(r.out).back().starts_with("@online error " + error)) << c.name << ": " << r.out;
        EXPECT_TRUE(lines_of(r.err).back().starts_with("kro-game: " + error)) << c.name << ": " << r.err;
        // A run that ends this way must not leave a result file behind.
        EXPECT_FALSE(fs::exists(tmp.path / "j.txt")) << c.name;
    }
}

// Without a display a windowed run fails before anyone is let in: no
// hosting, joining or connected line, and the message names the display
// variables; play says the same.
TEST(OnlineProgram, NoDisplayFailsBeforeAnyoneIsLetIn) {
    TempDir tmp;
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/teams/France/chaser1.fpm",
                          "data/stadium/england/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    const std::string data = (tmp.path / "data").string();
    // The program gets neither of the two display variables. The dummy audio driver keeps sound
    // from being a reason to fail.
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""},
                                                 {"SDL_AUDIODRIVER", "dummy"}};
    const std::string message = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    // There is no --time here, so these are runs with a window. The tests above that give --time
    // get along without a display.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"online", "host", "--no-upnp", "--port", "0"},
                                                  {"online", "join", "127.0.0.1:9"}}) {
        std::vector<std::string> argv{"--data", data, "--no-packs"};
        argv.insert(argv.end(), words.begin(), words.end());
        const Outcome r = run_game(argv, env);
        EXPECT_EQ(r.status, 1) << r.err;
        // The error is the whole of standard output, so no port was announced and no host was
        // called before the display was tried.
        EXPECT_EQ(r.out, "@online error " + message + "\n");
        ASSERT_FALSE(lines_of(r.err).empty());
        EXPECT_EQ(lines_of(r.err).back(), "kro-game: " + message);
    }
    // play is not an online command, so its error is looked for on standard error alone.
    const Outcome play = run_game({"--data", data, "--no-packs", "play"}, env);
    EXPECT_EQ(play.status, 1) << play.err;
    ASSERT_FALSE(lines_of(play.err).empty());
    EXPECT_EQ(lines_of(play.err).back(), "kro-game: " + message);
}

// A host whose set-up names a stadium outside the game's stadium folders is
// refused before anything of the match is built.
TEST(OnlineProgram, TheJoinerRefusesAHostileStadium) {
    TempDir tmp;
    // The file x/gfx/stadium.fpm is really there: from data/stadium the name ../../x leads to it.
    // The refusal has to come from the name and not from a missing file.
    for (const char* f : {"data/teams/England/chaser1.fpm", "data/teams/France/chaser1.fpm",
                          "data/stadium/england/gfx/stadium.fpm", "x/gfx/stadium.fpm"})
        write_text(tmp.path / f, "x");
    struct Case {
        std::string stadium;
        std::string error;
    };
    const Case cases[] = {
        {"../../x", "the host's stadium \"../../x\" is not a folder name"},
        {"wales", "the host's stadium wales is not in this game's files"},
    };
    for (const Case& c : cases) {
        // A real listener with this game's own version, so the joiner gets through the greeting
        // and reaches the check of the set-up.
        auto listener = kro_net::HostListener::bind(0, std::string(ONLINE_VERSION));
        ASSERT_TRUE(listener);
        const std::uint16_t port = listener->port();
        std::thread fake_host([&] {
            // If no one joins within ten seconds the thread ends by itself, and the join below
            // does not hang.
            auto outcome = listener->accept(10s);
            auto* joined = std::get_if<kro_net::Joined>(&outcome);
            if (joined == nullptr) return;
            const kro_records::Setup setup{{"England", "France"}, c.stadium, 9, 0.0};
            const std::string ron = *kro_records::setup_to_ron(setup);
            (void)std::move(*listener).send_setup(*joined, std::vector<std::uint8_t>(ron.begin(), ron.end()));
        });
        const Outcome r = run_game({"--data", (tmp.path / "data").string(), "--no-packs", "online", "join",
                                    fmt::format("127.0.0.1:{}", port), "--time", "1", "--out",
                                    (tmp.path / "j.txt").string()},
                                   {{"HOME", tmp.path.string()}, {"KRO_STUN_SERVERS", ""}});
        fake_host.join();
        EXPECT_EQ(r.status, 1) << r.err;
        // The joiner does say that it is connected, because the set-up arrives after that. The
        // refusal is the next line, with nothing of the match in between.
        EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{fmt::format("@online joining 127.0.0.1:{}", port),
                                                              fmt::format("@online connected 127.0.0.1:{}", port),
                                                              "@online error " + c.error}));
        EXPECT_EQ(lines_of(r.err).back(), "kro-game: " + c.error);
        EXPECT_FALSE(fs::exists(tmp.path / "j.txt"));
    }
}

}  // namespace
