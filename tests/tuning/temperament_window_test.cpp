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
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QXmlStreamReader>
#include <fstream>
#include <vector>

#include "app/main_window.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "tuning/temperament_window.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"
#include "ui/ui_language.h"

namespace tonvel::test {
namespace {

/// A label of an exported SVG, as the document gives it and as a renderer inks it.
struct SvgLabel {
    QString text;
    QXmlStreamAttributes attributes;
    double x = 0;
    double y = 0;
};

/// The labels of an SVG document, and the font families of the group that holds them.
std::vector<SvgLabel> svgLabels(const QByteArray& svg, QString& families) {
    std::vector<SvgLabel> labels;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (reader.name() == QStringLiteral("g")) {
            families = reader.attributes().value("font-family").toString();
        } else if (reader.name() == QStringLiteral("text")) {
            SvgLabel label;
            label.attributes = reader.attributes();
            bool numbers = true;
            bool ok = false;
            label.x = label.attributes.value("x").toDouble(&ok);
            numbers = numbers && ok;
            label.y = label.attributes.value("y").toDouble(&ok);
            EXPECT_TRUE(numbers && ok) << "one position per label, not one per glyph: "
                                       << label.attributes.value("x").toString().toStdString();
            label.text = reader.readElementText();
            labels.push_back(label);
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return labels;
}

// Each label is drawn alone in a strip of its own, at its own x and on the strip's baseline.
constexpr int STRIP = 40;
constexpr int BASELINE = 28;

/// Where the ink of each strip lies, moved back to the labels' own baselines.
std::vector<QRect> inkOfStrips(const QImage& image, const std::vector<SvgLabel>& labels) {
    std::vector<QRect> boxes;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const int top = STRIP * static_cast<int>(k);
        QRect ink;
        for (int y = top; y < top + STRIP && y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 96) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        boxes.push_back(
            ink.translated(0, static_cast<int>(std::lround(labels[k].y)) - top - BASELINE));
    }
    return boxes;
}

/// The labels drawn by rsvg-convert from the SVG's own elements.
std::vector<QRect> inkWithRsvg(const std::vector<SvgLabel>& labels, const QString& families,
                               const QString& dir) {
    QString strips = QStringLiteral(
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                         "<g font-family=\"%3\">\n")
                         .arg(PICTURE_WIDTH)
                         .arg(STRIP * static_cast<int>(labels.size()))
                         .arg(families.toHtmlEscaped());
    for (std::size_t k = 0; k < labels.size(); ++k) {
        strips += QStringLiteral("<text");
        for (const QXmlStreamAttribute& a : labels[k].attributes) {
            const QString value = a.name() == QStringLiteral("y")
                                      ? QString::number(STRIP * static_cast<int>(k) + BASELINE)
                                      : a.value().toString();
            strips += QStringLiteral(" %1=\"%2\"").arg(a.name().toString(), value.toHtmlEscaped());
        }
        strips +=
            QStringLiteral(">") + labels[k].text.toHtmlEscaped() + QStringLiteral("</text>\n");
    }
    strips += QStringLiteral("</g></svg>\n");
    const QString svgPath = dir + QStringLiteral("/strips.svg");
    const QString pngPath = dir + QStringLiteral("/strips.png");
    QFile file(svgPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(strips.toUtf8());
    file.close();
    EXPECT_TRUE(
        test::runCommand({"rsvg-convert", "-o", pngPath.toStdString(), svgPath.toStdString()}, {},
                         std::chrono::seconds(60)));
    return inkOfStrips(QImage(pngPath).convertToFormat(QImage::Format_ARGB32), labels);
}

/// The picture's labels as it draws them, in order.
class LabelRecorder final : public PictureSink {
  public:
    void drawPath(const QPainterPath& /*path*/, const QPen& /*pen*/,
                  const QBrush& /*brush*/) override {}
    void drawText(const PictureText& label) override { labels.push_back(label); }
    std::vector<PictureText> labels;
};

/// The same labels drawn by Qt as the PNG draws them, each moved onto its strip's baseline as
/// the SVG's element is.
std::vector<QRect> inkWithQt(const TemperamentPictureContent& content, const QFont& font,
                             const std::vector<SvgLabel>& labels) {
    LabelRecorder recorder;
    drawTemperament(recorder, content);
    EXPECT_EQ(recorder.labels.size(), labels.size());
    QImage image(PICTURE_WIDTH, STRIP * static_cast<int>(labels.size()), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t k = 0; k < labels.size() && k < recorder.labels.size(); ++k) {
        EXPECT_EQ(recorder.labels[k].text, labels[k].text);
        painter.save();
        painter.translate(0, STRIP * static_cast<double>(k) + BASELINE - labels[k].y);
        paintLabel(painter, font, recorder.labels[k]);
        painter.restore();
    }
    painter.end();
    return inkOfStrips(image, labels);
}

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

// The exported SVG as another program draws it (rsvg-convert, the renderer of GNOME's viewers
// and of many converters): every label whole, in one <text> at one place, in a list of families
// that ends in a generic one, inked where Qt inks it for the PNG, no two labels over each other.
TEST_F(TemperamentPicture, TheSvgDrawsEveryLabelApartInAnotherRenderer) {
    if (!test::onPath("rsvg-convert")) {
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    }
    for (const UiLanguage language : {UiLanguage::Japanese, UiLanguage::English}) {
        const bool japanese = language == UiLanguage::Japanese;
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        ASSERT_TRUE(useUiLanguage(language));
        start();
        picture().show();
        choose(3);  // Pythagorean beside the tuning: the most labels
        files.toSave << m_dir.filePath("out.svg");
        QTest::mouseClick(find<QAbstractButton>(&picture(), "SvgButton"), Qt::LeftButton);
        QFile svg(m_dir.filePath("out.svg"));
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
        const QByteArray document = svg.readAll();
        for (const char* perGlyph : {" dx=", " dy=", " rotate=", " textLength="}) {
            EXPECT_FALSE(document.contains(perGlyph)) << perGlyph;
        }

        QString families;
        std::vector<SvgLabel> labels = svgLabels(document, families);
        // The interface family first with its stand-ins; the English windows' sans serif is
        // the generic family.
        EXPECT_EQ(families.startsWith(QStringLiteral("'ＭＳ Ｐゴシック', 'IPAPGothic', ")),
                  japanese)
            << families.toStdString();
        EXPECT_TRUE(families.endsWith(QStringLiteral("sans-serif"))) << families.toStdString();
        auto has = [&labels](const QString& text) {
            return std::any_of(labels.begin(), labels.end(),
                               [&text](const SvgLabel& l) { return l.text == text; });
        };
        if (japanese) {
            EXPECT_TRUE(has(QStringLiteral(
                "A4 = 440.0 Hz、うなりは第 4 オクターブ。五度: 純正との差 (セント / PC)")));
            EXPECT_TRUE(has(QStringLiteral("点線の輪と「比較」: ピタゴラス音律")));
            EXPECT_TRUE(has(QStringLiteral("長三度 (5:4 との差)")));
        }

        const std::vector<QRect> rsvg = inkWithRsvg(labels, families, m_dir.path());
        const std::vector<QRect> qt = inkWithQt(shown(), picture().font(), labels);
        for (std::size_t k = 0; k < labels.size(); ++k) {
            const std::string name = labels[k].text.toStdString();
            ASSERT_FALSE(rsvg[k].isEmpty()) << name << " draws nothing";
            EXPECT_TRUE(QRect(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT).contains(rsvg[k])) << name;
            // Where Qt inks it for the PNG, give or take the renderers' hinting.
            EXPECT_NEAR(rsvg[k].left(), qt[k].left(), 2) << name;
            EXPECT_NEAR(rsvg[k].right(), qt[k].right(), 2) << name;
            EXPECT_NEAR(rsvg[k].top(), qt[k].top(), 2) << name;
            EXPECT_NEAR(rsvg[k].bottom(), qt[k].bottom(), 2) << name;
        }
        for (std::size_t a = 0; a < labels.size(); ++a) {
            for (std::size_t b = a + 1; b < labels.size(); ++b) {
                EXPECT_FALSE(rsvg[a].intersects(rsvg[b]))
                    << labels[a].text.toStdString() << " and " << labels[b].text.toStdString();
            }
        }
        closeMain();
        forms.reset();
    }
    useUiLanguage(UiLanguage::Japanese);
}

// Comparing sends nothing: a scale no form could carry (D 220 cents above equal temperament) is
// drawn as it sounds.
TEST_F(TemperamentPicture, ComparesAScaleFarFromEqualTemperament) {
    start();
    openFromMenu();
    const QString scl = m_dir.filePath("far.scl");
    std::ofstream(scl.toStdString()) << "! far.scl\nFar from equal\n12\n20.0\n420.0\n430.0\n"
                                        "440.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n"
                                        "1100.0\n2/1\n";
    files.toOpen << scl;
    choose(9);
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    ASSERT_TRUE(shown().overlay.has_value());
    EXPECT_EQ(shown().overlayName, QStringLiteral("Far from equal"));
    const IntervalRow& gd = shown().overlay->fifths[1];  // G up to D
    EXPECT_EQ(gd.lower, 7);
    EXPECT_NEAR(gd.fromPure, 218.045, 1e-9);
}

// The header names the pitch A4 sounds at: the reference, or where A's own cents move it.
TEST_F(TemperamentPicture, TheHeaderNamesWhereA4Sounds) {
    const struct {
        const char* reference;
        const char* preset;  // none: equal temperament
        const char* header;
    } cases[] = {
        {"440", nullptr, "A4 = 440.0 Hz"},
        {"440", "SpeedButton4", "A4 = 442.8 Hz"},  // meantone: A at +11 cents
        {"415.3", "SpeedButton4", "A4 = 417.9 Hz"},
        {"440", "SpeedButton5", "A4 = 437.2 Hz"},  // Kirnberger: A at -11 cents
    };
    for (const auto& c : cases) {
        writeSettings("[tuning]\r\nreference=" + std::string(c.reference) + "\r\n");
        start();
        openFromMenu();
        if (c.preset != nullptr) {
            forms->form2().show();
            QTest::mouseClick(find<QAbstractButton>(&forms->form2(), c.preset), Qt::LeftButton);
        }
        files.toSave << m_dir.filePath("header.svg");
        QTest::mouseClick(find<QAbstractButton>(&picture(), "SvgButton"), Qt::LeftButton);
        QFile svg(m_dir.filePath("header.svg"));
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
        QString families;
        const std::vector<SvgLabel> labels = svgLabels(svg.readAll(), families);
        const QString expected =
            QString::fromUtf8(c.header) +
            QStringLiteral("、うなりは第 4 オクターブ。五度: 純正との差 (セント / PC)");
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const SvgLabel& l) {
            return l.text == expected;
        })) << c.header;
        closeMain();
        forms.reset();
    }
}

}  // namespace
}  // namespace tonvel::test
