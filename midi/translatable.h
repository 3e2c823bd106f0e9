#pragma once

// Marks a text of the core that a window shows translated: the text itself, under the context
// the window translates it in (QCoreApplication::translate). Spelled as Qt spells it, so that
// lupdate finds the texts, and defined as Qt defines it, so that the core needs no Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
