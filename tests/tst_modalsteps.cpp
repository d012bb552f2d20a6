#include <QtTest>

#include <QDialog>
#include <QPointer>

#include "messagebox.h"
#include "modalsteps.h"

// The helper that answers the modal dialogs of the lab tests: which dialog a step acts on, and
// which message it records for it.
class TestModalSteps : public QObject
{
    Q_OBJECT

private slots:
    void messages_data()
    {
        QTest::addColumn<bool>("insideADialog");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a message box") << false << QStringList { QStringLiteral("请重试") };
        // As while a dialog's message box returns from exec(): closed, still the dialog's child.
        QTest::newRow("a dialog holding a closed message box") << true << QStringList();
    }
    void messages()
    {
        QFETCH(bool, insideADialog);
        QFETCH(QStringList, expected);
        QDialog dialog;
        messageBox box(QStringLiteral("请重试"), insideADialog ? &dialog : nullptr);
        QDialog *modal = insideADialog ? &dialog : static_cast<QDialog *>(&box);
        ModalSteps steps;
        QPointer<QWidget> answered;
        steps.add([&](QWidget *w) {
            answered = w;
            qobject_cast<QDialog *>(w)->reject();
        });
        // Ends a dialog nobody answered, so the test fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, modal, [modal] { modal->done(99); });
        guard.start(20000);
        QCOMPARE(modal->exec(), int(QDialog::Rejected));
        QCOMPARE(answered.data(), static_cast<QWidget *>(modal));
        QCOMPARE(steps.messages, expected);
    }
};

QTEST_MAIN(TestModalSteps)
#include "tst_modalsteps.moc"
