#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal dialogs that come up, in order: each step acts on one dialog. The texts of the
// program's message dialogs are kept in `messages`.
class ModalSteps : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    ModalSteps()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalSteps::poll);
        m_timer.start(20);
    }
    void add(const Step &step) { m_steps << step; }
    // Every step has been taken and the last one has run.
    bool done() const { return m_steps.isEmpty() && !m_busy; }

    // A step that clicks the named button of the dialog; a missing button is a fault of the test.
    static Step press(const char *button)
    {
        return [button](QWidget *w) { click(w, button); };
    }
    static void click(QWidget *dialog, const char *button)
    {
        auto *b = dialog->findChild<QAbstractButton *>(QLatin1String(button));
        if (!b)
            qFatal("no button %s", button);
        b->click();
    }

    QStringList messages;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || m_steps.isEmpty() || !modal->isVisible() || m_busy)
            return;
        m_last = modal;
        // The dialog's own message only: a message box it opened is its child, and stays one, hidden,
        // until the box's exec() has returned, while this dialog may already be the modal one again.
        for (QLabel *tip : modal->findChildren<QLabel *>(QStringLiteral("m_tipContent"))) {
            if (tip->window() != modal)
                continue;
            messages << tip->text();
            qDebug().noquote() << "ModalSteps: message" << tip->text(); // names an unexpected one in the log
            break;
        }
        const Step step = m_steps.takeFirst();
        // Acted on from the event loop, not from inside this poll, so a nested dialog can open freely.
        m_busy = true;
        QTimer::singleShot(0, modal, [this, step, modal] {
            m_busy = false;
            step(modal);
        });
    }

    QTimer m_timer;
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    bool m_busy = false;
};
