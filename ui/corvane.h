#pragma once

#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

#include "action.h"
#include "firmwarebatch.h"
#include "identityreads.h"
#include "slowprobes.h"

class ChildProcess;
class Item;
class QListWidgetItem;
class QMenu;
class QTimer;
class QTranslator;
class QWebSocket;

namespace Ui {
class Corvane;
}

// The main window. Its implementation is split by concern over corvane_<concern>.cpp;
// the slices mostly call into units of their own.
class Corvane : public QWidget
{
    Q_OBJECT

public:
    explicit Corvane(QWidget *parent = nullptr);
    ~Corvane() override;

    // Builds and creates APPDATA/Corvane/<subPath>/ (the XDG data home when APPDATA is unset).
    static QString dataDir(const QString &subPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

public slots:
    void refreshLocalIP();
    void refreshDeviceState();
    void R_delayAction();
    void R_findDeviceIP(QStringList ips);
    void R_refreshDeviceIP(QStringList ips);
    void R_finished(QVariantMap map);
    void R_readyReadStandardOutput();
    void R_stateChanged(QProcess::ProcessState state);
    void R_download(QList<QListWidgetItem *> items);
    void R_delete(QList<QListWidgetItem *> items);
    void R_ActionClicked(Action type, Item *itemObj);
    void R_playstatus(int s, QString url);
    void R_timerSliderout();
    void on_save_clicked();
    void on_refreshDevice_clicked();
    void on_firmwareUpdate_clicked();
    void on_HB_clicked(bool checked);
    void on_HX2_clicked(bool checked);
    void on_HX3_clicked(bool checked);
    void on_language_clicked();
    void on_recode_clicked(bool checked);
    void on_collapse_clicked();
    void on_expand_clicked();
    void on_full_clicked();
    void on_colsefull_clicked();
    void on_md5_clicked();
    void on_video_play_clicked(bool checked);
    void on_video_after_clicked();
    void on_video_front_clicked();
    void on_switch_monitor_clicked(bool checked);
    void on_eParam_SDIVolumeSlider_valueChanged(int value);
    void on_eParam_LineinVolumeSlider_valueChanged(int value);
    void on_eParam_LineinDelaySlider_valueChanged(int value);
    void on_H264_clicked(bool checked);
    void on_H265_clicked(bool checked);
    void on_pushButton_hxdec_on_clicked();
    void on_pushButton_live_on_clicked();

public:
    // --- frame (corvane.cpp) ---
    void setDropHighlight(bool on, QWidget *widget);

    // --- views and language (corvane_views.cpp) ---
    // Re-translates the form and puts back what the form's texts would overwrite.
    void retranslateViews();

private:
    QString m_localAddresses; // the last list shown in PCIP_V
    bool m_localAddressesKnown = false;

public:

    // --- device commands (corvane_curl.cpp) ---
    void execCurl(QString ip, QStringList arguments, QVariantMap map = QVariantMap());
    QString execCurlWait(QString ip, QStringList arguments);
    void handleCurlStopped(ChildProcess *process); // logs the stop of an asynchronous command, frees it

    // --- discovery and device list (corvane_discovery.cpp, corvane_devicelist.cpp) ---
    void addDevice(QString ip, QString model);
    void startDiscovery(); // deferred start-up: local addresses, discovery scanner, status poll
    Item *listedDevice(const QString &ip);
    void selectDevice(Item *itemObj);

private:
    // A probe that ran out of time is sent once more with a longer one (SlowProbes).
    void probeSlowlyIfTimedOut(const QString &id, const QString &ip, const QString &type, bool timedOut);
    SlowProbes m_slowProbes;
    // A row that does not know its device's MAC address, or whose address answers again, is asked
    // once more (IdentityReads), so that it can follow its device.
    void readIdentityIfDue(Item *device, bool back);
    IdentityReads m_identityReads;

public:

    // --- configuration and control (corvane_config.cpp, corvane_control.cpp, corvane_websocket.cpp) ---
    void requestDeviceInfo(QString ip, int timeoutMs = 0);
    void requestConfig(QString tag, QString ip);
    void handleDeviceInfoReply(QString ip, QString body);           // "getDeviceinfo"
    void handleConfigReply(QString ip, QString body);               // "getConfigDeviceinfo"
    void handleConfigSnapshotReply(QString mac, QString ip, QString body); // "saveConfig<MAC>"
    // Moves both status channels to the device at `ip` (close, then open).
    void connectDeviceSockets(QString ip);
    // Handlers of streamSocket / mediaSocket: connected, textMessageReceived, disconnected.
    void R_streamConnected();
    void R_streamTextMessageReceived(QString message);
    void R_streamDisconnected();
    void R_mediaConnected();
    void R_mediaTextMessageReceived(QString message);
    void R_mediaDisconnected();

private:
    Item *configItem(const QString &ip) const;
    void clearDeviceInfoRows();
    void updateEncodingChecks();
    void prepareDeviceSockets();
    QTimer *m_streamRetry = nullptr;
    QTimer *m_mediaRetry = nullptr;
    QString m_streamUrl;
    QString m_mediaUrl;
    bool m_socketsMoving = false;
    // Status lines received and not yet shown (corvane_websocket.cpp).
    QStringList m_streamPending;
    QStringList m_mediaPending;
    bool m_statusFlushQueued = false;
    void queueStatusLine(QStringList &pending, QString message);
    void flushStatusLines();

public:
    // --- control (corvane_control.cpp) ---
    // Outcomes of the asynchronous recording commands, chosen by the reply's "action".
    void recordStarted(QString deviceIp, QString fileName, bool success);
    void recordStopped(QString deviceIp, bool success);

private:
    // Runs the commands one after the other with execCurlWait; true when every step succeeded.
    bool runControlSequence(const QString &ip, const QList<QStringList> &commands);
    void switchEncoder(int which, bool checked, const QString &failure);
    void showMessage(const QString &text);

public:

    // --- storage, player, upgrade (corvane_storage.cpp, corvane_upgrade.cpp) ---
    void requestRecordList();
    void handleRecordListReply(QString ip, QString body);           // "getDeviceRecordList"
    // The recording-completed question, confirmed: plays the first recording whose title holds fileName.
    void playRecordedFile(const QString &ip, const QString &fileName);
    void toggleRecording(Item *item); // a double click on a recording: stop it or play it
    void playDroppedFiles(const QStringList &paths); // files dropped on the monitor: the first one plays
    void handleAppUpdateReply(QString body);                        // "toupgrade"
    void handleFirmwareUpdateReply(QString body);                   // "toupgrademirel"
    void startFirmwareUpgrade(QStringList files);
    // --- upgrade (corvane_upgrade.cpp) ---
    void updateUpgradeSummary();
    void restoreDeviceConfig(QString mac, QString address);
    // Deferred start-up: asks the update server (CORVANE_UPDATE_HOST) for both descriptors.
    void requestUpdateChecks();

private:
    Ui::Corvane *ui = nullptr;
    QMenu *languageMenu = nullptr;
    QTimer *sliderTimer = nullptr;
    QTranslator *enTranslator = nullptr;
    QTranslator *hwTranslator = nullptr;
    QWebSocket *streamSocket = nullptr;
    QWebSocket *mediaSocket = nullptr;

    // --- members added by the slices, one block per concern ---

    // storage (corvane_storage.cpp)
    QVector<Item *> shownRecordings() const;
    void playRecording(Item *item);
    void stepRecording(int direction); // 1: the one shown after the playing one, -1: before
    int m_pendingDeletes = 0;
    // Fills the list with the recordings of names[from...], a slice per turn of the event loop.
    void fillRecordList(QString ip, QVariantList names, int from, quint64 fill);
    quint64 m_recordListFill = 0; // the fill under way; a newer reply ends an older one

    // upgrade (corvane_upgrade.cpp): the batch runs in the core; the window shows it.
    FirmwareBatch *m_batch = nullptr;
    FirmwareBatch *firmwareBatch();
    void askUploadWithoutSettings(QObject *device);
    void showRestoreOutcome(const QString &address, FirmwareBatch::Restore result);
    // One row per device: the row of `mac` listed under another address follows it to `address`.
    // Returns the row now listed at `address` (null when there is none).
    Item *followDevice(const QString &mac, const QString &address);

public:
    // --- fleet tools (corvane_fleet.cpp): devices by address, inventory export, configuration
    // files, offline notices ---
    void setupFleet(); // from the constructor: top-bar buttons, notice line, timers
    // A device told to restart from here stays quiet while it is away.
    void expectRestart(const QString &ip);
    void addAddressEntries();
    void removeAddressEntry(const QString &entry);
    void exportInventory();
    void saveConfigFile();
    void applyConfigFile();

private:
    struct FleetState;
    FleetState *m_fleet = nullptr;
    void startFleet();
    void probeAddressEntries(bool unlistedOnly);
    void pumpProbes();
    void fleetTick();
    void fleetReply(const QVariantMap &map);
    void announce(const QString &ip, bool back);
    QList<Item *> fleetTargets();
    void showFleetNotice(const QString &text);

public:
    // --- NDI sources on the network (corvane_ndi.cpp) ---
    void setupNdi(); // from the constructor: top-bar button, the view, the form's name warning

private:
    struct NdiState;
    NdiState *m_ndi = nullptr;
};
