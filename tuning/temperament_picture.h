#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPointF>
#include <QString>
#include <optional>

#include "tuning/just_intonation.h"
#include "tuning/temperament_analysis.h"

class QPainter;
class QPainterPath;
class QRectF;

namespace tonvel {

/// What the picture shows: a temperament's analysis, and another's to compare, with their names.
struct TemperamentPictureContent {
    TemperamentAnalysis analysis;
    QString name;
    std::optional<TemperamentAnalysis> overlay;
    QString overlayName;
    /// The octave whose beats are counted.
    int octave = 4;
    double referenceHertz = 440.0;
    /// A's own cents from the reference: where it is not 0, A4 sounds elsewhere, and the header
    /// names where.
    double aCents = 0.0;
    /// While chords are tuned pure as they are played: the sounding chord's root and its
    /// intervals above it, with their beats.
    int chordRoot = 0;
    std::vector<ChordInterval> chord;
};

/// The picture's size at 100 %, in logical pixels.
inline constexpr int PICTURE_WIDTH = 720;
inline constexpr int PICTURE_HEIGHT = 440;

/// One label of the picture, in the picture's own units, in the painter's font at a size.
struct PictureText {
    QString text;
    /// Where the baseline starts, or, when centred, the middle of the label's box.
    QPointF at;
    bool centred = false;
    int pixels = 11;
    bool bold = false;
    QColor colour;
};

/// What the picture is drawn onto: a painter for the window and the PNG, the SVG writer.
class PictureSink {
  public:
    virtual ~PictureSink() = default;
    virtual void drawPath(const QPainterPath& path, const QPen& pen, const QBrush& brush) = 0;
    virtual void drawText(const PictureText& text) = 0;
};

/// The box a centred label is centred in, around its middle.
QRectF centredTextBox(const QPointF& middle);

/// Paints one label as the window and the PNG show it: in `body` at the label's size.
void paintLabel(QPainter& painter, const QFont& body, const PictureText& label);

/// Draws the picture in its own units (PICTURE_WIDTH x PICTURE_HEIGHT) onto a white ground.
void drawTemperament(PictureSink& sink, const TemperamentPictureContent& content);

/// Paints the circle of fifths, each fifth marked with its distance from pure in cents and in
/// Pythagorean commas (narrow in blue, wide in red, the deeper the further), and beside it the
/// twelve major and minor thirds against pure with their beats; the temperament compared, where
/// there is one, as an outer ring and a second column. The same painting serves the window, the
/// PNG and the SVG.
void paintTemperament(QPainter& painter, const QRectF& area,
                      const TemperamentPictureContent& content);

/// A fifth's or third's distance from pure as the comma's fraction a musician writes ("-1/4"),
/// where a simple one (up to twelfths) lies within a thousandth of a comma; otherwise the commas
/// to two places.
QString commaText(double commas);

}  // namespace tonvel
