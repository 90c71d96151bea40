/*
 * Checks that picked rows of the choice tables keep their place, value and label, and that
 * choose_row stores a choice and returns true just when it differs from the one held.
 */
#include "kro_launcher/widgets/choice_lists.hpp"

#include <gtest/gtest.h>

namespace kro_launcher {
namespace {

TEST(ChoiceLists, RowsKeepTheirExactValues) {
    EXPECT_EQ(STADIUM_CHOICES[3].value, "Bulgaria");
    EXPECT_EQ(STADIUM_CHOICES[7].value, "Aus");
    EXPECT_EQ(STADIUM_CHOICES[7].label, "Australia");
    EXPECT_EQ(STADIUM_CHOICES[11].label, "Dazar Aro final");
    EXPECT_EQ(TEAM_CHOICES[5].value, "spain");
    EXPECT_EQ(TEAM_CHOICES[12].label, "Quellmire");
    // The first kind row holds no value, so choosing it means no kind at all.
    EXPECT_FALSE(KIND_CHOICES[0].value);
    EXPECT_EQ(SORT_CHOICES[2].label, "Most installed");
}

TEST(ChoiceLists, OnlyAChangeOfTheChoiceCounts) {
    std::string stadium = "England";  // matches no row: "england" is the row's value
    bool matched = false;
    for (const ChoiceRow& r : STADIUM_CHOICES) matched |= stadium == r.value;
    EXPECT_FALSE(matched);
    EXPECT_TRUE(choose_row(stadium, std::string("england")));
    EXPECT_EQ(stadium, "england");
    EXPECT_FALSE(choose_row(stadium, std::string("england")));
    // An empty optional is a choice like the others: empty to empty is no change, empty to
    // "Visual" is one.
    std::optional<std::string> kind;
    EXPECT_FALSE(choose_row(kind, std::optional<std::string>()));
    EXPECT_TRUE(choose_row(kind, std::optional<std::string>("Visual")));
    PackSort sort = PackSort::New;
    EXPECT_FALSE(choose_row(sort, PackSort::New));
    EXPECT_TRUE(choose_row(sort, PackSort::Name));
}

}  // namespace
}  // namespace kro_launcher
