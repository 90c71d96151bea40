/*
 * Pins down what parse_json_body accepts and the exact wording and place of its errors, using
 * store records such as Author, Rating and MyRating as targets. A body goes in as text, and either
 * a filled record or an error with a message and a line and column comes out. Known fields are
 * checked strictly for type, range and UTF-8, while unknown members are skipped with syntax checks
 * alone and without a depth limit. The last tests cover free-form JsonValue trees and
 * store_error_message, which picks a readable text out of a failed answer.
 */
#include "kro_launcher/store/json_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {
namespace {

// Gives "ok" or the message together with its place. Tests that compare error().message leave the
// place out.
template <class T>
std::string outcome(std::string_view body) {
    auto v = parse_json_body<T>(body);
    return v ? std::string("ok") : v.error().to_string();
}

// The innermost list is empty: 2 levels give [[]].
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The innermost value is the number 1: 2 levels give {"a":{"a":1}}.
std::string nested_objects(std::size_t levels) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(levels, '}');
    return s;
}

constexpr const char* AUTHOR = R"({"id":"u1","name":"Ann"})";

TEST(JsonBody, WhiteSpaceAroundOneValueOnly) {
    // The plain body is 21 bytes long, so a second value right after it is reported at column 22,
    // and an x after one space at column 23. When input runs out, the column is that of the last
    // byte read, which is 0 for an empty body. A byte order mark is not white space and fails at
    // once.
    struct Case {
        std::string body;
        std::string want;
    } cases[] = {
        {" \r\n\t{\"id\":\"u\",\"name\":\"n\"}\n ", "ok"},
        {R"({"id":"u","name":"n"} x)", "trailing characters at line 1 column 23"},
        {R"({"id":"u","name":"n"}{"id":"u","name":"n"})", "trailing characters at line 1 column 22"},
        {"", "end of input while reading a value at line 1 column 0"},
        {"   ", "end of input while reading a value at line 1 column 3"},
        {"\xEF\xBB\xBF{\"id\":\"u\",\"name\":\"n\"}", "expected value at line 1 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome<Author>(c.body), c.want) << c.body;
}

TEST(JsonBody, PlaceCountsLinesAndBytes) {
    // Columns start again after each line feed: two spaces, "id", the colon and a space put the 5
    // at column 9. A missing field is noticed at the closing brace, so that is the place given in
    // the next check.
    EXPECT_EQ(outcome<Author>("{\n  \"id\": 5\n}"), "invalid type: integer `5`, expected a string at line 2 column 9");
    EXPECT_EQ(outcome<Author>("{\n\"id\":\"u\"\n}"), "missing field `name` at line 3 column 1");
}

TEST(JsonBody, SyntaxErrorsNameTheirCondition) {
    struct Case {
        const char* body;
        const char* want;
    } cases[] = {
        {R"({"id":"u","name":"n",})", "trailing comma"},
        {R"({"id" "u"})", "expected `:`"},
        {R"({"id":"u" "name":"n"})", "expected `,` or `}`"},
        {R"({"id":"u",name:"n"})", "key must be a string"},
        {R"({"id":"u","name":"n","x":[1,]})", "trailing comma"},
        {R"({"id":"u","name":"n","x":[1 2]})", "expected `,` or `]`"},
        {R"({"id":"u","name":"n","x":tru})", "invalid literal"},
        {R"({"id":"u","name":"n","x":01})", "invalid number"},
        {R"({"id":"u","name":"n","x":1.})", "invalid number"},
        {R"({"id":"u","name":"n","x":-})", "invalid number"},
        {R"({"id":"u","name":"n","x":'a'})", "expected value"},
        {R"({"id":"u\q","name":"n"})", "invalid escape"},
        {R"({"id":"u\u12","name":"n"})", "invalid escape"},
        {R"({"id":"u\u12)", "unexpected end of hex escape"},
        {R"({"id":"\ud800","name":"n"})", "lone surrogate in hex escape"},
        {R"({"id":"\udc00","name":"n"})", "lone surrogate in hex escape"},
        {"{\"id\":\"a\tb\",\"name\":\"n\"}", "control character in a string"},
        {"{\"id\":\"a", "end of input while reading a string"},
        {"{\"id\":\"a\"", "end of input while reading an object"},
        {R"({"id":"u","name":"n","x":[)", "end of input while reading a value"},
        {R"({"id":"u","name":"n","x":[1)", "end of input while reading a list"},
    };
    for (const Case& c : cases) {
        auto v = parse_json_body<Author>(std::string_view(c.body));
        ASSERT_FALSE(v) << c.body;
        EXPECT_EQ(v.error().message, c.want) << c.body;
    }
}

TEST(JsonBody, TextsResolveEscapesAndMustBeUtf8InKnownFields) {
    auto v = parse_json_body<Author>(R"({"\u0069d":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","name":"n"})");
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->id, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    // Invalid UTF-8 (a lone continuation byte, an overlong form, an encoded
    // surrogate) fails in a known field and passes in an unknown member.
    for (std::string bad : {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        // The fourth sample, F4 90 80 80, would decode to 0x110000, just above the last code point
        // 10FFFF.
        EXPECT_EQ(parse_json_body<Author>("{\"id\":\"" + bad + "\",\"name\":\"n\"}").error().message,
                  "invalid UTF-8 in a string");
        EXPECT_EQ(outcome<Author>("{\"x\":\"" + bad + "\",\"id\":\"u\",\"name\":\"n\"}"), "ok");
    }
}

TEST(JsonBody, IntegerKindsKeepTheirRanges) {
    // The text alone decides the kind: 1.0 and 1e3 are floating point although their values are
    // whole, and so is -0, since no integer has a negative zero. An integer outside 0 to 255 is an
    // invalid value; another kind is an invalid type. Floats are printed anew, so 1e3 shows as
    // 1000.0.
    struct Case {
        std::string value;
        std::string want;  // "ok" or the message
    } cases[] = {
        {"255", "ok"},
        {"0", "ok"},
        {"256", "invalid value: integer `256`, expected u8"},
        {"-1", "invalid value: integer `-1`, expected u8"},
        {"1.0", "invalid type: floating point `1.0`, expected u8"},
        {"2.5", "invalid type: floating point `2.5`, expected u8"},
        {"1e3", "invalid type: floating point `1000.0`, expected u8"},
        {"1e300", "invalid type: floating point `1e300`, expected u8"},
        {"-0", "invalid type: floating point `-0.0`, expected u8"},
        {"true", "invalid type: boolean `true`, expected u8"},
        {"\"5\"", "invalid type: string \"5\", expected u8"},
        {"null", "invalid type: null, expected u8"},
        {"[]", "invalid type: sequence, expected u8"},
        {"{}", "invalid type: map, expected u8"},
    };
    for (const Case& c : cases) {
        // The other two fields are valid, so stars alone decides the outcome.
        auto v = parse_json_body<MyRating>(R"({"pack":"a.b","listing":1,"stars":)" + c.value + "}");
        EXPECT_EQ(v ? std::string("ok") : v.error().message, c.want) << c.value;
    }
    struct Wide {
        std::string value;
        std::string want;
    } wide[] = {
        {"4294967295", "ok"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"5.0", "invalid type: floating point `5.0`, expected u32"},
        {"true", "invalid type: boolean `true`, expected u32"},
    };
    for (const Wide& c : wide) {
        auto v = parse_json_body<Rating>(R"({"count":)" + c.value + "}");
        EXPECT_EQ(v ? std::string("ok") : v.error().message, c.want) << c.value;
    }
    // The largest 64-bit value is kept exactly. One more no longer fits an integer and is read as
    // floating point, so the error is about the type. Its printed digits are left unchecked; just
    // the start and end of the message are compared.
    auto max = parse_json_body<MyRating>(R"({"pack":"a","listing":18446744073709551615,"stars":0})");
    ASSERT_TRUE(max);
    EXPECT_EQ(max->listing, 18446744073709551615u);
    auto over = parse_json_body<MyRating>(R"({"pack":"a","listing":18446744073709551616,"stars":0})");
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().message.starts_with("invalid type: floating point `")) << over.error().message;
    EXPECT_TRUE(over.error().message.ends_with("`, expected u64")) << over.error().message;
}

TEST(JsonBody, SinglePrecisionTakesEveryNumber) {
    // The result is an expected record whose average is itself optional, hence the extra * where
    // the plain number is compared.
    auto average = [](std::string v) { return parse_json_body<Rating>(R"({"count":1,"average":)" + v + "}"); };
    EXPECT_EQ(average("4")->average, 4.0f);
    EXPECT_EQ(average("4.25")->average, 4.25f);
    EXPECT_EQ(average("-3")->average, -3.0f);
    EXPECT_EQ(average("0.1")->average, 0.1f);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it becomes infinity.
    // Values too small become zero, even 1e-400, which is below a double's range as well. 1e309 is
    // too large for a double and is an error, though not inside an unknown member.
    EXPECT_EQ(*average("1e39")->average, INFINITY);
    EXPECT_EQ(*average("-1e39")->average, -INFINITY);
    EXPECT_EQ(*average("1e-50")->average, 0.0f);
    EXPECT_EQ(*average("1e-400")->average, 0.0f);
    EXPECT_EQ(average("1e309").error().message, "number out of range");
    EXPECT_EQ(average("true").error().message, "invalid type: boolean `true`, expected f32");
    EXPECT_EQ(outcome<Rating>(R"({"x":1e309,"count":1})"), "ok");
}

TEST(JsonBody, RecordsAndListsNestWithinTheBudget) {
    // 127 levels pass and the 128th opening bracket is refused, which is why the column is 128.
    EXPECT_EQ(outcome<JsonValue>(nested_arrays(127)), "ok");
    EXPECT_EQ(outcome<JsonValue>(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(outcome<JsonValue>(nested_objects(127)), "ok");
    EXPECT_EQ(parse_json_body<JsonValue>(nested_objects(128)).error().message, "recursion limit exceeded");
    // 100,000 levels: refused at the budget, not on the stack.
    EXPECT_EQ(parse_json_body<JsonValue>(nested_arrays(100'000)).error().message, "recursion limit exceeded");
    // A known list field at 500 levels fails; an unknown member does not.
    const std::string deep = nested_arrays(500);
    // The outer list is a known type here, yet its levels count against the same budget as those
    // of a free-form value.
    EXPECT_EQ(parse_json_body<std::vector<JsonValue>>(deep).error().message, "recursion limit exceeded");
    EXPECT_EQ(outcome<Author>(R"({"x":)" + deep + R"(,"id":"u","name":"n"})"), "ok");
}

TEST(JsonBody, UnknownMembersOfEveryShapeAreSkippedAtAnyDepth) {
    const std::string shapes[] = {
        "null", "true", "false", "0", "-0", "1e309", "-12.5e-3", R"("text \u00e9 \ud800")", "[]", "{}",
        R"([1,"a",{"b":[null,{}]},[[]]])", R"({"a":{"b":{"c":[1,2,{"d":"e"}]}},"a":1})",
        nested_arrays(100'000), nested_objects(100'000),
        std::string(50'000, '[') + "{\"k\":" + nested_objects(50'000) + "}" + std::string(50'000, ']'),
    };
    for (const std::string& shape : shapes) {
        // The shape appears twice under one name, before and between the known fields: repeated
        // unknown members are no error, and reading has to resume at the right byte after each.
        auto v = parse_json_body<Author>(R"({"x":)" + shape + R"(,"id":"u","x":)" + shape + R"(,"name":"n"})");
        ASSERT_TRUE(v) << shape.substr(0, 40) << ": " << v.error().to_string();
        EXPECT_EQ(*v, (Author{"u", "n"}));
    }
    // Syntax inside a skipped value still counts.
    EXPECT_EQ(parse_json_body<Author>(R"({"x":)" + std::string(100'000, '[') + "}").error().message,
              "expected value");
    // After the 1 the innermost list is still open, so a closing brace cannot end it.
    EXPECT_EQ(parse_json_body<Author>(R"({"x":)" + std::string(100'000, '[') + "1}").error().message,
              "expected `,` or `]`");
    EXPECT_EQ(parse_json_body<Author>(R"({"x":)" + std::string(100'000, '[')).error().message,
              "end of input while reading a value");
}

TEST(JsonBody, SizeCap) {
    std::string body = AUTHOR;
    // Trailing blanks are allowed, so padding changes nothing but the size. A body of exactly the
    // limit passes; with one byte more it is refused before any of it is read, hence column 0.
    body.resize(MAX_ANSWER_BYTES, ' ');
    EXPECT_EQ(outcome<Author>(body), "ok");
    body.push_back(' ');
    EXPECT_EQ(outcome<Author>(body), "the answer is larger than 10485760 bytes at line 1 column 0");
}

TEST(JsonValueReading, NumbersKeysAndDuplicates) {
    auto v = parse_json_body<JsonValue>(R"({"b":1,"a":-2,"c":2.5,"d":18446744073709551615,"b":[true,null,"x"]})");
    ASSERT_TRUE(v) << v.error().to_string();
    // is_number_integer also holds for unsigned numbers, so the second test is what shows that -2
    // is kept as signed.
    EXPECT_TRUE((*v)["a"].is_number_integer() && !(*v)["a"].is_number_unsigned());
    EXPECT_EQ((*v)["a"].get<std::int64_t>(), -2);
    EXPECT_TRUE((*v)["d"].is_number_unsigned());
    EXPECT_EQ((*v)["d"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE((*v)["c"].is_number_float());
    EXPECT_EQ((*v)["b"], JsonValue::parse(R"([true,null,"x"])"));  // the later value stays
    EXPECT_EQ(v->begin().key(), "a");                               // keys in byte order
}

TEST(StoreErrorMessage, ProblemsThenErrorElseNone) {
    // A problems list wins over error even when it is empty or holds no texts, and then gives an
    // empty string, which is not the same as nullopt. Entries that are not texts are left out, so
    // "one", 2, "two" gives two lines. If problems is not a list, error is used, provided it is a
    // text. A body that is not a JSON object gives nullopt.
    struct Case {
        const char* body;
        std::optional<std::string> want;
    } cases[] = {
        {R"({"problems":["one",2,"two"],"error":"e"})", "one\ntwo"},
        {R"({"problems":[],"error":"e"})", ""},
        {R"({"problems":[1,{}]})", ""},
        {R"({"problems":"not a list","error":"e"})", "e"},
        {R"({"error":"Name taken."})", "Name taken."},
        {R"({"error":5})", std::nullopt},
        {R"(["error"])", std::nullopt},
        {"Bad gateway", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string_view body = c.body;
        // The function takes raw bytes, so the characters are viewed as such without a copy.
        EXPECT_EQ(store_error_message(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())),
                  c.want)
            << c.body;
    }
}

}  // namespace
}  // namespace kro_launcher
