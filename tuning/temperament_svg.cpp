/*
 * Renders the temperament picture as a standalone SVG document. SvgSink receives the same drawPath
 * and drawText calls that drawTemperament makes for a painter. For each call it appends one <path>
 * or <text> element to a string, in drawing order. temperamentSvg then wraps that body in the XML
 * declaration, an svg root sized to the picture units, a title, a white background rectangle and a
 * group that sets the font-family list.
 */
#include "tuning/temperament_svg.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QVector>

namespace tonvel {

namespace {

/// A coordinate to a hundredth of a unit, far below a pixel, without trailing zeros.
QString number(double value) {
    // Two decimals, then trailing zeros and a dangling point are trimmed: 12.50 becomes 12.5, 3.00
    // becomes 3, and -0.001 becomes "-0.00", then "-0", then "0".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString point(const QPointF& at) {
    return number(at.x()) + QLatin1Char(' ') + number(at.y());
}

QString attribute(const char* name, const QString& value) {
    // Values are HTML-escaped so quotes or ampersands cannot end the attribute early.
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), value.toHtmlEscaped());
}

/// The path as SVG's path data: Qt's arcs are already cubic curves.
QString pathData(const QPainterPath& path) {
    QString data;
    QPointF start;
    QPointF last;
    // Z is written only when the previous subpath ended at its own start point.
    auto closeIfBack = [&] {
        if (!data.isEmpty() && last == start) {
            data += QLatin1Char('Z');
        }
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) {
            closeIfBack();
            start = element;
            data += QLatin1Char('M') + point(element);
        } else if (element.isLineTo()) {
            data += QLatin1Char('L') + point(element);
        } else if (element.isCurveTo() && i + 2 < path.elementCount()) {
            data += QLatin1Char('C') + point(element) + QLatin1Char(' ') +
                    point(path.elementAt(i + 1)) + QLatin1Char(' ') + point(path.elementAt(i + 2));
            i += 2;
        }
        // last holds this segment's end point (after a curve, its end), which the Z test compares
        // with start.
        last = path.elementAt(i);
    }
    closeIfBack();
    return data;
}

QString capName(Qt::PenCapStyle cap) {
    switch (cap) {
        case Qt::FlatCap:
            return QStringLiteral("butt");
        case Qt::RoundCap:
            return QStringLiteral("round");
        default:
            return QStringLiteral("square");
    }
}

QString joinName(Qt::PenJoinStyle join) {
    switch (join) {
        case Qt::RoundJoin:
            return QStringLiteral("round");
        case Qt::BevelJoin:
            return QStringLiteral("bevel");
        default:
            return QStringLiteral("miter");
    }
}

/// Collects the picture as SVG elements, in the order they are drawn.
class SvgSink final : public PictureSink {
  public:
    explicit SvgSink(const QFont& font) : m_font(font) {}

    void drawPath(const QPainterPath& path, const QPen& pen, const QBrush& brush) override {
        QString element = QStringLiteral("<path") + attribute("d", pathData(path));
        element += attribute(
            "fill", brush.style() == Qt::NoBrush ? QStringLiteral("none") : brush.color().name());
        // SVG fills nonzero by default, so Qt's odd-even rule must be stated explicitly.
        if (path.fillRule() == Qt::OddEvenFill) {
            element += attribute("fill-rule", QStringLiteral("evenodd"));
        }
        if (pen.style() == Qt::NoPen) {
            element += attribute("stroke", QStringLiteral("none"));
        } else {
            element += attribute("stroke", pen.color().name()) +
                       attribute("stroke-width", number(pen.widthF())) +
                       attribute("stroke-linecap", capName(pen.capStyle())) +
                       attribute("stroke-linejoin", joinName(pen.joinStyle()));
            if (pen.style() != Qt::SolidLine) {
                // Qt counts dashes in pen widths.
                QStringList dashes;
                // Each length is scaled by the width: a pattern of 1 and 2 at width 0.8 becomes
                // "0.8 1.6".
                for (const qreal dash : pen.dashPattern()) {
                    dashes << number(dash * pen.widthF());
                }
                element += attribute("stroke-dasharray", dashes.join(QLatin1Char(' ')));
            }
        }
        m_body += element + QStringLiteral("/>\n");
    }

    void drawText(const PictureText& label) override {
        QFont font = m_font;
        font.setPixelSize(label.pixels);
        font.setBold(label.bold);
        QPointF baseline = label.at;
        if (label.centred) {
            // Where the painter centres the line's height in the label's box.
            const QFontMetricsF metrics(font);
            // SVG's y is the baseline. QPainter centres a line at middle + (ascent - descent) / 2,
            // so with ascent 10 and descent 3 the baseline sits 3.5 below the middle; text-anchor
            // handles the horizontal centring.
            baseline.setY(label.at.y() + (metrics.ascent() - metrics.descent()) / 2.0);
        }
        QString element = QStringLiteral("<text") + attribute("x", number(baseline.x())) +
                          attribute("y", number(baseline.y())) +
                          attribute("font-size", QString::number(label.pixels));
        if (label.bold) {
            element += attribute("font-weight", QStringLiteral("bold"));
        }
        if (label.centred) {
            element += attribute("text-anchor", QStringLiteral("middle"));
        }
        element += attribute("fill", label.colour.name());
        m_body +=
            element + QLatin1Char('>') + label.text.toHtmlEscaped() + QStringLiteral("</text>\n");
    }

    // Holds every element added so far; it is complete once drawTemperament has returned.
    const QString& body() const { return m_body; }

  private:
    QFont m_font;
    QString m_body;
};

/// A CSS font-family list: the named families quoted, a generic family last.
QString familyList(const QStringList& families) {
    // Single quotes are removed from each name so they cannot break its quoting; sans-serif comes
    // last as the fallback.
    QStringList quoted;
    for (const QString& family : families) {
        QString name = family;
        name.remove(QLatin1Char('\''));
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    }
    quoted << QStringLiteral("sans-serif");
    return quoted.join(QStringLiteral(", "));
}

}  // namespace

QByteArray temperamentSvg(const TemperamentPictureContent& content, const QFont& font,
                          const QStringList& families, const QString& title) {
    SvgSink sink(font);
    drawTemperament(sink, content);
    const QString width = QString::number(PICTURE_WIDTH);
    const QString height = QString::number(PICTURE_HEIGHT);
    QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    document += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"") +
                attribute("width", width) + attribute("height", height) +
                attribute("viewBox", QStringLiteral("0 0 %1 %2").arg(width, height)) +
                QStringLiteral(">\n");
    document += QStringLiteral("<title>") + title.toHtmlEscaped() + QStringLiteral("</title>\n");
    // The white rectangle matches the ground that paintTemperament fills.
    document += QStringLiteral("<rect") + attribute("width", width) + attribute("height", height) +
                attribute("fill", QStringLiteral("#ffffff")) + QStringLiteral("/>\n");
    // One group sets the family list for every text element, which carries only size, weight and
    // colour.
    document += QStringLiteral("<g") + attribute("font-family", familyList(families)) +
                QStringLiteral(">\n") + sink.body() + QStringLiteral("</g>\n</svg>\n");
    return document.toUtf8();
}

}  // namespace tonvel
