#pragma once

#include <QByteArray>
#include <QFont>
#include <QStringList>

#include "tuning/temperament_picture.h"

namespace tonvel {

/// The temperament picture as an SVG document that any renderer draws alike: each label one
/// <text> element, anchored at its start or its middle as the picture lays it out, in the
/// families given (the font's own first) and then a generic one, with no positions per glyph.
/// `font` is the painter's font of the PNG, whose metrics place the centred labels' baselines.
QByteArray temperamentSvg(const TemperamentPictureContent& content, const QFont& font,
                          const QStringList& families, const QString& title);

}  // namespace tonvel
