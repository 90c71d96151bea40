/*
 * Exercises a budget that caps what one load may draw, by kind of cost, and that refuses further
 * work with a readable line instead of stopping the load. Takes, picture decisions and memoised
 * values go through one LoadBudget, which keeps the totals, the refusals and the lines. A picture
 * is asked for with may_decode, may be checked by size with may_hold, and ends in picture_decoded
 * or picture_failed, all under a key that identifies the file. Scopes make a budget current for
 * the thread that opens them, while the budget itself can be shared between threads.
 */
#include "kro_formats/load_budget.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kro_formats::LoadBudget;
using kro_formats::LoadCost;
using kro_formats::LoadLimits;
using State = kro_formats::PictureRecord::State;

// Starts from the game's limits and lowers four of them, so a test can reach a limit in a few
// calls while the other costs keep their normal room.
LoadLimits small_limits() {
    LoadLimits l = LoadLimits::game();
    l[LoadCost::Lists] = 3;
    l[LoadCost::Pictures] = 2;
    l[LoadCost::FailedPictures] = 2;
    l[LoadCost::CpuTexels] = 100;
    return l;
}

// The sink captures this, so a Said must outlive the budget that uses it and must not be moved.
// The tests declare it first, which means it is destroyed last.
struct Said {
    std::vector<std::string> lines;
    LoadBudget::LineSink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(LoadBudget, PastALimitSaysOneLineNamingWhatWasLeftOutAndTheLoadGoesOn) {
    Said said;
    LoadBudget budget("the match", small_limits(), said.sink());
    EXPECT_TRUE(budget.take(LoadCost::Lists, 3, "a.txt"));
    EXPECT_FALSE(budget.take(LoadCost::Lists, 1, "b.txt"));
    EXPECT_FALSE(budget.take(LoadCost::Lists, 1, "c.txt"));
    EXPECT_EQ(budget.used(LoadCost::Lists), 3u);
    EXPECT_EQ(budget.refused(LoadCost::Lists), 2u);
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0], "b.txt: left out: the match opens more than 3 lists");
    EXPECT_EQ(budget.lines(), said.lines);
    EXPECT_TRUE(budget.refused_any());
    // Other costs still draw.
    EXPECT_TRUE(budget.take(LoadCost::Entries, 10, "a.txt"));
    // Giving back 2 of the 3 leaves 1 used, so a take of 2 lands exactly on the limit again, even
    // though this cost has already been refused.
    budget.give_back(LoadCost::Lists, 2);
    EXPECT_TRUE(budget.take(LoadCost::Lists, 2, "d.txt"));
}

// Lines passed to tell join the same ordered list as the budget's own, and they make refused_any
// true although no limit was passed.
TEST(LoadBudget, ALoadersOwnLinesAreKeptWithTheBudgets) {
    Said said;
    LoadBudget budget("the screen", small_limits(), said.sink());
    EXPECT_FALSE(budget.refused_any());
    budget.tell("screens/a.ron: 1:2: expected a struct");
    EXPECT_TRUE(budget.refused_any());
    EXPECT_FALSE(budget.take(LoadCost::Lists, 4, "b.txt"));
    EXPECT_EQ(budget.lines(), (std::vector<std::string>{"screens/a.ron: 1:2: expected a struct",
                                                        "b.txt: left out: the screen opens more than 3 lists"}));
    EXPECT_EQ(said.lines, budget.lines());
}

TEST(LoadBudget, LimitsHoldAtTheEdgesOfTheCount) {
    Said said;
    LoadLimits l = small_limits();
    l[LoadCost::Bytes] = UINT64_MAX;
    LoadBudget budget("the load", l, said.sink());
    EXPECT_TRUE(budget.take(LoadCost::Bytes, UINT64_MAX - 1, "x"));
    // Adding 2 to UINT64_MAX - 1 would wrap to 0 and look like it fits, so the check must compare
    // against the room left. The next take of 1 then reaches the limit exactly.
    EXPECT_FALSE(budget.take(LoadCost::Bytes, 2, "y"));  // no wrap
    EXPECT_TRUE(budget.take(LoadCost::Bytes, 1, "z"));
    EXPECT_FALSE(budget.take(LoadCost::CpuTexels, UINT64_MAX, "huge"));
    EXPECT_TRUE(budget.fits(LoadCost::CpuTexels, 100));
    EXPECT_FALSE(budget.fits(LoadCost::CpuTexels, 101));
    EXPECT_TRUE(budget.take(LoadCost::ShaderTrials, 0, "none"));
    // The totals are unsigned, so going below 0 would wrap to a huge value and block later takes.
    budget.give_back(LoadCost::Files, 5);  // nothing taken: stays 0
    EXPECT_EQ(budget.used(LoadCost::Files), 0u);
}

// File names reach the lines from the data being loaded. The escape byte could drive a terminal
// and the bytes e2 80 ae are U+202E, which reverses the direction of displayed text, so neither
// may appear raw.
TEST(LoadBudget, LinesEscapeControlsInWhatTheyName) {
    Said said;
    LoadBudget budget("the screen", small_limits(), said.sink());
    EXPECT_FALSE(budget.take(LoadCost::CpuTexels, 101, "evil\x1b[2J\xe2\x80\xae.png"));
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0].find('\x1b'), std::string::npos);
    EXPECT_EQ(said.lines[0].find("\xe2\x80\xae"), std::string::npos);
    EXPECT_NE(said.lines[0].find("left out: the screen holds more than 100 texels of pictures"), std::string::npos);
}

// The key, not the spelling of the name, decides whether a picture is the same one; the name only
// goes into the lines. State moves from New to Decoded, LeftOut or Failed, and in these last three
// states may_decode answers false.
TEST(LoadBudget, PicturesAreCountedOncePerFileAndFailuresRemembered) {
    Said said;
    LoadBudget budget("the match", small_limits(), said.sink());
    EXPECT_EQ(budget.picture("#1:1").state, State::New);
    ASSERT_TRUE(budget.may_decode("#1:1", "a.png"));
    EXPECT_TRUE(budget.picture_decoded("#1:1", 60, "a.png"));
    // Asked again (another spelling of the same file): decoded already.
    EXPECT_FALSE(budget.may_decode("#1:1", "A.PNG"));
    EXPECT_EQ(budget.picture("#1:1").state, State::Decoded);
    // Reporting a decoded key again succeeds without drawing, so the totals stay at 60 texels and
    // 1 picture.
    EXPECT_TRUE(budget.picture_decoded("#1:1", 60, "A.PNG"));
    EXPECT_EQ(budget.used(LoadCost::CpuTexels), 60u);
    EXPECT_EQ(budget.used(LoadCost::Pictures), 1u);

    // Past the texels: left out with its line, nothing drawn.
    ASSERT_TRUE(budget.may_decode("#1:2", "b.png"));
    // 60 + 41 is 101, one past the limit. The refusal must not leave the picture count raised
    // either, which is why both totals are checked below.
    EXPECT_FALSE(budget.picture_decoded("#1:2", 41, "b.png"));
    EXPECT_EQ(budget.picture("#1:2").state, State::LeftOut);
    EXPECT_EQ(budget.picture("#1:2").error, "b.png: left out: the match holds more than 100 texels of pictures");
    EXPECT_EQ(budget.used(LoadCost::Pictures), 1u);
    EXPECT_EQ(budget.used(LoadCost::CpuTexels), 60u);
    EXPECT_FALSE(budget.may_decode("#1:2", "b.png"));

    // Failures are remembered and counted; past their limit nothing new is tried.
    ASSERT_TRUE(budget.may_decode("#2:1", "bad1.png"));
    budget.picture_failed("#2:1", "bad1.png: not a PNG");
    // The same failure reported twice counts once; otherwise the limit of 2 would already be
    // reached and bad2.png could not be tried.
    budget.picture_failed("#2:1", "bad1.png: not a PNG");
    EXPECT_EQ(budget.used(LoadCost::FailedPictures), 1u);
    EXPECT_EQ(budget.picture("#2:1").state, State::Failed);
    EXPECT_EQ(budget.picture("#2:1").error, "bad1.png: not a PNG");
    ASSERT_TRUE(budget.may_decode("#2:2", "bad2.png"));
    budget.picture_failed("#2:2", "bad2.png: not a PNG");
    // Failures now stand at 2 of 2, so a key not seen before is left out although the picture
    // count still has room, with 1 of 2 used.
    EXPECT_FALSE(budget.may_decode("#2:3", "c.png"));
    EXPECT_EQ(budget.picture("#2:3").state, State::LeftOut);
    EXPECT_EQ(said.lines.back(), "c.png: left out: the match stops decoding after 2 pictures that do not decode");
}

// may_hold lets a loader act on the size in a file's header before spending memory on the pixels.
// It reserves nothing, so the texels are drawn only by picture_decoded.
TEST(LoadBudget, AHeaderPastTheTexelsLeavesThePictureOutBeforeItIsDecoded) {
    Said said;
    LoadBudget budget("the match", small_limits(), said.sink());
    ASSERT_TRUE(budget.may_decode("#1", "a.fsh"));
    // Within the texels: nothing drawn until it is decoded.
    EXPECT_TRUE(budget.may_hold("#1", 100, "a.fsh"));
    EXPECT_EQ(budget.used(LoadCost::CpuTexels), 0u);
    ASSERT_TRUE(budget.picture_decoded("#1", 60, "a.fsh"));
    // 60 more texels would make 120, but this key has already paid for its own, so the answer
    // stays true.
    EXPECT_TRUE(budget.may_hold("#1", 60, "A.FSH"));
    // Past them: left out with one line for every such picture, never failed.
    for (const std::string key : {"#2", "#3"}) {
        ASSERT_TRUE(budget.may_decode(key, key + ".fsh"));
        EXPECT_FALSE(budget.may_hold(key, 41, key + ".fsh"));
        EXPECT_EQ(budget.picture(key).state, State::LeftOut);
        EXPECT_FALSE(budget.may_decode(key, key + ".fsh"));
    }
    EXPECT_EQ(said.lines, std::vector<std::string>{"#2.fsh: left out: the match holds more than 100 texels of pictures"});
    EXPECT_EQ(budget.used(LoadCost::FailedPictures), 0u);
    // Refusals count the pictures turned away, 2, and not the 82 texels they asked for.
    EXPECT_EQ(budget.refused(LoadCost::CpuTexels), 2u);
    EXPECT_EQ(budget.used(LoadCost::CpuTexels), 60u);
}

// Each picture takes a single texel, so the count of 2 is what runs out. The third is refused by
// may_decode, before any decoding work is done.
TEST(LoadBudget, PicturesPastTheirCountAreLeftOut) {
    Said said;
    LoadLimits l = small_limits();
    l[LoadCost::FailedPictures] = 10;
    LoadBudget budget("the load", l, said.sink());
    for (int i = 0; i < 2; ++i) {
        const std::string key = "#p" + std::to_string(i);
        ASSERT_TRUE(budget.may_decode(key, key));
        ASSERT_TRUE(budget.picture_decoded(key, 1, key));
    }
    EXPECT_FALSE(budget.may_decode("#p2", "third.png"));
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0], "third.png: left out: the load decodes more than 2 pictures");
}

// What each refusal left out is kept by cost for a load that asks, takes
// and pictures' alike, each once; past the cap the load says it cut them.
TEST(LoadBudget, WhatEachRefusalLeftOutIsKeptWhenAsked) {
    // Without keep_left_out the list stays empty even after a refusal, so loads that never ask do
    // not pay for it.
    LoadBudget quiet("the match", small_limits(), [](std::string_view) {});
    EXPECT_FALSE(quiet.take(LoadCost::Lists, 4, "a.txt"));
    EXPECT_TRUE(quiet.left_out().empty());

    LoadBudget budget("the match", small_limits(), [](std::string_view) {});
    budget.keep_left_out();
    EXPECT_FALSE(budget.take(LoadCost::Lists, 4, "a.txt"));
    EXPECT_FALSE(budget.take(LoadCost::Lists, 4, "a.txt"));
    ASSERT_TRUE(budget.may_decode("#1", "big.fsh"));
    EXPECT_FALSE(budget.may_hold("#1", 101, "big.fsh"));
    EXPECT_EQ(budget.left_out(), (LoadBudget::LeftOut{{LoadCost::Lists, "a.txt"}, {LoadCost::CpuTexels, "big.fsh"}}));
    EXPECT_FALSE(budget.left_out_cut());
    // Two entries are already held, so adding the cap's worth of new names goes two past it. The
    // size stops at the cap and the flag tells that the list is incomplete.
    for (std::size_t i = 0; i < LoadBudget::MAX_KEPT_LEFT_OUT; ++i)
        EXPECT_FALSE(budget.take(LoadCost::Lists, 4, "l" + std::to_string(i)));
    EXPECT_EQ(budget.left_out().size(), LoadBudget::MAX_KEPT_LEFT_OUT);
    EXPECT_TRUE(budget.left_out_cut());
}

// Values are held by type and key together and handed out as shared pointers to one const object.
// A request for a key from inside its own maker has to return null, since waiting for it would
// never end.
TEST(LoadBudget, MemoMakesEachValueOncePerKeyAndTellsACycle) {
    LoadBudget budget("the load", small_limits(), [](std::string_view) {});
    int made = 0;
    auto a = budget.memo<std::string>("list.txt", [&] { ++made; return std::string("one"); });
    auto b = budget.memo<std::string>("list.txt", [&] { ++made; return std::string("two"); });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(*b, "one");
    EXPECT_EQ(made, 1);
    // Another type under the same key is another value.
    auto n = budget.memo<int>("list.txt", [] { return 7; });
    EXPECT_EQ(*n, 7);
    // A key asked for while it is being made gives null.
    std::shared_ptr<const int> inner;
    auto outer = budget.memo<int>("self", [&] {
        inner = budget.memo<int>("self", [] { return 1; });
        return 2;
    });
    EXPECT_EQ(inner, nullptr);
    // The null given to the inner request does not spoil the outer value, which finishes and is
    // stored as usual.
    EXPECT_EQ(*outer, 2);
}

// What is drawn while a value is made is kept under its key, the innermost
// one's when values are made inside each other; the rest under "".
TEST(LoadBudget, DrawnIsKeptUnderTheValueBeingMade) {
    LoadBudget budget("the load", LoadLimits::game(), [](std::string_view) {});
    EXPECT_TRUE(budget.take(LoadCost::Files, 1, "before"));
    EXPECT_TRUE(budget.drawn().empty());  // kept only once asked
    budget.keep_drawn();
    EXPECT_TRUE(budget.take(LoadCost::Files, 1, "a"));
    (void)budget.memo<int>("skeleton x", [&] {
        EXPECT_TRUE(budget.take(LoadCost::Bytes, 10, "x"));
        (void)budget.memo<int>("archive block y", [&] {
            EXPECT_TRUE(budget.take(LoadCost::Bytes, 5, "y"));
            return 0;
        });
        EXPECT_TRUE(budget.take(LoadCost::Files, 1, "x"));
        return 0;
    });
    // Made once: asked again, nothing more is drawn.
    (void)budget.memo<int>("skeleton x", [&] {
        ADD_FAILURE() << "made twice";
        return 0;
    });
    EXPECT_FALSE(budget.take(LoadCost::Lists, 1u << 20, "past"));
    const LoadBudget::Drawn drawn = budget.drawn();
    ASSERT_EQ(drawn.size(), 3u);
    // The lookup throws if a key is missing, and the result is indexed by the numeric value of the
    // cost.
    const auto at = [&](std::string_view key, LoadCost cost) { return drawn.at(std::string(key))[static_cast<std::size_t>(cost)]; };
    // The take named "before" came ahead of keep_drawn and is not included, so this is 1 and not
    // 2.
    EXPECT_EQ(at("", LoadCost::Files), 1u);
    EXPECT_EQ(at("", LoadCost::Lists), 0u);  // a refused take draws nothing
    EXPECT_EQ(at("skeleton x", LoadCost::Bytes), 10u);
    EXPECT_EQ(at("skeleton x", LoadCost::Files), 1u);
    EXPECT_EQ(at("archive block y", LoadCost::Bytes), 5u);
}

// The current budget is a per-thread setting that a scope puts back when it ends, so inner scopes
// must close before outer ones. Four workers try 1500 takes each, 6000 in all, against a limit of
// 4000, leaving exactly 4000 accepted and 2000 refused if no update is lost.
TEST(LoadBudget, ScopesNestPerThreadAndTakesFromThreadsAddUp) {
    EXPECT_EQ(LoadBudget::current(), nullptr);
    LoadLimits l = small_limits();
    l[LoadCost::Entries] = 4000;
    LoadBudget outer("outer", l, [](std::string_view) {});
    LoadBudget inner("inner", l, [](std::string_view) {});
    {
        LoadBudget::Scope a(outer);
        EXPECT_EQ(LoadBudget::current(), &outer);
        {
            LoadBudget::Scope b(inner);
            EXPECT_EQ(LoadBudget::current(), &inner);
        }
        EXPECT_EQ(LoadBudget::current(), &outer);
        std::atomic<int> taken{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&] {
                EXPECT_EQ(LoadBudget::current(), nullptr);  // a worker opens its own scope
                LoadBudget::Scope in(outer);
                for (int i = 0; i < 1500; ++i)
                    if (LoadBudget::current()->take(LoadCost::Entries, 1, "entry")) ++taken;
            });
        }
        // The workers refer to the budget and the counter by reference, so they must be joined
        // before the totals are read and before either goes away.
        for (auto& w : workers) w.join();
        EXPECT_EQ(taken.load(), 4000);
        EXPECT_EQ(outer.used(LoadCost::Entries), 4000u);
        EXPECT_EQ(outer.refused(LoadCost::Entries), 2000u);
        // Even with refusals arriving from several threads, the cost still gets a single line.
        EXPECT_EQ(outer.lines().size(), 1u);
    }
    EXPECT_EQ(LoadBudget::current(), nullptr);
}

}  // namespace

namespace {

// A request from another thread is not a cycle, so it must block until the value is ready and then
// share it, rather than return null or run its own maker.
TEST(LoadBudget, MemoAskedOnAnotherThreadWaitsForTheOneBeingMade) {
    LoadBudget budget("the load", LoadLimits::game(), [](std::string_view) {});
    std::atomic<int> made{0};
    std::atomic<bool> started{false};
    std::shared_ptr<const int> first;
    std::thread maker([&] {
        first = budget.memo<int>("k", [&] {
            started = true;
            ++made;
            // Long enough that the other thread asks while this is made.
            for (int i = 0; i < 200 && made.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 5;
        });
    });
    while (!started) std::this_thread::yield();
    auto second = budget.memo<int>("k", [&] { ++made; return 6; });
    // The maker thread writes first, so it may be read only after the join.
    maker.join();
    ASSERT_TRUE(second && first);
    EXPECT_EQ(*second, 5);
    EXPECT_EQ(made.load(), 1);
}

}  // namespace
