/*
 * Drives the screens editor without a window over a small front end written to a temporary folder,
 * and checks its runner, override tables, undo steps, play clock and saved files. A typical test
 * builds an editor, starts its runner, and changes the edits either through the editor's calls or
 * straight in the runner. Edits made straight in the runner reach the front end's override tables
 * through apply_edits. What a save did is read from the status text and from the pack folder. Two
 * of the later tests also take in other editors, because they share one rule: a file another
 * program changed is not overwritten without asking.
 */
#include "kro_studio/screens_editor.hpp"

#include <fstream>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/hud_document.hpp"
#include "kro_studio/looks_editor.hpp"
#include "kro_studio/pack_editor.hpp"
#include "kro_studio/packs_shaders.hpp"
#include "kro_studio/packs_tuning.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/pe_writer.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kro_studio {
namespace {

namespace fs = std::filesystem;
namespace fe = kro_frontend;
using kro_formats::name_hash;
using Clock = std::chrono::steady_clock;

// Layers are keyed by the hash of their name, in the edits and in the override tables alike, so
// the tests look both up with these values.
const std::uint32_t TITLE = name_hash("title_buttons");
const std::uint32_t BACKDROP = name_hash("fe_backdrop");

// The synthetic front end with its first screen named StartScreen.
class ScreensHarness : public ::testing::Test {
protected:
    // Writes the synthetic files below a new folder, replacing two of them on the way, and then
    // opens the result as game data. A fatal failure in here keeps the test body from running, so
    // the tests use data_ without checking it.
    void SetUp() override {
        std::random_device rd;
        // Two 32-bit draws fill one 64-bit number, so test processes running side by side get
        // folders of their own.
        root_ = fs::temp_directory_path() / fmt::format("kro-screens-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        // The pair is taken by value, since the bytes of two files are replaced before they are
        // written.
        for (auto [path, bytes] : kro_testkit::synthetic_front_end()) {
            if (path == "frontend/ScrnLst/Screens.lst") {
                std::string text(bytes.begin(), bytes.end());
                // The 7 is the length of "Title {"; the longer name makes the text grow. The text
                // has to be there: with no match, replace would throw on the position that find
                // returns.
                text.replace(text.find("Title {"), 7, "StartScreen {");
                bytes.assign(text.begin(), text.end());
            } else if (path == "frontend/ScrnLst/game.flo") {
                // Links name their target by its index in the order the nodes are added:
                // StartScreen is 0, Options 1 and Credits 2. StartScreen thus leads to both
                // others, and both lead back to it. The start choices and the boot test rely on
                // these names and on this order.
                kro_testkit::FlowBuilder flow;
                flow.open_group("Front");
                flow.node("StartScreen", "StartScreen");
                flow.link_node(1);
                flow.link_node(2);
                flow.node("Options", "Options");
                flow.link_node(0);
                flow.node("Credits", "Credits");
                flow.link_node(0);
                flow.close_group();
                bytes = kro_testkit::write_flow(flow.flow());
            }
            write(root_ / "data" / path, bytes);
        }
        kro_testkit::ExeTablesWriter exe;
        exe.add_load_set(3, "common", {{"textures", "frontend/common"}});
        write(root_ / "KRO.exe", exe.build());
        auto data = kro_assets::GameData::open(root_ / "data");
        ASSERT_TRUE(data.has_value());
        data_ = std::make_shared<const kro_assets::GameData>(std::move(*data));
    }
    void TearDown() override {
        // With an error code passed in, a failed clean-up does not throw out of the fixture.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Makes the missing parent folders first, as a stream does not create them. The stream is a
    // temporary, so the file is closed at the end of the statement and can be read straight after.
    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Only the path: the fixture does not create the folder. A test that needs a file in it
    // beforehand makes the folder itself, and a save into it works without that.
    fs::path pack() const { return root_ / "pack" / "screens"; }
    // The first exe path does not exist, so an editor made here has to get past it to the second.
    // With nullopt as the start choice, the editor starts at StartScreen by itself.
    ScreensEditor editor(std::optional<fs::path> pack_folder, std::vector<fs::path> bases = {}) {
        return ScreensEditor(data_, {root_ / "missing.exe", root_ / "KRO.exe"}, std::move(pack_folder),
                             std::move(bases), std::nullopt);
    }
    // Starts the runner in one call instead of over two frames, with the status set to what the
    // first frame would have left. It hands back the same editor, so it can wrap an emplace. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    static ScreensEditor& started(ScreensEditor& ed) {
        ed.status = std::string(SCREENS_LOADING);
        ed.start_runner();
        EXPECT_TRUE(ed.runner.has_value()) << ed.status;
        return ed;
    }

    fs::path root_;
    // Shared and const, so several editors in one test can read the same opened data, as the save
    // test does with its second editor.
    std::shared_ptr<const kro_assets::GameData> data_;
};

// The first update sets only the status text, and the second does the loading, which leaves a
// frame in between to draw the text.
TEST_F(ScreensHarness, FirstFrameShowsTheLoadingTextAndTheSecondStarts) {
    ScreensEditor ed = editor(pack());
    const auto t0 = Clock::now();
    EXPECT_TRUE(ed.frame_update(t0));
    EXPECT_EQ(ed.status, "Loading the front end's scripts...");
    EXPECT_FALSE(ed.runner.has_value());
    ed.frame_update(t0);
    EXPECT_EQ(ed.status, "Started at StartScreen");
    ASSERT_TRUE(ed.runner.has_value());
    // Starting runs one tick by itself, so the tick counts in the other tests begin at 1, not 0.
    EXPECT_EQ(ed.runner->ticks, 1u);
    // "boot" comes ahead of the flow's nodes, which keep the order they have in the flow.
    EXPECT_EQ(ed.start_choices, (std::vector<std::string>{"boot", "StartScreen", "Options", "Credits"}));
    EXPECT_EQ(layer_display_name(*ed.runner, TITLE), "title_buttons");
    // A hash that no known name matches is shown as eight hex digits, padded with zeros.
    EXPECT_EQ(layer_display_name(*ed.runner, 0xAB12), "0000ab12");
    EXPECT_EQ(ed.runner->session.front_end.disc.get(), ed.disc.get());
    // 16:9 widens x on each side.
    EXPECT_FLOAT_EQ(ed.runner->view_rect[0], -85.33333f);
    // The widening is the distance added on the left, so it equals the view's left edge with the
    // sign turned.
    EXPECT_FLOAT_EQ(ed.runner->session.front_end.widening[0], 85.33333f);
}

// Here the exe list is empty and the start still succeeds. Node 0 is StartScreen, but the status
// names the choice that was made, "boot".
TEST_F(ScreensHarness, BootStartsTheFlowAtItsFirstNode) {
    ScreensEditor ed(data_, {}, pack(), {}, "boot");
    started(ed);
    EXPECT_EQ(ed.status, "Started at boot");
    EXPECT_TRUE(ed.runner->session.booted);
    EXPECT_EQ(ed.runner->session.screens.current_node, 0u);
}

TEST_F(ScreensHarness, OnlyRealChangesReachTheOverrideTables) {
    ScreensEditor ed = editor(pack());
    started(ed);
    auto& layer = ed.runner->edits[TITLE];
    layer = fe::LayerLayout{"title_buttons", TITLE, {}, {}};
    // Negative zero compares equal to zero, so this object has a note and no real change. It must
    // not get a row in object_layouts.
    layer.objects.push_back(fe::ObjectLayout{.id = 1, .note = "n", .offset = {-0.0f, 0.0f}});
    layer.objects.push_back(fe::ObjectLayout{.id = 2, .text = "Go"});
    layer.objects.push_back(fe::ObjectLayout{.id = 3, .image = "gone.png"});
    layer.objects.push_back(fe::ObjectLayout{.id = 4, .image = "frontend/x.fsh", .pin_y = {fe::Edge::Kind::End, 0}});
    ed.apply_edits();
    // A reference into the running session, so the checks after the second apply_edits see the
    // tables as they are then.
    const kro_plix::FrontEnd& front = ed.runner->session.front_end;
    // Only object 4 counts, for its pin. Texts and pictures go to tables of their own, so objects
    // 2 and 3 add no layout row.
    EXPECT_EQ(front.object_layouts.size(), 1u);
    EXPECT_EQ(front.object_layouts.at({TITLE, 4}).pin_y.mode, kro_plix::PinMode::End);
    EXPECT_EQ(front.text_overrides.at({TITLE, 2}), u"Go");
    EXPECT_FALSE(front.image_overrides.contains({TITLE, 3}));  // no such PNG in the images folder
    EXPECT_TRUE(front.image_overrides.contains({TITLE, 4}));
    // Applying empty edits has to clear the rows of the previous call: the tables mirror the
    // current edits and do not pile up.
    ed.runner->edits.clear();
    ed.apply_edits();
    EXPECT_TRUE(front.object_layouts.empty() && front.text_overrides.empty() && front.image_overrides.empty());

    // A cutscene request is read once: the mark moves past it.
    ed.runner->session.front_end.host_commands.push_back({kro_plix::HostCommand::Kind::PlayCutScene, {}, {}});
    ed.tick(640, 480);
    EXPECT_EQ(ed.runner->host_commands_read, front.host_commands.size());
}

TEST_F(ScreensHarness, AStartAtNoNodeFailsWithItsName) {
    ScreensEditor ed = editor(pack());
    ed.start_at = "Nowhere";
    // With the loading text already in place, the next frame_update goes straight to the start, so
    // one call is enough to reach the failure.
    ed.status = std::string(SCREENS_LOADING);
    ed.frame_update(Clock::now());
    EXPECT_FALSE(ed.runner.has_value());
    EXPECT_EQ(ed.status, "Could not start Nowhere: no flow node Nowhere");
    ed.frame_update(Clock::now());  // a failed start is not tried again by itself
    EXPECT_FALSE(ed.runner.has_value());
}

TEST_F(ScreensHarness, NudgesAndScalesOfTheSelectedObject) {
    ScreensEditor ed = editor(pack());
    started(ed);
    ed.nudge_selected(1, 0);  // nothing selected: nothing happens
    EXPECT_TRUE(ed.runner->edits.empty());
    // The selection is a layer hash and an object id. Object 11 is also used by later tests, as a
    // sprite of the title layer.
    ed.runner->selection = ObjectSelection{TITLE, 11};
    for (int k = 0; k < 5; ++k) ed.tick(1280, 720);  // the screen's layers are built
    ed.nudge_selected(1, 0);
    ed.nudge_selected(1, 0);
    // The first nudge creates the layer's entry and the object's, and the second adds to the same
    // one: 1 + 1 = 2.
    const fe::ObjectLayout& o = ed.runner->edits.at(TITLE).objects.at(0);
    EXPECT_EQ(o.offset, (std::array<float, 2>{2, 0}));
    // A new entry gets a note with the object's kind and its id in hex, so 11 reads 0000000b.
    EXPECT_EQ(o.note, "Sprite 0000000b");
    EXPECT_EQ(ed.runner->edits.at(TITLE).layer, "title_buttons");
    // Nudging applies the edits itself: the session's table already holds the new offset without a
    // call to apply_edits.
    const auto& table = ed.runner->session.front_end.object_layouts;
    ASSERT_TRUE(table.contains({TITLE, 11}));
    EXPECT_EQ(table.at({TITLE, 11}).offset, (std::array<float, 2>{2, 0}));

    // A nudge adds to a fractional offset without snapping it to a whole number: 0.25 + 10 gives
    // 10.25.
    ed.object_layout_mut(TITLE, 11).offset = {0.25f, 0};
    ed.nudge_selected(10, 0);
    EXPECT_FLOAT_EQ(ed.runner->edits.at(TITLE).objects[0].offset[0], 10.25f);

    struct Case {
        float from, factor, to;
    };
    // The products are rounded and kept within bounds. 0.06 * 0.9090909 is about 0.0545 and comes
    // out as 0.055; 0.05 * 0.990099 is about 0.0495 and stays at 0.05; 19 * 1.1 is 20.9 and stops
    // at 20.
    for (const Case c : {Case{0.06f, 0.9090909f, 0.055f}, Case{0.05f, 0.990099f, 0.05f}, Case{19, 1.1f, 20}}) {
        ed.object_layout_mut(TITLE, 11).scale = c.from;
        ed.scale_selected(c.factor);
        EXPECT_FLOAT_EQ(ed.runner->edits.at(TITLE).objects[0].scale, c.to) << c.from;
    }
}

TEST_F(ScreensHarness, UndoKeepsFiveHundredStepsAndRedoFollows) {
    ScreensEditor ed = editor(pack());
    started(ed);
    ed.runner->selection = ObjectSelection{TITLE, 12};
    ed.nudge_selected(1, 0);
    ed.record_undo_step(true, false);  // a drag still held: no step yet
    EXPECT_TRUE(ed.runner->undo.empty());
    // Once the drag is released, the whole change since the last recorded state becomes one step.
    ed.record_undo_step(false, false);
    // Together with the step above this records 501 steps, one more than the history holds, and
    // leaves the x offset at 501.
    for (int k = 1; k < 501; ++k) {
        ed.nudge_selected(1, 0);
        ed.record_undo_step(false, false);
    }
    EXPECT_EQ(ed.runner->undo.size(), 500u);
    // Undo with a change not yet recorded goes back to the last recorded state.
    ed.nudge_selected(0, 1);
    ed.undo();
    EXPECT_EQ(ed.runner->edits.at(TITLE).objects[0].offset, (std::array<float, 2>{501, 0}));
    // The unrecorded change is not lost by the undo: it is turned into a step first, so redo can
    // bring it back.
    EXPECT_EQ(ed.runner->redo.size(), 1u);
    ed.redo();
    EXPECT_EQ(ed.runner->edits.at(TITLE).objects[0].offset, (std::array<float, 2>{501, 1}));
    // More calls than there are steps; those that find the history empty leave the edits alone.
    for (int k = 0; k < 600; ++k) ed.undo();
    // The 501 recorded steps drop the state before the first nudge, leaving x = 1 to 500. The undo
    // that first recorded the y nudge added x = 501 and pushed out x = 1. That leaves x = 2 as the
    // oldest state to return to.
    EXPECT_EQ(ed.runner->edits.at(TITLE).objects[0].offset, (std::array<float, 2>{2, 0}));  // the oldest is forgotten
    ed.nudge_selected(1, 0);
    ed.record_undo_step(false, false);
    // A new change after an undo starts another line of history, so the steps that could be redone
    // are dropped.
    EXPECT_TRUE(ed.runner->redo.empty());
}

TEST_F(ScreensHarness, PlayClockTicksAtTwentyFourASecondAndCapsTheBacklog) {
    ScreensEditor ed = editor(pack());
    started(ed);
    const auto t0 = Clock::now();
    using std::chrono::milliseconds;
    // The first call only takes its time as the starting point; the one tick counted is that of
    // the start.
    EXPECT_TRUE(ed.advance_play_clock(t0));
    EXPECT_EQ(ed.runner->ticks, 1u);
    ed.advance_play_clock(t0 + milliseconds(500));
    // Half a second is worth 0.5 * 24 = 12 ticks, but one call runs at most four, so a long stall
    // does not make the editor race to catch up.
    EXPECT_EQ(ed.runner->ticks, 5u);  // four ticks, not twelve
    // Empties what the capped call may have left over, so the sums below start from zero.
    ed.runner->time_bank = 0;
    ed.advance_play_clock(t0 + milliseconds(530));
    // 30 ms is less than one tick of about 41.7 ms, so the time is only saved up.
    EXPECT_EQ(ed.runner->ticks, 5u);
    EXPECT_NEAR(ed.runner->time_bank, 0.03, 1e-9);
    ed.advance_play_clock(t0 + milliseconds(560));
    EXPECT_EQ(ed.runner->ticks, 6u);
    // The two 30 ms steps add up to 60 ms: one tick is paid for, and about 18.3 ms stays in the
    // bank.
    EXPECT_NEAR(ed.runner->time_bank, 0.06 - 1.0 / 24.0, 1e-9);
    ed.runner->playing = false;
    EXPECT_FALSE(ed.advance_play_clock(t0 + milliseconds(2000)));
    // While paused, the bank is emptied and the passing time is not saved, so playing again does
    // not start with a burst of ticks.
    EXPECT_EQ(ed.runner->time_bank, 0.0);
    EXPECT_EQ(ed.runner->ticks, 6u);
    // A pad button lasts one tick.
    ed.runner->pending_pad = 4;
    ed.tick(1280, 720);
    EXPECT_FALSE(ed.runner->pending_pad);
    // The pending number is the index of the button in the raw key array. The tick sets that entry
    // and clears the request, and the following tick sets the entry back to 0.
    EXPECT_EQ(ed.runner->session.front_end.key_state.raw[0].a[4], 1);
    ed.tick(1280, 720);
    EXPECT_EQ(ed.runner->session.front_end.key_state.raw[0].a[4], 0);
}

// Mended: a restart that fails keeps the old runner and its unsaved work.
TEST_F(ScreensHarness, RestartKeepsTheWorkAndAFailedRestartKeepsTheRunner) {
    ScreensEditor ed = editor(pack());
    started(ed);
    ed.runner->selection = ObjectSelection{TITLE, 11};
    ed.nudge_selected(5, 0);
    ed.record_undo_step(false, false);
    ed.runner->crops["c"] = fe::Crop{"frontend/a.fsh", {{0, 0}, {1, 0}, {0, 1}}, false};
    // Holding the pointer keeps the disc alive across the restart, so equal pointers later really
    // mean the same object.
    const std::shared_ptr<fe::Disc> disc = ed.disc;

    ed.start_at = "Options";
    ed.start_runner();
    ASSERT_TRUE(ed.runner.has_value());
    EXPECT_EQ(ed.status, "Started at Options");
    EXPECT_EQ(ed.runner->ticks, 1u);
    // The selection does not carry over to the new runner, but the edits, crops and undo steps do.
    EXPECT_FALSE(ed.runner->selection);
    EXPECT_EQ(ed.runner->undo.size(), 1u);
    EXPECT_TRUE(ed.runner->crops.contains("c"));
    EXPECT_EQ(ed.runner->edits.at(TITLE).objects[0].offset[0], 5.0f);
    EXPECT_EQ(ed.disc, disc);  // one disc for every runner

    ed.start_at = "Nowhere";
    ed.start_runner();
    EXPECT_EQ(ed.status, "Could not start Nowhere: no flow node Nowhere");
    // The failed start must leave the runner from Options in place, with everything it took over
    // from the one before it.
    ASSERT_TRUE(ed.runner.has_value());
    EXPECT_EQ(ed.runner->edits.at(TITLE).objects[0].offset[0], 5.0f);
    EXPECT_TRUE(ed.runner->crops.contains("c"));
    EXPECT_TRUE(ed.has_unsaved_changes());
}

TEST_F(ScreensHarness, SaveWritesTheCropsFirstThenTheLayersByHash) {
    ScreensEditor ed = editor(pack());
    started(ed);
    EXPECT_FALSE(ed.has_unsaved_changes());
    EXPECT_EQ(ed.save(), "Nothing to save");
    ed.object_layout_mut(TITLE, 11).hidden = true;
    ed.object_layout_mut(BACKDROP, 1).offset = {3, 0};
    // No layer's picture names either crop. This one, with true as its last member, outlives the
    // save; the next one, with false, is dropped by it.
    ed.runner->crops["cut"] = fe::Crop{"frontend/a.fsh", {{0, 0}, {4, 0}, {0, 4}}, true};
    ed.runner->crops["unused"] = fe::Crop{"frontend/a.fsh", {{0, 0}, {4, 0}}, false};
    ed.apply_edits();
    EXPECT_TRUE(ed.has_unsaved_changes());

    const fs::path title = pack() / "title_buttons.ron", backdrop = pack() / "fe_backdrop.ron";
    // Layer files are saved in the order of their hashes, not of their names, so the expected
    // order is worked out from the two values.
    const auto [first, second] = TITLE < BACKDROP ? std::pair{title, backdrop} : std::pair{backdrop, title};
    EXPECT_EQ(ed.save(), fmt::format("Saved {}, {}, {}", (pack() / "crops.ron").string(), first.string(), second.string()));
    EXPECT_FALSE(ed.runner->crops.contains("unused"));
    EXPECT_EQ(fe::crops::load(pack()).size(), 1u);
    // A successful save makes the current edits the new baseline, so a second save finds nothing
    // to write.
    EXPECT_FALSE(ed.has_unsaved_changes());
    EXPECT_EQ(ed.save(), "Nothing to save");

    // What was saved is what a new start reads.
    ScreensEditor again = editor(pack());
    started(again);
    // Compared with what the first editor recorded as saved, which shows that writing and reading
    // the files loses nothing.
    EXPECT_EQ(pruned(again.runner->edits), ed.runner->saved_edits);
    EXPECT_TRUE(crops_eq(again.runner->crops, ed.runner->crops));

    // A layer whose edits are gone loses its file.
    ed.runner->edits.erase(BACKDROP);
    // Removing a file is reported with the same "Saved" text as writing one.
    EXPECT_EQ(ed.save(), fmt::format("Saved {}", backdrop.string()));
    EXPECT_FALSE(fs::exists(backdrop));
    EXPECT_TRUE(fs::exists(title));
}

TEST_F(ScreensHarness, WithoutAPackNothingIsSaved) {
    ScreensEditor ed = editor(std::nullopt);
    started(ed);
    ed.object_layout_mut(TITLE, 11).hidden = true;
    // The text is expected twice, because a refused save must change nothing: the edits stay
    // unsaved and a repeat gives the same answer.
    const std::string text = "Not saved: no pack is on to save into: turn one on, or make one, in the Packs mode";
    EXPECT_EQ(ed.save(), text);
    EXPECT_EQ(ed.save(), text);
    EXPECT_TRUE(ed.has_unsaved_changes());
}

// Mended: a change the packs below give, undone here, is reported as not saved.
TEST_F(ScreensHarness, UndoingALowerPacksChangeIsNotReportedAsSaved) {
    const fs::path base = root_ / "base" / "screens";
    const std::string text =
        fe::layout_ron_text(fe::LayerLayout{"title_buttons", TITLE, {fe::ObjectLayout{.id = 12, .hidden = true}}, {}});
    write(base / "title_buttons.ron", std::vector<std::uint8_t>(text.begin(), text.end()));
    // Bases are the screens folders of the packs below this one. Their layer files are read first
    // and applied as well, but a save writes only to the pack's own folder.
    ScreensEditor ed = editor(pack(), {base});
    started(ed);
    ASSERT_TRUE(ed.runner->edits.contains(TITLE));
    // Edits read from a base belong to the starting state, so they do not count as unsaved.
    EXPECT_FALSE(ed.has_unsaved_changes());
    EXPECT_TRUE(ed.runner->session.front_end.object_layouts.at({TITLE, 12}).hidden);
    // False is also what an object has with no entry at all. A file in the upper pack could
    // therefore not express this change, and the base would hide the object again at the next
    // start.
    ed.object_layout_mut(TITLE, 12).hidden = false;
    const std::string status = ed.save();
    EXPECT_EQ(status, fmt::format("{}: title_buttons: the packs under this one change object 0000000c, which a "
                                  "layout file cannot take back",
                                  pack().string()));
    EXPECT_TRUE(ed.has_unsaved_changes());
    // The refusal comes before any writing, so no layer file is left that would look like a
    // successful save.
    EXPECT_FALSE(fs::exists(pack() / "title_buttons.ron"));
}

TEST_F(ScreensHarness, SetPictureAndRevert) {
    ScreensEditor ed = editor(pack());
    started(ed);
    ed.runner->edits[TITLE].layer = "title_buttons";
    ed.runner->edits[TITLE].hash = TITLE;
    // An added sprite has no id in its entry. It is addressed by the hash of its name, as the
    // calls below do with "star".
    ed.runner->edits[TITLE].adds.push_back(fe::AddLayout{.name = "star", .image = "crop:star"});
    ed.set_picture(TITLE, name_hash("star"), std::nullopt);  // an added sprite keeps its picture
    EXPECT_EQ(ed.runner->edits[TITLE].adds[0].image, "crop:star");
    ed.set_picture(TITLE, name_hash("star"), "logo.png");
    EXPECT_EQ(ed.runner->edits[TITLE].adds[0].image, "logo.png");
    ed.set_picture(TITLE, 11, "crop:none");
    // For an object without an entry, set_picture makes one. The choice is kept in the edits even
    // when the crop does not exist; only the override is left out.
    EXPECT_EQ(ed.runner->edits[TITLE].objects[0].image, "crop:none");
    EXPECT_FALSE(ed.runner->session.front_end.image_overrides.contains({TITLE, 11}));  // no such crop
    ed.runner->crops["none"] = fe::Crop{"frontend/a.fsh", {}, false};
    // The name is looked up again at every apply, so a crop added later makes the earlier choice
    // take effect.
    ed.apply_edits();
    EXPECT_TRUE(ed.runner->session.front_end.image_overrides.contains({TITLE, 11}));
    ed.revert();
    // Nothing was on disk when this editor started, so going back to the saved state leaves both
    // edits and crops empty.
    EXPECT_TRUE(ed.runner->edits.empty());
    EXPECT_TRUE(ed.runner->crops.empty());
    EXPECT_TRUE(ed.runner->session.front_end.image_overrides.empty());
    EXPECT_FALSE(ed.has_unsaved_changes());
}

// A layer file of the pack that does not read is named on the status line;
// a change to that layer is not saved over it until Replace is chosen, while
// the other layers' files are written as usual.
TEST_F(ScreensHarness, AnUnreadableLayerFileIsKeptUntilReplaced) {
    // The scale is text where a number is wanted, so the file is there but cannot be read as a
    // layout.
    const std::string broken = "(layer: \"title_buttons\", objects: [(id: 12, scale: \"big\")])";
    fs::create_directories(pack());
    std::ofstream(pack() / "title_buttons.ron") << broken;
    ScreensEditor ed = editor(pack());
    started(ed);
    const fs::path file = pack() / "title_buttons.ron";
    // An unreadable layer file does not stop the start; its error is added to the normal status
    // text.
    EXPECT_TRUE(ed.status.starts_with("Started at StartScreen; " + file.string() + ": ")) << ed.status;

    ed.runner->selection = ObjectSelection{TITLE, 11};
    ed.nudge_selected(1, 0);
    const std::string refused = ed.save();
    EXPECT_TRUE(refused.starts_with("Not saved over " + file.string())) << refused;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
    EXPECT_TRUE(ed.has_unsaved_changes());

    // Consent is given per file, by the same path that the save would write to.
    ed.unreadable.replace_chosen.insert(file);  // the prompt's Replace
    EXPECT_EQ(ed.save(), fmt::format("Saved {}", file.string()));
    EXPECT_FALSE(ed.has_unsaved_changes());
}

// A nudge along one axis leaves the other axis's offset as read.
TEST_F(ScreensHarness, ANudgeKeepsTheOtherAxisAsRead) {
    fs::create_directories(pack());
    std::ofstream(pack() / "title_buttons.ron")
        << "(layer: \"title_buttons\", objects: [(id: 11, offset: (0.123, 38.9001))])";
    ScreensEditor ed = editor(pack());
    started(ed);
    ed.runner->selection = ObjectSelection{TITLE, 11};
    ed.nudge_selected(1, 0);
    // Compared exactly: had the y offset been rounded along with x, 38.9001 would have become
    // 38.9.
    EXPECT_EQ(ed.runner->edits.at(TITLE).objects.at(0).offset[1], 38.9001f);
    ed.nudge_selected(0, -1);
    // The nudged axis is rounded to hundredths: 0.123 + 1 is 1.123, which becomes 1.12. The second
    // nudge moves only y, so x stays there.
    EXPECT_FLOAT_EQ(ed.runner->edits.at(TITLE).objects.at(0).offset[0], 1.12f);
}

// The HUD scenes, the looks and the screens' layer files alike: a save asks
// before replacing a file another program made or rewrote since the editor
// had it, and writes a file that is as the editor left it or is gone.
TEST_F(ScreensHarness, ASaveAsksAboutAFileMadeOrChangedSinceTheEditorHadIt) {
    // What happens to the file between the editor's opening it and its save. In the Created case
    // the file is missing when the editor opens.
    enum class Meanwhile { Created, Changed, Unchanged, Deleted };
    struct Case {
        Meanwhile meanwhile;
        bool asks;
    };
    const Case cases[] = {{Meanwhile::Created, true},
                          {Meanwhile::Changed, true},
                          {Meanwhile::Unchanged, false},
                          {Meanwhile::Deleted, false}};
    // Each editor opens its file, is edited, and saves: the save's status line.
    struct Subject {
        std::string name;
        fs::path file;
        std::string text;  // the file's text when it is there at the start
        std::function<void()> open;
        std::function<std::string()> edit_and_save;
    };
    const fs::path hud = root_ / "hud", looks = root_ / "looks";
    // The editors are declared outside the subjects because open and edit_and_save are separate
    // lambdas that share them by reference. Opening puts a new editor in place, so no case sees
    // the state of the one before. no_packs has to outlive look, which is given a pointer to it.
    std::optional<HudDocument> doc;
    kro_packs::ActivePacks no_packs;
    LooksEditor look;
    std::optional<ScreensEditor> screens;
    const std::vector<Subject> subjects = {
        {"HUD scene", hud / "match.ron", "(design: (640.0, 480.0))",
         [&] {
             doc.emplace();
             doc->scenes_folder = hud;
             doc->pack_file = nullptr;
             doc->load("match");
         },
         [&] {
             doc->scene.design = {320, 240};
             doc->save();
             return doc->status;
         }},
        {"look", looks / "arena.ron", "(sun: 2.0)",
         [&] { look = LooksEditor::make(nullptr, std::nullopt, "arena", LookPlaces{&no_packs, looks}); },
         [&] {
             look.look.sun = 4.0f;
             look.save();
             return look.status;
         }},
        {"screen layer", pack() / "title_buttons.ron", "(layer: \"title_buttons\", objects: [(id: 11, hidden: true)])",
         [&] { started(screens.emplace(editor(pack()))); },
         [&] {
             screens->object_layout_mut(TITLE, 11).offset = {3, 0};
             return screens->save();
         }},
    };
    for (const Subject& subject : subjects) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, case {}", subject.name, static_cast<int>(c.meanwhile)));
            std::error_code ec;
            // Clears the subject's whole folder, so files left by the previous case cannot affect
            // this one.
            fs::remove_all(subject.file.parent_path(), ec);
            fs::create_directories(subject.file.parent_path());
            if (c.meanwhile != Meanwhile::Created) ASSERT_TRUE(kro_os::save(subject.file, subject.text));
            // The editor has to open before the other program acts: what it remembers from here is
            // what the save compares the file with.
            subject.open();
            const std::string theirs = "another program's text";
            switch (c.meanwhile) {
            case Meanwhile::Created:
            case Meanwhile::Changed: ASSERT_TRUE(kro_os::save(subject.file, theirs)); break;
            case Meanwhile::Unchanged: break;
            case Meanwhile::Deleted: fs::remove(subject.file); break;
            }
            const std::string status = subject.edit_and_save();
            const auto now = kro_os::read_text(subject.file);
            // The read can fail, and it can succeed without a text, so both are tested before the
            // double dereference. The loop then goes on, so one missing file does not hide the
            // results of the other cases.
            if (!now || !*now) {
                ADD_FAILURE() << "the file is gone; " << status;
                continue;
            }
            if (c.asks) {
                EXPECT_EQ(status, fmt::format("Not saved: {} {}", subject.file.string(), CHANGED_ON_DISK));
                EXPECT_EQ(**now, theirs);
            } else {
                EXPECT_TRUE(status.starts_with("Saved ")) << status;
                EXPECT_NE(status.find(subject.file.string()), std::string::npos) << status;
                // The text must differ from the one at the start, which shows that the edit was
                // really written. In the Deleted case this also shows that the file was made
                // again.
                EXPECT_NE(**now, subject.text);
            }
        }
    }
}

// Two writers of one file, where the file's size and time tell nothing:
// another program rewrites it in place with as many bytes within one clock
// tick, or writes the file an in-pack link leads to. Every editor's save is
// held for the question (one that opens no file through a link writes
// nothing there), and the other program's bytes stay.
TEST_F(ScreensHarness, ARewriteOfTheSameSizeOrBehindALinkIsAskedAbout) {
    enum class Meanwhile { InPlaceSameSize, BehindALink, UnchangedBehindALink };
    struct Subject {
        std::string name;
        fs::path file;
        std::string text;  // the file's text at the start
        std::function<void()> open;
        std::function<std::string()> edit_and_save;
        // False for the shader and the HUD scene. Behind a link, these are held only to writing
        // nothing and not reporting a save.
        bool through_links = true;  // whether it opens a file an in-pack link leads to
    };
    const fs::path p1 = root_ / "packsrc" / "p1", hud = root_ / "hud";
    std::optional<PackEditor> pack_editor;
    std::optional<TuningEditor> tuning;
    std::optional<ShadersEditor> shaders;
    std::optional<HudDocument> doc;
    std::optional<ScreensEditor> screens;
    const std::vector<Subject> subjects = {
        {"pack.ron", p1 / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("me.p1", "P one")),
         [&] {
             pack_editor.emplace(PackEditor::make(std::vector<std::string>{}));
             pack_editor->open(p1);
         },
         [&] {
             pack_editor->authors_text = "Bob";
             pack_editor->save();
             return pack_editor->status;
         }},
        {"tuning script", p1 / "tuning" / "match.cli", "Pitch.GoalHeight 40\n",
         [&] { tuning.emplace().open(p1 / "tuning" / "match.cli"); },
         [&] {
             tuning->text += "Pitch.GoalHeight 50\n";
             return tuning->save().message;
         }},
        {"shader", p1 / "shaders" / "post" / "glow.wgsl", std::string(POST_STARTER),
         [&] {
             // The list that goes with the shader has to name post/glow.wgsl before the folder is
             // loaded, as the editor opens an entry by its index in that list, here 0.
             ASSERT_EQ(write_shaders(p1 / "shaders", {{}, {{"post/glow.wgsl", {1.0f}}}}), std::nullopt);
             shaders.emplace();
             ASSERT_TRUE(shaders->load(p1 / "shaders"));
             shaders->open_entry(ShaderList::Post, 0);
             ASSERT_TRUE(shaders->open);
         },
         [&] {
             shaders->text += "// mine\n";
             return shaders->save().message;
         },
         false},
        {"HUD scene", hud / "match.ron", "(design: (640.0, 480.0))",
         [&] {
             doc.emplace();
             doc->scenes_folder = hud;
             doc->pack_file = nullptr;
             doc->load("match");
         },
         [&] {
             doc->scene.design = {320, 240};
             doc->save();
             return doc->status;
         },
         false},
        {"screen layer", pack() / "title_buttons.ron", "(layer: \"title_buttons\", objects: [(id: 11, hidden: true)])",
         [&] { started(screens.emplace(editor(pack()))); },
         [&] {
             screens->object_layout_mut(TITLE, 11).offset = {3, 0};
             return screens->save();
         }},
    };
    const Meanwhile cases[] = {Meanwhile::InPlaceSameSize, Meanwhile::BehindALink, Meanwhile::UnchangedBehindALink};
    for (const Subject& subject : subjects) {
        for (const Meanwhile meanwhile : cases) {
            SCOPED_TRACE(fmt::format("{}, case {}", subject.name, static_cast<int>(meanwhile)));
            std::error_code ec;
            // The HUD scene and the screen layer lie outside p1, so the subject's own folder is
            // removed separately. For the pack's files, that second removal finds nothing left.
            fs::remove_all(p1, ec);
            fs::remove_all(subject.file.parent_path(), ec);
            ASSERT_TRUE(create_pack(p1, kro_packs::new_manifest("me.p1", "P one")));
            fs::create_directories(subject.file.parent_path());
            // Behind a link: the file is a link to its neighbour, which holds the text.
            const bool linked = meanwhile != Meanwhile::InPlaceSameSize;
            const fs::path behind = subject.file.parent_path() / ("behind-" + subject.file.filename().string());
            if (linked) {
                // A link cannot be created where a file already is, so whatever is at that path
                // goes first. Removing a path that is not there is no error.
                fs::remove(subject.file, ec);
                ASSERT_TRUE(kro_os::save(behind, subject.text));
                // The target is a bare file name, which is resolved from the link's own folder, so
                // the link stays inside the pack.
                fs::create_symlink(behind.filename(), subject.file);
            } else {
                ASSERT_TRUE(kro_os::save(subject.file, subject.text));
            }
            subject.open();
            // As many bytes as the starting text, with other contents, so the size gives nothing
            // away.
            std::string theirs(subject.text.size(), '#');
            const fs::path written = linked ? behind : subject.file;
            if (meanwhile == Meanwhile::InPlaceSameSize) {
                // The same file, as many bytes, and its time set back: only the bytes differ.
                struct stat st{};
                ASSERT_EQ(::stat(written.c_str(), &st), 0);
                // Opening for both reading and writing keeps the file from being truncated or
                // replaced: the bytes are overwritten in the same file. The stream closes at the
                // end of the statement, before the times are set back.
                std::ofstream(written, std::ios::binary | std::ios::in | std::ios::out) << theirs;
                // The access and modification times read before the write are put back, so a check
                // of size and modification time alone would call the file unchanged.
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
                ASSERT_EQ(::stat(written.c_str(), &st), 0);
                // Makes sure the setup holds: with another size, the case would no longer test the
                // comparison of the bytes.
                ASSERT_EQ(st.st_size, static_cast<off_t>(subject.text.size()));
            } else if (meanwhile == Meanwhile::BehindALink) {
                ASSERT_TRUE(kro_os::save(behind, theirs));
            } else {
                // Nobody else writes in this case, so the text to find untouched is the one from
                // the start.
                theirs = subject.text;
            }
            const std::string status = subject.edit_and_save();
            // Reads the file that holds the bytes, not the link, so a save that replaced the link
            // with a copy would not pass for one that wrote through it.
            const auto now = kro_os::read_text(written);
            ASSERT_TRUE(now && *now) << status;
            // An editor that does not open its file through a link writes nothing there.
            if (linked && !subject.through_links) {
                EXPECT_FALSE(status.starts_with("Saved")) << status;
                EXPECT_EQ(**now, theirs) << status;
                continue;
            }
            if (meanwhile == Meanwhile::UnchangedBehindALink) {
                // Written through the link, which stays, or asked first: an
                // author's link is never silently made a copy of its file.
                EXPECT_TRUE(fs::is_symlink(subject.file)) << status;
                // Two outcomes are accepted. A save through the link needs no further check here;
                // a refusal has to name the link and its target, and leave the text as it was.
                if (!status.starts_with("Saved ")) {
                    EXPECT_EQ(status, fmt::format("Not saved: {} is a link to {}: {}", subject.file.string(),
                                                  behind.filename().string(), REPLACE_LINK));
                    EXPECT_EQ(**now, theirs);
                }
                continue;
            }
            EXPECT_EQ(**now, theirs) << status;
            if (linked) {
                // Named as the link, or as the file it leads to.
                EXPECT_TRUE(status.starts_with("Not saved: ") && status.ends_with(CHANGED_ON_DISK)) << status;
                EXPECT_TRUE(fs::is_symlink(subject.file));
            } else {
                EXPECT_EQ(status, fmt::format("Not saved: {} {}", subject.file.string(), CHANGED_ON_DISK));
            }
        }
    }
}

// Removing a layer's file replaces it too: not once another program rewrote it.
TEST_F(ScreensHarness, ALayerFileRewrittenMeanwhileIsNotRemovedUnasked) {
    fs::create_directories(pack());
    const fs::path file = pack() / "title_buttons.ron";
    ASSERT_TRUE(kro_os::save(file, "(layer: \"title_buttons\", objects: [(id: 11, hidden: true)])"));
    ScreensEditor ed = editor(pack());
    started(ed);
    ASSERT_TRUE(kro_os::save(file, "another program's text"));
    // With the layer's edits gone, the save wants to remove its file, and that goes through the
    // same check as overwriting it.
    ed.runner->edits.erase(TITLE);
    EXPECT_EQ(ed.save(), fmt::format("Not saved: {} {}", file.string(), CHANGED_ON_DISK));
    EXPECT_TRUE(fs::exists(file));
    ed.unreadable.replace_chosen.insert(file);  // the prompt's Replace
    // After the choice to replace, the rewritten file is removed, and the removal is reported as a
    // save.
    EXPECT_EQ(ed.save(), fmt::format("Saved {}", file.string()));
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace kro_studio
