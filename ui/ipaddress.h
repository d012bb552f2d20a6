#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;

// IPv4 address editor: four octet fields separated by dots.
class IPAddress : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ip READ getIP WRITE setIP)
public:
    explicit IPAddress(QWidget *parent = nullptr);
    // The composed address when it is a valid whole address; otherwise clears it and returns "".
    QString getIP() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Ignored unless ip is a valid whole address different from the stored one.
    void setIP(QString ip);
    void clear();
    void setBgColor(QString bgColor);
    void setBorderColor(QString borderColor);
    void setBorderRadius(int borderRadius);

signals:
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void textChanged(QString text);
    void R_returnPressed();

private:
    static bool isValidAddress(const QString &text);

    QLineEdit *txtIP1;
    QLineEdit *txtIP2;
    QLineEdit *txtIP3;
    QLineEdit *txtIP4;
    QFrame *frameIP;
    mutable QString ip;
    QString bgColor = QStringLiteral("#00000000");
    QString borderColor = QStringLiteral("#00000000");
    int borderRadius = 3;
};
