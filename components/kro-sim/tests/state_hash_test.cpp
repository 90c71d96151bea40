// The fast state hash against its definition: the block path and the
// buffered sink against the byte-at-a-time FNV-1a loop, and the world's
// hash against the hash of its freshly written state text while a match
// runs and its fields are changed between and within ticks.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fnv.hpp"
#include "state_text.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "stadium_fixture.hpp"

namespace {

using namespace kro_sim;

std::vector<unsigned char> bytes_of(std::mt19937_64& rng, std::size_t n, int kind) {
    static constexpr std::string_view TEXT = "0123456789.-, [](){}:eNSaotr";
    std::vector<unsigned char> out(n);
    for (auto& c : out) {
        switch (kind) {
            case 0: c = static_cast<unsigned char>(rng()); break;
            case 1: c = static_cast<unsigned char>(TEXT[rng() % TEXT.size()]); break;
            case 2: c = 0xff; break;
            default: c = 0; break;
        }
    }
    return out;
}

TEST(Fnv, BlockPathMatchesTheBytewiseLoop) {
    std::mt19937_64 rng(7);
    // Lengths around the 64- and 512-byte blocks and the sink's buffer.
    const std::size_t lengths[] = {0,   1,   63,  64,  65,   255,  256,  257,  511,  512,  513,  575,
                                   576, 1023, 1024, 1087, 4096, 5000, 8191, 8192, 8193, 20000, 66394};
    for (const std::size_t n : lengths) {
        for (int kind = 0; kind < 4; ++kind) {
            const auto data = bytes_of(rng, n + 7, kind);
            for (const std::uint64_t h : {fnv::OFFSET_BASIS, std::uint64_t{0}, ~std::uint64_t{0}, rng()}) {
                for (const std::size_t off : {std::size_t{0}, std::size_t{7}}) {
                    const std::uint64_t want = fnv::update_bytewise(h, data.data() + off, n);
                    ASSERT_EQ(fnv::update(h, data.data() + off, n), want) << n << " " << kind << " " << off;
                    ASSERT_EQ(fnv::update_blocks(h, data.data() + off, n), want) << n << " " << kind << " " << off;
                }
            }
        }
    }
    for (int i = 0; i < 3000; ++i) {
        const std::size_t n = rng() % 3000;
        const auto data = bytes_of(rng, n, static_cast<int>(rng() % 2));
        const std::uint64_t h = rng();
        ASSERT_EQ(fnv::update_blocks(h, data.data(), n), fnv::update_bytewise(h, data.data(), n)) << n;
    }
}

TEST(Fnv, SinkHashesWhatIsWrittenInAnyPieces) {
    std::mt19937_64 rng(11);
    const auto data = bytes_of(rng, 70000, 1);
    const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
    // Piece sizes: short ones, ones near the short-copy limit, long ones and
    // ones longer than the buffer.
    const std::size_t limits[] = {1, 4, 33, 40, 200, 9000, 20000};
    for (const std::size_t limit : limits) {
        auto sink = std::make_unique<fnv::Sink>();
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t n = std::min<std::size_t>(all.size() - at, rng() % (limit + 1));
            sink->write(all.substr(at, n));
            at += n;
        }
        EXPECT_EQ(sink->finish(), fnv1a64(all)) << limit;
    }
    EXPECT_EQ(fnv::Sink().finish(), fnv::OFFSET_BASIS);
}

// The number text the hash writes, against the one the state text writes.
TEST(StateHash, FastNumberTextIsTheNumberText) {
    std::mt19937_64 rng(13);
    std::size_t checked = 0;
    const auto same = [&](auto v) {
        char a[text::NUMBER_CHARS], b[text::NUMBER_CHARS];
        const std::string_view want(a, text::format_number(a, v));
        const std::string_view got(b, text::format_number_fast(b, v));
        ASSERT_EQ(got, want) << std::bit_cast<std::uint64_t>(static_cast<double>(v));
        ++checked;
    };
    const double edges[] = {0.0,   -0.0,  1e-4,  9.999999999999999e-5, 1e16,   9.999999999999998e15,
                            1e-5,  5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1,
                            0.3,   1.0,   100.0, 123456789.0, 9007199254740993.0, 4503599627370497.5,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const double v : edges) {
        same(v);
        same(-v);
        same(std::nextafter(v, 0.0));
        same(std::nextafter(v, std::numeric_limits<double>::infinity()));
        same(static_cast<float>(v));
    }
    for (int i = 0; i < 200000; ++i) {
        same(std::bit_cast<double>(rng()));
        same(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
        // Magnitudes around the plain decimal range, whole numbers and
        // short decimals.
        same(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 100));
        same(static_cast<double>(rng() % 100000000000000000ull));
        same(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 1000.0);
        same(static_cast<float>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 1000.0f);
    }
    EXPECT_GT(checked, 1000000u);
}

// The fast number text over every decade of the table of scaled powers of
// ten, at the edges of the plain form and of the table, for powers of two
// (the uneven gap below them), whole numbers, and decimals of every shape:
// 1 to 17 significant digits with the point before, inside or after them
// ("0.000ddd" to "ddd00.0"), and as d.ddde-N for every exponent from -5 to
// -60, of either sign.
TEST(StateHash, FastNumberTextOfEveryShapeAndDecade) {
    std::mt19937_64 rng(17);
    std::vector<double> values = {1e-4, std::nextafter(1e-4, 0.0), std::nextafter(1e-4, 1.0), 1e-60,
                                  std::nextafter(1e-60, 1.0), std::nextafter(1e16, 0.0), 9007199254740992.0,
                                  9007199254740991.0, 4503599627370496.5, 0.1, 0.3, 0.5, 1.0, 2.0, 60.0,
                                  100.0, 1234567890123456.0, 1e15, 5e-5, 0.09999999999999998, 0.9,
                                  9.999999999999999e-5, -1.25e-7, 3.0e-33, 1e-10, 9007199254740990.0,
                                  -9999999999999990.0, 9999999999999998.0};
    for (int e = -199; e <= 53; ++e) {
        const double p2 = std::ldexp(1.0, e);
        for (const double v : {p2, std::nextafter(p2, 0.0), std::nextafter(p2, 1e300)}) values.push_back(v);
    }
    for (int n = 1; n <= 17; ++n) {
        const auto digits = [&] {
            std::string d;
            for (int i = 0; i < n; ++i)
                d += static_cast<char>('0' + (i == 0 || i == n - 1 ? 1 + rng() % 9 : rng() % 10));
            return d;
        };
        for (int point = -3; point <= 16; ++point) {
            const std::string d = digits();
            const auto at = static_cast<std::size_t>(point);
            std::string s;
            if (point <= 0) s = "0." + std::string(static_cast<std::size_t>(-point), '0') + d;
            else if (point < n) s = d.substr(0, at) + "." + d.substr(at);
            else s = d + std::string(static_cast<std::size_t>(point - n), '0');
            values.push_back(std::strtod(s.c_str(), nullptr));
        }
        for (int e = 5; e <= 60; ++e) {
            const std::string d = digits();
            values.push_back(std::strtod((d.substr(0, 1) + "." + d.substr(1) + "e-" + std::to_string(e)).c_str(), nullptr));
        }
    }
    for (int i = 0; i < 400000; ++i) {
        const double decade = std::pow(10.0, static_cast<double>(rng() % 77) - 60.0);
        values.push_back(decade * std::ldexp(static_cast<double>(rng() >> 11), -53) * 10.0);
        values.push_back(static_cast<double>(rng() % 10000000) / 1000.0);
        values.push_back(std::bit_cast<double>((rng() & 0x000fffffffffffffull) |
                                               ((static_cast<std::uint64_t>(rng() % 250) + 823) << 52)));
    }
    std::size_t checked = 0;
    for (const double value : values) {
        for (const double v : {value, -value}) {
            char got[text::NUMBER_CHARS], want[text::NUMBER_CHARS];
            ASSERT_EQ(std::string_view(got, text::format_number_fast(got, v)),
                      std::string_view(want, text::format_number(want, v)))
                << std::bit_cast<std::uint64_t>(v);
            ++checked;
        }
    }
    EXPECT_GT(checked, 2000000u);
}

// Values a number field is set to: ordinary ones, the edges of the plain
// decimal form, signed zeros, subnormals and the non-finite ones.
double odd_double(std::mt19937_64& rng) {
    static constexpr double VALUES[] = {0.0,     -0.0,    1e-4,    9.999999999999999e-5, 1e16,
                                        9.999999999999998e15, 1e-5,    5e-324,  -2.2250738585072014e-308,
                                        1.7976931348623157e308, 0.1,     -3.141592653589793};
    switch (rng() % 4) {
        case 0: return VALUES[rng() % std::size(VALUES)];
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return (rng() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
        default: {
            double v;
            do v = std::bit_cast<double>(rng()); while (!std::isfinite(v));
            return v;
        }
    }
}

float odd_float(std::mt19937_64& rng) {
    if (rng() % 3 == 0) return static_cast<float>(odd_double(rng));
    float v;
    do v = std::bit_cast<float>(static_cast<std::uint32_t>(rng())); while (!std::isfinite(v));
    return v;
}

using Mutation = std::function<void(World&, std::mt19937_64&)>;

// Changes to fields all over the text: early parts, late parts, numbers in
// either width, list lengths and a formotion's name.
std::vector<Mutation> mutations() {
    return {
        [](World& w, std::mt19937_64& r) { w.tick = static_cast<std::uint32_t>(r()); },
        [](World& w, std::mt19937_64& r) { w.rand.state = static_cast<std::uint32_t>(r()); },
        [](World& w, std::mt19937_64& r) { w.players[r() % w.players.size()].pos.x = odd_double(r); },
        [](World& w, std::mt19937_64& r) { w.players[r() % w.players.size()].vel.z = odd_double(r); },
        [](World& w, std::mt19937_64& r) {
            // A value moved from one player to the next: the same number at
            // another place in the text.
            const std::size_t i = r() % (w.players.size() - 1);
            std::swap(w.players[i].fwd, w.players[i + 1].fwd);
        },
        [](World& w, std::mt19937_64& r) {
            auto& q = w.players[r() % w.players.size()].queue;
            if (q.empty() || r() % 2) q.push_back(Command{});
            else q.pop_back();
        },
        [](World& w, std::mt19937_64& r) { w.teams[r() % 2].pass_cone = odd_double(r); },
        [](World& w, std::mt19937_64& r) { w.ball_pos.y = odd_double(r); },
        [](World& w, std::mt19937_64& r) { w.weave_angle = odd_float(r); },
        [](World& w, std::mt19937_64& r) { w.keeper_drift = odd_double(r); },
        [](World& w, std::mt19937_64& r) { w.power_bar.pots[r() % 2][r() % 4] = odd_double(r); },
        [](World& w, std::mt19937_64& r) { w.height_graph.phase = odd_double(r); },
        [](World& w, std::mt19937_64& r) {
            if (!w.formotions) return;
            Slot& s = (*w.formotions)[r() % 2].slots[r() % 3];
            s.a[1] = odd_double(r);
            if (s.formotion) {
                auto f = std::make_shared<Formotion>(*s.formotion);
                if (!f->waypoints.empty()) f->waypoints[r() % f->waypoints.size()].time = odd_float(r);
                f->name += r() % 2 ? "\"\n\x01" : "x";
                s.formotion = std::move(f);
            }
        },
        [](World& w, std::mt19937_64& r) {
            if (w.race) w.race->seekers[r() % 2].pos[0] = odd_double(r);
        },
    };
}

TEST(StateHash, MatchesTheTextsHashWhileAMatchRunsAndFieldsChange) {
    World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 1);
    const auto changes = mutations();
    std::mt19937_64 rng(3);
    std::size_t checked = 0;
    for (int tick = 0; tick < 4000 && !w.over; ++tick) {
        if (tick == 2500) prime_power_bars(w);
        w.step();
        ASSERT_EQ(w.state_hash(), fnv1a64(w.state_text())) << "tick " << w.tick;
        ++checked;
        if (tick % 7 != 0) continue;
        // A copy changed a few times within the tick, hashed after each.
        World changed = w;
        for (int k = 0; k < 3; ++k) {
            changes[rng() % changes.size()](changed, rng);
            ASSERT_EQ(changed.state_hash(), fnv1a64(changed.state_text())) << "tick " << w.tick << " change " << k;
            ++checked;
        }
        // The running match again, after the changed copy.
        ASSERT_EQ(w.state_hash(), fnv1a64(w.state_text())) << "tick " << w.tick;
    }
    EXPECT_GT(checked, 4000u);
}

TEST(StateHash, ChangedFieldsOfAMatchThatKeepsRunning) {
    World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 2);
    for (int i = 0; i < 3000; ++i) w.step();
    prime_power_bars(w);
    std::mt19937_64 rng(5);
    for (int tick = 0; tick < 1500 && !w.over; ++tick) {
        // Only finite, in-range changes, so the match keeps its course.
        if (tick % 5 == 0) {
            const std::size_t i = rng() % w.players.size();
            w.players[i].pos.y += 1e-9;
            w.rand.state ^= 1;
            ASSERT_EQ(w.state_hash(), fnv1a64(w.state_text()));
        }
        w.step();
        ASSERT_EQ(w.state_hash(), fnv1a64(w.state_text())) << "tick " << w.tick;
    }
}

// States past what the hash keeps between calls (more values than it
// tracks, a text longer than its buffers), and back to an ordinary state
// after each.
TEST(StateHash, StatesTooLargeToKeepBetweenCalls) {
    World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 3);
    for (int i = 0; i < 3000; ++i) w.step();
    ASSERT_TRUE(w.formotions);
    const auto grow = [](World& v, std::size_t commands, std::size_t name_chars) {
        v.players[0].queue.assign(commands, Command{});
        for (std::size_t i = 0; i < commands; ++i) v.players[0].queue[i].start = static_cast<std::uint32_t>(i);
        for (auto& slot : (*v.formotions)[0].slots)
            if (slot.formotion) {
                auto f = std::make_shared<Formotion>(*slot.formotion);
                f->name.assign(name_chars, 'n');
                slot.formotion = std::move(f);
                break;
            }
    };
    struct Case {
        std::size_t commands, name_chars;
    };
    // Over 9,000 values in a text of about 110 KB; texts of about 140 KB
    // and 200 KB.
    for (const Case c : {Case{400, 4}, Case{0, 70000}, Case{1000, 20}, Case{260, 100000}, Case{0, 5}}) {
        SCOPED_TRACE(testing::Message() << c.commands << " commands, a name of " << c.name_chars);
        World v = w;
        grow(v, c.commands, c.name_chars);
        for (int tick = 0; tick < 30; ++tick) {
            ASSERT_EQ(v.state_hash(), fnv1a64(v.state_text())) << "tick " << tick;
            v.step();
            if (tick % 10 == 9) grow(v, c.commands + static_cast<std::size_t>(tick), c.name_chars);
        }
        ASSERT_EQ(w.state_hash(), fnv1a64(w.state_text()));
    }
}

// A formotion name whose text needs escapes, kept across ticks and then
// changed by one escaped character.
TEST(StateHash, EscapedTextsAcrossTicks) {
    World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 5);
    for (int i = 0; i < 3000; ++i) w.step();
    ASSERT_TRUE(w.formotions);
    const auto rename = [](World& v, const std::string& name) {
        for (auto& slot : (*v.formotions)[1].slots)
            if (slot.formotion) {
                auto f = std::make_shared<Formotion>(*slot.formotion);
                f->name = name;
                slot.formotion = std::move(f);
            }
    };
    rename(w, "say \"hi\"\n\t\\ \x01\xc2\x85 end");
    for (int tick = 0; tick < 60 && !w.over; ++tick) {
        ASSERT_EQ(w.state_hash(), fnv1a64(w.state_text())) << "tick " << tick;
        w.step();
        if (tick == 30) rename(w, "say \"hi\"\n\t\\ \x02\xc2\x85 end");
    }
}

TEST(StateHash, WorldsTakenInTurnAndOnOtherThreads) {
    World a = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 1);
    World b = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 4);
    for (int i = 0; i < 200; ++i) b.step();
    for (int i = 0; i < 300; ++i) {
        a.step();
        b.step();
        ASSERT_EQ(a.state_hash(), fnv1a64(a.state_text()));
        ASSERT_EQ(b.state_hash(), fnv1a64(b.state_text()));
        ASSERT_NE(a.state_hash(), b.state_hash());
    }
    std::uint64_t hashes[2] = {};
    std::thread ta([&] { hashes[0] = a.state_hash(); });
    std::thread tb([&] { hashes[1] = a.state_hash(); });
    ta.join();
    tb.join();
    EXPECT_EQ(hashes[0], fnv1a64(a.state_text()));
    EXPECT_EQ(hashes[1], hashes[0]);
}

}  // namespace
