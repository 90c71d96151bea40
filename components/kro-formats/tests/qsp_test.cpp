#include "kro_formats/qsp.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/qsp_writer.hpp"
#include "kro_testkit/shared_refs.hpp"

namespace {

using namespace kro_formats;
using kro_testkit::ByteWriter;

SplineFile sample() {
    SplineFile f;
    f.word12 = 0xABCD;
    f.splines.push_back(Spline{"race", {kro_testkit::qsp_point({0, 0.5f, 0, 1, 10, 20, -30, 7}),
                                        kro_testkit::qsp_point({0, 0, 0, 1, 11, 21, -31, 8})}});
    f.splines.push_back(Spline{"b", {kro_testkit::qsp_point({1, 2, 3, 4, 5, 6, 7, 8})}});
    f.splines.push_back(Spline{"", {}});
    return f;
}

std::string error_of(const std::vector<std::uint8_t>& bytes) {
    auto r = SplineFile::parse(bytes);
    return r ? std::string("ok") : r.error().to_string();
}

// Header with the right size word, then whatever `body` adds.
std::vector<std::uint8_t> with_header(std::uint32_t count, const std::vector<std::uint8_t>& body) {
    ByteWriter w;
    w.raw("1PSQ").u32(static_cast<std::uint32_t>(16 + body.size())).u32(count).u32(0).raw(body);
    return w.bytes;
}

TEST(Qsp, WrittenFileReadsBack) {
    const SplineFile f = sample();
    const auto parsed = SplineFile::parse(kro_testkit::write_qsp(f));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(*parsed, f);
}

TEST(Qsp, EmptyFileHasNoSplines) {
    const auto parsed = SplineFile::parse(with_header(0, {}));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->splines.empty());
}

TEST(Qsp, TwoEntriesMayShareOneSpline) {
    // Table of two entries, both at 24; the name lives in the spline's own points.
    ByteWriter body;
    body.u32(24).u32(24);     // table at 16
    body.u32(32).u32(1);      // spline at 24: name at 32, one point
    body.cstr("p").zeros(30);  // point at 32 (its first bytes double as the name)
    const auto parsed = SplineFile::parse(with_header(2, body.bytes));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    ASSERT_EQ(parsed->splines.size(), 2u);
    EXPECT_EQ(parsed->splines[0], parsed->splines[1]);
    EXPECT_EQ(parsed->splines[0].name, "p");
    EXPECT_EQ(parsed->splines[0].points[0].words[0], 0x70u);
}

TEST(Qsp, Errors) {
    const auto good = kro_testkit::write_qsp(sample());
    auto patched = [&](std::size_t at, std::uint32_t v) {
        ByteWriter w;
        w.bytes = good;
        w.patch_u32(at, v);
        return w.bytes;
    };
    auto appended = [&](std::size_t n) {
        ByteWriter w;
        w.bytes = good;
        w.zeros(n);
        w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
        return w.bytes;
    };
    // The first spline's record: its name offset, then its point count.
    const std::uint32_t first = good[16] | good[17] << 8;
    const std::uint32_t len = static_cast<std::uint32_t>(good.size());
    ByteWriter latin1;
    latin1.bytes = good;
    latin1.bytes[28] = 0xE9;  // first name byte ("race" starts after the 12-byte table)

    struct Case {
        std::string_view what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"three bytes", {0x31, 0x50, 0x53}, "read of 4 bytes at 0x0"},
        {"bad magic", {'Q', 'S', 'P', '1', 0, 0, 0, 0}, "not a .qsp file"},
        {"magic only", {0x31, 0x50, 0x53, 0x51}, "read of 4 bytes at 0x4"},
        {"no word12", {0x31, 0x50, 0x53, 0x51, 12, 0, 0, 0, 0, 0, 0, 0}, "read of 4 bytes at 0xc"},
        {"size one more", patched(4, len + 1), fmt::format("header size {} != file size {}", len + 1, len)},
        {"four spare bytes", appended(4), fmt::format("data not fully consumed: {:#x} of {:#x}", len, len + 4)},
        {"table past the end", with_header(0xFFFFFFFF, {}), "read of 4 bytes at 0x10"},
        {"spline past the end", patched(16, len - 4), fmt::format("read of 4 bytes at {:#x}", len)},
        {"huge point count", patched(first + 4, 0xFFFFFFFF), fmt::format("read of 4 bytes at {:#x}", len)},
        {"latin-1 name", latin1.bytes, "spline name at 0x1c is not ASCII"},
        // An offset at the length is an unterminated string (the string read's rule).
        {"name at the end", patched(first, len), fmt::format("unterminated string at {:#x}", len)},
        {"name past the end", patched(first, len + 1), fmt::format("read of 1 bytes at {:#x}", len + 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.what;
}

TEST(Qsp, SharedPointsAndNamesAreBounded) {
    // n table entries all naming one spline of m points: n x 32 m bytes of points.
    auto shared_points = [](std::uint32_t n, std::uint32_t m) {
        ByteWriter body;
        const std::uint32_t spline = 16 + 4 * n;
        for (std::uint32_t i = 0; i < n; ++i) body.u32(spline);
        body.u32(spline + 8).u32(m).zeros(32 * m);  // the name is the first point's zero byte
        return with_header(n, body.bytes);
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool fails;
    };
    // Names: n - 1 entries share a spline without points whose name lies in
    // the points of the last spline, n x 1000 bytes of names in all.
    const Case cases[] = {
        {"points shared a few times", shared_points(15, 40), false},
        {"name shared a few times", kro_testkit::qsp_shared_name(15, 1000), false},
        {"points shared many times", shared_points(400, 40), true},
        {"name shared many times", kro_testkit::qsp_shared_name(100, 1000), true},
    };
    for (const auto& c : cases) {
        if (!c.fails) {
            EXPECT_TRUE(SplineFile::parse(c.bytes)) << c.what << ": " << error_of(c.bytes);
            continue;
        }
        const std::uint64_t size = c.bytes.size();
        EXPECT_EQ(error_of(c.bytes),
                  fmt::format("splines hold more than {} bytes of points and names in a file of {} bytes", 16 * size, size))
            << c.what;
    }
}

TEST(Qsp, PrefixesFail) {
    kro_testkit::expect_prefixes_fail(kro_testkit::write_qsp(sample()),
                                      [](Bytes b) { return SplineFile::parse(b); });
}

}  // namespace
