/*
 * Looks four times a second at which test function and data row is running and which modal dialog
 * is up, and restarts a clock when either changes. Outlasting a limit is reported to Qt Test as a
 * failure. The dialog is then closed, so that the code waiting on it can go on.
 */
#include "stepwatchdog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <cstdio>

StepWatchdog::StepWatchdog()
    : m_printTimes(qEnvironmentVariableIsSet("CORVANE_STEP_TIMES"))
{
    connect(&m_timer, &QTimer::timeout, this, &StepWatchdog::check);
    m_timer.start(250);
}

void StepWatchdog::check()
{
    const char *function = QTest::currentTestFunction();
    if (!function) {
        // Between test functions, and in the benchmarks, which run no test at all.
        stepEnded();
        m_step.clear();
        return;
    }
    const char *tag = QTest::currentDataTag();
    // A function without data rows has a null tag, so its step reads "name/"; each tagged row is
    // timed as a step of its own.
    const QByteArray step = QByteArray(function) + '/' + (tag ? tag : "");
    if (step != m_step) {
        // Comes before m_step and the clock are replaced, as it prints the old step's name and
        // time.
        stepEnded();
        m_step = step;
        m_stepClock.start();
        m_overdue = false;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (modal != m_modal) {
        m_modal = modal;
        m_modalClock.start();
    }
    if (!m_overdue && m_stepClock.elapsed() > kStepLimitMs) {
        // Set once per step, so the failure is reported a single time while later ticks go on
        // closing dialogs.
        m_overdue = true;
        QTest::qFail(qPrintable(QStringLiteral("the step ran past its limit of %1 s").arg(kStepLimitMs / 1000)),
            __FILE__, __LINE__);
    }
    if (!modal)
        return;
    if (m_overdue) {
        closeModal(modal);
    } else if (m_modalClock.elapsed() > kModalLimitMs) {
        QStringList texts;
        for (const QLabel *l : modal->findChildren<QLabel *>()) {
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        }
        QTest::qFail(qPrintable(QStringLiteral("a %1 stayed unanswered for %2 s: %3")
                                    .arg(QLatin1String(modal->metaObject()->className()))
                                    .arg(kModalLimitMs / 1000)
                                    .arg(texts.join(QLatin1Char('|')))),
            __FILE__, __LINE__);
        closeModal(modal);
    }
}

StepWatchdog::~StepWatchdog()
{
    stepEnded();
}

void StepWatchdog::stepEnded()
{
    if (m_printTimes && !m_step.isEmpty())
        fprintf(stderr, "step %6.1f s %s\n", m_stepClock.elapsed() / 1000.0, m_step.constData());
}

void StepWatchdog::closeModal(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
    // A dialog that stays up despite this counts as new on the next tick and gets a fresh time
    // limit.
    m_modal = nullptr;
}
