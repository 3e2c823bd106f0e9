/*
 * Draws the temperament picture through an abstract PictureSink, so the same layout feeds a
 * QPainter or any other sink. drawTemperament works in fixed 720 × 440 picture units. It writes
 * the header, an optional chord line and an optional comparison note, then paints a ring of twelve
 * coloured bands around the circle of fifths and two columns of thirds. paintTemperament scales
 * those units into a painter's area and wraps the painter in PainterSink. Colour encodes distance
 * from pure: green when pure, blue when narrow, red when wide, paler the closer to pure.
 */
#include "tuning/temperament_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuning/tuning_options.h"
#include "ui/qt_text.h"

namespace tonvel {

namespace {

// The circle's geometry in the picture's own units (720 x 440).
constexpr QPointF CENTRE(230.0, 246.0);
// Note names sit just outside the main ring, the comparison ring sits inside it, and the cents
// labels lie farthest out.
constexpr double NAME_RADIUS = 134.0;
constexpr double RING_OUTER = 118.0;
constexpr double RING_INNER = 98.0;
constexpr double OVERLAY_OUTER = 92.0;
constexpr double OVERLAY_INNER = 76.0;
constexpr double LABEL_RADIUS = 174.0;
// A fifth this far from pure takes the deepest colour.
constexpr double DEEPEST_CENTS = 24.0;

const QColor PURE(46, 160, 67);
const QColor NARROW(33, 102, 200);
const QColor WIDE(205, 45, 45);
const QColor OVERLAY_TEXT(120, 80, 170);

/// Degrees clockwise from the top, as QPainter counts them (anticlockwise from three o'clock).
double qtAngle(double clockwiseFromTop) {
    // QPainter measures angles anticlockwise from three o'clock, so a clockwise-from-top angle a
    // becomes 90 - a; one 30-degree step becomes 60.
    return 90.0 - clockwiseFromTop;
}

QPointF onCircle(double clockwiseFromTop, double radius) {
    // Screen y grows downward, hence the minus before the cosine: angle 0 lands straight above the
    // centre and 90 lands to its right.
    const double radians = clockwiseFromTop * std::numbers::pi / 180.0;
    return {CENTRE.x() + radius * std::sin(radians), CENTRE.y() - radius * std::cos(radians)};
}

QColor colourOf(double fromPure) {
    // A value within 0.05 cents counts as pure.
    if (std::abs(fromPure) < 0.05) {
        return PURE;
    }
    // Depth is the deviation's share of DEEPEST_CENTS, held to at least 0.3 so a slight deviation
    // still shows. For example, 6 cents gives 0.25, raised to 0.3, and 12 cents gives 0.5.
    const double depth = std::clamp(std::abs(fromPure) / DEEPEST_CENTS, 0.3, 1.0);
    const QColor full = fromPure < 0 ? NARROW : WIDE;
    // Each channel moves toward white by 1 - depth: at depth 0.5, NARROW's red 33 becomes 255 -
    // 222 * 0.5 = 144.
    auto mix = [depth](int c) { return static_cast<int>(std::lround(255 - (255 - c) * depth)); };
    return {mix(full.red()), mix(full.green()), mix(full.blue())};
}

/// A band of the ring from one note to the next around the circle.
void paintBand(PictureSink& sink, int step, double inner, double outer, const QColor& colour,
               bool dashed) {
    // Each note owns 30 degrees; the band starts 1.5 degrees past the boundary and spans 27,
    // leaving a 3-degree gap between neighbours.
    const double from = step * 30.0 + 1.5;
    const double span = 27.0;
    QPainterPath band;
    const QRectF outerBox(CENTRE.x() - outer, CENTRE.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(CENTRE.x() - inner, CENTRE.y() - inner, 2 * inner, 2 * inner);
    // The outer arc runs clockwise (negative sweep), then the inner arc runs back. arcTo supplies
    // the straight edge between the two arcs, and closeSubpath supplies the other edge.
    band.arcMoveTo(outerBox, qtAngle(from));
    band.arcTo(outerBox, qtAngle(from), -span);
    band.arcTo(innerBox, qtAngle(from + span), span);
    band.closeSubpath();
    // Comparison bands get a thinner dotted purple-grey edge and a lighter fill, so they read
    // apart from the main ring.
    sink.drawPath(band,
                  QPen(dashed ? QColor(140, 110, 180) : QColor(90, 90, 90), dashed ? 0.8 : 1.0,
                       dashed ? Qt::DotLine : Qt::SolidLine),
                  dashed ? colour.lighter(115) : colour);
}

QString signedText(double value, int places) {
    // Whatever would round to zero at the given places shows as a bare "0"; with one place, that
    // is anything under 0.05. Negatives use the typographic minus sign.
    if (std::abs(value) < 0.5 * std::pow(10.0, -places)) {
        return QStringLiteral("0");
    }
    return (value > 0 ? QStringLiteral("+") : QStringLiteral("−")) +
           QString::number(std::abs(value), 'f', places);
}

void text(PictureSink& sink, const QPointF& at, const QString& words, const QColor& colour,
          int pixels = 11, bool bold = false) {
    // The two label helpers differ only in the centred flag they pass.
    sink.drawText({words, at, false, pixels, bold, colour});
}

void centredText(PictureSink& sink, const QPointF& at, const QString& words, const QColor& colour,
                 int pixels = 11, bool bold = false) {
    sink.drawText({words, at, true, pixels, bold, colour});
}

void paintCircle(PictureSink& sink, const TemperamentPictureContent& content) {
    for (int step = 0; step < PITCH_CLASSES; ++step) {
        const auto i = static_cast<std::size_t>(step);
        const IntervalRow& fifth = content.analysis.fifths[i];
        paintBand(sink, step, RING_INNER, RING_OUTER, colourOf(fifth.fromPure), false);
        if (content.overlay) {
            paintBand(sink, step, OVERLAY_INNER, OVERLAY_OUTER,
                      colourOf(content.overlay->fifths[i].fromPure), true);
        }
        // Cents above, commas below, one block at the middle of the fifth.
        const QPointF at = onCircle(step * 30.0 + 15.0, LABEL_RADIUS);
        const QColor grey(90, 90, 90);
        centredText(sink, at + QPointF(0, -7), signedText(fifth.fromPure, 1), Qt::black);
        centredText(sink, at + QPointF(0, 7), commaText(fifth.commas) + QStringLiteral(" PC"),
                    grey);
        // Each name sits on the boundary where its fifth begins, because fifth i runs from
        // CIRCLE_OF_FIFTHS[i] to the next note.
        centredText(sink, onCircle(step * 30.0, NAME_RADIUS),
                    qs(ROOT_NAMES[static_cast<std::size_t>(CIRCLE_OF_FIFTHS[i])]), grey, 15, true);
    }
    const QColor middle(60, 60, 60);
    centredText(sink, CENTRE + QPointF(0, -8),
                QCoreApplication::translate("TemperamentPicture", "五度"), middle);
    centredText(sink, CENTRE + QPointF(0, 8),
                QCoreApplication::translate("TemperamentPicture", "3:2 との差"), middle);
}

void paintThirds(PictureSink& sink, const TemperamentPictureContent& content) {
    const double left = 462.0;
    // Columns hold the note pair, the cents from pure, the beats and the comparison's cents.
    const double columns[] = {left, left + 52, left + 112, left + 176};
    constexpr double ROW = 12.5;
    const QColor grey(90, 90, 90);
    double y = 56.0;
    // Each block pairs the thirds with the comparison's matching thirds, or with null when nothing
    // is compared.
    const struct {
        const char* title;
        const std::array<IntervalRow, 12>* rows;
        const std::array<IntervalRow, 12>* overlay;
    } blocks[] = {
        {QT_TRANSLATE_NOOP("TemperamentPicture", "長三度 (5:4 との差)"),
         &content.analysis.majorThirds, content.overlay ? &content.overlay->majorThirds : nullptr},
        {QT_TRANSLATE_NOOP("TemperamentPicture", "短三度 (6:5 との差)"),
         &content.analysis.minorThirds, content.overlay ? &content.overlay->minorThirds : nullptr},
    };
    for (const auto& block : blocks) {
        // Titles are stored only marked for translation and are translated here, at draw time.
        text(sink, QPointF(left, y), translated("TemperamentPicture", block.title), Qt::black, 13,
             true);
        y += 15;
        text(sink, QPointF(columns[1], y),
             QCoreApplication::translate("TemperamentPicture", "セント"), grey);
        text(sink, QPointF(columns[2], y),
             QCoreApplication::translate("TemperamentPicture", "うなり/秒"), grey);
        if (block.overlay != nullptr) {
            text(sink, QPointF(columns[3], y),
                 QCoreApplication::translate("TemperamentPicture", "比較"), grey);
        }
        y += 14;
        // Comparison rows are read at the same index, since both analyses order thirds by lower
        // pitch class.
        for (std::size_t i = 0; i < block.rows->size(); ++i) {
            const IntervalRow& r = (*block.rows)[i];
            text(sink, QPointF(columns[0], y),
                 qs(ROOT_NAMES[static_cast<std::size_t>(r.lower)]) + QStringLiteral("–") +
                     qs(ROOT_NAMES[static_cast<std::size_t>(r.upper)]),
                 Qt::black);
            text(sink, QPointF(columns[1], y), signedText(r.fromPure, 1),
                 colourOf(r.fromPure).darker(140));
            text(sink, QPointF(columns[2], y), QString::number(r.beats, 'f', 2), Qt::black);
            if (block.overlay != nullptr) {
                text(sink, QPointF(columns[3], y), signedText((*block.overlay)[i].fromPure, 1),
                     OVERLAY_TEXT);
            }
            // Each block is a title, a header and twelve rows at 12.5 units. The first block
            // starts at 56, so the last minor third lands near 411, just above the footer line at
            // 432.
            y += ROW;
        }
        y += 10;
    }
}

/// The window's and the PNG's painter, in the picture's units, its font at each label's size.
class PainterSink final : public PictureSink {
  public:
    // m_body copies the painter's font once, so each label's size and weight start from that base,
    // not from the previous label's settings.
    explicit PainterSink(QPainter& painter) : m_painter(painter), m_body(painter.font()) {}

    void drawPath(const QPainterPath& path, const QPen& pen, const QBrush& brush) override {
        m_painter.setPen(pen);
        m_painter.setBrush(brush);
        m_painter.drawPath(path);
    }
    void drawText(const PictureText& label) override { paintLabel(m_painter, m_body, label); }

  private:
    QPainter& m_painter;
    QFont m_body;
};

}  // namespace

QRectF centredTextBox(const QPointF& middle) {
    return {middle.x() - 40, middle.y() - 9, 80, 18};
}

void paintLabel(QPainter& painter, const QFont& body, const PictureText& label) {
    // The font is modified as a copy, so body stays unchanged for the next label.
    QFont font = body;
    font.setPixelSize(label.pixels);
    font.setBold(label.bold);
    painter.setFont(font);
    painter.setPen(label.colour);
    if (label.centred) {
        painter.drawText(centredTextBox(label.at), Qt::AlignCenter, label.text);
    } else {
        painter.drawText(label.at, label.text);
    }
}

QString commaText(double commas) {
    if (std::abs(commas) < 0.0005) {
        return QStringLiteral("0");
    }
    const QString sign = commas > 0 ? QStringLiteral("+") : QStringLiteral("−");
    // Denominators are tried from 1 up, so the smallest fitting fraction wins. For 0.25: d=1
    // rounds to 0 and is skipped, d=2 and d=3 miss by more than 0.001, and d=4 gives exactly 1,
    // printed "+1/4".
    for (int denominator = 1; denominator <= 12; ++denominator) {
        const double numerator = std::round(std::abs(commas) * denominator);
        // numerator > 0 skips denominators too small to express the value at all.
        if (numerator > 0 && std::abs(std::abs(commas) - numerator / denominator) < 0.001) {
            return denominator == 1 ? sign + QString::number(numerator)
                                    : sign + QString::number(numerator) + QStringLiteral("/") +
                                          QString::number(denominator);
        }
    }
    // No fraction up to twelfths fits, so the commas are written to two places.
    return sign + QString::number(std::abs(commas), 'f', 2);
}

void drawTemperament(PictureSink& sink, const TemperamentPictureContent& content) {
    text(sink, QPointF(16, 26), content.name, Qt::black, 15, true);
    // Where A's own cents move it, A4 sounds elsewhere than the reference, and the beats with it.
    const double a4 = content.referenceHertz * std::exp2(content.aCents / 1200.0);
    text(sink, QPointF(16, 44),
         QCoreApplication::translate(
             "TemperamentPicture",
             "A4 = %1 Hz、うなりは第 %2 オクターブ。五度: 純正との差 (セント / PC)")
             .arg(QString::number(a4, 'f', 1))
             .arg(content.octave),
         QColor(70, 70, 70));
    // The chord line appears only while a chord's intervals are supplied.
    if (!content.chord.empty()) {
        QString line = QCoreApplication::translate("TemperamentPicture", "和音 (根音 %1):")
                           .arg(qs(ROOT_NAMES[static_cast<std::size_t>(content.chordRoot)]));
        for (const ChordInterval& interval : content.chord) {
            line += QStringLiteral(" %1 %2/%3 %4 (%5)")
                        .arg(qs(ROOT_NAMES[static_cast<std::size_t>(interval.pitchClass)]))
                        .arg(interval.ratio.n)
                        .arg(interval.ratio.d)
                        .arg(QString::number(interval.cents, 'f', 1))
                        .arg(QString::number(interval.beats, 'f', 2));
        }
        text(sink, QPointF(16, PICTURE_HEIGHT - 8), line, Qt::black);
    }
    if (content.overlay) {
        // Shares the footer baseline with the chord line, starting at the thirds' column.
        text(sink, QPointF(462, PICTURE_HEIGHT - 8),
             QCoreApplication::translate("TemperamentPicture", "点線の輪と「比較」: ") +
                 content.overlayName,
             OVERLAY_TEXT);
    }
    paintCircle(sink, content);
    paintThirds(sink, content);
}

void paintTemperament(QPainter& painter, const QRectF& area,
                      const TemperamentPictureContent& content) {
    // save and restore leave the caller's transform, pen, brush and font unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole area is filled before scaling, so any space the picture leaves is white too.
    painter.fillRect(area, Qt::white);
    // Everything is laid out in the picture's own units and scaled to the area.
    painter.translate(area.topLeft());
    // The smaller ratio keeps the aspect: a 1440 × 440 area gives scale 1, and the picture fills
    // its left 720 units.
    const double scale = std::min(area.width() / PICTURE_WIDTH, area.height() / PICTURE_HEIGHT);
    painter.scale(scale, scale);
    PainterSink sink(painter);
    drawTemperament(sink, content);
    painter.restore();
}

}  // namespace tonvel
