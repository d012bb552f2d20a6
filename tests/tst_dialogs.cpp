/*
 * Drives the message box, the address field and the text input as a user would, with clicks and
 * key presses, and checks texts, focus, sizes and result codes. Child widgets are found by their
 * object names, so renaming one breaks these tests. Modal boxes block their caller, so the user's
 * part is queued on a timer beforehand and runs inside the box's own event loop, with a second
 * timer as guard against a box that stays open. Keys need an active window, so the tests that
 * depend on keyboard focus wait for activation first. The last test switches the language while
 * widgets are alive.
 */
#include <QtTest>
#include <QtWidgets>

#include <functional>

#include "inputui.h"
#include "ipaddress.h"
#include "messagebox.h"
#include "testpaths.h"

namespace {
// Runs `act` on the box once it is the active modal window, then returns what exec() gave.
// A guard ends a box the action failed to close with 99, so the test fails instead of hanging.
int execWith(QDialog *box, const std::function<void(QDialog *)> &act)
{
    // Queued before exec() is called, so it fires inside the event loop that exec() starts. With
    // the box as its context, the call is dropped if the box is gone by then.
    QTimer::singleShot(0, box, [box, act] {
        // Shortcuts and key presses only work in the active window, so the action waits until the
        // box is both modal and active.
        if (!QTest::qWaitFor([box] { return QApplication::activeModalWidget() == box; }, 10000)
            || !QTest::qWaitForWindowActive(box, 10000)) {
            // 98 means that the box never became active, which sets it apart from the 99 of the
            // guard. Neither is a code that the tests expect.
            box->done(98);
            return;
        }
        act(box);
    });
    // The guard is a local object and stops when the function returns, so it cannot end a later
    // box.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, box, [box] { box->done(99); });
    guard.start(20000);
    return box->exec();
}

QPushButton *button(QWidget *box, const char *name)
{
    // Searches all levels below the box. A name that does not exist gives a null pointer, which
    // the callers use without a check.
    return box->findChild<QPushButton *>(name);
}

// Without a window manager a plain top-level window is not activated by showing it.
bool showActive(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // Activation is only a request to the window system and takes effect later, hence the wait
    // that follows.
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, 10000))
        return true;
    // Without a window manager a busy X server may not pass the focus on in time.
    QApplication::setActiveWindow(window);
    // True only if the window really is active now, so the caller's QVERIFY stops the test before
    // keys go to the wrong place.
    return QApplication::activeWindow() == window;
}

// Each key goes to the widget that has the focus at that moment. When a field passes the focus on,
// the next key lands in the following field, as it does for a user. Only Latin-1 characters can be
// typed this way.
void typeInto(const QString &keys)
{
    for (const QChar c : keys)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}
} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appdata;

private slots:
    // Runs once before the other slots. The temporary folder is a member, so it lasts as long as
    // the test object and is removed with it.
    void initTestCase() { QVERIFY(TestPaths::useTemporaryAppData(m_appdata)); }

    // ---- messageBox ----

    void boxLayout()
    {
        messageBox box("设备正在重启", nullptr);
        QCOMPARE(box.size(), QSize(450, 160));
        // Equal limits mean that the user cannot resize the box.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(box.windowTitle().isEmpty());
        QCOMPARE(box.findChild<QLabel *>("m_tipContent")->text(), QString("设备正在重启"));
        box.setText("新的内容");
        QCOMPARE(box.findChild<QLabel *>("m_tipContent")->text(), QString("新的内容"));
        box.show();
        // Child widgets count as invisible until their window is shown. Only after this point does
        // a hidden button prove that it was hidden on purpose.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(!button(&box, "Recovery")->isVisible());
        QVERIFY(!box.findChild<Inputui *>("input")->isVisible());
        // The input is hidden in a plain message, but it already stands on its second page, the
        // multi-line editor.
        QCOMPARE(box.findChild<Inputui *>("input")->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 1);
        QCOMPARE(button(&box, "okpushButton")->text(), QString("确定"));
        QCOMPARE(button(&box, "cancelpushButton")->text(), QString("取消"));
        QCOMPARE(button(&box, "Recovery")->text(), QString("确定并保留配置"));
        // Called on a box that is already on screen: the third button has to appear at once and
        // the others must still fit.
        box.showRecovery();
        QVERIFY(button(&box, "Recovery")->isVisible());
        // A button narrower than its size hint would cut off its text.
        for (const char *name : { "okpushButton", "cancelpushButton", "Recovery" })
            QVERIFY2(button(&box, name)->width() >= button(&box, name)->sizeHint().width(), name);
        // The three-way confirmation: Return belongs to Recovery alone, so that it picks one.
        QCOMPARE(button(&box, "okpushButton")->shortcut(), QKeySequence());
        // Qt treats a key shared by two visible buttons as ambiguous and clicks neither, so
        // showing this button has to take Return away from the OK button.
        QCOMPARE(button(&box, "Recovery")->shortcut(), QKeySequence(Qt::Key_Return));
        QCOMPARE(button(&box, "cancelpushButton")->shortcut(), QKeySequence(Qt::Key_Escape));
    }

    void resultCodes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<bool>("ownWords");
        QTest::addColumn<bool>("cancelDefault");
        // The value exec() returns: 1 for OK, 0 for every way of cancelling, 2 for the button that
        // keeps the configuration.
        QTest::addColumn<int>("expected");
        QTest::newRow("ok button") << "ok" << false << false << false << 1;
        QTest::newRow("cancel button") << "cancel" << false << false << false << 0;
        QTest::newRow("recovery button") << "recovery" << true << false << false << 2;
        QTest::newRow("ok with recovery shown") << "ok" << true << false << false << 1;
        QTest::newRow("Esc") << "esc" << false << false << false << 0;
        QTest::newRow("Esc with recovery shown") << "esc" << true << false << false << 0;
        // Closing the window counts as cancelling, so a caller need not tell the two apart.
        QTest::newRow("window close") << "close" << false << false << false << 0;
        QTest::newRow("window close with recovery shown") << "close" << true << false << false << 0;
        QTest::newRow("Return") << "return" << false << false << false << 1;
        // Return keeps the configuration: the confirmation that loses nothing.
        QTest::newRow("Return with recovery shown") << "return" << true << false << false << 2;
        QTest::newRow("own words ok") << "ok" << false << true << false << 1;
        // Setting a new text on a Qt button clears its shortcut. This row and the next check that
        // Esc and Return still work after setButtonText.
        QTest::newRow("own words keep Esc") << "esc" << false << true << false << 0;
        QTest::newRow("own words keep Return") << "return" << false << true << false << 1;
        // A question whose confirmation destroys something: Return cancels, only the button confirms.
        QTest::newRow("Return, Cancel the default") << "return" << false << false << true << 0;
        QTest::newRow("Esc, Cancel the default") << "esc" << false << false << true << 0;
        QTest::newRow("ok, Cancel the default") << "ok" << false << false << true << 1;
    }
    void resultCodes()
    {
        QFETCH(QString, action);
        QFETCH(bool, recovery);
        QFETCH(bool, ownWords);
        QFETCH(bool, cancelDefault);
        QFETCH(int, expected);
        messageBox box("确认删除?", nullptr);
        // The box is set up before exec(). No row turns on more than one of the three options, so
        // the table says nothing about combinations of them.
        if (recovery)
            box.showRecovery();
        if (cancelDefault)
            box.makeCancelDefault();
        if (ownWords) {
            box.setButtonText("升级", "稍后");
            QCOMPARE(button(&box, "okpushButton")->text(), QString("升级"));
            QCOMPARE(button(&box, "cancelpushButton")->text(), QString("稍后"));
        }
        // The action name is captured by value. A name that matches no branch would do nothing,
        // and the guard would end the box with 99.
        const int result = execWith(&box, [action](QDialog *d) {
            if (action == "ok")
                button(d, "okpushButton")->click();
            else if (action == "cancel")
                button(d, "cancelpushButton")->click();
            else if (action == "recovery")
                button(d, "Recovery")->click();
            else if (action == "esc")
                QTest::keyClick(d, Qt::Key_Escape);
            else if (action == "return")
                QTest::keyClick(d, Qt::Key_Return);
            else if (action == "close")
                d->close();
        });
        QCOMPARE(result, expected);
    }

    void nonBlockingNotice()
    {
        // QPointer turns null when the box is deleted, which is how the end of the test sees the
        // deletion.
        QPointer<messageBox> box = new messageBox("上传完成", nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // Shown with show() and not exec(), the notice must not block other windows.
        QVERIFY(!box->isModal());
        button(box, "okpushButton")->click();
        QVERIFY(!box->isVisible());
        // With WA_DeleteOnClose the deletion waits for the event loop. Nothing has run the loop
        // since the click, so the box can still be asked for its result.
        QCOMPARE(box->result(), 1);
        box->close();
        // Retries while events are handled, which gives the pending deletion its chance to run.
        QTRY_VERIFY(box.isNull());
    }

    void getInputText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("confirmed") << "rtsp://10.77.0.2/live"
                                   << "ok"
                                   << "rtsp://10.77.0.2/live";
        // An empty answer that was confirmed looks the same to the caller as a cancelled prompt:
        // both give an empty string.
        QTest::newRow("confirmed empty") << ""
                                         << "ok"
                                         << "";
        // The typed text must be dropped on cancel, so the result is empty although the field held
        // "abc".
        QTest::newRow("cancelled") << "abc"
                                   << "cancel"
                                   << "";
        QTest::newRow("Esc") << "abc"
                             << "esc"
                             << "";
        QTest::newRow("closed") << "abc"
                                << "close"
                                << "";
        // Return is pressed in the editor, not on a button, and still confirms the prompt.
        QTest::newRow("Return") << "10.1.2.3"
                                << "return"
                                << "10.1.2.3";
    }
    void getInputText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QPointer<QWidget> prompt;
        QString title;
        QString question;
        bool iconHidden = false, inputShown = false, focused = false;
        // getInputText creates its own box and blocks, so this is queued first and looks for the
        // active modal window. The captured references stay valid because the call below returns
        // only after the box has closed.
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
            QWidget *d = QApplication::activeModalWidget();
            prompt = d;
            QVERIFY(QTest::qWaitForWindowActive(d, 10000));
            // What the prompt shows is copied into locals here and checked afterwards, because the
            // box deletes itself once it is closed.
            title = d->windowTitle();
            iconHidden = !d->findChild<QLabel *>("label")->isVisible();
            auto *tip = d->findChild<QLabel *>("m_tipContent");
            // The text counts only if the label is visible; a hidden label leaves the question
            // empty and fails the comparison below.
            question = tip->isVisible() ? tip->text() : QString();
            auto *input = d->findChild<Inputui *>("input");
            inputShown = input->isVisible();
            // The field has the focus: the user types at once, on one line.
            auto *editor = input->findChild<QLineEdit *>("titleEdit");
            focused = QApplication::focusWidget() == editor;
            QTest::keyClicks(editor, typed);
            if (action == "ok")
                button(d, "okpushButton")->click();
            else if (action == "cancel")
                button(d, "cancelpushButton")->click();
            else if (action == "esc")
                QTest::keyClick(editor, Qt::Key_Escape);
            else if (action == "return")
                QTest::keyClick(editor, Qt::Key_Return);
            else
                d->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        // The box is not known when the guard is set up, so the pointer is read only when the
        // timer fires. It is null if the prompt was never found or is already deleted.
        connect(&guard, &QTimer::timeout, [&] {
            if (prompt)
                static_cast<QDialog *>(prompt.data())->done(0);
        });
        guard.start(20000);
        const QString result = messageBox::getInputText("播放网络流", "请输入地址");
        QCOMPARE(result, expected);
        QCOMPARE(title, QString("播放网络流"));
        QVERIFY(iconHidden);
        // The prompt has one label for both parts: the title, a line break, then the question.
        QCOMPARE(question, QString("播放网络流\n请输入地址"));
        QVERIFY(inputShown);
        QVERIFY(focused);
        QTRY_VERIFY(prompt.isNull()); // the prompt deletes itself
    }

    // ---- IPAddress ----

    void ipTyping_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("field1");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("ip");
        // Three digits fill a field and pass the focus on by themselves. The address stays empty
        // while a field is empty.
        QTest::newRow("192 moves on") << "192"
                                      << "192"
                                      << "txtIP2"
                                      << "";
        QTest::newRow("255 moves on") << "255"
                                      << "255"
                                      << "txtIP2"
                                      << "";
        // The third digit is refused because 256 is above 255. The field keeps "25" and is not
        // full, so the focus stays.
        QTest::newRow("256 refused") << "256"
                                     << "25"
                                     << "txtIP1"
                                     << "";
        // A third digit also has to bring the value to at least 100 when typed: after "09" another
        // 9 would give 99. setIP does accept padded octets, as a later test shows.
        QTest::newRow("099 refused") << "099"
                                     << "09"
                                     << "txtIP1"
                                     << "";
        // A dot only moves on from a field that has a digit; in an empty one it is swallowed.
        QTest::newRow("dot in empty field") << "."
                                            << ""
                                            << "txtIP1"
                                            << "";
        QTest::newRow("dot after digit") << "7."
                                         << "7"
                                         << "txtIP2"
                                         << "";
        QTest::newRow("whole address with dots") << "10.77.0.12"
                                                 << "10"
                                                 << "txtIP4"
                                                 << "10.77.0.12";
        // After "192" the focus is already in the second field, so the dot that follows lands in
        // an empty field and is ignored. Otherwise it would skip that field and "168" would end up
        // in the third.
        QTest::newRow("auto move then dot") << "192.168.1.88"
                                            << "192"
                                            << "txtIP4"
                                            << "192.168.1.88";
        // There is no field after the fourth, so the last dot changes neither the text nor the
        // focus.
        QTest::newRow("dot in last field") << "1.2.3.4."
                                           << "1"
                                           << "txtIP4"
                                           << "1.2.3.4";
        QTest::newRow("letters refused") << "a1b"
                                         << "1"
                                         << "txtIP1"
                                         << "";
    }
    void ipTyping()
    {
        QFETCH(QString, keys);
        QFETCH(QString, field1);
        QFETCH(QString, focus);
        QFETCH(QString, ip);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *address = new IPAddress(&host);
        layout->addWidget(address);
        // Another widget that can take the focus. If the address let go of it after the last
        // field, the focus would land here and its object name would not match.
        layout->addWidget(new QLineEdit(&host));
        QVERIFY(showActive(&host));
        auto *txtIP1 = address->findChild<QLineEdit *>("txtIP1");
        txtIP1->setFocus();
        // Focus changes may take a moment to arrive, so the check is repeated until it holds or
        // times out.
        QTRY_COMPARE(QApplication::focusWidget(), txtIP1);
        typeInto(keys);
        QCOMPARE(txtIP1->text(), field1);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(address->getIP(), ip);
    }

    void ipBackspace_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty first field stays") << ".168.1.88"
                                                 << "txtIP1"
                                                 << "txtIP1"
                                                 << ".168.1.88";
        // Backspace in an empty field only moves the focus back. The field before it keeps all its
        // digits, so "168" is not shortened by the same key press.
        QTest::newRow("empty third field goes back") << "192.168..88"
                                                     << "txtIP3"
                                                     << "txtIP2"
                                                     << "192.168..88";
        QTest::newRow("empty last field goes back") << "192.168.1."
                                                    << "txtIP4"
                                                    << "txtIP3"
                                                    << "192.168.1.";
        // In a field with text the key works as usual: "88" becomes "8" and the focus stays.
        QTest::newRow("filled field deletes") << "192.168.1.88"
                                              << "txtIP4"
                                              << "txtIP4"
                                              << "192.168.1.8";
    }
    void ipBackspace()
    {
        QFETCH(QString, start);
        QFETCH(QString, field);
        QFETCH(QString, focus);
        QFETCH(QString, after);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *address = new IPAddress(&host);
        layout->addWidget(address);
        QVERIFY(showActive(&host));
        // split() keeps empty parts, so each of the start values gives exactly four. They are
        // written into the fields directly because setIP refuses an address with gaps.
        const QStringList parts = start.split('.');
        for (int i = 0; i < 4; ++i)
            address->findChild<QLineEdit *>(QString("txtIP%1").arg(i + 1))->setText(parts.at(i));
        auto *target = address->findChild<QLineEdit *>(field);
        // Set after the fields are filled, since filling one with three digits can move the focus.
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QStringList now;
        for (int i = 0; i < 4; ++i)
            now << address->findChild<QLineEdit *>(QString("txtIP%1").arg(i + 1))->text();
        QCOMPARE(now.join('.'), after);
    }

    void ipSetAndGet()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *address = new IPAddress(&host);
        layout->addWidget(address);
        QVERIFY(showActive(&host));
        // Counts from 1, like the object names.
        auto field = [address](int i) { return address->findChild<QLineEdit *>(QString("txtIP%1").arg(i)); };

        // Three-digit first octets of 100..255 carry the focus along as the fields fill.
        field(1)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field(1));
        // The focus starts in the first field: "192" passes it to the second and "168" to the
        // third. There "1" is too short to pass it on, so it ends in field 3.
        address->setIP("192.168.1.10");
        QCOMPARE(address->getIP(), QString("192.168.1.10"));
        QCOMPARE(address->property("ip").toString(), QString("192.168.1.10"));
        QCOMPARE(QApplication::focusWidget(), field(3));

        // Invalid addresses leave everything as it was.
        address->setIP("192.168.1.256");
        // Three kinds of bad input: the line above has an octet over 255, this one has too few
        // octets, and the next has letters.
        address->setIP("192.168.1");
        address->setIP("a.b.c.d");
        // An address is checked as a whole before anything is written, so no field holds a part of
        // a refused one.
        QCOMPARE(field(4)->text(), QString("10"));
        QCOMPARE(address->getIP(), QString("192.168.1.10"));

        // Zero-padded three-character octets below 100 do not move the focus.
        address->clear();
        // clear() empties the fields and also brings the focus back to the first one.
        QCOMPARE(QApplication::focusWidget(), field(1));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(field(i)->text().isEmpty());
        address->setIP("010.020.030.040");
        QCOMPARE(QApplication::focusWidget(), field(1));
        // The text comes back as it was given; the leading zeros are not stripped.
        QCOMPARE(address->getIP(), QString("010.020.030.040"));

        // One empty field: no address, and the stored one is dropped.
        field(3)->clear();
        QCOMPARE(address->getIP(), QString());
        QCOMPARE(address->property("ip").toString(), QString());
        // Setting the same address again has to refill the field that was emptied, even though the
        // other three already match.
        address->setIP("010.020.030.040");
        QCOMPARE(field(3)->text(), QString("030"));
    }

    void ipReturn()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *address = new IPAddress(&host);
        layout->addWidget(address);
        QVERIFY(showActive(&host));
        // The signal counts as "address entered": it comes only when all four fields are filled.
        QSignalSpy spy(address, &IPAddress::returnPressed);
        auto *txtIP2 = address->findChild<QLineEdit *>("txtIP2");
        address->setIP("10.77.0.3");
        QTest::keyClick(txtIP2, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        // With the last field empty the same key press adds no second signal, so the count stays
        // at 1.
        address->findChild<QLineEdit *>("txtIP4")->clear();
        QTest::keyClick(txtIP2, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
    }

    void ipLook()
    {
        IPAddress address;
        QCOMPARE(address.sizeHint(), QSize(250, 20));
        QCOMPARE(address.minimumSizeHint(), QSize(30, 10));
        auto *frame = address.findChild<QFrame *>("frameIP");
        QVERIFY(frame);
        // The style is compared as one exact string, so a change in the widget's look has to be
        // repeated here, spaces included.
        QCOMPARE(frame->styleSheet(),
            QString("QFrame#frameIP{border:1px solid #00000000;border-radius:3px;}"
                    "QLabel{min-width:15px;background-color:#00000000;}"
                    "QLineEdit{background-color:#00000000;border:none;}"
                    "QLineEdit#txtIP1{border-top-left-radius:3px;border-bottom-left-radius:3px;}"
                    "QLineEdit#txtIP4{border-top-right-radius:3px;border-bottom-right-radius:3px;}"));
        const QList<QLabel *> dots = frame->findChildren<QLabel *>();
        QCOMPARE(dots.size(), 3);
        for (QLabel *dot : dots)
            QCOMPARE(dot->text(), QString("."));
        // The field offers no context menu of its own.
        QCOMPARE(frame->findChild<QLineEdit *>("txtIP1")->contextMenuPolicy(), Qt::NoContextMenu);
    }

    // ---- Inputui ----

    void inputPages()
    {
        Inputui input;
        auto *title = input.findChild<QLineEdit *>("titleEdit");
        auto *content = input.findChild<QTextEdit *>("contentEdit");
        auto *stack = input.findChild<QStackedWidget *>("stackedWidget");
        // A plain input starts on the first page, the one-line editor; the second page is the
        // multi-line one.
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(title->placeholderText(), QString("请输入"));
        QCOMPARE(content->placeholderText(), QString("请输入"));
        QVERIFY(title->alignment() & Qt::AlignRight);

        QSignalSpy changed(&input, &Inputui::textChanged);
        QSignalSpy returned(&input, &Inputui::returnPressed);
        input.setText("MIREL");
        QCOMPARE(title->text(), QString("MIREL"));
        QCOMPARE(input.text(), QString("MIREL"));
        // Setting the text from code emits the signal just like typing does, and exactly once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString("MIREL"));
        QTest::keyClick(title, Qt::Key_Return);
        QCOMPARE(returned.count(), 1);

        input.setPlaceholderText("设备名称");
        QCOMPARE(title->placeholderText(), QString("设备名称"));
        // The placeholder goes only to the page that is current, so the other editor keeps the
        // default.
        QCOMPARE(content->placeholderText(), QString("请输入"));

        input.setCurrentIndex(1);
        // Text that looks like HTML has to stay literal. Read as rich text, the tags would vanish
        // and text() would give back something else.
        input.setText("<b>a</b>\nsecond");
        QCOMPARE(input.text(), QString("<b>a</b>\nsecond"));
        // Each page has a text of its own; writing to the second leaves the first alone.
        QCOMPARE(title->text(), QString("MIREL"));
        QCOMPARE(changed.count(), 1); // the multi-line editor emits nothing
        input.setPlaceholderText("多行");
        QCOMPARE(content->placeholderText(), QString("多行"));
        QCOMPARE(title->placeholderText(), QString("设备名称"));

        input.setPlaceholderText("");
        QCOMPARE(content->placeholderText(), QString());
        // An empty placeholder aligns both editors to the left, not only the current one. Before
        // that the one-line editor was aligned to the right.
        QVERIFY(title->alignment() & Qt::AlignLeft);
        QVERIFY(content->alignment() & Qt::AlignLeft);
    }

    void languageSwitch()
    {
        QTemporaryDir dir;
        const QString qm = dir.path() + "/dialogs.qm";
        QProcess lrelease;
        // Uses the lrelease that belongs to this Qt installation, so the test does not depend on
        // the search path.
        lrelease.setProgram(QLibraryInfo::location(QLibraryInfo::BinariesPath) + "/lrelease");
        lrelease.setArguments({ TestPaths::sourceDir() + "/resources/translations/en_CN_dialogs.ts", "-qm", qm });
        lrelease.start();
        // Also false if the tool could not be started, so the exit code below belongs to a run
        // that really ended.
        QVERIFY(lrelease.waitForFinished(60000));
        QCOMPARE(lrelease.exitCode(), 0);
        QTranslator translator;
        QVERIFY(translator.load(qm));

        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *input = new Inputui(&host);
        layout->addWidget(input);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // A placeholder of its own, set before the switch, to show what the change of language
        // does with it.
        input->setPlaceholderText("设备名称");
        auto *title = input->findChild<QLineEdit *>("titleEdit");
        auto *content = input->findChild<QTextEdit *>("contentEdit");

        QVERIFY(QCoreApplication::installTranslator(&translator));
        // The switch reaches widgets as an event, so the check is retried. The translated default
        // replaces the placeholder set above; a caller that wants its own text has to set it
        // again.
        QTRY_COMPARE(title->placeholderText(), QString("Please enter"));
        QCOMPARE(content->placeholderText(), QString("Please enter"));
        QVERIFY(input->windowTitle().isEmpty());

        {
            // Built while the translator is installed, so it is English from the start. The block
            // destroys it before the language is switched back.
            messageBox box("x", nullptr);
            QCOMPARE(button(&box, "okpushButton")->text(), QString("Confirm"));
            QCOMPARE(button(&box, "cancelpushButton")->text(), QString("Cancel"));
            QCOMPARE(button(&box, "Recovery")->text(), QString("Confirm and save the configuration"));
            // The translated text must not take the shortcut away. Return belongs to OK here
            // because the third button is not shown yet.
            QCOMPARE(button(&box, "okpushButton")->shortcut(), QKeySequence(Qt::Key_Return));
            QCOMPARE(button(&box, "cancelpushButton")->shortcut(), QKeySequence(Qt::Key_Escape));
            // The longer English words are not cut off: the box makes room for its buttons.
            box.showRecovery();
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            for (const char *name : { "okpushButton", "cancelpushButton", "Recovery" }) {
                QPushButton *b = button(&box, name);
                // The message gives the button's name, its width and the width it needs, since the
                // result depends on the fonts of the machine.
                QVERIFY2(b->width() >= b->sizeHint().width(),
                    qPrintable(QStringLiteral("%1: %2 of %3 px").arg(name).arg(b->width()).arg(b->sizeHint().width())));
                // A button's geometry is relative to its parent. Adding the parent's origin within
                // the box, found by mapTo, gives box coordinates: x = 10 in a parent at x = 200 is
                // tested as 210.
                QVERIFY(box.rect().contains(b->geometry().translated(b->parentWidget()->mapTo(&box, QPoint()))));
            }
        }

        QVERIFY(QCoreApplication::removeTranslator(&translator));
        // Going back restores the untranslated default, not the placeholder set before the first
        // switch.
        QTRY_COMPARE(title->placeholderText(), QString("请输入"));
    }
};

// Creates a full QApplication, since widgets, focus and windows need one.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
