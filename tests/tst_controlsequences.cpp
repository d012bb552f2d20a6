/*
 * Tests the command lists that ControlSequences builds for the encoder and decoder switches, how
 * it judges the reply to a step, and the names it makes for recordings and decode sources. Nothing
 * is sent: the tests compare argument lists in curl's style. Rows describe the expected commands
 * by short names, which commands() and command() expand to full argument lists, and give the check
 * boxes as words, which boxes() turns into EncoderBoxes. The order within a list is part of each
 * expectation, as stopping, setting and starting have to follow one another.
 */
#include <QtTest>

#include "controlsequences.h"

using ControlSequences::EncoderBoxes;
using ControlSequences::Switch;

// Qt Test stores columns as QVariant data, so both types have to be known to the metatype system
// before addColumn() and QFETCH use them. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(Switch)
Q_DECLARE_METATYPE(EncoderBoxes)

namespace {

// Goes both into the calls under test and into the URLs that command() expects, so the two agree.
const QString kIp = QStringLiteral("10.77.0.9");

// The command lines of the control area, by the short names operators use for them.
QStringList command(const QString &shortName)
{
    // Built on the first call and kept for the later ones.
    static const QMap<QString, QString> bodies {
        { "ndienc_on", "action=ndienc_on" },
        { "ndienc_off", "action=ndienc_off" },
        { "hxenc_on", "action=hxenc_on" },
        { "hxenc_off", "action=hxenc_off" },
        { "hxdec_off", "action=hxdec_off" },
        { "HDMI 1", "action=set&param_name=eParam_HDMIMode&value=1" },
        { "HDMI 2", "action=set&param_name=eParam_HDMIMode&value=2" },
        { "enc mode 0", "action=set&param_name=eParam_NDIEncMode&value=0" },
        { "enc mode 1", "action=set&param_name=eParam_NDIEncMode&value=1" },
        { "format 1", "action=set&param_name=eParam_NDIHXFormat&value=1" },
        { "format 2", "action=set&param_name=eParam_NDIHXFormat&value=2" },
        { "format 3", "action=set&param_name=eParam_NDIHXFormat&value=3" },
        { "format 4", "action=set&param_name=eParam_NDIHXFormat&value=4" },
    };
    QString body = bodies.value(shortName);
    // "hxdec_on " is nine characters long, so mid(9) leaves the source name. It is inserted as it
    // stands, which means that a row must already spell the name in its encoded form.
    if (shortName.startsWith(QLatin1String("hxdec_on ")))
        body = QStringLiteral("action=hxdec_on&ndi_name='%1'").arg(shortName.mid(9));
    // A short name that is not in the table aborts the whole run, so a typing error in a row
    // cannot pass for a wrong command.
    if (body.isEmpty())
        qFatal("unknown command %s", qPrintable(shortName));
    // Bodies that set a parameter go to "config" and plain actions to "control", so "HDMI 1" and
    // "hxenc_on" end up at different endpoints.
    const QString endpoint
        = body.contains(QLatin1String("param_name")) ? QStringLiteral("config") : QStringLiteral("control");
    // The whole argument list is compared, including both timeouts and their order; changing one
    // in the builders means changing it here too.
    return { "--connect-timeout", "3", "--max-time", "15", "-d", body, "-X", "POST",
        QStringLiteral("http://%1:8081/%2?").arg(kIp, endpoint) };
}

QList<QStringList> commands(const QStringList &shortNames)
{
    QList<QStringList> out;
    for (const QString &name : shortNames)
        out << command(name);
    return out;
}

// "HB HX3 H265": the boxes that are checked (H.264 unless H265 is named).
EncoderBoxes boxes(const QString &text)
{
    // Skipping empty parts makes an empty text give no words at all, which stands for no mode box
    // checked and H.264.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EncoderBoxes b;
    b.hb = words.contains("HB");
    b.hx2 = words.contains("HX2");
    b.hx3 = words.contains("HX3");
    b.h264 = !words.contains("H265");
    return b;
}

} // namespace

class tst_controlsequences : public QObject
{
    Q_OBJECT

private slots:
    void encoderPlan_data();
    void encoderPlan();
    void decodeCommands_data();
    void decodeCommands();
    void stepSucceeded_data();
    void stepSucceeded();
    void recordingFileName_data();
    void recordingFileName();
    void decodeEntryName_data();
    void decodeEntryName();
    void decodeEntryNamesOfReply();
};

void tst_controlsequences::encoderPlan_data()
{
    QTest::addColumn<Switch>("clicked");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<EncoderBoxes>("before"); // as right after the click
    QTest::addColumn<int>("stored");
    QTest::addColumn<EncoderBoxes>("after");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("revert");

    // Input and mode are set before the encoder is started; the rows that replace an HX mode put
    // "hxenc_off" in front.
    const QStringList hbOn { "HDMI 1", "enc mode 1", "ndienc_on" };
    QTest::newRow("HB on alone") << Switch::HB << true << boxes("HB") << 0 << boxes("HB") << hbOn << true;
    QTest::newRow("HB on over HX2") << Switch::HB << true << boxes("HB HX2") << 0 << boxes("HB")
                                    << QStringList { "hxenc_off" } + hbOn << true;
    QTest::newRow("HB on over HX3 H265") << Switch::HB << true << boxes("HB HX3 H265") << 0 << boxes("HB H265")
                                         << QStringList { "hxenc_off" } + hbOn << true;
    // Switching HB off stops just that encoder. The checked HX2 box stays as it is and no HX
    // command is sent.
    QTest::newRow("HB off") << Switch::HB << false << boxes("HX2") << 0 << boxes("HX2") << QStringList { "ndienc_off" }
                            << true;

    // The format is derived from the box and the codec and has to be sent before the start: HX2
    // with H.264 gives format 1, with H.265 format 2.
    QTest::newRow("HX2 on alone H264") << Switch::HX2 << true << boxes("HX2") << 0 << boxes("HX2")
                                       << QStringList { "format 1", "HDMI 1", "enc mode 0", "hxenc_on" } << true;
    QTest::newRow("HX2 on over HB H265") << Switch::HX2 << true << boxes("HB HX2 H265") << 0 << boxes("HX2 H265")
                                         << QStringList { "ndienc_off", "format 2", "HDMI 1", "enc mode 0", "hxenc_on" }
                                         << true;
    // HX2 and HX3 share the commands hxenc_on and hxenc_off and differ in the format, so changing
    // from one to the other means stopping, setting the new format and starting again.
    QTest::newRow("HX2 on over HX3") << Switch::HX2 << true << boxes("HX2 HX3") << 0 << boxes("HX2")
                                     << QStringList { "hxenc_off", "format 1", "HDMI 1", "enc mode 0", "hxenc_on" }
                                     << true;
    QTest::newRow("HX2 off") << Switch::HX2 << false << boxes("") << 0 << boxes("") << QStringList { "hxenc_off" }
                             << true;

    QTest::newRow("HX3 on over HB H265") << Switch::HX3 << true << boxes("HB HX3 H265") << 0 << boxes("HX3 H265")
                                         << QStringList { "ndienc_off", "format 4", "HDMI 1", "enc mode 0", "hxenc_on" }
                                         << true;
    QTest::newRow("HX3 on over HX2 H264")
        << Switch::HX3 << true << boxes("HX2 HX3") << 0 << boxes("HX3")
        << QStringList { "hxenc_off", "format 3", "HDMI 1", "enc mode 0", "hxenc_on" } << true;
    // If both other boxes are checked, both encoders are stopped first, HB before HX, and just HX3
    // stays checked.
    QTest::newRow("HX3 on over HB and HX2 (both stopped)")
        << Switch::HX3 << true << boxes("HB HX2 HX3") << 0 << boxes("HX3")
        << QStringList { "ndienc_off", "hxenc_off", "format 3", "HDMI 1", "enc mode 0", "hxenc_on" } << true;
    QTest::newRow("HX3 off") << Switch::HX3 << false << boxes("H265") << 0 << boxes("H265")
                             << QStringList { "hxenc_off" } << true;

    // The last three steps of a codec change while HX2 or HX3 is on. Before them the encoder is
    // stopped and the new format set; the boxes stay as they are.
    const QStringList restart { "HDMI 1", "enc mode 0", "hxenc_on" };
    QTest::newRow("H264 with HX2") << Switch::H264 << true << boxes("HX2") << 2 << boxes("HX2")
                                   << QStringList { "hxenc_off", "format 1" } + restart << false;
    QTest::newRow("H264 with HX3") << Switch::H264 << true << boxes("HX3") << 4 << boxes("HX3")
                                   << QStringList { "hxenc_off", "format 3" } + restart << false;
    // With an HX mode on, the full sequence is sent even if the stored format already matches,
    // unlike in the idle rows below.
    QTest::newRow("H264 again with HX2") << Switch::H264 << true << boxes("HX2") << 1 << boxes("HX2")
                                         << QStringList { "hxenc_off", "format 1" } + restart << false;
    QTest::newRow("H265 with HX2") << Switch::H265 << true << boxes("HX2 H265") << 1 << boxes("HX2 H265")
                                   << QStringList { "hxenc_off", "format 2" } + restart << false;
    QTest::newRow("H265 with HX3") << Switch::H265 << true << boxes("HX3 H265") << 3 << boxes("HX3 H265")
                                   << QStringList { "hxenc_off", "format 4" } + restart << false;

    // With neither HX box checked, at most the format is written and nothing is started. The codec
    // changes within the stored pair, so 2 becomes 1 and 4 becomes 3.
    QTest::newRow("H264 idle, stored 2") << Switch::H264 << true << boxes("") << 2 << boxes("")
                                         << QStringList { "format 1" } << false;
    // HB being on counts as idle here: no encoder is stopped or started, just the stored format is
    // changed.
    QTest::newRow("H264 idle, stored 4") << Switch::H264 << true << boxes("HB") << 4 << boxes("HB")
                                         << QStringList { "format 3" } << false;
    QTest::newRow("H264 idle, stored 1") << Switch::H264 << true << boxes("") << 1 << boxes("") << QStringList {}
                                         << false;
    QTest::newRow("H264 idle, stored 3") << Switch::H264 << true << boxes("") << 3 << boxes("") << QStringList {}
                                         << false;
    // With 0 stored it is not known whether the format belongs to HX2 or HX3, and no command is
    // expected.
    QTest::newRow("H264 idle, unknown") << Switch::H264 << true << boxes("") << 0 << boxes("") << QStringList {}
                                        << false;
    QTest::newRow("H265 idle, stored 1") << Switch::H265 << true << boxes("H265") << 1 << boxes("H265")
                                         << QStringList { "format 2" } << false;
    QTest::newRow("H265 idle, stored 3") << Switch::H265 << true << boxes("H265") << 3 << boxes("H265")
                                         << QStringList { "format 4" } << false;
    QTest::newRow("H265 idle, stored 2") << Switch::H265 << true << boxes("H265") << 2 << boxes("H265")
                                         << QStringList {} << false;
    QTest::newRow("H265 idle, stored 4") << Switch::H265 << true << boxes("H265") << 4 << boxes("H265")
                                         << QStringList {} << false;
    // Unchecking a codec box sends nothing, not even with HX2 on. Only a click that checks one
    // leads to commands.
    QTest::newRow("H265 unchecked") << Switch::H265 << false << boxes("HX2") << 1 << boxes("HX2") << QStringList {}
                                    << false;
    QTest::newRow("H264 unchecked") << Switch::H264 << false << boxes("HX3 H265") << 4 << boxes("HX3 H265")
                                    << QStringList {} << false;
}

void tst_controlsequences::encoderPlan()
{
    QFETCH(Switch, clicked);
    QFETCH(bool, checked);
    QFETCH(EncoderBoxes, before);
    QFETCH(int, stored);
    QFETCH(EncoderBoxes, after);
    QFETCH(QStringList, sent);
    QFETCH(bool, revert);

    const ControlSequences::EncoderPlan plan = ControlSequences::encoderPlan(kIp, clicked, checked, before, stored);
    QCOMPARE(plan.commands, commands(sent));
    // Compared with == inside QVERIFY, so a failure names the row but does not print the boxes.
    QVERIFY(plan.boxes == after);
    QCOMPARE(plan.revertClicked, revert);
}

// Opening sets HDMI mode 2 and closing sets mode 1. In the row with special characters, "=", "&",
// "+" and "%" are expected as %3D, %26, %2B and %25, while the spaces stay as they are.
void tst_controlsequences::decodeCommands_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("encoding");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("sent");

    // A running encoder is stopped before the mode changes and started again before decoding
    // begins.
    QTest::newRow("open while encoding") << true << true << "CAM-2 (Main)"
                                         << QStringList { "hxenc_off", "HDMI 2", "hxenc_on", "hxdec_on CAM-2 (Main)" };
    QTest::newRow("open idle") << true << false << "CAM-2 (Main)" << QStringList { "HDMI 2", "hxdec_on CAM-2 (Main)" };
    // The builders keep a source name's form-significant characters from splitting the body.
    QTest::newRow("open, name with = & + %")
        << true << false << "A=B&C+D 50%" << QStringList { "HDMI 2", "hxdec_on A%3DB%26C%2BD 50%25" };
    // When closing, the encoder is not stopped first; it is started last, after decoding has
    // ended.
    QTest::newRow("close while encoding") << false << true << "" << QStringList { "HDMI 1", "hxdec_off", "hxenc_on" };
    QTest::newRow("close idle") << false << false << "" << QStringList { "HDMI 1", "hxdec_off" };
}

void tst_controlsequences::decodeCommands()
{
    QFETCH(bool, open);
    QFETCH(bool, encoding);
    QFETCH(QString, source);
    QFETCH(QStringList, sent);
    // Only opening takes a source name, so the source column stays unused in the closing rows.
    const QList<QStringList> got = open ? ControlSequences::decodeOnCommands(kIp, source, encoding)
                                        : ControlSequences::decodeOffCommands(kIp, encoding);
    QCOMPARE(got, commands(sent));
}

// Success has to be stated in the status of a JSON object. Both "success" and "set success" count,
// while the word in an HTML page or in a JSON list does not.
void tst_controlsequences::stepSucceeded_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("ok");
    QTest::newRow("control") << R"({"action":"hxenc_on","status":"success"})" << true;
    QTest::newRow("config write") << R"({"status":"set success"})" << true;
    QTest::newRow("refused") << R"({"status":"set failed: rejected"})" << false;
    QTest::newRow("failed action") << R"({"action":"hxdec_on","status":"failed: source not found"})" << false;
    QTest::newRow("no output") << "" << false;
    QTest::newRow("not json") << "<html>success</html>" << false;
    QTest::newRow("array") << R"(["success"])" << false;
}

void tst_controlsequences::stepSucceeded()
{
    QFETCH(QString, output);
    QFETCH(bool, ok);
    QCOMPARE(ControlSequences::stepSucceeded(output), ok);
}

// The time is written as fourteen digits from year to second, each part padded with zeros, so
// 9:05:07 gives 090507. Evening hours continue past 12, and midnight gives 000000.
void tst_controlsequences::recordingFileName_data()
{
    QTest::addColumn<bool>("mp4");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");
    QTest::newRow("mov morning") << false << QDateTime(QDate(2027, 2, 3), QTime(9, 5, 7))
                                 << "Corvane_Recode20270203090507.mov";
    QTest::newRow("mp4 evening, 24-hour clock")
        << true << QDateTime(QDate(2026, 12, 31), QTime(21, 59, 58)) << "Corvane_Recode20261231215958.mp4";
    QTest::newRow("mp4 midnight") << true << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0))
                                  << "Corvane_Recode20270101000000.mp4";
}

// The time is passed in, so the result does not depend on the clock of the machine that runs the
// test.
void tst_controlsequences::recordingFileName()
{
    QFETCH(bool, mp4);
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    QCOMPARE(ControlSequences::recordingFileName(mp4, now), name);
}

// The name ends at the first "):", and the bracket is kept: the address and port after it are
// dropped. If there is no "):", the whole entry is kept and a ")" is appended, so "STUDIO" becomes
// "STUDIO)".
void tst_controlsequences::decodeEntryName_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::newRow("name (source):address") << "MIREL-2 (Stage Left):10.77.0.3:5961"
                                           << "MIREL-2 (Stage Left)";
    QTest::newRow("no address") << "CAMERA (Main"
                                << "CAMERA (Main)";
    QTest::newRow("plain") << "STUDIO"
                           << "STUDIO)";
    // A later "):" belongs to the part that is cut off, so "B (y)" does not show up in the name.
    QTest::newRow("first ): wins") << "A (x):B (y):1.2.3.4"
                                   << "A (x)";
    QTest::newRow("empty") << ""
                           << ")";
}

void tst_controlsequences::decodeEntryName()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QCOMPARE(ControlSequences::decodeEntryName(entry), name);
}

void tst_controlsequences::decodeEntryNamesOfReply()
{
    const QVariantList list { "A (1):10.0.0.1:5961", "B (2):10.0.0.2:5961", "C" };
    // The order of the list is kept and each entry follows the rule for single names. The outer
    // brackets are needed because QCOMPARE is a macro and would otherwise split its argument at
    // the commas inside the braces.
    QCOMPARE(ControlSequences::decodeEntryNames(list), (QStringList { "A (1)", "B (2)", "C)" }));
    QVERIFY(ControlSequences::decodeEntryNames(QVariant()).isEmpty());
    // A plain text is not treated as a list with one entry; like a missing value, it gives no
    // names.
    QVERIFY(ControlSequences::decodeEntryNames(QVariant("A (1):x")).isEmpty());
}

QTEST_GUILESS_MAIN(tst_controlsequences)
#include "tst_controlsequences.moc"
