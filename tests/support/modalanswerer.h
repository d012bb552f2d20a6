#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// Answers every modal dialog that comes up while it lives by pressing its confirm button (the
// first visible button when none is named like one), and keeps the texts each dialog showed.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(int pollMs = 30)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        m_timer.start(pollMs);
    }
    // One entry per dialog answered: its visible label texts joined by "|".
    QStringList shown;

    static QStringList visibleTexts(const QWidget *modal)
    {
        QStringList labels;
        for (const QLabel *l : modal->findChildren<QLabel *>()) {
            if (l->isVisible() && !l->text().isEmpty())
                labels << l->text();
        }
        return labels;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        const QStringList labels = visibleTexts(modal);
        QAbstractButton *confirm = nullptr;
        for (QAbstractButton *b : modal->findChildren<QAbstractButton *>()) {
            if (!b->isVisible())
                continue;
            const QString n = b->objectName().toLower();
            if (!confirm || n.contains(QLatin1String("ok")) || n.contains(QLatin1String("confirm")))
                confirm = b;
        }
        shown << labels.join(QLatin1Char('|'));
        m_last = modal;
        if (confirm)
            confirm->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->accept();
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
};
