#pragma once

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

// Picks a language as a user does: clicks the window's "language" button and, once its menu is
// up, chooses the entry with the given data (1 Chinese, 2 English) with the keyboard.
namespace LanguageMenu {
// A menu closed just before keeps the focus until the window system's events about it have been
// handled, and they close a menu opened before that; a user's next click never comes so soon.
inline bool lastMenuGone()
{
    return QTest::qWaitFor(
        [] {
            QWindow *focus = QGuiApplication::focusWindow();
            return !focus || focus->type() != Qt::Popup;
        },
        5000);
}

inline void choose(QWidget *languageButton, int data)
{
    QTimer::singleShot(200, languageButton, [data] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->data().toInt() == data) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
    });
    if (!lastMenuGone())
        qWarning("a menu still holds the focus");
    QTest::mouseClick(languageButton, Qt::LeftButton);
}
} // namespace LanguageMenu
