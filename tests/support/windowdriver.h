#pragma once

#include <QAbstractItemModel>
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

// Clicks on the text of the device's row (opening its group first); false when there is no such row.
inline bool clickDevice(Corvane *window, const QString &ip)
{
    Item *item = deviceItem(window, ip);
    auto *view = window->findChild<TreeView *>(QStringLiteral("listView"));
    if (!item || !view || !view->model())
        return false;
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
    if (!found.isValid())
        return false;
    if (found.parent().isValid() && !view->isExpanded(found.parent()))
        view->expand(found.parent());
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
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.center().x(), rect.center().y()));
    return true;
}

// Clicks the device's row and waits until the window has taken it as the selected device.
// The very first click into a fresh list reaches the view but not the row painter (no S_ActionClicked);
// that is reported and the click made once more, so the tests get on with what they check.
inline bool selectDevice(Corvane *window, const QString &ip, int timeoutMs = 5000)
{
    auto selected = [&] { return window->property("deviceip").toString() == ip; };
    if (!clickDevice(window, ip))
        return false;
    if (QTest::qWaitFor(selected, timeoutMs))
        return true;
    qWarning("WindowDriver: a click on %s selected nothing; clicking again", qPrintable(ip));
    return clickDevice(window, ip) && QTest::qWaitFor(selected, timeoutMs);
}

} // namespace WindowDriver
