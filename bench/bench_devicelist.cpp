// The device list's costs at 25 and at 250 devices, each beside a reference measured in
// the same run, so the growth is visible:
//  - look-up of every listed address once (what each status poll and discovery round do):
//    the indexed Item::find against the plain depth-first walk;
//  - listing N devices one by one with a refresh after each (what discovery does);
//  - one refresh of the whole list;
//  - one repaint of the shown list, and a paint of every row into an image;
//  - the icons of every row: cached pixmaps against parsing and rendering each SVG per paint;
//  - memory per listed device (heap in use, with 40 configuration values per device).
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_devicelist

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <malloc.h>

#include "action.h"
#include "corvaneresources.h"
#include "iconcache.h"
#include "item.h"
#include "treeitems.h"
#include "treemodel.h"
#include "treepainter.h"
#include "treeview.h"

namespace {

QTextStream out(stdout);

// A device as the program holds it: its record and the configuration values it read.
Item *makeDevice(const QString &ip, int n)
{
    Item *d = TreeItems::makeDevice(ip);
    d->setValue("otaFile", QStringLiteral("MIREL_V2_2401150"));
    d->setValue("FirmVersion", QStringLiteral("MIREL_V2_2312010"));
    d->setValue("MACAddress",
        QStringLiteral("AA:BB:CC:00:%1:%2").arg(n / 256, 2, 16, QChar('0')).arg(n % 256, 2, 16, QChar('0')));
    for (int p = 0; p < 40; ++p)
        d->setProperty(QByteArray("eParam_Value") + QByteArray::number(p), QStringLiteral("value %1").arg(p));
    return d;
}

using TreeItems::makeGroup;
using TreeItems::walkFind;

QString address(int i)
{
    return QStringLiteral("10.77.%1.%2").arg(i / 250).arg(i % 250 + 2);
}

// Median of several runs, in microseconds.
double medianUs(int runs, const std::function<void()> &work)
{
    QVector<double> t;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        t << timer.nsecsElapsed() / 1000.0;
    }
    std::sort(t.begin(), t.end());
    return t.at(t.size() / 2);
}

double heapInUse()
{
    return double(mallinfo2().uordblks);
}

struct Figures
{
    double findIndexed = 0, findWalk = 0, inserting = 0, listing = 0, refresh = 0, repaint = 0, paintRows = 0;
    double iconsCached = 0, iconsSvg = 0;
    double bytesPerDevice = 0;
};

// Paints every row of the view's tree into one image, one below the other.
void paintAll(TreeView *view, QImage &image)
{
    QPainter painter(&image);
    int y = 0;
    std::function<void(Item *)> rows = [&](Item *parent) {
        for (Item *item : parent->childItems()) {
            TreePainter::Row row;
            row.hovered = (y / 28) % 7 == 0;
            row.expanded = true;
            TreePainter::paint(&painter, QRect(0, y, image.width(), 28), image.width(), item, row);
            y += 28;
            rows(item);
        }
    };
    rows(view->rootItem());
}

// Draws the icons the last paint placed, from the cache or from their SVG files.
void drawIcons(TreeView *view, QImage &image, bool fromSvg)
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (Item *item : view->rootItem()->devices(QString()) + view->rootItem()->childItems()) {
        const QMap<int, QRect> rects = item->actionRects();
        for (auto it = rects.constBegin(); it != rects.constEnd(); ++it) {
            const QString path = actionIcon(it.key());
            if (path.isEmpty())
                continue;
            if (fromSvg) {
                QSvgRenderer svg(path);
                svg.render(&painter, it.value());
            } else {
                IconCache::draw(&painter, it.key(), it.value());
            }
        }
    }
}

Figures measure(int n)
{
    Figures f;
    auto *view = new TreeView;
    view->setObjectName(QStringLiteral("listView"));
    view->resize(360, 900);
    view->show();
    Item *mirel = makeGroup(QStringLiteral("MIREL"));
    view->rootItem()->insertChild(mirel, 1);
    view->refresh();
    view->expand(view->treeModel()->indexOfItem(mirel));
    QCoreApplication::processEvents();
    const double before = heapInUse();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        // Discovery reports addresses in sweep order, not sorted.
        const int k = (i * 7919) % n;
        mirel->insertChild(makeDevice(address(k), k), 0);
        view->refresh();
        QCoreApplication::processEvents();
    }
    f.listing = timer.nsecsElapsed() / 1e6;
    f.bytesPerDevice = (heapInUse() - before) / n;

    {
        // The insertions alone, into a group outside the view.
        QVector<Item *> spare;
        for (int i = 0; i < n; ++i)
            spare << makeDevice(address((i * 7919) % n), i);
        Item *group = makeGroup(QStringLiteral("MIREL"));
        QElapsedTimer t;
        t.start();
        for (Item *d : qAsConst(spare))
            group->insertChild(d, 0);
        f.inserting = t.nsecsElapsed() / 1e6;
        qDeleteAll(spare);
        delete group;
    }

    Item *root = view->rootItem();
    QStringList keys;
    for (int i = 0; i < n; ++i)
        keys << address(i);
    int found = 0;
    f.findIndexed = medianUs(15, [&] {
        for (const QString &k : qAsConst(keys))
            found += root->find(k) != nullptr;
    });
    f.findWalk = medianUs(15, [&] {
        for (const QString &k : qAsConst(keys))
            found += walkFind(root, k) != nullptr;
    });
    if (found != 30 * n)
        out << "lookup mismatch: " << found << "\n";

    f.refresh = medianUs(15, [&] {
        view->refresh();
        QCoreApplication::processEvents();
    });

    f.repaint = medianUs(15, [&] { view->viewport()->repaint(); });
    QImage image(360, (n + 1) * 28, QImage::Format_ARGB32_Premultiplied);
    f.paintRows = medianUs(9, [&] { paintAll(view, image); });
    f.iconsCached = medianUs(9, [&] { drawIcons(view, image, false); });
    f.iconsSvg = medianUs(9, [&] { drawIcons(view, image, true); });

    delete view;
    return f;
}

void line(const char *what, double small, double big, const char *unit, const char *refName = nullptr,
    double refSmall = 0, double refBig = 0)
{
    out << QString::asprintf("%-38s %10.1f %10.1f %s   x%.1f", what, small, big, unit, small > 0 ? big / small : 0.0);
    if (refName)
        out << QString::asprintf("   | %s %.1f / %.1f (x%.1f), %.1f times faster at 250", refName, refSmall, refBig,
            refSmall > 0 ? refBig / refSmall : 0.0, big > 0 ? refBig / big : 0.0);
    out << "\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initCorvaneResources();
    if (!QFile::exists(actionIcon(Online)))
        out << "note: icons missing, the repaint figures draw no icons\n";

    measure(25); // warm-up: fonts, icon cache, code paths
    const Figures a = measure(25);
    const Figures b = measure(250);

    out << QString::asprintf("%-38s %10s %10s      growth 25->250\n", "", "25", "250");
    line("look-up of every address, indexed", a.findIndexed, b.findIndexed, "us", "plain walk", a.findWalk, b.findWalk);
    line("listing one by one, refresh after each", a.listing, b.listing, "ms");
    line("  of which the insertions by address", a.inserting, b.inserting, "ms");
    line("one refresh of the list", a.refresh, b.refresh, "us");
    line("repaint of the shown list (900 px)", a.repaint, b.repaint, "us");
    line("paint of every row into an image", a.paintRows / 1000, b.paintRows / 1000, "ms");
    line("icons of every row, cached", a.iconsCached / 1000, b.iconsCached / 1000, "ms", "SVG per paint",
        a.iconsSvg / 1000, b.iconsSvg / 1000);
    line("memory per listed device", a.bytesPerDevice, b.bytesPerDevice, "B");
    out.flush();
    return 0;
}
