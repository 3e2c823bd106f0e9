#pragma once

class QScrollBar;

namespace tonvel {

/// Makes a horizontal scroll bar a keyboard control of its own: Tab reaches it, Left and Right
/// step it down and up, Up and Page Up step down, Down and Page Down step up, Home and End go
/// to its ends, as a native scroll bar does. Every step is a change like a click's.
void takeKeysLikeANativeScrollBar(QScrollBar& bar);

/// Ends a mouse action in progress on a scroll bar, as a release of the button would: its
/// auto-repeat stops and its pressed arrow or handle comes up. A box about to open over the bar
/// takes the button's release, so the bar would otherwise go on stepping.
void endScrollBarAction(QScrollBar& bar);

}  // namespace tonvel
