/*
 * Hosts the temperament picture in a top-level window with a comparison list, an octave spin box
 * and export buttons. refresh is the one place that rebuilds the shared picture content from the
 * settings, the editor's or the live tuning, the octave and the comparison. Canvas holds a
 * reference to that same content and repaints when refresh asks. refresh runs on construction, on
 * show, on activation, on octave and editor changes, and whenever a 100 ms poll sees the live
 * tuning or the sounding notes change. Exports paint that content as SVG or as a double-size PNG.
 */
#include "tuning/temperament_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <chrono>

#include "settings/atomic_file.h"
#include "tuning/scala.h"
#include "tuning/temperament_svg.h"
#include "tuning/tuning_editor.h"
#include "ui/dialog_keys.h"
#include "ui/keep_on_screen.h"
#include "ui/push_button.h"
#include "ui/qt_text.h"
#include "ui/ui_font.h"
#include "ui/ui_language.h"

namespace tonvel {

namespace {

// The entries of the comparison list: none, the eight presets, then a Scala file.
constexpr int NO_COMPARISON = 0;
// Comes to 9: index 0 is none, 1–8 are the presets in order, and 9 is the Scala entry.
constexpr int FILE_COMPARISON = 1 + static_cast<int>(TEMPERAMENTS.size());
constexpr int CONTROLS_HEIGHT = 40;
// A is index 9 counting from C at 0.
constexpr std::size_t PITCH_CLASS_A = 9;
// How often the picture looks at the tuning chords are given as they are played.
constexpr std::chrono::milliseconds LIVE_TUNING_INTERVAL{100};
// An exported PNG has twice the pixels of the picture at 100 %, for print.
constexpr int PNG_SCALE = 2;

/// The picture, painted whole at every size.
class Canvas final : public QWidget {
  public:
    // Only a reference is kept, so the content must outlive the canvas.
    Canvas(const TemperamentPictureContent& content, QWidget* parent)
        : QWidget(parent), m_content(content) {
        setObjectName(QStringLiteral("Picture"));
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        paintTemperament(painter, QRectF(rect()), m_content);
    }

  private:
    const TemperamentPictureContent& m_content;
};

FineTuning fine(const Tuning& whole) {
    // Copies each whole-cent value into a value-initialised FineTuning.
    FineTuning cents{};
    std::copy(whole.begin(), whole.end(), cents.begin());
    return cents;
}

}  // namespace

TemperamentWindow::TemperamentWindow(const WindowContext& context, TuningEditor& editor,
                                     FileChooser& files, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_editor(editor), m_files(files) {
    setObjectName(QStringLiteral("TemperamentPicture"));
    setWindowTitle(tr("音律の図"));
    setFont(uiFont());
    resize(PICTURE_WIDTH, PICTURE_HEIGHT + CONTROLS_HEIGHT);

    // The canvas keeps the picture's size at 100 %; the controls fill the CONTROLS_HEIGHT strip
    // below it.
    m_canvas = new Canvas(m_content, this);
    m_canvas->setGeometry(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);

    const int top = PICTURE_HEIGHT + 8;
    // Translated captions are longer than the Japanese: the list and the octave's caption give
    // them room, and everything still ends before the buttons.
    const bool japanese = uiLanguage() == UiLanguage::Japanese;
    auto* compareLabel = new QLabel(tr("比較"), this);
    compareLabel->setGeometry(12, top + 2, japanese ? 36 : 60, 20);
    m_compareBox = new QComboBox(this);
    m_compareBox->setObjectName(QStringLiteral("CompareBox"));
    m_compareBox->addItem(tr("なし"));
    for (const Temperament& t : TEMPERAMENTS) {
        m_compareBox->addItem(translated(TEMPERAMENTS_CONTEXT, t.caption));
    }
    m_compareBox->addItem(tr("Scala ファイル..."));
    m_compareBox->setGeometry(japanese ? 48 : 76, top, japanese ? 180 : 160, 24);
    // activated fires only on a user's choice, not on setCurrentIndex, so the resets inside
    // compareChange do not call it again.
    connect(m_compareBox, &QComboBox::activated, this, [this](int i) { compareChange(i); });

    auto* octaveLabel = new QLabel(tr("うなりのオクターブ"), this);
    octaveLabel->setGeometry(japanese ? 240 : 246, top + 2, japanese ? 120 : 110, 20);
    m_octaveBox = new QSpinBox(this);
    m_octaveBox->setObjectName(QStringLiteral("OctaveBox"));
    m_octaveBox->setRange(0, 8);
    m_octaveBox->setValue(4);
    m_octaveBox->setGeometry(360, top, 52, 24);
    connect(m_octaveBox, &QSpinBox::valueChanged, this, [this] { refresh(); });

    struct Button {
        const char* name;
        const char* text;
        int left;
        int width;
    };
    const Button buttons[] = {{"PngButton", QT_TR_NOOP("PNG 書き出し..."), 424, 104},
                              {"SvgButton", QT_TR_NOOP("SVG 書き出し..."), 532, 104},
                              {"CloseButton", QT_TR_NOOP("閉じる"), 640, 72}};
    for (const Button& b : buttons) {
        // The name is copied into a std::string so the lambda compares contents rather than
        // pointers.
        const std::string name = b.name;
        addPushButton(this, tr(b.text), b.name, {b.left, top, b.width, 25}, [this, name] {
            if (name == "CloseButton") {
                hide();
            } else {
                exportPicture(name == "SvgButton");
            }
        });
    }
    takeDialogKeys(*this);
    keepOnScreen(*this);
    // Any change to the editor's tuning redraws the picture.
    m_editor.watchTuning([this] { refresh(); });
    refresh();
}

void TemperamentWindow::setLiveTuning(const LiveTuningDriver* live) {
    m_live = live;
    // The timer is created on the first call and reused afterwards. While hidden it stays stopped,
    // and showEvent starts it.
    if (m_liveTimer == nullptr) {
        m_liveTimer = new QTimer(this);
        m_liveTimer->setInterval(LIVE_TUNING_INTERVAL);
        connect(m_liveTimer, &QTimer::timeout, this, [this] { followLiveTuning(); });
    }
    if (isVisible()) {
        m_liveTimer->start();
    }
}

void TemperamentWindow::followLiveTuning() {
    // A null driver or a hidden window makes each tick do nothing.
    if (m_live == nullptr || !isVisible()) {
        return;
    }
    const FineTuning tuning = m_live->tuning();
    std::vector<int> notes = m_live->sounding();
    // Refreshing only on a change avoids repainting every 100 ms while nothing moves.
    if (tuning != m_liveTuning || notes != m_liveNotes) {
        m_liveTuning = tuning;
        m_liveNotes = std::move(notes);
        refresh();
    }
}

void TemperamentWindow::hideEvent(QHideEvent* event) {
    // Polling stops while the window is hidden.
    if (m_liveTimer != nullptr) {
        m_liveTimer->stop();
    }
    QWidget::hideEvent(event);
}

void TemperamentWindow::showEvent(QShowEvent* event) {
    if (m_liveTimer != nullptr) {
        m_liveTimer->start();
    }
    refresh();
    QWidget::showEvent(event);
}

void TemperamentWindow::changeEvent(QEvent* event) {
    // The root and the reference may have changed in the tuning options meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        refresh();
    }
    QWidget::changeEvent(event);
}

void TemperamentWindow::refresh() {
    const TuningOptions options = readTuningOptions(m_context.settings);
    m_content.octave = m_octaveBox->value();
    m_content.referenceHertz = options.referenceHertz;
    // While chords are tuned as they are played, the tuning in force is the chords'.
    const bool live = m_live != nullptr && m_live->mode() == TuningMode::Just;
    const FineTuning tuning = live ? m_live->tuning() : m_editor.fineTuning();
    m_content.analysis = analyseTemperament(tuning, options.referenceHertz, m_content.octave);
    m_content.aCents = tuning[PITCH_CLASS_A];
    m_content.name = tr("音律の図: 調律の設定の値 (主音 %1)")
                         .arg(qs(ROOT_NAMES[static_cast<std::size_t>(options.root)]));
    m_content.chord.clear();
    if (live) {
        const std::vector<int> notes = m_live->sounding();
        const auto ratios = m_live->ratios();
        // With no root found, the line names C (0).
        m_content.chordRoot = chordRoot(notes, ratios).value_or(0);
        m_content.chord =
            chordIntervals(notes, tuning, options.referenceHertz, m_content.octave, ratios);
    }
    const int compared = m_compareBox->currentIndex();
    m_content.overlay.reset();
    // Presets are rotated to the configured root, so both analyses share one key; the index is
    // offset by 1 because entry 0 is none.
    if (compared > NO_COMPARISON && compared < FILE_COMPARISON) {
        const Temperament& preset = TEMPERAMENTS[static_cast<std::size_t>(compared - 1)];
        m_content.overlay = analyseTemperament(fine(rotateToRoot(preset.cents, options.root)),
                                               options.referenceHertz, m_content.octave);
        m_content.overlayName = translated(TEMPERAMENTS_CONTEXT, preset.caption);
    } else if (compared == FILE_COMPARISON && m_comparedFile) {
        m_content.overlay =
            analyseTemperament(*m_comparedFile, options.referenceHertz, m_content.octave);
        m_content.overlayName = m_comparedFileName;
    }
    m_canvas->update();
}

void TemperamentWindow::compareChange(int index) {
    if (index == FILE_COMPARISON) {
        const auto path = m_files.openFile(tr("比較する Scala 音階を開く"),
                                           tr("Scala 音階 (*.scl);;すべてのファイル (*)"));
        // A cancelled dialog gives no path, so no file is read and no message is shown.
        const auto text = path ? readScalaFile(path->toStdString()) : std::nullopt;
        std::optional<ScalaPitches> scale;
        if (text) {
            // As the file sounds, however far from equal temperament: nothing is sent.
            const TuningOptions options = readTuningOptions(m_context.settings);
            const auto loaded =
                scalaPitches(*text, std::nullopt, options.root, options.referenceHertz);
            if (const auto* pitches = std::get_if<ScalaPitches>(&loaded)) {
                scale = *pitches;
            }
        }
        if (!scale) {
            if (path) {
                m_context.messageBox.show(tr("ファイル %1 を音階として読み込めません").arg(*path));
            }
            // The list falls back to the previously loaded file, if there is one, so it still
            // matches the overlay drawn.
            m_compareBox->setCurrentIndex(m_comparedFile ? FILE_COMPARISON : NO_COMPARISON);
            refresh();
            return;
        }
        // The compared file is replaced only after a successful load.
        m_comparedFile = scale->cents;
        m_comparedFileName = QString::fromStdString(scale->description);
    }
    refresh();
}

void TemperamentWindow::exportPicture(bool svg) {
    const auto path = svg ? m_files.saveFile(tr("SVG に書き出す"), tr("SVG 画像 (*.svg)"),
                                             QStringLiteral("temperament.svg"))
                          : m_files.saveFile(tr("PNG に書き出す"), tr("PNG 画像 (*.png)"),
                                             QStringLiteral("temperament.png"));
    if (!path) {
        return;
    }
    QByteArray bytes;
    if (svg) {
        // Written from the picture's own layout: a painter's SVG places every glyph run at a
        // fixed x in a font other systems lack, and there the runs overlap. The interface
        // family comes with its stand-ins; the English windows' sans serif is the generic
        // family that ends every list.
        const bool japanese = font().family() == QString::fromUtf8(UI_FONT_FAMILY);
        bytes = temperamentSvg(m_content, font(), japanese ? uiFontFamilies() : QStringList(),
                               windowTitle());
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const QRectF area(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
        // Twice the pixels with a device pixel ratio of 2, so painting in 720 × 440 logical units
        // fills the image.
        QImage image(PICTURE_WIDTH * PNG_SCALE, PICTURE_HEIGHT * PNG_SCALE, QImage::Format_RGB32);
        image.setDevicePixelRatio(PNG_SCALE);
        {
            QPainter painter(&image);
            painter.setFont(font());
            paintTemperament(painter, area, m_content);
        }
        image.save(&buffer, "PNG");
    }
    // An empty encoding and a failed write both get the same message.
    if (bytes.isEmpty() ||
        !replaceFileAtomically(path->toStdString(), std::string(bytes.constData(), bytes.size()))) {
        m_context.messageBox.show(tr("ファイル %1 に書き込めません").arg(*path));
    }
}

}  // namespace tonvel
