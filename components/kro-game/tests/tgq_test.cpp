/*
 * Builds small movies in memory and checks how Tgq opens them and decodes their pictures. Movie
 * strings chunks together, picture() supplies a payload of one macroblock, and file() hands the
 * bytes to Tgq::open. Opening walks the chunk headers and records where pictures lie; frame()
 * decodes one of them later, so errors in the chunk structure and errors in a picture appear at
 * different calls.
 */
#include "kro_game/frontend/tgq.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "kro_testkit/tgq_writer.hpp"

namespace {

using kro_game::Tgq;

struct Movie {
    std::vector<std::uint8_t> bytes;
    Movie& raw(std::initializer_list<std::uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    // Writes the four-letter tag, the size as four bytes with the lowest first, then the payload.
    // The size counts its own 8-byte header: an empty payload gives 8. Passing size writes a false
    // one while the payload stays as it is. The tag must have at least four characters.
    Movie& chunk(const char* tag, const std::vector<std::uint8_t>& payload, std::optional<std::uint32_t> size = {}) {
        bytes.insert(bytes.end(), tag, tag + 4);
        const std::uint32_t s = size.value_or(static_cast<std::uint32_t>(payload.size() + 8));
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    kro_assets::FileBytes file() const {
        // The bytes are copied, so adding to the Movie later does not change a file already handed
        // out.
        auto buffer = std::make_shared<const std::vector<std::uint8_t>>(bytes);
        return {buffer, 0, buffer->size()};
    }
};

// A 16 x 16 picture of one grey macroblock.
std::vector<std::uint8_t> picture(std::uint16_t width = 16, std::uint16_t height = 16) {
    kro_testkit::TgqWriter w;
    for (int b = 0; b < 4; ++b) w.dc_block(false, b == 0 ? 20 : 0);
    w.dc_block(true, 0).dc_block(true, 0);
    return w.picture(width, height, 16);
}

std::string error_of(const Movie& m) {
    auto opened = Tgq::open(m.file());
    return opened ? "(opened)" : opened.error().to_string();
}

TEST(Tgq, OpenErrors) {
    struct Case {
        const char* what;
        Movie movie;
        std::string error;
    };
    const std::vector<std::uint8_t> header{0, 0, 0, 0};
    // The SCHl chunk is 8 bytes of header and 4 of payload, so the next chunk starts at 12, the
    // offset in the errors. A size below 8 cannot cover the chunk's own header, and 0 would leave
    // the walk standing still.
    Case cases[] = {
        {"three bytes", Movie{}.raw({'S', 'C', 'H'}), "not an JV SCHl movie"},
        {"another tag", Movie{}.chunk("SCHm", header), "not an JV SCHl movie"},
        {"the tag alone", Movie{}.raw({'S', 'C', 'H', 'l'}), "no pictures"},
        {"the header chunk only", Movie{}.chunk("SCHl", header).chunk("SCEl", {}), "no pictures"},
        {"a zero-size chunk", Movie{}.chunk("SCHl", header).chunk("pIQT", {}, 0), "chunk of size 0 at 12"},
        {"a size of 7", Movie{}.chunk("SCHl", header).chunk("pIQT", {}, 7), "chunk of size 7 at 12"},
        {"a chunk past the end", Movie{}.chunk("SCHl", header).chunk("pIQT", picture(), 4000),
         fmt::format("chunk of size 4000 at 12")},
        {"a picture payload of 7 bytes", Movie{}.chunk("SCHl", header).chunk("pIQT", {16, 0, 16, 0, 1, 2, 3}),
         "no pictures"},
        {"100 wide", Movie{}.chunk("SCHl", header).chunk("pIQT", picture(100, 16)), "picture size 100x16"},
        {"no height", Movie{}.chunk("SCHl", header).chunk("pIQT", picture(16, 0)), "picture size 16x0"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.movie), c.error) << c.what;
}

TEST(Tgq, WalkStopsAtTheEndChunkOrTheLastWholeHeader) {
    const std::vector<std::uint8_t> header{0, 0, 0, 0};
    Movie ended;
    // The unknown xxxx chunk is stepped over by its size. The second picture is 32 wide, yet the
    // movie keeps the 16 x 16 of the first.
    ended.chunk("SCHl", header).chunk("pIQT", picture()).chunk("xxxx", {1, 2}).chunk("pIQT", picture(32, 16));
    // The zero size after SCEl would be an error if the walk went on, so a successful open proves
    // that it stopped.
    ended.chunk("SCEl", {}).chunk("pIQT", {}, 0);  // never looked at
    auto movie = Tgq::open(ended.file());
    ASSERT_TRUE(movie.has_value()) << movie.error().to_string();
    EXPECT_EQ(movie->pictures.size(), 2u);
    EXPECT_EQ(movie->width, 16);
    EXPECT_EQ(movie->height, 16);
    // 12 bytes of SCHl chunk and 8 of picture header make 20.
    EXPECT_EQ(movie->pictures[0].first, 20u);  // past the picture chunk's header

    // Without an end chunk: a few bytes short of a header end the walk.
    Movie open_end;
    // Five bytes, a tag and one byte of its size, are less than the 8 of a header; they are
    // ignored and not reported as a bad chunk.
    open_end.chunk("SCHl", header).chunk("pIQT", picture()).raw({'p', 'I', 'Q', 'T', 9});
    auto tail = Tgq::open(open_end.file());
    ASSERT_TRUE(tail.has_value()) << tail.error().to_string();
    EXPECT_EQ(tail->pictures.size(), 1u);
}

TEST(Tgq, FramesDecodeOnDemand) {
    const std::vector<std::uint8_t> header{0, 0, 0, 0};
    std::vector<std::uint8_t> broken = picture();
    broken.resize(4);  // the size and nothing more
    Movie m;
    m.chunk("SCHl", header).chunk("pIQT", picture()).chunk("pIQT", broken).chunk("SCEl", {});
    auto movie = Tgq::open(m.file());
    ASSERT_TRUE(movie.has_value()) << movie.error().to_string();
    auto first = movie->frame(0);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    EXPECT_EQ(first->width, 16);
    // One luma byte for each of the 16 x 16 pixels.
    EXPECT_EQ(first->y.size(), 256u);
    // A damaged picture fails only when it is decoded.
    EXPECT_FALSE(movie->frame(1).has_value());
    // Two picture chunks were written, so index 2 is one past the last.
    auto past = movie->frame(2);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().to_string(), "no frame 2");
}

}  // namespace
