#pragma once

#include <QString>
#include <optional>

#include "tuning/temperament_analysis.h"

class QPainter;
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
};

/// The picture's size at 100 %, in logical pixels.
inline constexpr int PICTURE_WIDTH = 720;
inline constexpr int PICTURE_HEIGHT = 440;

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
