/*
 * Checks semantic versions and version requirements as text in and an answer out. Version::parse
 * gives the numbers, the pre-release and the build parts; VersionReq::parse gives a list of
 * comparators whose matches() is then asked about a parsed Version. Error texts are compared in
 * full, so changing the wording of a message breaks the refusal tables. Valid literals are
 * dereferenced without a check where the test takes their parsing for granted.
 */
#include "kro_packs/semver.hpp"

#include <gtest/gtest.h>

namespace {

using kro_packs::semver::Version;
using kro_packs::semver::VersionReq;

TEST(Semver, VersionsParse) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    // The largest 64-bit value must still fit. Leading zeros are allowed in build metadata, as in
    // "007", and in a pre-release identifier that is not purely numeric, as in "0a".
    const Case cases[] = {
        {"1.0.0", 1, 0, 0, "", ""},
        {"0.3.12-beta.2", 0, 3, 12, "beta.2", ""},
        {"2.1.0+build.7", 2, 1, 0, "", "build.7"},
        {"1.2.3-rc.1+007.x-y", 1, 2, 3, "rc.1", "007.x-y"},
        {"18446744073709551615.0.0", UINT64_MAX, 0, 0, "", ""},
        {"1.0.0-0a", 1, 0, 0, "0a", ""},
    };
    for (const Case& c : cases) {
        auto v = Version::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
        // Printing must give back the input exactly, including the "-" and "+" parts when they are
        // present and no stray separators when they are not.
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(Semver, VersionRefusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    // "while parsing" means that no digit was found where a number must start, and "after" means
    // that a finished part is followed by something that does not fit. So "1.x.0" fails while
    // parsing the minor number, but "1-0.0" fails after the major one. The row ending in 616 is
    // one more than the largest 64-bit value. A tab is shown escaped, and é is reported as one
    // character although it takes several bytes.
    const Case cases[] = {
        {"", "empty string, expected a semantic version"},
        {"1", "unexpected end of input while parsing major version number"},
        {"1.2", "unexpected end of input while parsing minor version number"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"v1.0.0", "unexpected character 'v' while parsing major version number"},
        {" 1.0.0", "unexpected character ' ' while parsing major version number"},
        {"1.0.0 ", "unexpected character ' ' after patch version number"},
        {"1.x.0", "unexpected character 'x' while parsing minor version number"},
        {"1-0.0", "unexpected character '-' after major version number"},
        {"01.0.0", "invalid leading zero in major version number"},
        {"1.00.0", "invalid leading zero in minor version number"},
        {"1.0.0-01", "invalid leading zero in pre-release identifier"},
        {"18446744073709551616.0.0",
         "value of major version number exceeds the greatest 64-bit unsigned number"},
        {"1.0.0-", "empty identifier segment in pre-release identifier"},
        {"1.0.0-a..b", "empty identifier segment in pre-release identifier"},
        {"1.0.0-a.", "empty identifier segment in pre-release identifier"},
        {"1.0.0+", "empty identifier segment in build metadata"},
        {"1.0.0-a_b", "unexpected character '_' after pre-release identifier"},
        {"1.0.0+b!", "unexpected character '!' after build metadata"},
        {"1.0.0\t", "unexpected character '\\t' after patch version number"},
        {"1.0.0é", "unexpected character 'é' after patch version number"},
    };
    for (const Case& c : cases) {
        auto v = Version::parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error(), c.message) << c.text;
    }
}

TEST(Semver, RequirementsAgainstEngineVersion) {
    const Version engine = *Version::parse("0.1.4");
    struct Case {
        const char* req;
        bool accepts;
    };
    // Parts left out of a comparator cover their whole range: "<=0.1" accepts 0.1.4 because it
    // takes in each 0.1 patch, and ">0.1" refuses it because it starts at 0.2.0. A bare version
    // acts like a caret, so "0.1.0" means at least 0.1.0 and below 0.2.0, while "0.0.4" allows
    // nothing but 0.0.4. Comparators joined by a comma must all hold. The release 0.1.4 ranks
    // above 0.1.4-alpha, so the last ">=" row accepts it.
    const Case cases[] = {
        {"=0.1.4", true},   {"=0.1", true},      {"=0", true},         {"=0.1.3", false},
        {">=0.1.0", true},  {"<0.2", true},      {">0.1.4", false},    {"<0.1.4", false},
        {">0.1", false},    {"<=0.1", true},     {">=0.1.5", false},   {"<=0.1.4", true},
        {"~0.1.2", true},   {"~0.1.5", false},   {"~0", true},         {"~0.2", false},
        {"^0.1", true},     {"0.1.0", true},     {"^0.2", false},      {"0.0.4", false},
        {"^0.1.5", false},  {"^0", true},        {"^0.0.4", false},    {"*", true},
        {"0.1.x", true},    {"0.*", true},       {"0.2.*", false},     {"0.X.x", true},
        {">=0.1.0, <0.2.0", true},               {">=0.1.0,<0.1.4", false},
        {" >= 0.1.0 ", true},                    {">=0.1.4-alpha", true},
        {"^1", false},      {"1.x", false},
    };
    for (const Case& c : cases) {
        auto req = VersionReq::parse(c.req);
        ASSERT_TRUE(req) << c.req << ": " << req.error();
        EXPECT_EQ(req->matches(engine), c.accepts) << c.req;
    }
}

TEST(Semver, PreReleaseMatchesOnlyItsOwnTriple) {
    // A pre-release is accepted only if some comparator has the same three numbers and a
    // pre-release of its own. That is why ">=1.0.0" and even "*" refuse 1.2.3-beta.2, although it
    // ranks above 1.0.0.
    const Version pre = *Version::parse("1.2.3-beta.2");
    EXPECT_TRUE(VersionReq::parse(">=1.2.3-beta.1")->matches(pre));
    EXPECT_FALSE(VersionReq::parse(">=1.2.3-beta.3")->matches(pre));
    EXPECT_FALSE(VersionReq::parse(">=1.0.0")->matches(pre));
    EXPECT_FALSE(VersionReq::parse("*")->matches(pre));
    EXPECT_TRUE(VersionReq::parse("=1.2.3-beta.2")->matches(pre));
}

TEST(Semver, RequirementRefusals) {
    struct Case {
        const char* req;
        const char* message;
    };
    // An empty requirement is an error and does not stand for "*". Comparators need a comma
    // between them and none after the last. A wildcard is refused beside other comparators in
    // either position, and the message repeats the character used. In "~>1.0" the "~" is taken as
    // the operator, which leaves ">" where a digit must be.
    const Case cases[] = {
        {"", "unexpected end of input while parsing major version number"},
        {">=", "unexpected end of input while parsing major version number"},
        {">=0.1.0 <0.2.0", "expected comma after patch version number, found '<'"},
        {"0.1 2", "expected comma after minor version number, found '2'"},
        {"*, >=0.1.0", "wildcard req (*) must be the only comparator in the version req"},
        {">=0.1.0, x", "wildcard req (x) must be the only comparator in the version req"},
        {"* 1", "unexpected character after wildcard in version req"},
        {"0.*.1", "unexpected character after wildcard in version req"},
        {"=01.0", "invalid leading zero in major version number"},
        {">=0.1.0,", "unexpected end of input while parsing major version number"},
        {"~>1.0", "unexpected character '>' while parsing major version number"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"99999999999999999999", "value of major version number exceeds the greatest 64-bit unsigned number"},
    };
    for (const Case& c : cases) {
        auto req = VersionReq::parse(c.req);
        ASSERT_FALSE(req) << c.req;
        EXPECT_EQ(req.error(), c.message) << c.req;
    }
}

TEST(Semver, ComparatorCountIsBounded) {
    std::string req = ">=0.0.0";
    // The loop starts at 1 because the string already holds one comparator, so it ends with 32,
    // the largest number accepted. The one added after it is the 33rd.
    for (int i = 1; i < 32; ++i) req += ", >=0.0.0";
    EXPECT_TRUE(VersionReq::parse(req));
    req += ", >=0.0.0";
    ASSERT_FALSE(VersionReq::parse(req));
    EXPECT_EQ(VersionReq::parse(req).error(), "excessive number of version comparators");
}

TEST(Semver, Precedence) {
    // Each neighbouring pair tests one rule: a longer identifier list beats its own prefix, a
    // numeric identifier ranks below a word, 2 comes before 11 because numbers are not compared as
    // text, and a release ranks above its pre-releases.
    const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",       "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",       "1.0.0",         "1.0.1",
                             "1.1.0",            "2.0.0"};
    // Comparing neighbours is enough to cover the list, and the i + 1 bound keeps the last
    // comparison inside the array.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(*Version::parse(ordered[i]), *Version::parse(ordered[i + 1]))
            << ordered[i] << " < " << ordered[i + 1];
    }
}

}  // namespace
