#pragma once

#include <span>

namespace tonvel {

/// A window's outer rectangle, or a screen's, in screen coordinates.
struct WindowRect {
    int left;
    int top;
    int width;
    int height;
};

/// X11 keeps window coordinates and sizes in 16 bits: a stored value beyond them is no place a
/// window can have been, and sums of such values would overflow.
inline constexpr int MAX_WINDOW_EXTENT = 32767;
inline constexpr int MIN_WINDOW_POSITION = -32768;
inline constexpr int MAX_WINDOW_POSITION = 32767;

/// A stored width or height as the window takes it: the stored value where it is a size a window
/// can have (1 to MAX_WINDOW_EXTENT), the fallback otherwise.
int saneExtent(int stored, int fallback);
/// A stored left or top: the stored value within the coordinate range, the fallback otherwise.
int sanePosition(int stored, int fallback);

/// True when enough of the window's top strip (where its title bar is) lies on one of the
/// screens for the user to reach it with the mouse.
bool reachableOnScreens(const WindowRect& window, std::span<const WindowRect> screens);

/// Where a window goes: where it is when it can be reached on one of the screens; otherwise, at
/// the same size, at the preferred position on the primary screen (relative to its corner),
/// moved in as far as needed to lie on it.
WindowRect placeReachable(const WindowRect& window, std::span<const WindowRect> screens,
                          const WindowRect& primary, int preferredLeft, int preferredTop);

/// The same window moved, at its size, as little as it takes to lie whole on the screen: a window
/// larger than the screen starts at its corner.
WindowRect moveWithin(const WindowRect& window, const WindowRect& screen);

}  // namespace tonvel
