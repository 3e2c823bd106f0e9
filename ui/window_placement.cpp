#include "ui/window_placement.h"

#include <algorithm>

namespace tonvel {

namespace {

// How much of the title bar strip must lie on a screen: room to grab it with the mouse.
constexpr int TITLE_STRIP_HEIGHT = 24;
constexpr int MIN_REACHABLE_WIDTH = 48;
constexpr int MIN_REACHABLE_HEIGHT = 8;

// The overlap of two spans [a, a + aLength) and [b, b + bLength), computed wide: callers'
// values are sane, but the overlap must not overflow even for the largest of them.
long long overlap(long long a, long long aLength, long long b, long long bLength) {
    return std::max(0LL, std::min(a + aLength, b + bLength) - std::max(a, b));
}

}  // namespace

int saneExtent(int stored, int fallback) {
    return stored >= 1 && stored <= MAX_WINDOW_EXTENT ? stored : fallback;
}

int sanePosition(int stored, int fallback) {
    return stored >= MIN_WINDOW_POSITION && stored <= MAX_WINDOW_POSITION ? stored : fallback;
}

bool reachableOnScreens(const WindowRect& window, std::span<const WindowRect> screens) {
    const int strip = std::min(window.height, TITLE_STRIP_HEIGHT);
    return std::any_of(screens.begin(), screens.end(), [&](const WindowRect& screen) {
        return overlap(window.left, window.width, screen.left, screen.width) >=
                   std::min(MIN_REACHABLE_WIDTH, window.width) &&
               overlap(window.top, strip, screen.top, screen.height) >=
                   std::min(MIN_REACHABLE_HEIGHT, strip);
    });
}

WindowRect placeReachable(const WindowRect& window, std::span<const WindowRect> screens,
                          const WindowRect& primary, int preferredLeft, int preferredTop) {
    if (reachableOnScreens(window, screens)) {
        return window;
    }
    // A window larger than the screen keeps its size and starts at the screen's corner.
    const int left = std::clamp(preferredLeft, 0, std::max(0, primary.width - window.width));
    const int top = std::clamp(preferredTop, 0, std::max(0, primary.height - window.height));
    return {primary.left + left, primary.top + top, window.width, window.height};
}

WindowRect moveWithin(const WindowRect& window, const WindowRect& screen) {
    const int left = std::clamp(window.left, screen.left,
                                std::max(screen.left, screen.left + screen.width - window.width));
    const int top = std::clamp(window.top, screen.top,
                               std::max(screen.top, screen.top + screen.height - window.height));
    return {left, top, window.width, window.height};
}

}  // namespace tonvel
