/*
 * Turns an action number into a pixmap and keeps the result for the rest of the run. draw() asks
 * pixmap(), which looks up action, size and pixel ratio together and on a miss paints from the
 * parsed SVG that renderer() supplies. Failures are stored like successes, so an action whose
 * image could not be read stays null until the program ends.
 */
#include "iconcache.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

#include "action.h"

namespace {

struct Key
{
    int action;
    int width;
    int height;
    int ratio; // device pixel ratio in hundredths
    bool operator==(const Key &o) const
    {
        return action == o.action && width == o.width && height == o.height && ratio == o.ratio;
    }
};

uint qHash(const Key &k, uint seed = 0)
{
    return ::qHash(k.action, seed) ^ ::qHash((k.width << 16) ^ k.height, seed) ^ uint(k.ratio);
}

// Kept for the whole run and never destroyed: pixmaps must not outlive the GUI
// application object, which a static destructor would risk.
QHash<int, QSvgRenderer *> &renderers()
{
    static auto *map = new QHash<int, QSvgRenderer *>;
    return *map;
}

QHash<Key, QPixmap> &pixmaps()
{
    static auto *map = new QHash<Key, QPixmap>;
    return *map;
}

QSvgRenderer *renderer(int action)
{
    auto &map = renderers();
    auto it = map.find(action);
    if (it != map.end())
        return it.value();
    const QString path = actionIcon(action);
    QSvgRenderer *r = nullptr;
    if (!path.isEmpty()) {
        r = new QSvgRenderer(path);
        if (!r->isValid()) {
            delete r;
            r = nullptr;
        }
    }
    map.insert(action, r); // a missing image is remembered too, so it is not read again
    return r;
}

} // namespace

QPixmap IconCache::pixmap(int action, const QSize &size, qreal devicePixelRatio)
{
    if (size.isEmpty())
        return QPixmap();
    // Hundredths turn the ratio into an integer that compares and hashes exactly: 1.25 becomes
    // 125.
    const Key key { action, size.width(), size.height(), qRound(devicePixelRatio * 100) };
    auto &map = pixmaps();
    auto it = map.constFind(key);
    if (it != map.constEnd())
        return it.value();

    QPixmap pm;
    if (QSvgRenderer *r = renderer(action)) {
        // Rendered in device pixels: 24x24 at ratio 2 gives a 48x48 image, which
        // setDevicePixelRatio() below makes count as 24x24 again.
        QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised pixels, and the SVG need not cover them all.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        r->render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // The painter must let go of the image before it is converted.
        p.end();
        pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(devicePixelRatio);
    }
    map.insert(key, pm);
    return pm;
}

void IconCache::draw(QPainter *painter, int action, const QRect &rect)
{
    const QPixmap pm = pixmap(action, rect.size(), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    if (!pm.isNull())
        painter->drawPixmap(rect, pm);
}
