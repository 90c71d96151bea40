// The named fields of the event history, read back from whole matches.

#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_formats/formotion.hpp"
#include "kro_sim/event_fields.hpp"

namespace {

using namespace kro_sim;

// Writes a database as text and puts it through the parser, so that every name in FORMOTION_STATES
// has a transfer list holding one formotion, called after the state with an A added. The lists are
// gathered in their own string and follow the last formotion.
kro_formats::FormotionDb formotions() {
    std::string text = "<VERSION = 1>\n";
    std::string lists;
    for (const std::string_view state : kro_formats::FORMOTION_STATES) {
        text += fmt::format("<FORMOTION>\n{{\n\tname = {}A\n\tflags = 7\n\ttimesteps = 48\n", state);
        // Waypoint times are 1/3, 2/3 and 1, while x goes -0.3, 0, 0.3 and z goes 0, 0.5, 1.
        for (int k = 0; k < 3; ++k)
            text += fmt::format(
                "\t<WAYPOINT>\n\t{{\n\t\ttime = {};\n\t\tpos = {} 0.1 {};\n\t\tvel = 0.5 0 0.5;\n"
                "\t\theading = 0 0 1;\n\t\tflags = 1;\n\t}}\n",
                (k + 1) / 3.0, 0.3 * k - 0.3, 0.5 * k);
        text += "}\n";
        lists += fmt::format("<TRANSFERLIST = eFT_{}>\n{{\n\tformotions = {}A NULL\n}}\n", state, state);
    }
    text += lists;
    auto db = kro_formats::formotion::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(db);
    // EXPECT_TRUE does not stop the function, so a failed parse must yield an empty database here
    // instead of dereferencing a missing result.
    return db ? *db : kro_formats::FormotionDb{};
}

TEST(EventFields, EveryEventOfAMatchNamesPlayersTeamsAndHoopsInRange) {
    std::set<EventKind> seen;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        World w = World::create(Console::create(), seed);
        std::vector<std::array<float, 8>> track;
        for (int i = 0; i < 64; ++i) {
            // The 64 points make a closed ellipse at height 28, reaching 80 along x and 40 along
            // z; i = 16 is a quarter turn, near (0, 28, 40).
            const float t = static_cast<float>(i) / 64.0f * 6.2831853f;
            track.push_back({0, 0, 0, 1, 80 * std::cos(t), 28, 40 * std::sin(t), 0});
        }
        w.set_race_path(*RacePath::create(track, 1.0));
        w.set_formotions(formotions(), {nullptr, nullptr});
        w.momentum = 15.0;
        w.reset_for_kickoff();
        // At most 5760 steps are run, and fewer if the match ends first.
        for (int i = 0; i < 24 * 240 && !w.over; ++i) w.step();
        for (const Event& e : w.events) {
            const auto f = event_fields(e);
            // This has to be an ASSERT, since the lines below dereference f.
            ASSERT_TRUE(f.has_value()) << int(e.kind);
            EXPECT_EQ(static_cast<std::uint8_t>(f->kind), e.kind);
            seen.insert(f->kind);
            const std::string what = fmt::format("kind {} at tick {}", e.kind, e.tick);
            // Optional fields are range-checked only where the event carries them.
            if (f->player) { EXPECT_LT(*f->player, w.players.size()) << what; }
            if (f->other) {
                EXPECT_LT(*f->other, w.players.size()) << what;
            }
            if (f->team) { EXPECT_LT(*f->team, 2u) << what; }
            if (f->hoop) { EXPECT_LT(*f->hoop, 6u) << what; }
            if (f->kind == EventKind::Pass || f->kind == EventKind::Shot) { EXPECT_GE(f->at, e.tick) << what; }
            if (f->kind == EventKind::Shot) { EXPECT_TRUE(std::isfinite(f->power) && f->power >= 0.0) << what; }
            if (f->kind == EventKind::SeekerEvent) { EXPECT_LE(f->code, 6) << what; }
            // These four kinds must carry both a player and a team, because both are dereferenced
            // without a test.
            if (f->kind == EventKind::Toss || f->kind == EventKind::Summon || f->kind == EventKind::SpecialMove ||
                f->kind == EventKind::TeamMove) {
                EXPECT_EQ(w.players[*f->player].team, *f->team) << what;
            }
        }
    }
    // The matches are long enough to show the common kinds.
    for (const EventKind k : {EventKind::Pass, EventKind::Catch, EventKind::Goal, EventKind::KickOff}) {
        // The set spans the three seeds, so a kind needs to turn up in just one match.
        EXPECT_TRUE(seen.count(k)) << int(k);
    }
}

TEST(EventFields, UnknownKindHasNoFields) {
    Event e;
    // The count itself is not a kind, so the lookup must return nothing for it.
    e.kind = EVENT_KIND_COUNT;
    EXPECT_FALSE(event_fields(e).has_value());
}

}  // namespace
