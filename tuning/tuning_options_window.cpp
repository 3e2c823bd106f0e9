#include "tuning/tuning_options_window.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "midi/midi_file_player.h"
#include "midi/midi_port.h"
#include "midi/synth/synth_config.h"
#include "settings/atomic_file.h"
#include "settings/settings_file.h"
#include "tuning/live_tuning_link.h"
#include "tuning/tuning_editor.h"
#include "ui/dialog_keys.h"
#include "ui/error_report.h"
#include "ui/keep_on_screen.h"
#include "ui/push_button.h"
#include "ui/qt_text.h"
#include "ui/ui_font.h"
#include "ui/ui_language.h"

namespace tonvel {

namespace {

// The filters are translated when a dialog asks, in the language the windows speak then.
constexpr const char* SCL_FILTER =
    QT_TRANSLATE_NOOP("tonvel::TuningOptionsWindow", "Scala 音階 (*.scl);;すべてのファイル (*)");
constexpr const char* KBM_FILTER = QT_TRANSLATE_NOOP(
    "tonvel::TuningOptionsWindow", "Scala 鍵盤割り当て (*.kbm);;すべてのファイル (*)");
constexpr const char* SYX_FILTER =
    QT_TRANSLATE_NOOP("tonvel::TuningOptionsWindow", "システム・エクスクルーシブ (*.syx)");

// Translated captions are longer than the Japanese: their column widens by this much, the
// controls after it move over, and the window widens with them.
constexpr int TRANSLATED_CAPTION_EXTRA = 40;
constexpr int TRANSLATED_WINDOW_EXTRA = 56;

int captionExtra() {
    return uiLanguage() == UiLanguage::Japanese ? 0 : TRANSLATED_CAPTION_EXTRA;
}

int windowExtra() {
    return uiLanguage() == UiLanguage::Japanese ? 0 : TRANSLATED_WINDOW_EXTRA;
}

QString hertzText(double hertz) {
    return QString::number(hertz, 'f', 1);
}

}  // namespace

TuningOptionsWindow::TuningOptionsWindow(const WindowContext& context, TuningEditor& editor,
                                         FileChooser& files, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_editor(editor), m_files(files) {
    setObjectName(QStringLiteral("TuningOptions"));
    setWindowTitle(tr("調律の詳細"));
    setFont(uiFont());
    resize(424 + windowExtra(), 444);
    buildControls();
    takeDialogKeys(*this);
    keepOnScreen(*this);
    showOptions();
}

void TuningOptionsWindow::buildControls() {
    auto* pitch = new QGroupBox(tr("主音と基準ピッチ"), this);
    pitch->setGeometry(8, 8, 408 + windowExtra(), 84);
    auto* rootLabel = new QLabel(tr("音律の主音"), pitch);
    rootLabel->setGeometry(12, 24, 120 + captionExtra(), 20);
    m_rootBox = new QComboBox(pitch);
    m_rootBox->setObjectName(QStringLiteral("RootBox"));
    for (std::string_view name : ROOT_NAMES) {
        m_rootBox->addItem(qs(name));
    }
    m_rootBox->setGeometry(140 + captionExtra(), 22, 80, 22);
    connect(m_rootBox, &QComboBox::activated, this, [this](int root) { rootChange(root); });
    auto* referenceLabel = new QLabel(tr("基準ピッチ (A4)"), pitch);
    referenceLabel->setGeometry(12, 52, 120 + captionExtra(), 20);
    m_referenceBox = new QDoubleSpinBox(pitch);
    m_referenceBox->setObjectName(QStringLiteral("ReferenceBox"));
    m_referenceBox->setRange(REFERENCE_LOWEST_HERTZ, REFERENCE_HIGHEST_HERTZ);
    m_referenceBox->setDecimals(1);
    m_referenceBox->setSingleStep(0.1);
    m_referenceBox->setSuffix(QStringLiteral(" Hz"));
    m_referenceBox->setKeyboardTracking(false);
    m_referenceBox->setGeometry(140 + captionExtra(), 50, 100, 22);
    connect(m_referenceBox, &QDoubleSpinBox::valueChanged, this,
            [this](double hertz) { referenceChange(hertz); });

    auto* output = new QGroupBox(tr("送信形式"), this);
    output->setGeometry(8, 100, 408 + windowExtra(), 84);
    m_deviceLabel = new QLabel(output);
    m_deviceLabel->setObjectName(QStringLiteral("DeviceLabel"));
    m_deviceLabel->setGeometry(12, 24, 388 + windowExtra(), 20);
    m_formatBox = new QComboBox(output);
    m_formatBox->setObjectName(QStringLiteral("FormatBox"));
    for (const TuningFormatEntry& entry : TUNING_FORMATS) {
        m_formatBox->addItem(translated(TUNING_FORMATS_CONTEXT, entry.caption));
    }
    m_formatBox->setGeometry(12, 50, 280, 22);
    connect(m_formatBox, &QComboBox::activated, this, [this](int index) { formatChange(index); });

    auto* scala = new QGroupBox(tr("Scala ファイル"), this);
    scala->setGeometry(8, 192, 408 + windowExtra(), 88);
    // A file's row: its caption, the path as typed or chosen, and the button that asks for it.
    auto fileRow = [this, scala](int top, const QString& caption, const char* kind,
                                 const QString& title, const QString& filter) {
        auto* label = new QLabel(caption, scala);
        label->setGeometry(12, top + 2, 132 + captionExtra(), 20);
        auto* edit = new QLineEdit(scala);
        edit->setObjectName(QString::fromLatin1(kind) + QStringLiteral("Edit"));
        edit->setGeometry(148 + captionExtra(), top, 188, 22);
        const std::string browseName = std::string(kind) + "Browse";
        addPushButton(scala, tr("参照..."), browseName.c_str(),
                      {340 + captionExtra(), top - 1, 60 + windowExtra() - captionExtra(), 24},
                      [this, edit, title, filter] { this->browse(edit, title, filter); });
        return edit;
    };
    m_sclEdit = fileRow(20, tr("音階 (.scl)"), "Scl", tr("Scala 音階を開く"), tr(SCL_FILTER));
    m_kbmEdit = fileRow(50, tr("鍵盤割り当て (.kbm)"), "Kbm", tr("Scala 鍵盤割り当てを開く"),
                        tr(KBM_FILTER));

    auto* chords = new QGroupBox(tr("和音の調律"), this);
    chords->setGeometry(8, 288, 408 + windowExtra(), 84);
    auto* modeLabel = new QLabel(tr("方式"), chords);
    modeLabel->setGeometry(12, 24, 120 + captionExtra(), 20);
    m_modeBox = new QComboBox(chords);
    m_modeBox->setObjectName(QStringLiteral("ModeBox"));
    m_modeBox->addItem(tr("音律 (固定)"));
    m_modeBox->addItem(tr("純正律 (自動)"));
    m_modeBox->setGeometry(140 + captionExtra(), 22, 180, 22);
    connect(m_modeBox, &QComboBox::activated, this, [this] { liveTuningChange(); });
    auto* seventhLabel = new QLabel(tr("短七度"), chords);
    seventhLabel->setGeometry(12, 52, 120 + captionExtra(), 20);
    m_seventhBox = new QComboBox(chords);
    m_seventhBox->setObjectName(QStringLiteral("SeventhBox"));
    for (const auto& [choice, key] : MINOR_SEVENTHS) {
        m_seventhBox->addItem(qs(key));
    }
    m_seventhBox->setGeometry(140 + captionExtra(), 50, 80, 22);
    connect(m_seventhBox, &QComboBox::activated, this, [this] { liveTuningChange(); });

    struct Button {
        const char* name;
        const char* text;
        int left;
        void (TuningOptionsWindow::*handler)();
    };
    const Button buttons[] = {
        {"LoadButton", QT_TR_NOOP("読み込み"), 8, &TuningOptionsWindow::loadScala},
        {"SaveButton", QT_TR_NOOP("Scala 書き出し..."), 100, &TuningOptionsWindow::saveScala},
        {"SyxButton", QT_TR_NOOP(".syx 書き出し..."), 222, &TuningOptionsWindow::saveSyx},
    };
    for (const Button& b : buttons) {
        addPushButton(this, tr(b.text), b.name, {b.left, 380, b.left == 8 ? 84 : 114, 25},
                      [this, handler = b.handler] { (this->*handler)(); });
    }
    addPushButton(this, tr("音律の図..."), "PictureButton", {8, 412, 114, 25}, [this] {
        if (m_picture != nullptr) {
            m_picture->setVisible(true);
            m_picture->raise();
            m_picture->activateWindow();
        }
    });
    findChild<QPushButton*>(QStringLiteral("PictureButton"))->resize(114 + captionExtra(), 25);
    addPushButton(this, tr("閉じる"), "CloseButton", {344 + windowExtra(), 380, 72, 25},
                  [this] { hide(); });
}

void TuningOptionsWindow::showOptions() {
    m_showing = true;
    m_options = readTuningOptions(m_context.settings);
    m_rootBox->setCurrentIndex(m_options.root);
    m_referenceBox->setValue(m_options.referenceHertz);
    const LiveTuningOptions live = readLiveTuningOptions(m_context.settings);
    m_modeBox->setCurrentIndex(live.mode == TuningMode::Just ? 1 : 0);
    for (std::size_t i = 0; i < MINOR_SEVENTHS.size(); ++i) {
        if (MINOR_SEVENTHS[i].first == live.seventh) {
            m_seventhBox->setCurrentIndex(static_cast<int>(i));
        }
    }
    m_showing = false;
    showDevice();
}

void TuningOptionsWindow::showDevice() {
    const std::string device = m_context.port.currentDeviceName();
    m_deviceLabel->setText(
        tr("出力先: ") +
        (device.empty() ? tr("なし") : translated(synth::DEVICE_NAMES_CONTEXT, device)));
    const TuningFormat format = readTuningFormat(m_context.settings, device);
    for (std::size_t i = 0; i < TUNING_FORMATS.size(); ++i) {
        if (TUNING_FORMATS[i].format == format) {
            m_formatBox->setCurrentIndex(static_cast<int>(i));
        }
    }
    m_formatBox->setEnabled(!device.empty());
}

void TuningOptionsWindow::showEvent(QShowEvent* event) {
    showOptions();
    QWidget::showEvent(event);
}

void TuningOptionsWindow::changeEvent(QEvent* event) {
    // The device may have changed in the main window meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        showDevice();
    }
    QWidget::changeEvent(event);
}

void TuningOptionsWindow::storeOptions() {
    writeTuningOptions(m_context.settings, m_options);
    saveSettingsReporting(m_context.settings, m_context.messageBox);
    if (m_liveTuning != nullptr) {
        m_liveTuning->refresh();
    }
    // While a MIDI file plays, a new root or reference is heard at once on every part.
    if (fileIsPlaying()) {
        m_editor.retune();
    }
}

bool TuningOptionsWindow::fileIsPlaying() const {
    return m_context.parts != nullptr && m_context.parts->channels() != 0;
}

void TuningOptionsWindow::rootChange(int root) {
    if (root == m_options.root) {
        return;
    }
    m_options.root = root;
    storeOptions();
}

void TuningOptionsWindow::referenceChange(double hertz) {
    const auto reference = referenceFromText(hertzText(hertz).toStdString());
    if (m_showing || !reference || *reference == m_options.referenceHertz) {
        return;
    }
    m_options.referenceHertz = *reference;
    storeOptions();
}

void TuningOptionsWindow::formatChange(int index) {
    const std::string device = m_context.port.currentDeviceName();
    const TuningFormat format = TUNING_FORMATS[static_cast<std::size_t>(index)].format;
    if (format == readTuningFormat(m_context.settings, device)) {
        return;
    }
    if (!writeTuningFormat(m_context.settings, device, format)) {
        m_context.messageBox.show(
            tr("出力先 %1 の名前は設定ファイルに書けないため、形式を保存できません")
                .arg(QString::fromStdString(device)));
        showDevice();
        return;
    }
    saveSettingsReporting(m_context.settings, m_context.messageBox);
    if (m_liveTuning != nullptr) {
        m_liveTuning->refresh();
    }
}

void TuningOptionsWindow::liveTuningChange() {
    if (m_liveTuning == nullptr) {
        return;
    }
    LiveTuningOptions options;
    options.mode = m_modeBox->currentIndex() == 1 ? TuningMode::Just : TuningMode::Fixed;
    options.seventh = MINOR_SEVENTHS[static_cast<std::size_t>(m_seventhBox->currentIndex())].first;
    m_liveTuning->setOptions(options);
}

void TuningOptionsWindow::browse(QLineEdit* edit, const QString& title, const QString& filter) {
    if (const auto path = m_files.openFile(title, filter)) {
        edit->setText(*path);
    }
}

QString TuningOptionsWindow::scalaErrorText(const ScalaError& error, const QString& scl,
                                            const QString& kbm) const {
    const QString& file = error.inMapping() ? kbm : scl;
    using Kind = ScalaError::Kind;
    switch (error.kind) {
        case Kind::NoCount:
            return tr("%1: 音の数の行がありません").arg(file);
        case Kind::BadCount:
            return tr("%1 の %2 行目: 音の数が読めません").arg(file).arg(error.line);
        case Kind::WrongCount:
            return tr("%1: 音の数が %2 です。読み込めるのは 12 音の音階だけです")
                .arg(file)
                .arg(error.value);
        case Kind::BadPitch:
            return tr("%1 の %2 行目: 音程が読めません").arg(file).arg(error.line);
        case Kind::MissingPitch:
            return tr("%1: 音程が %2 個に足りません").arg(file).arg(error.value);
        case Kind::NotOctave:
            return tr("%1: 周期が %2 セントです。読み込めるのはオクターブ (2/1) の音階だけです")
                .arg(file, QString::number(error.cents, 'f', 3));
        case Kind::BadMapping:
            return error.line > 0
                       ? tr("%1 の %2 行目: 鍵盤割り当てが読めません").arg(file).arg(error.line)
                       : tr("%1: 鍵盤割り当ての数値が足りません").arg(file);
        case Kind::NotTwelveKeys:
            return tr("%1 の %2 行目: %3 鍵ごとの割り当てです。読み込めるのは 12 "
                      "鍵ごとの割り当てだけです")
                .arg(file)
                .arg(error.line)
                .arg(error.value);
        case Kind::WrongOctave:
            return tr("%1 の %2 行目: 形式上のオクターブが %3 度です。音階の周期 (12 度) "
                      "でなければなりません")
                .arg(file)
                .arg(error.line)
                .arg(error.value);
        case Kind::UnmappedKey:
            return tr("%1 の %2 行目: 割り当てのない鍵 (x) があります。12 "
                      "の音名すべてに音が要ります")
                .arg(file)
                .arg(error.line);
        case Kind::DoesNotFit:
            return tr("%1: どの基準ピッチ (%2〜%3 Hz) でも、音名の値が送信形式の範囲を %4 "
                      "セント超えます")
                .arg(file, hertzText(REFERENCE_LOWEST_HERTZ), hertzText(REFERENCE_HIGHEST_HERTZ),
                     QString::number(error.cents, 'f', 2));
    }
    return file;
}

void TuningOptionsWindow::openScala(const QString& scl, const QString& kbm) {
    m_sclEdit->setText(scl);
    m_kbmEdit->setText(kbm);
    setVisible(true);
    raise();
    activateWindow();
    loadScala();
}

void TuningOptionsWindow::loadScala() {
    const QString scl = m_sclEdit->text().trimmed();
    const QString kbm = m_kbmEdit->text().trimmed();
    if (scl.isEmpty()) {
        m_context.messageBox.show(tr("音階 (.scl) のファイルを選んでください"));
        return;
    }
    const auto sclText = readScalaFile(scl.toStdString());
    if (!sclText) {
        m_context.messageBox.show(tr("ファイル %1 を読み込めません").arg(scl));
        return;
    }
    std::optional<std::string> kbmText;
    if (!kbm.isEmpty()) {
        kbmText = readScalaFile(kbm.toStdString());
        if (!kbmText) {
            m_context.messageBox.show(tr("ファイル %1 を読み込めません").arg(kbm));
            return;
        }
    }
    const auto result =
        importScala(*sclText, kbmText ? std::optional<std::string_view>(*kbmText) : std::nullopt,
                    m_options.root, m_options.referenceHertz,
                    readTuningFormat(m_context.settings, m_context.port.currentDeviceName()));
    if (const auto* error = std::get_if<ScalaError>(&result)) {
        m_context.messageBox.show(scalaErrorText(*error, scl, kbm));
        return;
    }
    const ScalaTuning& tuning = std::get<ScalaTuning>(result);
    m_editor.setFromScala(tuning.whole, tuning.fine);
    // A mapping sets the root; a mapping, or pitches that the form carries only on another
    // reference, set the reference (the pitches moved the other way).
    if (tuning.root != m_options.root || tuning.referenceHertz != m_options.referenceHertz) {
        m_options.root = tuning.root;
        m_options.referenceHertz = tuning.referenceHertz;
        storeOptions();
        showOptions();
    } else if (fileIsPlaying()) {
        m_editor.retune();  // the file's parts hear the scale at once
    }
}

bool TuningOptionsWindow::writeFile(const QString& path, const std::string& contents) {
    if (replaceFileAtomically(path.toStdString(), contents)) {
        return true;
    }
    m_context.messageBox.show(tr("ファイル %1 に書き込めません").arg(path));
    return false;
}

void TuningOptionsWindow::saveScala() {
    const auto path =
        m_files.saveFile(tr("Scala 音階に書き出す"), tr(SCL_FILTER), QStringLiteral("tuning.scl"));
    if (!path) {
        return;
    }
    const FineTuning tuning = m_editor.fineTuning();
    const std::string description =
        "Tonvel tuning on " + std::string(ROOT_NAMES[static_cast<std::size_t>(m_options.root)]) +
        ", A4 = " + hertzText(m_options.referenceHertz).toStdString() + " Hz";
    if (!writeFile(*path, exportScl(tuning, m_options.root, description))) {
        return;
    }
    if (needsKbm(tuning, m_options.root, m_options.referenceHertz)) {
        const QFileInfo scl(*path);
        const QString kbm = scl.dir().filePath(scl.completeBaseName() + QStringLiteral(".kbm"));
        writeFile(kbm, exportKbm(tuning, m_options.root, m_options.referenceHertz));
    }
}

void TuningOptionsWindow::saveSyx() {
    const auto path =
        m_files.saveFile(tr(".syx に書き出す"), tr(SYX_FILTER), QStringLiteral("tuning.syx"));
    if (!path) {
        return;
    }
    TuningToSend tuning;
    tuning.whole = m_editor.tuning();
    tuning.fine = m_editor.fineTuning();
    tuning.referenceHertz = m_options.referenceHertz;
    tuning.format = readTuningFormat(m_context.settings, m_context.port.currentDeviceName());
    writeFile(*path, syxBytes(tuningMessages(tuning)));
}

}  // namespace tonvel
