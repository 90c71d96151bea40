/*
 * Checks the datagram format from both sides. Messages are encoded and decoded again, and the
 * encoded bytes are compared with fixed offsets, so a change made equally in encoder and decoder
 * is still noticed. Datagrams the encoder would not produce are put together by hand from a header
 * and a tail, then given to the decoder to see which error it reports. The last tests cover the
 * limits of length-prefixed fields.
 */
#include "kro_net/wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kro_net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the 11 bytes in front of every message: 4 of magic, 2 of version, 1 of kind and 4 of
// session, with the low byte first. It does not use the encoder, so the decoder is tested
// independently.
Bytes header(std::uint16_t version, std::uint8_t kind, std::uint32_t session = 7) {
    Bytes b = {'K', 'R', 'O', 'N', static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8), kind};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(session >> (8 * i)));
    return b;
}

Bytes with(Bytes b, std::initializer_list<std::uint8_t> tail) {
    b.insert(b.end(), tail);
    return b;
}

// Three frames of 36 bytes, 108 in all. Each byte holds its own index, so a shifted or shortened
// copy shows up in a comparison. The flags switch the optional parts, which add 12 bytes for the
// hash and 6 for the echo.
Inputs three_frames(bool hash, bool echo) {
    Inputs in;
    in.first = 40;
    in.frame_size = 36;
    in.frames.resize(108);
    for (std::size_t i = 0; i < in.frames.size(); ++i) in.frames[i] = static_cast<std::uint8_t>(i);
    in.ack = 12;
    in.stepped = 38;
    if (hash) in.hash = FrameHash{37, 0x1122334455667788ULL};
    in.time = 123456;
    if (echo) in.echo = Echo{99, 5};
    return in;
}

TEST(Wire, EveryKindRoundTripsWithItsTableLength) {
    // The length is the fixed part plus the variable text. For Hello that is 19 + 7 + 2 = 28, and
    // for SetupText 11 of header, 2 of length and the 100 bytes.
    struct Case {
        Message message;
        std::size_t length;
    };
    std::string v = "0.1.4/1";
    Case cases[] = {
        {Hello{v, 0xdeadbeef, {'a', 'b'}}, 19 + v.size() + 2},
        {SetupText{Bytes(100, 'x')}, 13 + 100},
        {Loaded{0x0102030405060708ULL}, 19},
        {Ping{3}, 15},
        {Pong{4}, 15},
        {Start{9}, 12},
        {three_frames(false, false), 31 + 108},
        {three_frames(true, false), 43 + 108},
        {three_frames(false, true), 37 + 108},
        {three_frames(true, true), 49 + 108},
        {Notice{"bye"}, 13 + 3},
        {Probe{77}, 15},
        {Info{v, {'t'}, 77}, 19 + v.size() + 1},
    };
    for (const Case& c : cases) {
        Bytes bytes = encode_message(c.message, 0xA1B2C3D4);
        EXPECT_EQ(bytes.size(), c.length) << "kind " << c.message.index() + 1;
        // The kind byte is the variant index plus one, so the order of the alternatives in Message
        // is part of the wire format: moving one changes the kinds of others.
        EXPECT_EQ(bytes[6], c.message.index() + 1);
        auto decoded = decode_message(bytes);
        ASSERT_TRUE(decoded) << "kind " << c.message.index() + 1;
        EXPECT_EQ(decoded->session, 0xA1B2C3D4u);
        EXPECT_EQ(decoded->message, c.message);
    }
}

TEST(Wire, HeaderAndInputsLayoutAreLittleEndian) {
    Bytes b = encode_message(three_frames(true, true), 0x01020304);
    ASSERT_EQ(b.size(), 157u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 11), (Bytes{'K', 'R', 'O', 'N', 2, 0, 7, 4, 3, 2, 1}));
    // The first frame number takes four bytes, followed by the frame size and the frame count in
    // one byte each. The frame bytes therefore begin at 17.
    EXPECT_EQ(Bytes(b.begin() + 11, b.begin() + 17), (Bytes{40, 0, 0, 0, 36, 3}));
    EXPECT_EQ(b[17], 0);
    EXPECT_EQ(b[17 + 107], 107);
    // The frames end at 17 + 108 = 125. Then come ack and stepped with four bytes each, and at 133
    // the byte that says a hash follows.
    EXPECT_EQ(Bytes(b.begin() + 125, b.begin() + 134), (Bytes{12, 0, 0, 0, 38, 0, 0, 0, 1}));
    EXPECT_EQ(encode_message(three_frames(false, false), 1).size(), 139u);
}

TEST(Wire, RefusedDatagrams) {
    struct Case {
        const char* name;
        Bytes bytes;
        DecodeError error;
    };
    // The second member carries the version seen in a WrongVersion error and is 0 for the other
    // kinds.
    const DecodeError not_ours{DecodeError::Kind::NotOurs, 0};
    const DecodeError malformed{DecodeError::Kind::Malformed, 0};
    Bytes inputs_bad_hash = encode_message(three_frames(false, false), 1);
    // Offset 133 is the hash presence byte, which may be 0 or 1 and nothing else.
    inputs_bad_hash[125 + 8] = 2;
    Bytes bad_utf8_notice = with(header(2, 8), {2, 0, 0xff, 0xfe});
    // The order of the decoder's checks shows here: 3 bytes cannot hold the magic and are not
    // ours, while 10 bytes with the right magic are malformed. The version is checked before the
    // kind, so version 1 with kind 200 is reported as a wrong version.
    Case cases[] = {
        {"3 bytes", {'K', 'R', 'O'}, not_ours},
        {"other magic", with(header(2, 4), {0, 0, 0, 0}), not_ours},
        {"10 bytes", {'K', 'R', 'O', 'N', 2, 0, 4, 0, 0, 0}, malformed},
        {"version 1 with garbage", with(header(1, 200), {9, 9, 9}), DecodeError{DecodeError::Kind::WrongVersion, 1}},
        {"kind 0", with(header(2, 0), {0, 0, 0, 0}), malformed},
        {"kind 11", with(header(2, 11), {0, 0, 0, 0}), malformed},
        {"Start without delay", header(2, 6), malformed},
        {"Start with trailing byte", with(header(2, 6), {1, 0}), malformed},
        {"hash presence 2", inputs_bad_hash, malformed},
        {"Notice not UTF-8", bad_utf8_notice, malformed},
        {"text past the end", with(header(2, 8), {9, 0, 'a'}), malformed},
    };
    // Breaks the first magic byte of an otherwise complete Ping, so the magic alone decides the
    // result.
    cases[1].bytes[0] = 'X';
    for (const Case& c : cases) {
        auto d = decode_message(c.bytes);
        ASSERT_FALSE(d) << c.name;
        EXPECT_EQ(d.error(), c.error) << c.name;
    }
}

TEST(Wire, BytesFieldsTakeAnyBytes) {
    // The same two bytes are refused in a Notice, whose text must be UTF-8; a bytes field has no
    // such rule.
    auto d = decode_message(with(header(2, 2), {2, 0, 0xff, 0xfe}));
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<SetupText>(d->message).text, (Bytes{0xff, 0xfe}));
}

TEST(Wire, InputsWithFrameSizeZeroCarryNoFrameBytes) {
    // The count says 5 but the size is 0, so 5 * 0 frame bytes follow and ack comes directly after
    // the count.
    Bytes b = with(header(2, 7), {1, 0, 0, 0, /*size*/ 0, /*count*/ 5, /*ack*/ 0, 0, 0, 0, /*stepped*/ 0, 0, 0, 0,
                                  /*hash*/ 0, /*time*/ 0, 0, 0, 0, /*echo*/ 0});
    auto d = decode_message(b);
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::get<Inputs>(d->message).frames.empty());
}

TEST(Wire, LongTextIsCutAt65535Bytes) {
    Bytes text(70000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7);
    Bytes b = encode_message(SetupText{text}, 1);
    // The length field has two bytes, so 65535 is the most it can state. The rest of the 70000
    // bytes is dropped without an error, and both length bytes become 0xff.
    ASSERT_EQ(b.size(), 13u + 65535);
    EXPECT_EQ(b[11], 0xff);
    EXPECT_EQ(b[12], 0xff);
    auto d = decode_message(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<SetupText>(d->message).text, Bytes(text.begin(), text.begin() + 65535));
    EXPECT_GT(b.size(), RECEIVE_BUFFER);  // too long to be received
}

TEST(Wire, ReadTextFieldMovesPastTheText) {
    // Two fields in a row: "abc" with length 3, then a field of length 1 holding just the first
    // byte of a two-byte UTF-8 character.
    Bytes b = {3, 0, 'a', 'b', 'c', 1, 0, 0xC3};
    std::size_t pos = 0;
    EXPECT_EQ(read_text_field(b, pos), "abc");
    EXPECT_EQ(pos, 5u);
    EXPECT_FALSE(read_text_field(b, pos));  // half a code point
    // A failed read leaves the position at the start of the field, at 2 + 3 = 5, and not somewhere
    // inside it.
    EXPECT_EQ(pos, 5u);
}

}  // namespace
}  // namespace kro_net
