#pragma once

#include <QAbstractItemModel>
#include <QMap>
#include <QRect>
#include <QTest>
#include <functional>

#include "corvane.h"
#include "item.h"
#include "treeview.h"

// Drives the real window as a user would: finds device rows and clicks them.
namespace WindowDriver {

inline Item *deviceItem(Corvane *window, const QString &ip)
{
    auto *view = window->findChild<TreeView *>(QStringLiteral("listView"));
    Item *root = view ? view->rootItem() : nullptr;
    return root ? root->find(ip) : nullptr;
}

// The model index of the device's row, searched through every group; invalid when it is not listed.
inline QModelIndex deviceIndex(TreeView *view, const Item *item)
{
    QModelIndex found;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < view->model()->rowCount(parent) && !found.isValid(); ++r) {
            const QModelIndex i = view->model()->index(r, 0, parent);
            if (i.internalPointer() == item)
                found = i;
            else
                walk(i);
        }
    };
    walk(QModelIndex());
    return found;
}

// A point on the text of the row, away from the action icons a hovered device row shows: a click
// there would run the action instead of selecting the device.
inline QPoint rowTextPoint(const Item *item, const QRect &rect)
{
    QPoint at(rect.left() + 120, rect.center().y());
    const QMap<int, QRect> actions = item->actionRects();
    for (int x = rect.left() + 60; x < rect.right(); x += 4) {
        bool onIcon = false;
        for (auto it = actions.constBegin(); it != actions.constEnd(); ++it)
            onIcon = onIcon || (it.key() <= 55 && it.value().adjusted(-2, -2, 2, 2).contains(QPoint(x, at.y())));
        if (!onIcon) {
            at.setX(x);
            break;
        }
    }
    return at;
}

// Clicks on the text of the device's row (opening its group first); false when there is no such row.
inline bool clickDevice(Corvane *window, const QString &ip)
{
    Item *item = deviceItem(window, ip);
    auto *view = window->findChild<TreeView *>(QStringLiteral("listView"));
    if (!item || !view || !view->model())
        return false;
    const QModelIndex found = deviceIndex(view, item);
    if (!found.isValid())
        return false;
    if (found.parent().isValid() && !view->isExpanded(found.parent())) {
        view->expand(found.parent());
        // The group opens with an animation during which the view takes no clicks, and a click that
        // lands on the group's row would close it again: let the rows settle first.
        QTest::qWait(400);
    }
    view->scrollTo(found);
    // Expanding and scrolling lay the rows out later; click only once the row is on screen.
    QRect rect;
    const bool shown = QTest::qWaitFor(
        [&] {
            rect = view->visualRect(found);
            return rect.isValid() && view->viewport()->rect().contains(rect.center());
        },
        3000);
    if (!shown)
        return false;
    // Through the window, as the system delivers a user's click (hover first, then press and release).
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
        view->viewport()->mapTo(window, rowTextPoint(item, rect)));
    return true;
}

// Clicks the device's row once, as a user would, and waits until the window has taken it as the
// selected device; false when there was no row to click or the click selected nothing.
inline bool selectDevice(Corvane *window, const QString &ip, int timeoutMs = 3000)
{
    if (!clickDevice(window, ip))
        return false;
    if (QTest::qWaitFor([&] { return window->property("deviceip").toString() == ip; }, timeoutMs))
        return true;
    qWarning("WindowDriver: a click on %s selected nothing", qPrintable(ip));
    return false;
}

} // namespace WindowDriver
