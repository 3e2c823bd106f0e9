#pragma once

namespace tonvel {

/// On X11, asks the server not to report a held key as release-press pairs but as repeated
/// presses and one release at the end. The server's own pairs are told apart from a real
/// release only by a race in the toolkit, which a busy program loses: a held note then stutters.
/// Does nothing on other platforms.
void useDetectableAutoRepeat();

}  // namespace tonvel
