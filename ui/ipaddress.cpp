/*
 * Edits an IPv4 address in four line edits and keeps the composed text in ip. A change in a field
 * runs textChanged(), which rebuilds ip from all four, so ip can be incomplete, such as "10.0..",
 * while the user types. That is why getIP() and R_returnPressed() check it with isValidAddress()
 * first. Focus moves along the chain set by creation order, on a full octet, a dot or Backspace.
 */
#include "ipaddress.h"

#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

IPAddress::IPAddress(QWidget *parent)
    : QWidget(parent)
{
    frameIP = new QFrame(this);
    frameIP->setObjectName(QStringLiteral("frameIP"));

    // One validator serves all four fields and holds each to 0..255: "256" fits none of the three
    // alternatives, so its last digit is refused.
    auto *validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(2[0-5]{2}|2[0-4][0-9]|1?[0-9]{1,2})")), this);

    auto *row = new QHBoxLayout(frameIP);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QLineEdit **fields[] = { &txtIP1, &txtIP2, &txtIP3, &txtIP4 };
    for (int i = 0; i < 4; ++i) {
        // Created in order: the focus chain runs txtIP1 .. txtIP4.
        auto *field = new QLineEdit(frameIP);
        field->setObjectName(QStringLiteral("txtIP%1").arg(i + 1));
        field->setAlignment(Qt::AlignCenter);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        field->setContextMenuPolicy(Qt::NoContextMenu);
        field->setValidator(validator);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, &IPAddress::textChanged);
        connect(field, &QLineEdit::returnPressed, this, &IPAddress::R_returnPressed);
        *fields[i] = field;
        if (i > 0) {
            auto *dot = new QLabel(QStringLiteral("."), frameIP);
            dot->setAlignment(Qt::AlignCenter);
            row->addWidget(dot);
        }
        row->addWidget(field);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(frameIP);

    QStringList qss;
    qss << QStringLiteral("QFrame#frameIP{border:1px solid %1;border-radius:%2px;}").arg(borderColor).arg(borderRadius);
    qss << QStringLiteral("QLabel{min-width:15px;background-color:%1;}").arg(bgColor);
    qss << QStringLiteral("QLineEdit{background-color:%1;border:none;}").arg(bgColor);
    // The outer fields repeat the frame's radius, as their own background would otherwise fill its
    // rounded corners.
    qss << QStringLiteral("QLineEdit#txtIP1{border-top-left-radius:%1px;border-bottom-left-radius:%1px;}")
               .arg(borderRadius);
    qss << QStringLiteral("QLineEdit#txtIP4{border-top-right-radius:%1px;border-bottom-right-radius:%1px;}")
               .arg(borderRadius);
    frameIP->setStyleSheet(qss.join(QString()));
}

bool IPAddress::isValidAddress(const QString &text)
{
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(
        QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)")));
    return whole.match(text).hasMatch();
}

QString IPAddress::getIP() const
{
    if (isValidAddress(ip))
        return ip;
    // The fields keep their text, and the next edit composes ip anew.
    ip.clear();
    return QString();
}

void IPAddress::setIP(QString newIp)
{
    if (!isValidAddress(newIp) || newIp == ip)
        return;
    ip = newIp;
    const QStringList parts = newIp.split(QLatin1Char('.'));
    txtIP1->setText(parts.at(0));
    txtIP2->setText(parts.at(1));
    txtIP3->setText(parts.at(2));
    txtIP4->setText(parts.at(3));
}

// Emptying a filled field also rebuilds ip through textChanged(); it ends as "...", which getIP()
// reports as empty.
void IPAddress::clear()
{
    txtIP1->clear();
    txtIP2->clear();
    txtIP3->clear();
    txtIP4->clear();
    txtIP1->setFocus();
}

void IPAddress::setBgColor(QString value)
{
    if (bgColor != value)
        bgColor = value;
}

void IPAddress::setBorderColor(QString value)
{
    if (borderColor != value)
        borderColor = value;
}

void IPAddress::setBorderRadius(int value)
{
    if (borderRadius != value)
        borderRadius = value;
}

QSize IPAddress::sizeHint() const
{
    return QSize(250, 20);
}

QSize IPAddress::minimumSizeHint() const
{
    return QSize(30, 10);
}

void IPAddress::textChanged(QString text)
{
    const int value = text.toInt();
    // Three digits from 100 to 255 complete an octet. "25" has to wait, since 250 to 255 may still
    // follow.
    if (text.length() == 3 && value >= 100 && value <= 255)
        focusNextChild();
    ip = QStringLiteral("%1.%2.%3.%4").arg(txtIP1->text(), txtIP2->text(), txtIP3->text(), txtIP4->text());
}

void IPAddress::R_returnPressed()
{
    // A line edit checks just its own text before it signals Return; the other fields may still be
    // empty.
    if (isValidAddress(ip))
        emit returnPressed();
}

// After "192" textChanged() has already moved the focus on, so a dot typed next lands in the
// following field; if that is still empty, the dot does not skip it.
bool IPAddress::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (field && (field == txtIP1 || field == txtIP2 || field == txtIP3 || field == txtIP4)) {
            // The key still reaches the field: the validator drops the dot, an empty field ignores
            // Backspace, so the neighbour keeps its text.
            if (key->text() == QLatin1String(".") && !field->text().isEmpty() && field != txtIP4)
                focusNextChild();
            else if (key->key() == Qt::Key_Backspace && field->text().isEmpty() && field != txtIP1)
                focusPreviousChild();
        }
    }
    return QWidget::eventFilter(watched, event);
}
