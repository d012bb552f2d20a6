#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace DialogSteps {

// Answers the modal dialogs that come up, in order, one step per dialog; keeps the message texts.
class Dialogs : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    Dialogs()
    {
        connect(&m_timer, &QTimer::timeout, this, &Dialogs::poll);
        m_timer.start(20);
    }
    void add(const Step &step) { m_steps << step; }
    bool done() const { return m_steps.isEmpty() && !m_busy; }
    QStringList messages;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || m_steps.isEmpty() || !modal->isVisible() || m_busy)
            return;
        m_last = modal;
        if (auto *tip = modal->findChild<QLabel *>(QStringLiteral("m_tipContent")))
            messages << tip->text();
        const Step step = m_steps.takeFirst();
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

inline void press(QWidget *dialog, const char *button)
{
    if (auto *b = dialog->findChild<QAbstractButton *>(QLatin1String(button)))
        b->click();
    else
        qWarning("no button %s", button);
}
inline const Dialogs::Step confirm = [](QWidget *w) { press(w, "okpushButton"); };
inline const Dialogs::Step dismiss = [](QWidget *w) { press(w, "cancelpushButton"); };

// Picks `folder` in the folder dialog as a user does: typed into its name field, then accepted.
inline Dialogs::Step pickFolder(const QString &folder)
{
    return [folder](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) {
            qWarning("no folder dialog");
            return;
        }
        name->setText(folder);
        static_cast<QDialog *>(dialog)->accept(); // as the accept button does
    };
}

} // namespace DialogSteps
