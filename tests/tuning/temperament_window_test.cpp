// The temperament picture as a musician uses it: opened from the menu or the tuning options,
// following the tuning window's scroll bars before anything is sent, comparing a preset or a
// Scala file, exported as PNG and SVG, closed with Escape.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <fstream>

#include "app/main_window.h"
#include "support/app_fixture.h"
#include "tuning/temperament_window.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel::test {
namespace {

class TemperamentPicture : public AppFixture {
  protected:
    void openFromMenu() {
        auto* n1 = forms->form1().menuBar()->findChild<QMenu*>("N1");
        for (QAction* item : n1->actions()) {
            if (item->objectName() == QStringLiteral("N6")) {
                EXPECT_EQ(item->text(), QStringLiteral("音律の図..."));
                item->trigger();
            }
        }
        ASSERT_TRUE(picture().isVisible());
    }
    TemperamentWindow& picture() { return forms->temperamentWindow(); }
    const TemperamentPictureContent& shown() { return picture().content(); }
    FineTuning bars() {
        FineTuning cents{};
        const Tuning whole = forms->form2().tuning();
        std::copy(whole.begin(), whole.end(), cents.begin());
        return cents;
    }
    void choose(int index) {
        auto* box = find<QComboBox>(&picture(), "CompareBox");
        box->setFocus();
        while (box->currentIndex() != index) {
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        }
    }
};

TEST_F(TemperamentPicture, FollowsTheScrollBarsBeforeAnythingIsSent) {
    writeSettings("[tuning]\r\nroot=0\r\nreference=415.3\r\n");
    start();
    openFromMenu();
    EXPECT_EQ(shown().referenceHertz, 415.3);
    // The meantone preset, then a hand on B flat's bar.
    forms->form2().show();
    QTest::mouseClick(find<QAbstractButton>(&forms->form2(), "SpeedButton4"), Qt::LeftButton);
    EXPECT_EQ(shown().analysis.fifths[0].fromPure,
              analyseTemperament(bars(), 415.3).fifths[0].fromPure);
    log.clear();
    find<QScrollBar>(&forms->form2(), "ScrollBar11")
        ->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const TemperamentAnalysis expected = analyseTemperament(bars(), 415.3);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_DOUBLE_EQ(shown().analysis.fifths[i].fromPure, expected.fifths[i].fromPure) << i;
        EXPECT_DOUBLE_EQ(shown().analysis.majorThirds[i].beats, expected.majorThirds[i].beats);
    }
    EXPECT_TRUE(log.only("long").empty()) << "the picture sends nothing";
    // Another octave for the beats.
    auto* octave = find<QSpinBox>(&picture(), "OctaveBox");
    octave->setFocus();
    QTest::keyClick(octave, Qt::Key_Down);
    EXPECT_EQ(shown().octave, 3);
    EXPECT_NEAR(shown().analysis.fifths[0].beats, expected.fifths[0].beats / 2, 1e-9);
}

TEST_F(TemperamentPicture, ComparesAPresetOrAScalaFileAndExportsPngAndSvg) {
    start();
    // From the tuning options' button this time.
    forms->tuningOptions().show();
    QTest::mouseClick(find<QAbstractButton>(&forms->tuningOptions(), "PictureButton"),
                      Qt::LeftButton);
    ASSERT_TRUE(picture().isVisible());
    EXPECT_FALSE(shown().overlay.has_value());
    choose(3);  // Pythagorean
    ASSERT_TRUE(shown().overlay.has_value());
    EXPECT_EQ(shown().overlayName, QStringLiteral("ピタゴラス音律"));
    EXPECT_NEAR(shown().overlay->fifths[0].fromPure, 0.045, 0.5) << "whole cents of the preset";

    const QString scl = m_dir.filePath("meantone.scl");
    std::ofstream(scl.toStdString())
        << "! m.scl\n1/4-comma meantone\n12\n76.049\n193.157\n310.264\n5/4\n503.422\n579.471\n"
           "696.578\n25/16\n889.735\n1006.843\n1082.892\n2/1\n";
    files.toOpen << scl;
    choose(9);  // a Scala file
    ASSERT_TRUE(shown().overlay.has_value());
    EXPECT_EQ(shown().overlayName, QStringLiteral("1/4-comma meantone"));
    EXPECT_NEAR(shown().overlay->fifths[0].fromPure, -5.377, 0.001) << "the file's exact cents";

    files.toSave << m_dir.filePath("out.png") << m_dir.filePath("out.svg");
    QTest::mouseClick(find<QAbstractButton>(&picture(), "PngButton"), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(&picture(), "SvgButton"), Qt::LeftButton);
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    const QImage png(m_dir.filePath("out.png"));
    EXPECT_EQ(png.size(), QSize(2 * PICTURE_WIDTH, 2 * PICTURE_HEIGHT)) << "twice the pixels";
    // Not a blank page: the narrow fifths are painted in blue somewhere.
    bool blue = false;
    for (int y = 0; y < png.height() && !blue; y += 4) {
        for (int x = 0; x < png.width() / 2 && !blue; x += 4) {
            const QColor c = png.pixelColor(x, y);
            blue = c.blue() > 150 && c.red() < 150;
        }
    }
    EXPECT_TRUE(blue);
    QFile svg(m_dir.filePath("out.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("viewBox=\"0 0 720 440\""));

    // A file that is no scale is named, and the comparison stays as it was.
    const QString bad = m_dir.filePath("bad.scl");
    std::ofstream(bad.toStdString()) << "x\n11\n";
    files.toOpen << bad;
    choose(0);
    choose(9);
    EXPECT_EQ(box.texts.last(), "ファイル " + bad + " を音階として読み込めません");
    EXPECT_EQ(shown().overlayName, QStringLiteral("1/4-comma meantone"));

    QTest::keyClick(find<QSpinBox>(&picture(), "OctaveBox"), Qt::Key_Escape);
    EXPECT_FALSE(picture().isVisible());
}

}  // namespace
}  // namespace tonvel::test
