#pragma once

#include <QPixmap>

// The icons of the actions, each SVG parsed once and rendered once per size; painters
// draw the cached pixmaps instead of rendering SVG on every paint. GUI thread only.
class IconCache
{
public:
    // The icon of the action at the given logical size (null when the action has none or
    // its image cannot be read).
    static QPixmap pixmap(int action, const QSize &size, qreal devicePixelRatio = 1.0);
    // Draws the icon scaled into rect.
    static void draw(QPainter *painter, int action, const QRect &rect);
};
