// The windows on an English desktop: every window, menu, list, box and file dialog in English,
// and the devices still kept by their own names.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QXmlStreamReader>

#include "app/main_window.h"
#include "instrument/instrument_window.h"
#include "midi_in/midi_input_window.h"
#include "player/file_playback.h"
#include "support/app_fixture.h"
#include "tuning/temperament_window.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"
#include "ui/ui_language.h"
#include "ui/window_texts.h"

namespace tonvel::test {
namespace {

/// Kana, kanji, CJK punctuation and full-width forms.
const QRegularExpression JAPANESE(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// Walks the English .ts file and checks each translation element against the source read just
// before it in the same message. At least 300 translations must be found.
TEST(Translations, EveryTextOfTheProgramHasItsEnglish) {
    // lupdate leaves a new or changed text "unfinished" until a translator has seen it.
    QFile file(QStringLiteral(TONVEL_TRANSLATIONS_SOURCE "/tonvel_en.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QXmlStreamReader xml(&file);
    QString source;
    int translated = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"source") {
            // readElementText consumes the whole element, so source holds the current message's
            // text when its translation follows.
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            const QString state = xml.attributes().value(QLatin1String("type")).toString();
            const QString english = xml.readElementText();
            // Any type attribute, such as unfinished, fails here; only a translation without one
            // passes.
            EXPECT_TRUE(state.isEmpty()) << state.toStdString() << ": " << source.toStdString();
            EXPECT_FALSE(english.isEmpty()) << source.toStdString();
            EXPECT_FALSE(english.contains(JAPANESE)) << english.toStdString();
            ++translated;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GE(translated, 300);
}

/// The windows made on an English desktop.
class InEnglish : public AppFixture {
  protected:
    // Switches the language before any window is made, so start() builds the windows in English. A
    // failed switch stops the test.
    void SetUp() override { ASSERT_TRUE(useUiLanguage(UiLanguage::English)); }
    void TearDown() override {
        // The English windows are destroyed before Japanese is restored, since the other window
        // tests assert the Japanese texts.
        forms.reset();
        useUiLanguage(UiLanguage::Japanese);
    }
    // Reads a label's text, a button's text or a group box's title by object name. Other control
    // kinds give an empty string, and a missing control also fails the test.
    QString text(QWidget* window, const char* name) {
        QWidget* control = window->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        if (const auto* label = qobject_cast<QLabel*>(control)) {
            return label->text();
        }
        if (const auto* button = qobject_cast<QAbstractButton*>(control)) {
            return button->text();
        }
        if (const auto* group = qobject_cast<QGroupBox*>(control)) {
            return group->title();
        }
        return {};
    }
    // All entries of the named combo box, in order; a missing box gives an empty list.
    QStringList items(QWidget* window, const char* name) {
        QStringList out;
        const auto* box = window->findChild<QComboBox*>(QString::fromLatin1(name));
        for (int i = 0; box != nullptr && i < box->count(); ++i) {
            out << box->itemText(i);
        }
        return out;
    }
    // Searches the main window's menu bar, whose descendants hold the menus' actions by object
    // name.
    QAction* action(const char* name) {
        return forms->form1().menuBar()->findChild<QAction*>(QString::fromLatin1(name));
    }
};

TEST_F(InEnglish, EveryWindowShowsItsCaptionsInEnglish) {
    start();
    TForm1& main = forms->form1();
    EXPECT_EQ(text(&main, "Label1"), "MIDI output:");
    EXPECT_EQ(main.menuBar()->findChild<QMenu*>("N1")->title(), "Settings");
    EXPECT_EQ(action("N3")->text(), "Instrument Settings");
    EXPECT_EQ(action("N2")->text(), "Tuning Settings");
    EXPECT_EQ(action("N4")->text(), "Tuning Options...");
    EXPECT_EQ(action("N6")->text(), "Temperament Chart...");
    EXPECT_EQ(main.menuBar()->findChild<QMenu*>("PlayMenu")->title(), "Playback");
    EXPECT_EQ(action("KeepFileTuning")->text(), "Use the File's Tuning");

    TForm2& tuning = forms->form2();
    EXPECT_EQ(tuning.windowTitle(), "Tuning Settings");
    EXPECT_EQ(text(&tuning, "GroupBox1"), "Temperaments");
    const QStringList presets{"Equal temperament", "Just intonation", "Pythagorean",
                              "Meantone",          "Kirnberger III",  "Werckmeister III",
                              "Potero's optimal",  "Arabic"};
    for (int i = 0; i < presets.size(); ++i) {
        // The eight preset buttons carry their captions in the same order as the tuning test's
        // PRESETS table.
        EXPECT_EQ(text(&tuning, QStringLiteral("SpeedButton%1").arg(i + 1).toLatin1()), presets[i]);
    }
    EXPECT_EQ(text(&tuning, "Button3"), "Copy *DATA");
    EXPECT_EQ(text(&tuning, "Button2"), "Apply");

    TForm3& instrument = forms->form3();
    EXPECT_EQ(instrument.windowTitle(), "Instrument Settings");
    auto* tabs = instrument.findChild<QTabWidget*>("PageControl1");
    QStringList tabNames;
    for (int i = 0; i < tabs->count(); ++i) {
        tabNames << tabs->tabText(i);
    }
    // The order of the instrument window's tabs is checked, not just their names.
    EXPECT_EQ(tabNames, QStringList({"Basic", "Tone", "Reverb", "Chorus", "Delay"}));
    EXPECT_EQ(text(&instrument, "Label1"), "Instrument");
    EXPECT_EQ(text(&instrument, "Label2"), "Velocity");
    EXPECT_EQ(text(&instrument, "Label6"), "Pan");
    EXPECT_EQ(text(&instrument, "Label21"), "Reverb Pre-delay Time");
    EXPECT_EQ(text(&instrument, "Label29"), "Chorus Send Level to Delay");
    EXPECT_EQ(text(&instrument, "Label31"), "Delay Time Center");
    // Only the first, tenth and last program names are sampled.
    const QStringList programs = items(&instrument, "ComboBox1");
    EXPECT_EQ(programs.front(), "Piano 1");
    EXPECT_EQ(programs.at(9), "Glockenspiel");
    EXPECT_EQ(programs.back(), "Gun Shot");

    TuningOptionsWindow& options = forms->tuningOptions();
    EXPECT_EQ(options.windowTitle(), "Tuning Options");
    EXPECT_EQ(items(&options, "FormatBox"),
              QStringList({"GS Scale Tune", "MTS Octave Tuning (1-byte)",
                           "MTS Octave Tuning (2-byte)", "XG Scale Tuning"}));
    EXPECT_EQ(text(&options, "LoadButton"), "Load");
    EXPECT_EQ(text(&options, "SclBrowse"), "Browse...");

    TemperamentWindow& picture = forms->temperamentWindow();
    EXPECT_EQ(picture.windowTitle(), "Temperament Chart");
    const QStringList compared = items(&picture, "CompareBox");
    EXPECT_EQ(compared.front(), "None");
    EXPECT_EQ(compared.at(5), "Kirnberger III");
    EXPECT_EQ(compared.back(), "Scala File...");
    EXPECT_EQ(text(&picture, "SvgButton"), "Export SVG...");
    // The chart's title comes from content(), not from any widget's text.
    EXPECT_EQ(picture.content().name, "Temperament of the tuning settings (root C)");

    MidiInputWindow& input = forms->midiInputWindow();
    input.show();
    EXPECT_EQ(input.windowTitle(), "MIDI Input");
    EXPECT_EQ(text(&input, "RefreshButton"), "Refresh");
    EXPECT_EQ(items(&input, "InputBox").front(), "None");
}

TEST_F(InEnglish, NoWindowShowsAJapaneseCharacter) {
    start();
    // Each window is shown before its texts are gathered; menu entries are checked separately
    // through the menu bar's actions below.
    for (QWidget* window : allWindows(*forms)) {
        window->show();
        EXPECT_FALSE(window->windowTitle().contains(JAPANESE))
            << window->windowTitle().toStdString();
        for (const ShownText& shown : shownTexts(*window)) {
            EXPECT_FALSE(shown.text.contains(JAPANESE))
                << shown.control.toStdString() << ": " << shown.text.toStdString();
        }
    }
    for (QAction* item : forms->form1().menuBar()->findChildren<QAction*>()) {
        EXPECT_FALSE(item->text().contains(JAPANESE)) << item->text().toStdString();
    }
}

TEST_F(InEnglish, TheBuiltInSynthesizerIsNamedInEnglishAndKeptByItsOwnName) {
    // The second device has the Japanese name that the program shows translated, and the settings
    // pick it by that stored name.
    driver.devices = {"Synth A", "内蔵GSシンセサイザー"};
    writeSettings("[dev]\r\ndev_num=1\r\ngakki=内蔵GSシンセサイザー\r\n");
    start();
    EXPECT_EQ(items(&forms->form1(), "ComboBox1"),
              QStringList({"Synth A", "Built-in GS Synthesizer"}));
    auto* devices = forms->form1().findChild<QComboBox*>("ComboBox1");
    // The stored Japanese name still selects the second entry, even though the list shows its
    // English name.
    EXPECT_EQ(devices->currentIndex(), 1);
    closeMain();
    // Read back under any language, the name still finds the device.
    EXPECT_NE(readSettings().find("gakki=内蔵GSシンセサイザー\r\n"), std::string::npos)
        << readSettings();
}

TEST_F(InEnglish, BoxesAndFileDialogsSpeakEnglish) {
    // With no devices, start() raises the two boxes checked below.
    driver.devices = {};
    start();
    ASSERT_GE(box.texts.size(), 2);
    EXPECT_EQ(box.texts[0],
              "There is no MIDI sound source: this program cannot be used without one.");
    EXPECT_EQ(box.texts[1], "The device ID is out of range.");

    action("OpenMidiFile")->trigger();
    forms->tuningOptions().findChild<QPushButton*>("SclBrowse")->click();
    // files.asked records each file dialog's title in the order the dialogs were opened.
    EXPECT_EQ(files.asked, QStringList({"Open MIDI File", "Open Scala Scale"}));

    box.texts.clear();
    // Load with no scale file chosen answers with a box.
    forms->tuningOptions().findChild<QPushButton*>("LoadButton")->click();
    EXPECT_EQ(box.texts, QStringList({"Please choose a scale (.scl) file."}));
}

}  // namespace
}  // namespace tonvel::test
