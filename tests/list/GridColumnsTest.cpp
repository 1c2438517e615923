// How the columns share the grid half while the user has not sized them.
#include "list/GridColumns.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

struct FitCase {
    const char* name;
    GridColumnOptions options;
    int url, title, dt;
};

// A grid half 450 pixels wide with the standard control sizes: a date
// column of 104, a mark column of 10 and 35 pixels no column can use.
TEST(GridColumnsTest, FitSharesTheGridHalfAsDesigned)
{
    GridColumnMeasures m;
    m.gridHalfWidth = 450;
    const FitCase cases[] = {
        {"all four", {true, true, true, true}, 117, 183, 104},
        {"no title", {true, false, true, true}, 301, 0, 104},
        {"no address", {false, true, true, true}, 117, 301, 104},
        {"no date", {true, true, false, true}, 159, 245, 104},
        {"no mark", {true, true, true, false}, 117, 194, 104},
        {"address alone", {true, false, false, false}, 450, 0, 104},
    };
    for (const FitCase& c : cases) {
        GridColumnLayout layout = LayOutGridColumns(c.options, m, true);
        EXPECT_EQ(layout.url, c.url) << c.name;
        if (c.options.title) {
            EXPECT_EQ(layout.title, c.title) << c.name;
        }
        EXPECT_EQ(layout.dt, c.dt) << c.name;
        EXPECT_EQ(layout.urlShown, c.options.url) << c.name;
        EXPECT_EQ(layout.titleShown, c.options.title) << c.name;
    }
}

TEST(GridColumnsTest, WithoutFitOnlyVisibilityChangesAndTwoLinesUseOneColumn)
{
    GridColumnMeasures m;
    m.gridHalfWidth = 450;
    GridColumnLayout kept = LayOutGridColumns({true, false, true, true}, m, false);
    EXPECT_FALSE(kept.fit);
    EXPECT_FALSE(kept.titleShown);

    GridColumnOptions twoLines;
    twoLines.twoLines = true;
    GridColumnLayout one = LayOutGridColumns(twoLines, m, false);
    EXPECT_TRUE(one.fit);
    EXPECT_EQ(one.url, 415);
    EXPECT_FALSE(one.titleShown);
    EXPECT_FALSE(one.dtShown);
    EXPECT_TRUE(one.markShown);
}

}  // namespace
}  // namespace tw
