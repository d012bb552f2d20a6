#pragma once

#include "formcodec.h"
#include "simdevice.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// All simulated devices and what they do with a request, behind one mutex.
// The HTTP worker threads and the Qt event loop both come through here.
class DeviceStore : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        int httpStatus = 200;
        QJsonObject body;
        enum class Delivery { Answer, Drop, Hang } delivery = Delivery::Answer;
    };
    struct Media
    {
        QString path;
        QString contentType;
    };

    explicit DeviceStore(QObject *parent = nullptr);

    bool load(const QString &devicesFile, int prefix, QString *error);
    void setStateDir(const QString &dir) { m_stateDir = dir; }
    QString stateDir() const { return m_stateDir; }
    void setSamples(const QString &mp4, const QString &mov);

    std::mutex &mutex() { return m_mutex; }
    // Woken when faults change and at shutdown, so held-back requests can go on or end.
    std::condition_variable &wakeup() { return m_wakeup; }
    bool stopping() const { return m_stopping; }
    void stop();

    // Callers hold mutex() for these.
    SimDevice *onlineAt(const QString &address) const;
    SimDevice *find(const QString &address) const;
    const std::vector<std::unique_ptr<SimDevice>> &devices() const { return m_devices; }
    bool setAddress(SimDevice *device, const QString &address, bool asStatic);
    QString freeDhcpAddress(const SimDevice *device) const;
    QStringList decodeListFor(const SimDevice *device) const;
    void finishRecording(SimDevice *device);
    void makeRecordList(SimDevice *device, int count);
    void makeOddRecordList(SimDevice *device);
    QString deviceDir(const SimDevice *device) const;

    // Take the lock themselves.
    Reply config(SimDevice *device, const FormCodec::Fields &fields);
    Reply control(SimDevice *device, const FormCodec::Fields &fields);
    Media media(SimDevice *device, const QString &name);
    void commitUpload(SimDevice *device, const QString &file, const QString &name, const QString &md5);

signals:
    // Emitted from worker threads; the simulator takes the device off the network and back.
    void S_reboot(int index);

private:
    QString sampleFor(const QString &name) const;

    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    bool m_stopping = false;
    std::vector<std::unique_ptr<SimDevice>> m_devices;
    QString m_stateDir;
    QString m_sampleMp4;
    QString m_sampleMov;
    QString m_textSample;
};
