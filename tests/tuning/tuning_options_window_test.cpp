// The tuning options window with the tuning window beside it: the root, the reference pitch and
// the form per device as they reach the module, and Scala and .syx files as a user loads and
// writes them.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/main_window.h"
#include "support/app_fixture.h"
#include "support/expected.h"
#include "support/platform_keys.h"
#include "tuning/scala.h"
#include "tuning/temperament_window.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return hexBytes(bytes.data(), bytes.size());
}

class TuningOptions : public AppFixture {
  protected:
    void startAndOpen() {
        start();
        auto* n1 = forms->form1().menuBar()->findChild<QMenu*>("N1");
        for (QAction* item : n1->actions()) {
            if (item->objectName() == QStringLiteral("N4")) {
                item->trigger();
            }
        }
        ASSERT_TRUE(options().isVisible());
        forms->form2().show();
        log.clear();
    }
    TuningOptionsWindow& options() { return forms->tuningOptions(); }
    TForm2& tuning() { return forms->form2(); }
    template <typename T>
    T* control(const char* name) {
        return find<T>(&options(), QString::fromLatin1(name));
    }
    void click(QWidget* window, const char* name) {
        QTest::mouseClick(find<QAbstractButton>(window, QString::fromLatin1(name)), Qt::LeftButton);
    }
    /// Chooses an entry of a closed list with the keyboard, as a user would.
    void choose(const char* box, int index) {
        auto* list = control<QComboBox>(box);
        list->setFocus();
        while (list->currentIndex() != index) {
            QTest::keyClick(list, list->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        }
    }
    void typeReference(const QString& hertz) {
        auto* box = control<QDoubleSpinBox>("ReferenceBox");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, hertz);
        QTest::keyClick(box, Qt::Key_Return);
    }
    std::array<int, 12> values() {
        std::array<int, 12> v{};
        for (int i = 0; i < 12; ++i) {
            v[static_cast<std::size_t>(i)] =
                find<QScrollBar>(&tuning(), QStringLiteral("ScrollBar%1").arg(i + 1))->value();
        }
        return v;
    }
    std::string write(const char* name, const std::string& text) {
        const std::string path = m_dir.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void load(const std::string& scl, const std::string& kbm = {}) {
        control<QLineEdit>("SclEdit")->setText(QString::fromStdString(scl));
        control<QLineEdit>("KbmEdit")->setText(QString::fromStdString(kbm));
        click(&options(), "LoadButton");
    }
};

const Tuning MEANTONE = TEMPERAMENTS[3].cents;
const std::string PYTHAGOREAN =
    "! pyth.scl\r\n!\r\nPythagorean\r\n 12\r\n!\r\n 256/243\r\n 9/8\r\n 32/27\r\n 81/64\r\n"
    " 4/3\r\n 729/512\r\n 3/2\r\n 128/81\r\n 27/16\r\n 16/9\r\n 243/128\r\n 2/1\r\n";

TEST_F(TuningOptions, APresetLiesOnTheChosenRootAndTheRootIsKept) {
    startAndOpen();
    choose("RootBox", 2);  // D
    QTest::mouseClick(find<QAbstractButton>(&tuning(), "SpeedButton4"), Qt::LeftButton);
    const Tuning onD = rotateToRoot(MEANTONE, 2);
    EXPECT_EQ(values(), onD);
    EXPECT_EQ(log.only("long"), (Events{"long 0 " + expectedScaleTuning(onD)}));
    EXPECT_NE(readSettings().find("[tuning]\r\nroot=2\r\nreference=440.0\r\n"), std::string::npos);
}

TEST_F(TuningOptions, TheReferenceGoesFirstInTheDevicesFormAndAReturnTo440IsSentToo) {
    startAndOpen();
    EXPECT_EQ(control<QLabel>("DeviceLabel")->text(), QStringLiteral("出力先: Synth A"));
    choose("FormatBox", 1);  // MTS one byte
    typeReference(QStringLiteral("442"));
    EXPECT_TRUE(log.only("long").empty()) << "a change goes out with the next tuning";
    click(&tuning(), "Button2");
    const Tuning flat{};
    EXPECT_EQ(log.events,
              (Events{"prepare 0 8/64", "prepare 0 21/64", "wait 300",
                      "long 0 " + hex(mtsMasterFineTuning(referenceCents(442.0))), "wait 40",
                      "long 0 " + hex(mtsOctaveTuning1(flat)), "wait 1000"}));
    EXPECT_NE(readSettings().find("[tuning_format]\r\nSynth A=mts1\r\n"), std::string::npos);

    // Back at 440 Hz: the module must hear it, or it would stay at 442.
    log.clear();
    typeReference(QStringLiteral("440"));
    click(&tuning(), "Button2");
    EXPECT_EQ(log.only("long"), (Events{"long 0 " + hex(mtsMasterFineTuning(0)),
                                        "long 0 " + hex(mtsOctaveTuning1(flat))}));

    // The other device keeps GS, and its plain message.
    log.clear();
    auto* devices = find<QComboBox>(&forms->form1(), "ComboBox1");
    devices->setCurrentIndex(1);
    emit devices->activated(1);
    log.clear();
    click(&tuning(), "Button2");
    EXPECT_EQ(log.only("long"),
              (Events{"long 1 " + hex(gsMasterTune(0)), "long 1 " + expectedScaleTuning(flat)}));
}

TEST_F(TuningOptions, AScalaFileSetsTheScrollBarsAsAHandWouldAndMts2CarriesItsFractions) {
    startAndOpen();
    choose("FormatBox", 2);  // MTS two bytes
    // Chosen through the file dialog this time.
    files.toOpen << QString::fromStdString(write("pyth.scl", PYTHAGOREAN));
    click(&options(), "SclBrowse");
    click(&options(), "LoadButton");
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    Tuning pythagorean = TEMPERAMENTS[2].cents;
    for (int& c : pythagorean) {
        c -= TEMPERAMENTS[2].cents[9];
    }
    pythagorean[1] = -16;  // the file's C sharp is the limma 256/243, the preset's 2187/2048
    EXPECT_EQ(values(), pythagorean) << "the Pythagorean preset moved to A at 0";
    EXPECT_TRUE(log.only("long").empty()) << "nothing is sent until applied";

    const auto exact = importScala(PYTHAGOREAN, std::nullopt, 0, 440.0);
    click(&tuning(), "Button2");
    EXPECT_EQ(log.only("long"),
              (Events{"long 0 " + hex(mtsOctaveTuning2(std::get<ScalaTuning>(exact).fine))}));

    // A hand on a scroll bar: whole cents from then on.
    log.clear();
    auto* bar = find<QScrollBar>(&tuning(), "ScrollBar2");
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    click(&tuning(), "Button2");
    FineTuning whole{};
    const auto now = values();
    std::copy(now.begin(), now.end(), whole.begin());
    EXPECT_EQ(log.only("long"), (Events{"long 0 " + hex(mtsOctaveTuning2(whole))}));
}

TEST_F(TuningOptions, AMappingSetsTheRootAndTheReference) {
    startAndOpen();
    const std::string kbm = "! baroque\n0\n0\n127\n62\n69\n415.3\n12\n";
    load(write("pyth.scl", PYTHAGOREAN), write("baroque.kbm", kbm));
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    EXPECT_EQ(control<QComboBox>("RootBox")->currentText(), QStringLiteral("D"));
    EXPECT_EQ(control<QDoubleSpinBox>("ReferenceBox")->value(), 415.3);
    const auto onD = importScala(PYTHAGOREAN, std::string_view(kbm), 0, 440.0);
    EXPECT_EQ(values(), std::get<ScalaTuning>(onD).whole);
    EXPECT_EQ(values()[9], 0);
    EXPECT_NE(readSettings().find("[tuning]\r\nroot=2\r\nreference=415.3\r\n"), std::string::npos);
    click(&tuning(), "Button2");
    EXPECT_EQ(log.only("long").front(), "long 0 " + hex(gsMasterTune(-1000)));
}

// D 70 cents above its place does not fit -64..63 with A at 0: every pitch class moves down
// and the reference up by the same amount, so that each key sounds as the file says.
TEST_F(TuningOptions, AScaleTheScrollBarsCannotHoldAtTheReferenceMovesTheReferenceInstead) {
    startAndOpen();
    load(write("wide.scl",
               "w\n12\n100.\n270.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n"
               "1000.\n1100.\n2/1\n"),
         "");
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    // 441.7 Hz is the nearest offered reference at which D fits: 6.7 cents up, as GS carries it.
    EXPECT_EQ(control<QDoubleSpinBox>("ReferenceBox")->value(), 441.7);
    EXPECT_EQ(values(), (Tuning{-7, -7, 63, -7, -7, -7, -7, -7, -7, -7, -7, -7}));
    EXPECT_NE(readSettings().find("[tuning]\r\nroot=0\r\nreference=441.7\r\n"), std::string::npos);
    click(&tuning(), "Button2");
    EXPECT_EQ(log.only("long").front(), "long 0 " + hex(gsMasterTune(67)));
}

// Every caption shows whole, and the window takes the keys of a dialog: Return presses the
// focused button, Escape closes it.
TEST_F(TuningOptions, EveryCaptionShowsWholeAndTheKeysAreADialogs) {
    startAndOpen();
    for (const QLabel* label : options().findChildren<QLabel*>()) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << label->text().toStdString();
    }
    auto* load = control<QPushButton>("LoadButton");
    load->setFocus();
    QTest::keyClick(load, Qt::Key_Return);
    EXPECT_EQ(box.texts, QStringList{"音階 (.scl) のファイルを選んでください"});
    QTest::keyClick(load, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(box.texts.size(), 2);
    EXPECT_TRUE(options().isVisible());
    QTest::keyClick(control<QLineEdit>("SclEdit"), Qt::Key_Escape);
    EXPECT_FALSE(options().isVisible());
}

TEST_F(TuningOptions, ABadFileIsNamedWithItsLineAndChangesNothing) {
    startAndOpen();
    QTest::mouseClick(find<QAbstractButton>(&tuning(), "SpeedButton2"), Qt::LeftButton);
    log.clear();
    const auto before = values();
    const std::string eleven = write("eleven.scl", "x\n11\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n2\n");
    const std::string badLine = write("bad.scl", "x\n12\n100.0\n200.0\nfoo\n");
    // D 130 cents from the rest: no reference lets -64..63 hold it.
    const std::string wide = write("wide.scl",
                                   "w\n12\n100.\n330.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n"
                                   "1000.\n1100.\n2/1\n");
    const std::string kbm = write("bad.kbm", "0\n0\n127\n60\nsixty-nine\n440\n");
    const struct {
        std::string scl;
        std::string kbm;
        QString text;
    } cases[] = {
        {eleven, "",
         QString::fromStdString(eleven) + ": 音の数が 11 です。読み込めるのは 12 音の音階だけです"},
        {badLine, "", QString::fromStdString(badLine) + " の 5 行目: 音程が読めません"},
        {wide, "",
         QString::fromStdString(wide) + ": どの基準ピッチ (415.3〜466.1 Hz) "
                                        "でも、音名の値が送信形式の範囲を 1.10 セント超えます"},
        {eleven + ".missing", "",
         "ファイル " + QString::fromStdString(eleven) + ".missing を読み込めません"},
        {badLine, kbm, QString::fromStdString(badLine) + " の 5 行目: 音程が読めません"},
        {write("ok.scl", PYTHAGOREAN), kbm,
         QString::fromStdString(kbm) + " の 5 行目: 鍵盤割り当てが読めません"},
    };
    for (const auto& c : cases) {
        box.texts.clear();
        load(c.scl, c.kbm);
        EXPECT_EQ(box.texts, QStringList{c.text});
        EXPECT_EQ(values(), before) << c.scl;
    }
    EXPECT_TRUE(log.only("long").empty());
    EXPECT_EQ(readSettings().find("[tuning]"), std::string::npos);
}

TEST_F(TuningOptions, ExportWritesScalaFilesThatLoadBackAndASyxOfWhatWouldBeSent) {
    startAndOpen();
    choose("RootBox", 8);
    QTest::mouseClick(find<QAbstractButton>(&tuning(), "SpeedButton6"), Qt::LeftButton);
    const auto werckmeisterOnAFlat = values();
    const QString scl = m_dir.filePath("out.scl");
    files.toSave << scl;
    click(&options(), "SaveButton");
    EXPECT_TRUE(QFile::exists(m_dir.filePath("out.kbm"))) << "root A flat needs the mapping";

    // Load it back on another day with other settings: the same tuning.
    QTest::mouseClick(find<QAbstractButton>(&tuning(), "SpeedButton1"), Qt::LeftButton);
    choose("RootBox", 0);
    load(scl.toStdString(), m_dir.filePath("out.kbm").toStdString());
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    EXPECT_EQ(control<QComboBox>("RootBox")->currentText(), QStringLiteral("G#"));
    Tuning shifted = werckmeisterOnAFlat;
    for (int& c : shifted) {
        c -= werckmeisterOnAFlat[9];
    }
    EXPECT_EQ(values(), shifted);

    // The .syx holds exactly what Apply sends.
    choose("FormatBox", 3);
    files.toSave << m_dir.filePath("out.syx");
    click(&options(), "SyxButton");
    log.clear();
    click(&tuning(), "Button2");
    std::string sent;
    for (const std::string& e : log.only("long")) {
        sent += e.substr(7) + " ";
    }
    QFile syx(m_dir.filePath("out.syx"));
    ASSERT_TRUE(syx.open(QIODevice::ReadOnly));
    const QByteArray bytes = syx.readAll();
    EXPECT_EQ(hexBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<std::size_t>(bytes.size())) +
                  " ",
              sent);
    // A flat's deviation moved the reference to 437.5 Hz: the master tune, then twelve
    // parameter changes.
    EXPECT_EQ(log.only("long").size(), 13u);
    EXPECT_EQ(control<QDoubleSpinBox>("ReferenceBox")->value(), 437.5);
}

TEST_F(TuningOptions, InTheJustModeEachLetterKeysChordIsTunedPureBeforeItsNote) {
    startAndOpen();
    choose("ModeBox", 1);  // 純正律 (自動)
    EXPECT_NE(readSettings().find("mode=just\r\n"), std::string::npos);
    EXPECT_TRUE(log.only("long").empty()) << "nothing is sent until a note is played";

    QWindow* keys = forms->form1().windowHandle();
    // Bytes 8 to 19 of a part's GS scale tuning are C to B, 0x40 at 0 cents.
    auto classes = [](const std::string& event) {
        std::vector<int> cents;
        std::istringstream in(event.substr(std::string("long 0 ").size()));
        std::string byte;
        for (int i = 0; in >> byte; ++i) {
            if (i >= 8 && i < 20) {
                cents.push_back(std::stoi(byte, nullptr, 16) - 0x40);
            }
        }
        return cents;
    };
    struct Step {
        int key;
        const char* noteOn;
        bool tuned;
    };
    const Step steps[] = {{0x41, "short 0 90 3C 64", false},  // C alone stays where it is
                          {0x44, "short 0 90 40 64", true},   // E: a pure third above C
                          {0x47, "short 0 90 43 64", true}};  // G: C E G at 4:5:6
    std::vector<int> inForce(12, 0);
    for (const Step& step : steps) {
        log.clear();
        platformKey(keys, true, step.key);
        const Events sent = log.all();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), step.noteOn);
        const Events tunings = log.only("long");
        EXPECT_EQ(tunings.size(), step.tuned ? 1u : 0u) << step.noteOn;
        if (!tunings.empty()) {
            EXPECT_EQ(tunings[0].substr(0, 29), "long 0 F0 41 10 42 12 40 11 4");
            inForce = classes(tunings[0]);
        }
    }
    // In whole cents: E 386 and G 702 cents above C, the chord's mean where equal temperament
    // has it.
    EXPECT_EQ(400 + inForce[4] - inForce[0], 386);
    EXPECT_EQ(700 + inForce[7] - inForce[0], 702);
    EXPECT_LE(std::abs(inForce[0] + inForce[4] + inForce[7]), 1);

    // The picture follows the chord: its thirds and the sounding intervals with their beats.
    TemperamentWindow& picture = forms->temperamentWindow();
    picture.show();
    const auto& chord = picture.content().chord;
    ASSERT_EQ(chord.size(), 2u);
    EXPECT_EQ(picture.content().chordRoot, 0);
    EXPECT_EQ(chord[0].pitchClass, 4);
    EXPECT_NEAR(chord[0].cents, 1200.0 * std::log2(5.0 / 4.0), 0.01);
    EXPECT_NEAR(chord[1].cents, 1200.0 * std::log2(3.0 / 2.0), 0.01);
    EXPECT_LT(chord[0].beats, 0.01);
    for (const IntervalRow& third : picture.content().analysis.majorThirds) {
        if (third.lower == 0) {
            EXPECT_NEAR(third.cents, 386.31, 0.01) << "C-E as the chord has it";
        }
    }
    picture.hide();
    for (const int key : {0x41, 0x44, 0x47}) {
        platformKey(keys, false, key);
    }

    // Back to the fixed temperament: part 1 takes it again at once.
    log.clear();
    choose("ModeBox", 0);
    EXPECT_EQ(log.only("long"), (Events{"long 0 " + expectedScaleTuning(Tuning{})}));
    EXPECT_NE(readSettings().find("mode=fixed\r\n"), std::string::npos);
    log.clear();
    platformKey(keys, true, 0x44);
    EXPECT_TRUE(log.only("long").empty());
    platformKey(keys, false, 0x44);
}

}  // namespace
}  // namespace tonvel::test
