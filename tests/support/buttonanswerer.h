#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "modalanswerer.h"

// Answers every modal dialog that comes up while it lives with a button chosen by name: the dialog
// whose text contains `marker` (every dialog when the marker is empty) with `button`, any other one
// with "okpushButton" (the program's message dialog: "okpushButton", "cancelpushButton",
// "Recovery"). Keeps the visible texts of each dialog, joined by "|".
class ButtonAnswerer : public QObject
{
public:
    explicit ButtonAnswerer(QString button, QString marker = QString(), int pollMs = 30)
        : m_button(std::move(button))
        , m_marker(std::move(marker))
    {
        connect(&m_timer, &QTimer::timeout, this, &ButtonAnswerer::poll);
        m_timer.start(pollMs);
    }
    QStringList shown;
    bool sawText(const QString &start) const
    {
        for (const QString &s : shown) {
            if (s.startsWith(start))
                return true;
        }
        return false;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        const QString text = ModalAnswerer::visibleTexts(modal).join(QLatin1Char('|'));
        const QString wanted
            = m_marker.isEmpty() || text.contains(m_marker) ? m_button : QStringLiteral("okpushButton");
        m_last = modal;
        shown << text;
        if (auto *b = modal->findChild<QAbstractButton *>(wanted))
            b->click();
        else
            qWarning("ButtonAnswerer: no button %s in \"%s\"", qPrintable(wanted), qPrintable(text));
    }

    QString m_button;
    QString m_marker;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
