// No caption cut short: every label's, button's, group's, tab's and drop-down entry's text fits
// the room its control gives it, in every window and in each language, measured with the
// control's own font. The test runs at the desktop's usual scale and again at twice it.
#include <QGuiApplication>
#include <QScreen>

#include "support/app_fixture.h"
#include "ui/ui_language.h"
#include "ui/window_texts.h"

namespace tonvel::test {
namespace {

class TextFit : public AppFixture, public ::testing::WithParamInterface<UiLanguage> {
  protected:
    void SetUp() override { ASSERT_TRUE(useUiLanguage(GetParam())); }
    void TearDown() override {
        forms.reset();
        useUiLanguage(UiLanguage::Japanese);
    }
};

TEST_P(TextFit, EveryTextOfEveryWindowFitsItsControl) {
    // The built-in synthesizer's name is the longest a list shows beside its translation.
    driver.devices = {"Synth A", "内蔵GSシンセサイザー"};
    start();
    int measured = 0;
    for (QWidget* window : allWindows(*forms)) {
        window->show();
        for (const ShownText& shown : shownTexts(*window)) {
            ++measured;
            EXPECT_TRUE(shown.fits())
                << shown.control.toStdString() << " \"" << shown.text.toStdString() << "\" needs "
                << shown.needed << " px, has " << shown.room << " at scale "
                << QGuiApplication::primaryScreen()->devicePixelRatio();
        }
    }
    EXPECT_GT(measured, 300) << "every window's texts are looked at";
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFit,
                         ::testing::Values(UiLanguage::Japanese, UiLanguage::English),
                         [](const auto& info) {
                             return info.param == UiLanguage::Japanese ? "Japanese" : "English";
                         });

}  // namespace
}  // namespace tonvel::test
