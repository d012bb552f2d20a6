#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One stored recording: the name the device lists, and the file that holds its bytes
// (empty: the sample clip stands in, as for generated record lists).
struct SimRecord
{
    QString name;
    QString file;
};

// One simulated device: identity, parameter store, running functions and injected faults.
// A plain record, not thread-safe by itself; DeviceStore guards every access with its mutex.
struct SimDevice
{
    enum class Model { Mirel, Atelier, Rivulet, Lumo };
    enum class ReplyFault { None, Silent, Garbage, Truncated, WrongTypes };
    enum class UploadFault { None, Reject, WrongMd5 };
    // How the update command goes: fail answers a failure status and updates nothing; silent
    // updates and ends the connection without a reply (the device reboots while flashing);
    // hang never answers and updates nothing.
    enum class OtaFault { None, Fail, Silent, Hang };

    SimDevice(int index, const QString &address, Model model, int prefix);

    static int prefixOfMask(const QString &mask);

    static bool parseModel(const QString &text, Model *model);
    static QString modelName(Model model);
    static bool isKnownParam(const QString &name);
    static bool isListParam(const QString &name);
    // A JSON object with every value of another type (text to list, number to text, list to
    // object, object to list, truth value to number); anything else unchanged.
    static QByteArray wrongTypes(const QByteArray &json);
    // A JSON object with a "padding" text added so that it is at least `bytes` long.
    static QByteArray padded(const QByteArray &json, int bytes);

    bool isMirel() const { return model == Model::Mirel; }

    // The "value" of a configuration read; decodeList is the list to show for eParam_NDIDecodeList.
    QJsonValue readValue(const QString &name, const QStringList &decodeList) const;
    // Checks and stores a configuration write; returns the reply status.
    QString writeParam(const QString &name, const QString &value);
    // Applies an identity key of the devices file (name=, fw=, ...) or an initial parameter value.
    bool applyKey(const QString &key, const QString &value, QString *error);

    // State a device has right after power-on: functions follow the stored encoder mode.
    void boot();
    QJsonObject statusJson(int channel, qint64 nowMs) const;

    int index;
    QString address;
    Model model;
    bool online = true;
    int netPrefix = 24; // prefix length the address is configured with on the interface
    quint64 epoch = 0; // bumped by every network transition; stale timers compare it
    bool rebooting = false;
    bool numbersAsText = false;
    QHash<QString, QString> params;
    QString bootDhcp; // eParam_DHCP as of the last boot

    bool ndiEnc = false;
    bool hxEnc = false;
    bool hxDec = false;
    QString decodeSource;
    bool streaming = false;
    QString streamUrl;
    QString pullUrl;
    bool recording = false;
    QString recordName;
    QString recordTemp;
    QElapsedTimer recordClock;
    QList<SimRecord> records;
    bool decodeOverride = false;
    QStringList decodeList;
    int recordSerial = 0;

    QString firmwareFile; // last confirmed upload
    QString firmwareName;
    QString firmwareMd5;

    ReplyFault replyFault = ReplyFault::None;
    int slowMs = 0;
    QHash<QString, int> slowReads; // ms more for a read of this parameter
    int oversizeBytes = 0; // JSON replies padded to at least this size
    int floodPerSecond = 0; // status messages a second on each channel, on top of the regular ones
    UploadFault uploadFault = UploadFault::None;
    OtaFault otaFault = OtaFault::None;
    bool otaResets = false; // the update puts the user's settings back to their defaults
    QSet<QString> rejectSet;
    bool ndiSilent = false; // NDI output on, but nothing announced
    QString ndiSameAs; // announces the NDI source name of the device at this address
};
