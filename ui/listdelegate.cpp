/*
 * Draws each recording tile and interprets the mouse on it. paint records on the Item where the
 * download mark was drawn, and editorEvent later tests the mouse position against that rectangle,
 * so a hit depends on the last painting. Releases elsewhere on a tile go through a 400 ms timer
 * before Clicked is emitted. Missing icons are replaced by a three-frame wait picture, advanced by
 * a separate timer that lays the list out again.
 */
#include "listdelegate.h"

#include "filekinds.h"
#include "item.h"
#include "listwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kCornerRadius = 6;
const QSize kBadgeSize(34, 20);
// Relative to the icon, not the tile. With a 74x74 icon in an 80x80 tile the icon starts at (3,3),
// the badge at (45,59) and the download mark, offset from the badge, at (60,64).
const QPoint kBadgeOffset(42, 56);
const QSize kDownloadSize(15, 15);
const QPoint kDownloadOffset(15, 5);
} // namespace

ListDelegate::ListDelegate(ListWidget *parent)
    : QStyledItemDelegate(parent)
    , list(parent)
    , waitIcon(QStringLiteral(":/magic/img/wait1.svg"))
    , waitTimer(new QTimer(this))
{
    waitTimer->setInterval(500);
    connect(waitTimer, &QTimer::timeout, this, &ListDelegate::R_waitTimeout);
}

QPixmap ListDelegate::pixmap(const QString &path, const QSize &size) const
{
    // The size is part of the key, for example ":/magic/img/import.svg@15x15", so one path can be
    // cached at several sizes.
    const QString key
        = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
    auto it = m_pixmaps.constFind(key);
    if (it != m_pixmaps.constEnd())
        return it.value();
    const QIcon icon(path);
    const QPixmap pm = icon.isNull() ? QPixmap() : icon.pixmap(size);
    m_pixmaps.insert(key, pm); // a missing image is remembered too, so it is not looked up again
    return pm;
}

void ListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setFont(QApplication::font());
    QPainterPath clip;
    clip.addRoundedRect(option.rect, kCornerRadius, kCornerRadius);
    painter->setClipPath(clip);

    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // Selection wins over hover. Its colour is in #AARRGGBB form, a white with alpha 0x32 (50 of
    // 255), so it blends with what is already there, while the other two are opaque.
    painter->fillRect(option.rect,
        selected      ? QColor(QStringLiteral("#32ffffff"))
            : hovered ? QColor(0x65, 0x65, 0x65)
                      : QColor(0x30, 0x30, 0x30));

    if (Item *item = ListWidget::itemOf(index)) {
        // Drops the rectangle of the previous painting, so a tile that is neither selected nor
        // hovered any more offers no download mark to click.
        item->clearActionRects();
        const QSize iconSize = list ? list->iconSize() : QSize(74, 74);
        const QRect iconRect(option.rect.left() + (option.rect.width() - iconSize.width()) / 2,
            option.rect.top() + (option.rect.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
        const QString path = item->value("ispaly").toBool() ? FileKinds::playingIcon()
                                                            : FileKinds::iconOf(item->value("filepath").toString());
        QPixmap pm = pixmap(path, iconRect.size());
        if (pm.isNull()) {
            pm = waitIcon.pixmap(iconRect.size());
            // Starting a running QTimer restarts its interval, so frequent repaints would keep
            // pushing the next frame back.
            if (!waitTimer->isActive())
                waitTimer->start();
        } else {
            waitTimer->stop();
        }
        // The icon's clip is undone before the badge is drawn, because the badge reaches past the
        // icon: 42 + 34 = 76 against a width of 74.
        painter->save();
        QPainterPath iconClip;
        iconClip.addRoundedRect(iconRect, kCornerRadius, kCornerRadius);
        painter->setClipPath(iconClip, Qt::IntersectClip);
        painter->drawPixmap(iconRect, pm);
        painter->restore();

        if (selected || hovered) {
            const QRect badge(iconRect.topLeft() + kBadgeOffset, kBadgeSize);
            painter->drawPixmap(badge, pixmap(QStringLiteral(":/magic/img/imgselectb.svg"), kBadgeSize));
            const QRect download(badge.topLeft() + kDownloadOffset, kDownloadSize);
            painter->drawPixmap(download, pixmap(QStringLiteral(":/magic/img/import.svg"), kDownloadSize));
            item->setActionRect(Download, download);
        }
    }
    painter->restore();
}

QSize ListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(80, 80);
}

void ListDelegate::R_waitTimeout()
{
    // Cycles 1, 2, 3. From the initial 2 the ticks show wait2, wait3, then 4 wraps to 1 and shows
    // wait1.
    if (waitFrame > 3)
        waitFrame = 1;
    const int frame = waitFrame++;
    waitIcon = QIcon(frame == 2 ? QStringLiteral(":/magic/img/wait2.svg")
            : frame == 3        ? QStringLiteral(":/magic/img/wait3.svg")
                                : QStringLiteral(":/magic/img/wait1.svg"));
    if (list)
        list->doItemsLayout();
}

bool ListDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Item *item = ListWidget::itemOf(index);
    QListWidgetItem *entry = list ? list->entryAt(index) : nullptr;
    // The cast holds only for mouse events, so the pointer is read in the mouse cases alone.
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (!item || mouse->button() != Qt::LeftButton)
            break;
        // A hit on a painted mark is reported at once and takes no part in the click counting
        // below.
        if (const int action = item->actionAt(mouse->pos()); action >= 0 && action <= 55) {
            emit S_ActionClicked(Action(action), entry);
            break;
        }
        // A release on another entry drops the previous entry's waiting click and starts counting
        // afresh.
        if (entry != lastItem) {
            if (clickTimerId != -1)
                killTimer(clickTimerId);
            clickTimerId = -1;
            clickCount = 0;
            lastItem = entry;
        } else if (clickCount != 0) {
            // If the first release is still waiting, a second one takes the count from 1 to 2 and
            // back to 0, and timerEvent then emits no Clicked.
            if (++clickCount == 2)
                clickCount = 0;
            break;
        }
        pendingItem = nullptr;
        if (clickTimerId != -1)
            killTimer(clickTimerId);
        clickTimerId = startTimer(400);
        if (++clickCount == 1)
            pendingItem = entry;
        else if (clickCount == 2)
            clickCount = 0;
        break;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton)
            break;
        clickCount = 0;
        emit S_ActionClicked(DoubleClicked, entry);
        break;
    case QEvent::MouseMove:
        // The split cursor is left alone, and below only the hand is turned back into the arrow,
        // so cursors set for other reasons survive.
        if (!item || !list || list->cursor().shape() == Qt::SplitHCursor)
            break;
        if (const int action = item->actionAt(mouse->pos()); action >= 0 && action <= 55)
            list->setCursor(Qt::PointingHandCursor);
        else if (list->cursor().shape() == Qt::PointingHandCursor)
            list->setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void ListDelegate::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != clickTimerId) {
        QStyledItemDelegate::timerEvent(event);
        return;
    }
    // startTimer repeats until killed, so the timer is stopped here to make it fire once per
    // click.
    killTimer(clickTimerId);
    clickTimerId = -1;
    if (clickCount == 1 && pendingItem)
        emit S_ActionClicked(Clicked, pendingItem);
    pendingItem = nullptr;
    clickCount = 0;
}
