#pragma once

#include <QWidget>

// IPv4 address editor: four octet fields separated by dots.
class IPAddress : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ip READ getIP WRITE setIP)
public:
    explicit IPAddress(QWidget *parent = nullptr);
    QString getIP() const;

public slots:
    void setIP(QString ip);
    void clear();

signals:
    void returnPressed();

private:
    QString m_ip;
};
