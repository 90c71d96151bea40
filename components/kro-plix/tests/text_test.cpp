/*
 * Checks how script text is turned into UTF-8 and bytes. The printf cases keep their strings in a
 * Vm's memory and pass addresses and raw 32-bit words as arguments, as a script would; the other
 * two tests call the decoding helpers directly on plain arrays.
 */
#include "kro_plix/text.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "kro_plix/vm.hpp"

using namespace kro_plix;

namespace {
std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }

std::string printf_of(const Vm& vm, std::string_view format, std::vector<std::uint32_t> args) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(format.data()), format.size());
    return format_printf(vm, bytes, args);
}
}  // namespace

TEST(FormatPrintf, ConversionsHaveOneFixedForm) {
    Vm vm;
    const std::uint32_t text = vm.memory.alloc(8).value();
    const std::uint8_t hello[] = {'h', 'i', 0xFF, '!', 0};
    ASSERT_TRUE(vm.memory.write(text, hello).has_value());
    // 5000 characters, more than the 4096 that "%s" gives out, so the size check further down sees
    // the cut and not the string's own end.
    const std::uint32_t long_text = vm.memory.alloc(5001).value();
    ASSERT_TRUE(vm.memory.write(long_text, std::vector<std::uint8_t>(5000, 'z')).has_value());

    struct Case {
        std::string format;
        std::vector<std::uint32_t> args;
        std::string out;
    };
    // Flags, width and precision are read and dropped, so "%5.2f" of 1.5 still prints six
    // decimals. A missing argument counts as 0, and "%c" keeps the low byte: 0x141 prints as 0x41.
    const Case cases[] = {
        {"%5.2f", {f(1.5f)}, "1.500000"},
        {"%08x", {255}, "ff"},
        {"%X", {0xABCDu}, "ABCD"},
        {"%ld %hd %i", {static_cast<std::uint32_t>(-5), 7, 0x8000'0000u}, "-5 7 -2147483648"},
        {"%u", {0xFFFF'FFFFu}, "4294967295"},
        {"100%% %q", {1}, "100% q"},
        {"%d %d", {7}, "7 0"},
        {"a%", {}, "a"},
        {"a%-0", {}, "a"},
        {"%c%c", {0x141, 'A'}, "\x41\x41"},
        {"%c", {0xE9}, "\xC3\xA9"},
        {"\xE9", {}, "\xC3\xA9"},
        {"%f %f %f", {f(NAN), f(INFINITY), f(-INFINITY)}, "NaN inf -inf"},
        {"%f", {f(-0.25f)}, "-0.250000"},
        {"%e %g %g %g %g", {f(1e20f), f(1.5f), f(100.0f), f(0.1f), f(-0.0f)}, "100000000000000000000 1.5 100 0.1 -0"},
        {"%g", {f(1e-7f)}, "0.0000001"},
        {"[%s]", {text}, "[hi\xEF\xBF\xBD!]"},
        {"[%s]", {0x10}, "[]"},  // unreadable: nothing
        {"%s|%d", {0x10, 3}, "|3"},
    };
    for (const Case& c : cases) EXPECT_EQ(printf_of(vm, c.format, c.args), c.out) << c.format;
    EXPECT_EQ(printf_of(vm, "%s", {long_text}).size(), 4096u);
}

TEST(FormatPrintf, InvalidUtf8SequencesBecomeOneReplacementEach) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::string out;
    };
    // A valid start that is cut short is replaced as one unit, and decoding resumes at the byte
    // that broke it, so the 'b' survives. A byte that can't start or continue a sequence is
    // replaced alone.
    const Case cases[] = {
        {{'a', 0xE2, 0x82, 'b'}, "a\xEF\xBF\xBD" "b"},        // a cut three-byte sequence: one
        {{0xC0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // over-long lead: one per byte
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
        {{0xF0, 0x9F, 0x98}, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(TextLowBytes, KeepsTheLowByteOfEachUnit) {
    const std::uint16_t units[] = {0x0141, 0x00E9, 0x0041};
    EXPECT_EQ(text_low_bytes(units), (std::vector<std::uint8_t>{0x41, 0xE9, 0x41}));
}
