/*
 * Turns on X11's detectable auto-repeat through Xkb on the display Qt uses; otherwise does
 * nothing.
 */
#include "app/x11_keyboard.h"

#include <QGuiApplication>

#ifdef TONVEL_WITH_X11
#include <X11/XKBlib.h>
#endif

namespace tonvel {

void useDetectableAutoRepeat() {
#ifdef TONVEL_WITH_X11
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // There is no X11 display when Qt runs on another platform.
    if (x11 == nullptr || x11->display() == nullptr) {
        return;
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
#endif
}

}  // namespace tonvel
