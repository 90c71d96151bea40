/*
 * Checks refpack::decompress against hand-written byte streams, streams put together command by
 * command with RefpackBuilder, and the output of the test kit's compressor. Malformed input has to
 * come back as an error with an exact message; good input is compared byte for byte with an
 * expected buffer. Where a plain loop grows that buffer beside the builder calls, both must
 * describe the same commands in the same order. The tests share no state, and random data comes
 * from fixed seeds, so a failure repeats from run to run.
 */
#include "kro_formats/refpack.hpp"

#include <random>

#include <gtest/gtest.h>

#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/refpack_writer.hpp"

using namespace kro_formats;
using kro_testkit::RefpackBuilder;

namespace {

using Buf = std::vector<std::uint8_t>;

// The length of a literal passed here ends at its first zero byte, so streams containing zeros are
// spelled out as byte lists instead.
Buf bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Success gives "ok", which matches no message in the table, so a stream that wrongly unpacks
// shows up as a mismatch.
std::string error_text(const Buf& in) {
    auto r = refpack::decompress(in);
    return r ? "ok" : r.error().to_string();
}

}  // namespace

TEST(Refpack, MalformedStreamsGiveTheirMessages) {
    struct Case {
        const char* what;
        Buf input;
        const char* message;
    };
    // Offsets in the messages count from the start of the stream, header included. With flag 0x10
    // the size is three bytes at 2, so the first command is at 5 and its next byte at 6. Literals
    // go out before their copy: 0x02, 0x02 is two literals and then a copy from distance 3, one
    // more than the two bytes written. Distances are stored less one: 0xD0 with zero bytes holds
    // 65536 and means 65537.
    const Case cases[] = {
        {"empty", {}, "not RefPack (header [])"},
        {"one byte", {0x10}, "not RefPack (header [10])"},
        {"wrong marker", {0x10, 0xFA, 0, 0, 0}, "not RefPack (header [10, fa])"},
        {"no size", {0x10, 0xFB}, "read of 3 bytes at 0x2"},
        {"short size", {0x10, 0xFB, 0, 0}, "read of 3 bytes at 0x2"},
        {"packed size then short", {0x11, 0xFB, 0, 0, 0, 0, 0}, "read of 3 bytes at 0x5"},
        {"4-byte size", {0x80, 0xFB, 0, 0, 0}, "read of 4 bytes at 0x2"},
        {"4-byte, no packed", {0x05, 0xFB, 0, 0, 0}, "read of 4 bytes at 0x2"},
        {"4-byte packed then short", {0x81, 0xFB, 0, 0, 0, 0, 0, 0, 0}, "read of 4 bytes at 0x6"},
        {"cut 2-byte command", {0x10, 0xFB, 0, 0, 0, 0x00}, "read of 1 bytes at 0x6"},
        {"cut 3-byte command", {0x10, 0xFB, 0, 0, 0, 0x80, 0x00}, "read of 1 bytes at 0x7"},
        {"cut 4-byte command", {0x10, 0xFB, 0, 0, 0, 0xC0, 0, 0}, "read of 1 bytes at 0x8"},
        {"short literal run", {0x10, 0xFB, 0, 0, 4, 0xE0, 1, 2, 3}, "read of 4 bytes at 0x6"},
        {"short copy literals", {0x10, 0xFB, 0, 0, 9, 0x03, 0x00, 'a'}, "read of 3 bytes at 0x7"},
        {"short stop literals", {0x10, 0xFB, 0, 0, 2, 0xFE, 'a'}, "read of 2 bytes at 0x6"},
        {"copy before any output", {0x10, 0xFB, 0, 0, 3, 0x00, 0x00}, "back-reference 1 before start of output"},
        {"copy past its literals", {0x10, 0xFB, 0, 0, 5, 0x02, 0x02, 'a', 'b'},
         "back-reference 3 before start of output"},
        {"far 4-byte copy", {0x10, 0xFB, 0, 0, 9, 0xD0, 0x00, 0x00, 0x00}, "back-reference 65537 before start of output"},
        {"too short", {0x10, 0xFB, 0, 0, 5, 0xE0, 1, 2, 3, 4}, "RefPack size mismatch: got 4, header says 5"},
        {"too long", {0x10, 0xFB, 0, 0, 2, 0xE0, 1, 2, 3, 4, 0xFC}, "RefPack size mismatch: got 4, header says 2"},
        {"no output", {0x10, 0xFB, 0, 0, 1}, "RefPack size mismatch: got 0, header says 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.input), c.message) << c.what;
}

TEST(Refpack, HeaderForms) {
    struct Case {
        Buf input;
        Buf output;
    };
    // The flag byte picks the layout: 0x11 and 0x01 put a packed size before the unpacked one,
    // 0x80 and 0x05 have a single four-byte size, and 0x81 has two. Note that 0x05 has its low bit
    // set, as 0x01 does, yet carries no packed size. A stop command keeps its literal count in the
    // low two bits, so 0xFE is followed by two bytes and 0xFF by three.
    const Case cases[] = {
        {{0x10, 0xFB, 0, 0, 0}, {}},
        {{0x10, 0xFB, 0, 0, 1, 0xFD, 'x'}, bytes("x")},
        // 3-byte packed size at 2 (never used), unpacked size at 5.
        {{0x11, 0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0xFE, 'a', 'b'}, bytes("ab")},
        {{0x01, 0xFB, 0x12, 0x34, 0x56, 0, 0, 2, 0xFE, 'a', 'b'}, bytes("ab")},
        // 4-byte sizes.
        {{0x80, 0xFB, 0, 0, 0, 3, 0xFF, 'a', 'b', 'c'}, bytes("abc")},
        {{0x05, 0xFB, 0, 0, 0, 3, 0xFF, 'a', 'b', 'c'}, bytes("abc")},
        {{0x81, 0xFB, 9, 9, 9, 9, 0, 0, 0, 1, 0xFD, 'z'}, bytes("z")},
        // Big-endian size: 0x000100 = 256 bytes of 'q'.
        {RefpackBuilder(0x10, 256).copy4(bytes("q"), 255, 1).bytes(), Buf(256, 'q')},
    };
    for (const auto& c : cases) {
        auto r = refpack::decompress(c.input);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, c.output);
    }
}

TEST(Refpack, CommandForms) {
    // Each form at its field limits, checked against a plain copy loop.
    std::mt19937 rng(7);
    // As long as the farthest distance below, so the first copy starts at output byte 0. One byte
    // less and it would reach before the start of the output.
    Buf prefix(131072);
    for (auto& b : prefix) b = static_cast<std::uint8_t>(rng());
    Buf expect = prefix;
    auto copy = [&](Buf lits, unsigned len, unsigned dist) {
        expect.insert(expect.end(), lits.begin(), lits.end());
        // The size grows with each push, so the source position moves along with it and a copy
        // longer than its distance rereads bytes it has just written.
        for (unsigned i = 0; i < len; ++i) expect.push_back(expect[expect.size() - dist]);
    };
    // The order must match the builder chain below. The first three copies take the largest length
    // and distance of copy4, copy2 and copy3; the next three take their shortest lengths, 3, 4 and
    // 5.
    copy({}, 1028, 131072);
    copy(bytes("abc"), 10, 1024);
    copy(bytes("d"), 67, 16384);
    copy(bytes("ef"), 3, 1);
    copy({}, 4, 1);
    copy(bytes("ghi"), 5, 2);
    copy({}, 1028, 3);
    Buf tail = bytes("xyz");
    expect.insert(expect.end(), tail.begin(), tail.end());

    RefpackBuilder b(0x10, static_cast<std::uint32_t>(expect.size()));
    for (std::size_t i = 0; i + 112 <= prefix.size(); i += 112)
        b.literals(std::span(prefix).subspan(i, 112));
    // 1170 runs of 112 cover 131040 bytes and leave 32. A literal run holds a multiple of four
    // bytes, so the remainder fits one command.
    b.literals(std::span(prefix).subspan(prefix.size() / 112 * 112));
    // The bytes added after the stop have no counterpart in the expected buffer: decoding has to
    // end at the stop command even though input remains.
    b.copy4({}, 1028, 131072)
        .copy2(bytes("abc"), 10, 1024)
        .copy3(bytes("d"), 67, 16384)
        .copy2(bytes("ef"), 3, 1)
        .copy3({}, 4, 1)
        .copy4(bytes("ghi"), 5, 2)
        .copy4({}, 1028, 3)
        .stop(tail)
        .raw(bytes("ignored after the stop"));
    auto r = refpack::decompress(b.bytes());
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, expect);
}

TEST(Refpack, OverlappingCopiesRepeatTheirSource) {
    // One literal and a 10-byte copy from distance 1 make the 11 bytes announced.
    auto one = refpack::decompress(RefpackBuilder(0x10, 11).copy2(bytes("a"), 10, 1).bytes());
    EXPECT_EQ(one.value(), Buf(11, 'a'));
    auto three = refpack::decompress(RefpackBuilder(0x10, 11).copy3(bytes("abc"), 8, 3).bytes());
    EXPECT_EQ(three.value(), bytes("abcabcabcab"));
    // Ends without a stop command; accepted because the sizes agree.
    auto open = refpack::decompress(RefpackBuilder(0x10, 8).literals(bytes("wxyz")).copy2({}, 4, 4).bytes());
    EXPECT_EQ(open.value(), bytes("wxyzwxyz"));
}

TEST(Refpack, EveryPrefixOfAStreamFails) {
    // The output adds up to 4 + 1 + 6 + 2 + 5 + 1 = 19 bytes. The literal in the stop command
    // matters: without it, a prefix lacking only the stop would already have the announced size
    // and be accepted.
    auto stream = RefpackBuilder(0x11, 19, 12)
                      .literals(bytes("abcd"))
                      .copy3(bytes("e"), 6, 5)
                      .copy4(bytes("fg"), 5, 7)
                      .stop(bytes("h"))
                      .bytes();
    ASSERT_TRUE(refpack::decompress(stream).has_value());
    kro_testkit::expect_prefixes_fail(stream, [](Bytes b) { return refpack::decompress(b); });
}

// The final 0xFC stops with no literals, so the announced size is only found wrong when it is
// compared with the output.
TEST(Refpack, HugeAnnouncedSizeOnTinyInputFailsCleanly) {
    // 0xFFFFFFFF announced by a 7-byte stream: no reservation of 4 GiB.
    EXPECT_EQ(error_text({0x80, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}),
              "RefPack size mismatch: got 0, header says 4294967295");
}

TEST(Refpack, RoundTripsThroughTheEncoder) {
    std::mt19937 rng(12345);
    // 113 is one more than a literal run can hold, and 1 << 20 leaves room for the far copies made
    // below, which need more than 70000 bytes before them.
    const std::size_t sizes[] = {0, 1, 3, 4, 7, 113, 4096, 70000, 1 << 20};
    const std::uint8_t flags[] = {0x10, 0x11, 0x80, 0x05};
    for (std::size_t size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            Buf data(size);
            if (kind == 0) {
                for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            } else if (kind == 1) {
                // Repeated phrases with small edits: copies of every length and distance.
                const std::string words[] = {"broom ", "keeper ", "ring ", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "\x01\x02\x03"};
                std::size_t i = 0;
                while (i < size) {
                    const auto& w = words[rng() % 5];
                    for (char c : w)
                        if (i < size) data[i++] = static_cast<std::uint8_t>(c);
                    if (rng() % 7 == 0 && i < size) data[i++] = static_cast<std::uint8_t>(rng());
                    if (rng() % 50 == 0 && i > 70000) {
                        // The distance is 20000 plus a remainder below i - 20000, so the source
                        // never falls before the buffer. At i = 80000, a draw of 95000 leaves
                        // 35000, which gives distance 55000 and source 25000. Distances of 20000
                        // and up are beyond the 16384 that copy3 reaches.
                        const std::size_t from = i - 20000 - rng() % 100000 % (i - 20000);
                        for (std::size_t k = 0; k < 900 && i < size; ++k) data[i++] = data[from + k];
                    }
                }
            }  // kind 2: all zero
            // The three kinds of one size get three different header forms: size 1 uses 0x11, 0x80
            // and 0x05.
            const auto flag = flags[(size + kind) % 4];
            kro_testkit::RefpackOptions options;
            options.flags = flag;
            const auto packed = kro_testkit::refpack_compress(data, options);
            auto r = refpack::decompress(packed);
            ASSERT_TRUE(r.has_value()) << size << " " << kind << ": " << r.error().to_string();
            ASSERT_EQ(*r, data) << size << " " << kind;
            // Without a stop command the end of the input ends the stream, and the matching size
            // alone makes it valid.
            options.stop = false;
            auto open = kro_testkit::refpack_compress(data, options);
            ASSERT_EQ(refpack::decompress(open).value(), data) << size << " " << kind;
        }
    }
}

TEST(Refpack, CopiesOfEveryShortDistanceMatchByteAtATimeCopying) {
    // Each copy repeats the bytes `distance` back one at a time, so a copy
    // longer than its distance repeats a pattern; wide copies must agree.
    std::mt19937 rng(99);
    // Longer than the largest distance, 48, so even the first copy has its whole source start
    // inside the output.
    Buf lead(64);
    for (auto& b : lead) b = static_cast<std::uint8_t>(rng());
    for (unsigned distance = 1; distance <= 48; ++distance) {
        Buf want = lead;
        std::vector<std::pair<unsigned, unsigned>> copies;  // (length, literal count)
        // Starts at 5, the shortest copy4 length. The step widens with the length (5, 6, 7, 8, 10,
        // ... 83), and the literal count cycles through 0 to 3.
        for (unsigned length = 5; length <= 90; length += 1 + length / 8) copies.emplace_back(length, length % 4);
        // The body first; the header then announces the size it unpacks to.
        RefpackBuilder body(0x10, 0);
        body.literals(std::span(lead).first(64));
        for (auto [length, lits] : copies) {
            Buf l(lits);
            for (auto& x : l) x = static_cast<std::uint8_t>(rng());
            body.copy4(l, length, distance);
            want.insert(want.end(), l.begin(), l.end());
            for (unsigned i = 0; i < length; ++i) want.push_back(want[want.size() - distance]);
        }
        body.stop();
        // A builder without commands yields just the header. The body's own header, written with
        // size 0, is its first 5 bytes (two marker bytes and a three-byte size) and is skipped
        // when the commands are appended.
        Buf bytes = RefpackBuilder(0x10, static_cast<std::uint32_t>(want.size())).bytes();
        bytes.insert(bytes.end(), body.bytes().begin() + 5, body.bytes().end());
        auto got = refpack::decompress(bytes);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, want) << "distance " << distance;
    }
}
