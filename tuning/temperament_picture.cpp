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
    return 90.0 - clockwiseFromTop;
}

QPointF onCircle(double clockwiseFromTop, double radius) {
    const double radians = clockwiseFromTop * std::numbers::pi / 180.0;
    return {CENTRE.x() + radius * std::sin(radians), CENTRE.y() - radius * std::cos(radians)};
}

QColor colourOf(double fromPure) {
    if (std::abs(fromPure) < 0.05) {
        return PURE;
    }
    const double depth = std::clamp(std::abs(fromPure) / DEEPEST_CENTS, 0.3, 1.0);
    const QColor full = fromPure < 0 ? NARROW : WIDE;
    auto mix = [depth](int c) { return static_cast<int>(std::lround(255 - (255 - c) * depth)); };
    return {mix(full.red()), mix(full.green()), mix(full.blue())};
}

/// A band of the ring from one note to the next around the circle.
void paintBand(QPainter& painter, int step, double inner, double outer, const QColor& colour,
               bool dashed) {
    const double from = step * 30.0 + 1.5;
    const double span = 27.0;
    QPainterPath band;
    const QRectF outerBox(CENTRE.x() - outer, CENTRE.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(CENTRE.x() - inner, CENTRE.y() - inner, 2 * inner, 2 * inner);
    band.arcMoveTo(outerBox, qtAngle(from));
    band.arcTo(outerBox, qtAngle(from), -span);
    band.arcTo(innerBox, qtAngle(from + span), span);
    band.closeSubpath();
    painter.setPen(QPen(dashed ? QColor(140, 110, 180) : QColor(90, 90, 90), dashed ? 0.8 : 1.0,
                        dashed ? Qt::DotLine : Qt::SolidLine));
    painter.setBrush(dashed ? colour.lighter(115) : colour);
    painter.drawPath(band);
}

QString signedText(double value, int places) {
    if (std::abs(value) < 0.5 * std::pow(10.0, -places)) {
        return QStringLiteral("0");
    }
    return (value > 0 ? QStringLiteral("+") : QStringLiteral("−")) +
           QString::number(std::abs(value), 'f', places);
}

void centredText(QPainter& painter, const QPointF& at, const QString& text) {
    const QRectF box(at.x() - 40, at.y() - 9, 80, 18);
    painter.drawText(box, Qt::AlignCenter, text);
}

/// The painter's font at a size of the picture's own.
QFont sized(const QFont& base, int pixels, bool bold = false) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void paintCircle(QPainter& painter, const TemperamentPictureContent& content) {
    const QFont names = sized(painter.font(), 15, true);
    const QFont small = sized(painter.font(), 11);
    for (int step = 0; step < PITCH_CLASSES; ++step) {
        const auto i = static_cast<std::size_t>(step);
        const IntervalRow& fifth = content.analysis.fifths[i];
        paintBand(painter, step, RING_INNER, RING_OUTER, colourOf(fifth.fromPure), false);
        if (content.overlay) {
            paintBand(painter, step, OVERLAY_INNER, OVERLAY_OUTER,
                      colourOf(content.overlay->fifths[i].fromPure), true);
        }
        // Cents above, commas below, one block at the middle of the fifth.
        const QPointF at = onCircle(step * 30.0 + 15.0, LABEL_RADIUS);
        painter.setFont(small);
        painter.setPen(Qt::black);
        centredText(painter, at + QPointF(0, -7), signedText(fifth.fromPure, 1));
        painter.setPen(QColor(90, 90, 90));
        centredText(painter, at + QPointF(0, 7), commaText(fifth.commas) + QStringLiteral(" PC"));
        painter.setFont(names);
        centredText(painter, onCircle(step * 30.0, NAME_RADIUS),
                    qs(ROOT_NAMES[static_cast<std::size_t>(CIRCLE_OF_FIFTHS[i])]));
    }
    painter.setFont(small);
    painter.setPen(QColor(60, 60, 60));
    centredText(painter, CENTRE + QPointF(0, -8),
                QCoreApplication::translate("TemperamentPicture", "五度"));
    centredText(painter, CENTRE + QPointF(0, 8),
                QCoreApplication::translate("TemperamentPicture", "3:2 との差"));
}

void paintThirds(QPainter& painter, const TemperamentPictureContent& content) {
    const QFont heading = sized(painter.font(), 13, true);
    const QFont row = sized(painter.font(), 11);
    const double left = 462.0;
    const double columns[] = {left, left + 52, left + 112, left + 176};
    constexpr double ROW = 12.5;
    double y = 56.0;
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
        painter.setFont(heading);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(left, y), translated("TemperamentPicture", block.title));
        y += 15;
        painter.setFont(row);
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(QPointF(columns[1], y),
                         QCoreApplication::translate("TemperamentPicture", "セント"));
        painter.drawText(QPointF(columns[2], y),
                         QCoreApplication::translate("TemperamentPicture", "うなり/秒"));
        if (block.overlay != nullptr) {
            painter.drawText(QPointF(columns[3], y),
                             QCoreApplication::translate("TemperamentPicture", "比較"));
        }
        y += 14;
        for (std::size_t i = 0; i < block.rows->size(); ++i) {
            const IntervalRow& r = (*block.rows)[i];
            painter.setPen(Qt::black);
            painter.drawText(QPointF(columns[0], y),
                             qs(ROOT_NAMES[static_cast<std::size_t>(r.lower)]) +
                                 QStringLiteral("–") +
                                 qs(ROOT_NAMES[static_cast<std::size_t>(r.upper)]));
            painter.setPen(colourOf(r.fromPure).darker(140));
            painter.drawText(QPointF(columns[1], y), signedText(r.fromPure, 1));
            painter.setPen(Qt::black);
            painter.drawText(QPointF(columns[2], y), QString::number(r.beats, 'f', 2));
            if (block.overlay != nullptr) {
                painter.setPen(OVERLAY_TEXT);
                painter.drawText(QPointF(columns[3], y),
                                 signedText((*block.overlay)[i].fromPure, 1));
            }
            y += ROW;
        }
        y += 10;
    }
}

}  // namespace

QString commaText(double commas) {
    if (std::abs(commas) < 0.0005) {
        return QStringLiteral("0");
    }
    const QString sign = commas > 0 ? QStringLiteral("+") : QStringLiteral("−");
    for (int denominator = 1; denominator <= 12; ++denominator) {
        const double numerator = std::round(std::abs(commas) * denominator);
        if (numerator > 0 && std::abs(std::abs(commas) - numerator / denominator) < 0.001) {
            return denominator == 1 ? sign + QString::number(numerator)
                                    : sign + QString::number(numerator) + QStringLiteral("/") +
                                          QString::number(denominator);
        }
    }
    return sign + QString::number(std::abs(commas), 'f', 2);
}

void paintTemperament(QPainter& painter, const QRectF& area,
                      const TemperamentPictureContent& content) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, Qt::white);
    // Everything is laid out in the picture's own units and scaled to the area.
    painter.translate(area.topLeft());
    const double scale = std::min(area.width() / PICTURE_WIDTH, area.height() / PICTURE_HEIGHT);
    painter.scale(scale, scale);

    const QFont body = painter.font();
    painter.setFont(sized(body, 15, true));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(16, 26), content.name);
    painter.setFont(sized(body, 11));
    painter.setPen(QColor(70, 70, 70));
    QString caption = QCoreApplication::translate(
                          "TemperamentPicture",
                          "A4 = %1 Hz、うなりは第 %2 オクターブ。五度: 純正との差 (セント / PC)")
                          .arg(QString::number(content.referenceHertz, 'f', 1))
                          .arg(content.octave);
    painter.drawText(QPointF(16, 44), caption);
    if (content.overlay) {
        painter.setPen(OVERLAY_TEXT);
        painter.drawText(QPointF(462, PICTURE_HEIGHT - 8),
                         QCoreApplication::translate("TemperamentPicture", "点線の輪と「比較」: ") +
                             content.overlayName);
    }
    painter.setFont(body);
    paintCircle(painter, content);
    painter.setFont(body);
    paintThirds(painter, content);
    painter.restore();
}

}  // namespace tonvel
