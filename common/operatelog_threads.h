#pragma once

#include <QString>
#include <QThread>

// One writer of the operation log's pool of 30.
class operatelog_Threads : public QThread
{
    Q_OBJECT
public:
    ~operatelog_Threads() override;

    QString fileTag;
    QString logText;

protected:
    void run() override;
};

// The single entry of the operation log; called on the GUI thread with a composed line.
void writeOperateLog(QString fileTag, QString line);
