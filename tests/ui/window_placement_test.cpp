#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace tonvel {
namespace {

TEST(WindowPlacement, StoredValuesAreKeptWhereAWindowCanHaveThem) {
    struct Case {
        int stored;
        int extent;
        int position;
    };
    const Case cases[] = {
        {197, 197, 197},      {1, 1, 1},         {0, -1, 0},
        {-40000, -1, -1},     {99999, -1, -1},   {32767, 32767, 32767},
        {-32768, -1, -32768}, {INT_MAX, -1, -1}, {INT_MIN, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saneExtent(c.stored, -1), c.extent) << c.stored;
        EXPECT_EQ(sanePosition(c.stored, -1), c.position) << c.stored;
    }
}

TEST(WindowPlacement, AWindowThatCannotBeReachedComesToThePreferredPlace) {
    const WindowRect primary{0, 0, 1920, 1050};
    const WindowRect right{1920, 0, 1280, 1024};
    const std::vector<WindowRect> both{primary, right};
    struct Case {
        WindowRect stored;
        int left;  // where it ends up
        int top;
    };
    const Case cases[] = {
        {{193, 159, 793, 197}, 193, 159},      // the usual place
        {{2500, 300, 793, 197}, 2500, 300},    // on the second screen
        {{1900, 300, 793, 197}, 1900, 300},    // half on each
        {{5000, 159, 793, 197}, 193, 159},     // right of every screen
        {{193, -400, 793, 197}, 193, 159},     // above: the title bar is out of reach
        {{193, -10, 793, 197}, 193, -10},      // its title bar still partly on the screen
        {{-780, 159, 793, 197}, 193, 159},     // 13 pixels left: too little to grab
        {{-700, 159, 793, 197}, -700, 159},    // 93 pixels left: enough
        {{193, 1045, 793, 197}, 193, 159},     // below the bottom edge
        {{32767, 32767, 32767, 32767}, 0, 0},  // as large as can be, off the screens
    };
    for (const Case& c : cases) {
        const WindowRect placed = placeReachable(c.stored, both, primary, 193, 159);
        EXPECT_EQ(placed.left, c.left) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(placed.top, c.top) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(placed.width, c.stored.width);
        EXPECT_EQ(placed.height, c.stored.height);
    }
}

TEST(WindowPlacement, OnASmallScreenTheWindowStartsAtItsCorner) {
    const WindowRect small{100, 50, 640, 480};
    const std::vector<WindowRect> screens{small};
    const WindowRect placed = placeReachable({5000, 5000, 793, 197}, screens, small, 193, 159);
    EXPECT_EQ(placed.left, 100);
    EXPECT_EQ(placed.top, 50 + 159);
}

// A window the window manager puts partly below or beside a 1280 x 800 screen comes in as far as
// it must, and no further.
TEST(WindowPlacement, AWindowMovesWithinItsScreenAsLittleAsItMust) {
    const WindowRect screen{0, 0, 1280, 800};
    const struct {
        WindowRect window;
        int left;
        int top;
    } cases[] = {
        {{896, 324, 386, 521}, 894, 279},  // the tuning window, framed, below the bottom
        {{100, 100, 386, 521}, 100, 100},  // whole on the screen: where it is
        {{-30, -5, 386, 521}, 0, 0},       // above and left
        {{500, 100, 1400, 900}, 0, 0},     // larger than the screen: at its corner
    };
    for (const auto& c : cases) {
        const WindowRect moved = moveWithin(c.window, screen);
        EXPECT_EQ(moved.left, c.left) << c.window.left << "," << c.window.top;
        EXPECT_EQ(moved.top, c.top) << c.window.left << "," << c.window.top;
        EXPECT_EQ(moved.width, c.window.width);
        EXPECT_EQ(moved.height, c.window.height);
    }
    EXPECT_EQ(moveWithin({1000, 700, 386, 521}, {1280, 0, 1920, 1080}).left, 1280)
        << "a second screen to the right";
}

}  // namespace
}  // namespace tonvel
