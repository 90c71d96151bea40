#pragma once
// A record's good answer as members, and the table of variations that every
// record must survive or refuse: each required member missing, each member
// of the wrong type or null, each member twice, unknown members of every
// shape and 100,000 levels deep, and the size cap.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kro_launcher/store/json_read.hpp"

namespace kro_launcher::testing {

using Members = std::vector<std::pair<std::string, std::string>>;

inline std::string object_of(const Members& members) {
    std::string s = "{";
    for (const auto& [key, value] : members) {
        if (s.size() > 1) s += ",";
        s += "\"" + key + "\":" + value;
    }
    return s + "}";
}

// Reads a body and says whether it gave the good answer's record, or why
// it failed (the message without its place).
using Probe = std::function<std::expected<bool, std::string>(std::string_view)>;

template <class T>
Probe probe_for(const std::string& good_body) {
    auto good = parse_json_body<T>(good_body);
    EXPECT_TRUE(good) << good_body << ": " << good.error().to_string();
    return [good](std::string_view body) -> std::expected<bool, std::string> {
        auto v = parse_json_body<T>(body);
        if (!v) return std::unexpected(v.error().message);
        return good && *v == *good;
    };
}

struct RecordCase {
    std::string name;
    Members members;                // a good answer, every member present
    std::set<std::string> nullable; // members that take null
    std::vector<std::string> required;  // in declared order
    Probe probe;
    bool unknown_uses_budget = false;  // a Collection holds unknown members as values
};

inline std::string deep_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

inline void check_record_table(const RecordCase& c) {
    SCOPED_TRACE(c.name);
    const std::string good = object_of(c.members);
    auto same = c.probe(good);
    ASSERT_TRUE(same && *same) << good;

    // Each required member missing; and all of them, naming the first.
    for (const std::string& key : c.required) {
        Members m = c.members;
        std::erase_if(m, [&](const auto& p) { return p.first == key; });
        EXPECT_EQ(c.probe(object_of(m)), std::unexpected("missing field `" + key + "`")) << key;
    }
    if (!c.required.empty()) {
        Members m = c.members;
        std::erase_if(m, [&](const auto& p) {
            return std::ranges::find(c.required, p.first) != c.required.end();
        });
        EXPECT_EQ(c.probe(object_of(m)), std::unexpected("missing field `" + c.required.front() + "`"));
    }
    // Members that are neither required nor there read as defaults.
    for (const auto& [key, value] : c.members) {
        if (std::ranges::find(c.required, key) != c.required.end()) continue;
        Members m = c.members;
        std::erase_if(m, [&](const auto& p) { return p.first == key; });
        auto r = c.probe(object_of(m));
        EXPECT_TRUE(r) << key << ": " << r.error();
    }
    // Wrong type and null in every member; every member twice.
    for (const auto& [key, value] : c.members) {
        Members m = c.members;
        for (auto& p : m)
            if (p.first == key) p.second = value.starts_with('"') ? "[true]" : "\"wrong\"";
        auto wrong = c.probe(object_of(m));
        ASSERT_FALSE(wrong) << key;
        EXPECT_TRUE(wrong.error().starts_with("invalid type: ")) << key << ": " << wrong.error();

        for (auto& p : m)
            if (p.first == key) p.second = "null";
        auto null = c.probe(object_of(m));
        if (c.nullable.contains(key)) {
            EXPECT_TRUE(null) << key << ": " << null.error();
        } else {
            ASSERT_FALSE(null) << key;
            EXPECT_TRUE(null.error().starts_with("invalid type: null, expected ")) << key << ": " << null.error();
        }

        Members twice = c.members;
        twice.emplace_back(key, value);
        EXPECT_EQ(c.probe(object_of(twice)), std::unexpected("duplicate field `" + key + "`")) << key;
    }
    // Unknown members of every shape, before, between and after the known
    // ones, give the same record.
    const std::string shapes[] = {"null", "true", "0", "-7", "2.5e-3", R"("t\u00e9")", "[]", "{}",
                                  R"([1,{"a":[null,"b"]},[]])", R"({"x":{"y":[1,2]},"x":0})"};
    for (const std::string& shape : shapes) {
        Members m = c.members;
        m.insert(m.begin(), {"zz_unknown", shape});
        m.insert(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), {"Id", shape});
        m.emplace_back("zz_unknown", shape);
        auto r = c.probe(object_of(m));
        EXPECT_EQ(r, true) << shape << ": " << (r ? "" : r.error());
    }
    // Unknown members nested 100,000 deep.
    {
        Members m = c.members;
        m.emplace_back("zz_deep", deep_arrays(100'000));
        auto r = c.probe(object_of(m));
        if (c.unknown_uses_budget)
            EXPECT_EQ(r, std::unexpected(std::string("recursion limit exceeded")));
        else
            EXPECT_EQ(r, true) << (r ? "" : r.error());
    }
    // The size cap: padded to the cap it reads; one byte more is refused.
    {
        std::string body = good;
        body.resize(MAX_ANSWER_BYTES, '\n');
        EXPECT_EQ(c.probe(body), true);
        body.push_back(' ');
        EXPECT_EQ(c.probe(body), std::unexpected(std::string("the answer is larger than 10485760 bytes")));
    }
    // Not an object or array.
    for (const char* other : {"\"x\"", "1", "true", "null"}) {
        auto r = c.probe(other);
        ASSERT_FALSE(r) << other;
        EXPECT_TRUE(r.error().starts_with("invalid type: ")) << other << ": " << r.error();
    }
}

}  // namespace kro_launcher::testing
