// Entry of the window tests: the real windows on Qt's offscreen platform, which needs no
// display, unless a platform was chosen outside.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/ui_font.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tonvel::installFontSubstitutions();
    return RUN_ALL_TESTS();
}
