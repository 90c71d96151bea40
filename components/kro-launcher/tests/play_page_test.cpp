/*
 * Checks the Play page's arithmetic and wording without drawing a frame. The layout tests pass
 * sizes in and compare rectangles, gaps and scales; the others turn save data, version tags, team
 * and stadium codes and match times into the text or art name shown. Each function is called on
 * its own, so no order or shared state matters.
 */
#include "kro_launcher/pages/play_page.hpp"

#include <gtest/gtest.h>

#include "kro_launcher/pages/play_page_cards.hpp"

namespace kro_launcher {
namespace {

using kro_style::Rect;

TEST(PlayLayout, BannerRowAndBand) {
    const PlayLayout l = play_layout({{0, 100}, {1000, 900}});
    // The area is 800 high. Taking off 104 at the bottom and a gap of 16 leaves 680, and 374 is
    // 0.55 of that.
    EXPECT_FLOAT_EQ(l.banner.height(), 374.0f);
    EXPECT_EQ(l.band, (Rect{{0, 812}, {1000, 900}}));
    EXPECT_FLOAT_EQ(l.panels[0].min.y, 100 + 374 + 16);
    EXPECT_FLOAT_EQ(l.panels[0].max.y, 900 - 104);
    // 968 is the width of 1000 less two gaps of 16 between the three panels.
    EXPECT_FLOAT_EQ(l.panels[0].max.x, 0.44f * 968);
    EXPECT_FLOAT_EQ(l.panels[1].min.x, 0.44f * 968 + 16);
    EXPECT_FLOAT_EQ(l.panels[2].max.x - l.panels[2].min.x, 0.28f * 968);
    // A short window still gets 190; a tall one stops at 400.
    EXPECT_FLOAT_EQ(play_layout({{0, 0}, {1000, 400}}).banner.height(), 190.0f);
    EXPECT_FLOAT_EQ(play_layout({{0, 0}, {1000, 2000}}).banner.height(), 400.0f);
}

TEST(PlayTiles, SaveAndInstallation) {
    EXPECT_EQ(save_tile_text(std::nullopt),
              (std::pair<std::string, std::string>{"No save yet", "The game makes one when you start"}));
    // A save without slots is still a save, so it gets counts of zero and not the text for a
    // missing one.
    EXPECT_EQ(save_tile_text(SaveSummary{}),
              (std::pair<std::string, std::string>{"0 of 0 slots in use", "Up to 0 Skyvault cards collected"}));
    SaveSummary four;
    // Two slots are in use, yet the 9 comes from an unused one.
    four.slots = {{true, 3}, {false, 9}, {true, 7}, {}};
    // The largest count over every slot, used or not.
    EXPECT_EQ(save_tile_text(four),
              (std::pair<std::string, std::string>{"2 of 4 slots in use", "Up to 9 Skyvault cards collected"}));
    EXPECT_EQ(install_tile_detail(1), "Version 0.1.4 · 1 pack on");
    EXPECT_EQ(install_tile_detail(0), "Version 0.1.4 · 0 packs on");
    EXPECT_EQ(install_tile_detail(2), "Version 0.1.4 · 2 packs on");
}

TEST(PlayHero, LayoutAndButtonWidth) {
    const HeroLayout a = hero_layout(300, 40, 0);
    EXPECT_FLOAT_EQ(a.gap, 24);
    EXPECT_FLOAT_EQ(a.button_h, 74);
    // What is left is halved to centre the group: (300 - 40 - 24 - 74) / 2 = 81. In the second
    // case the parts need 130 of 120, so the lead stops at 0.
    EXPECT_FLOAT_EQ(a.lead, 81);
    const HeroLayout b = hero_layout(120, 40, 30);
    EXPECT_FLOAT_EQ(b.gap, 12);
    EXPECT_FLOAT_EQ(b.button_h, 48);
    EXPECT_FLOAT_EQ(b.lead, 0);
    EXPECT_FLOAT_EQ(play_button_width(200), 220);
    EXPECT_FLOAT_EQ(play_button_width(1000), 440);
    EXPECT_EQ(release_version_text("v1.2.0"), "1.2.0");
    // Every leading v goes, but only before a full three-part number; other tags stay as they are.
    EXPECT_EQ(release_version_text("vv1.2.0"), "1.2.0");
    EXPECT_EQ(release_version_text("beta-3"), "beta-3");
    EXPECT_EQ(release_version_text("v1.2"), "v1.2");
}

TEST(MatchCard, DisplayNames) {
    // Codes match in any case. A hex escape runs on through every hex digit, so the letter after
    // one here must not be a to f.
    const std::pair<const char*, const char*> teams[] = {
        {"ENGLAND", "England"}, {"aus", "Australia"}, {"USA", "USA"}, {"baskle", "Baskwold"},
        {"oynec", "Oynecrest"}, {"", ""}, {"\xc3\xa9ire", "\xc3\x89ire"},
        // The first character upper-cased by the full mapping, the rest as lower-cased.
        {"\xc3\x9fig", "SSig"}, {"\xef\xac\x81JI", "FIji"}, {"\xce\xbe\xce\xac\xce\xbd\xce\xb8\xce\xb7", "\xce\x9e\xce\xac\xce\xbd\xce\xb8\xce\xb7"},
    };
    for (auto [word, name] : teams) EXPECT_EQ(team_flag_art(word), name) << word;
    EXPECT_EQ(flag_art_name("vorne"), "flag_vornemere");
    EXPECT_EQ(flag_art_name("ENGLAND"), "flag_england");
    EXPECT_EQ(stadium_name("SVAULT"), "Dazar Aro final");
    EXPECT_EQ(stadium_name("chal_02"), "Thornwick practice pitch");
    // A code without a stadium name of its own falls back to the team's name.
    EXPECT_EQ(stadium_name("france"), "France");
    EXPECT_EQ(match_kind_name("Morvd"), "Skyvault match");
    EXPECT_EQ(match_kind_name(""), "Skyvault match");
    EXPECT_EQ(match_kind_name("CHAL_01"), "House challenge");
    EXPECT_EQ(match_kind_name("chal"), "House challenge");
    EXPECT_EQ(match_kind_name("Friendly"), "Friendly");
}

TEST(MatchCard, DateText) {
    // Text that isn't a valid date comes back unchanged. The day loses its leading zero while the
    // hour keeps it, and the seconds may be absent.
    const std::pair<const char*, const char*> cases[] = {
        {"2025-03-14 18-05-33", "14 Mar 2025, 18:05 UTC"},
        {"2025-03-04 08-05-00", "4 Mar 2025, 08:05 UTC"},
        {"2025-13-04 08-05-00", "2025-13-04 08-05-00"},
        {"2025-00-04 08-05-00", "2025-00-04 08-05-00"},
        {"2025-03-32 08-05-00", "2025-03-32 08-05-00"},
        {"2025-03-00 08-05-00", "2025-03-00 08-05-00"},
        {"2025-x3-04 08-05-00", "2025-x3-04 08-05-00"},
        {"2025-03-04 08", "2025-03-04 08"},
        {"2025-+12-+4 08-05", "4 Dec 2025, 08:05 UTC"},
    };
    for (auto [when, text] : cases) EXPECT_EQ(match_date_text(when), text) << when;
    EXPECT_FLOAT_EQ(match_card_scale(320, 210).m, 1);
    EXPECT_FLOAT_EQ(match_card_scale(2000, 2000).m, 3);
    EXPECT_FLOAT_EQ(match_card_scale(2000, 2000).t, 2);
    // The smaller ratio decides: 640 / 320 = 2 against 630 / 210 = 3.
    EXPECT_FLOAT_EQ(match_card_scale(640, 630).m, 2);
}

}  // namespace
}  // namespace kro_launcher
