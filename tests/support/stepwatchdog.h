#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Gives every step of a lab test (a test function, or one row of its data) a time limit, so that a
// broken code path fails its step within seconds instead of hanging the test behind a dialog:
// - a modal dialog that nobody answers for kModalLimitMs fails the step and is closed;
// - a step that runs past kStepLimitMs fails and every modal dialog that comes up is closed until
//   the step ends.
// Both limits scale by the build's known slowdown. It watches from a timer, which also fires inside
// the nested event loops of dialogs and waits.
// With CORVANE_STEP_TIMES set, each step's time goes to standard error as it ends ("step TIME s
// FUNCTION/TAG"), to find where a test spends its time.
class StepWatchdog : public QObject
{
public:
    static constexpr int kModalLimitMs = 20000 * CORVANE_BUILD_SLOWDOWN;
    static constexpr int kStepLimitMs = 180000 * CORVANE_BUILD_SLOWDOWN;

    StepWatchdog();
    ~StepWatchdog() override;

private:
    void check();
    void closeModal(QWidget *modal);
    void stepEnded();

    QTimer m_timer;
    QByteArray m_step;
    QElapsedTimer m_stepClock;
    bool m_overdue = false;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_modalClock;
    const bool m_printTimes;
};
