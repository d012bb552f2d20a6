#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "firmwarebatch.h"

class ChildProcess;

// Record object of every list row (device, group, information row, recording, root).
// Its record is a set of named dynamic properties; the tree links are not QObject
// parenthood and do not own: removing or clearing never destroys an item.
class Item : public QObject
{
    Q_OBJECT
public:
    // Sets the defaults "isdir" false, "online" true, "upgrading" false,
    // "upgradtimeout" false, "upgradsuccessful" false and "rtime" 600.
    explicit Item(QObject *parent = nullptr);
    // Leaves the parent's children and detaches its own children (they stay alive).
    ~Item() override;

    // Writes the value only when it differs; returns whether it changed.
    bool setValue(const char *key, QVariant value);
    QVariant value(const char *key) const;

    // "content", or "title" when "content" is empty.
    QString text() const;
    // "title(content)", used for the panel titles of the selected device.
    QString displayText() const;

    // mode 1: ordered by "title"; mode 0: ordered by "deviceip" (addressLess).
    // An item equal to existing ones goes in front of them.
    void insertChild(Item *child, int mode);
    Item *child(int row) const;
    int childCount() const;
    const QVector<Item *> &childItems() const { return m_children; }
    Item *parentItem() const { return m_parentItem; }
    // Position in the parent's children; 0 without parent, -1 when the parent does not list it.
    int row() const;
    bool removeFromParent();
    bool clearChildren();
    void setLevel(int level);

    // Depth first below this item: the first one whose "deviceip", "MACAddress", "title" or
    // "content" equals key; groups ("isdir") are searched inside. Null for an empty key.
    Item *find(QString key) const;
    // Every non-group item below this one (empty key) or below find(key), depth first.
    QVector<Item *> devices(QString key) const;

    // Where the clickable parts of the row were painted last (viewport coordinates).
    void setActionRect(int action, QRect rect);
    int actionAt(QPoint pos) const;
    void clearActionRects();
    QMap<int, QRect> actionRects() const { return m_actionRects; }

    void appendUpgradeTip(QString text);
    // The progress line of a batch upgrade's step, in the window's language (SnapshotFailed and
    // LeftOut are the window's own).
    static QString upgradeTipText(FirmwareBatch::Tip tip, const QString &detail);
    // In the list: a retried upload goes only to a device still listed.
    bool stillListed() const;

    // Numeric order of the first four runs of digits (dotted IPv4 addresses).
    static bool addressLess(QString a, QString b);

public slots:
    // The per-device command runner: starts `curl` with the arguments; every entry of values
    // becomes a dynamic property of the new process ("exectype" chooses how its output and its
    // end are handled). Output and end arrive at the two slots below.
    void execCurl(QStringList arguments, QVariantMap values);
    void execCurl(QStringList arguments) { execCurl(arguments, QVariantMap()); }
    void R_readyReadStandardOutput();
    void R_stateChanged(QProcess::ProcessState state);

public:
    // Recording commands (item_storage.cpp): download into `folder` (ending with "/") and delete on
    // the device, each through the runner above.
    void downloadRecord(QString folder);
    void deleteRecord();
    // A recording that left its list: destroyed at once, or once its last command has ended.
    void releaseRecord();

signals:
    // A download or delete of this recording has ended; success as the runner judged it.
    void S_recordCommandEnded(QString exectype, bool success);

protected:
    bool event(QEvent *event) override;

private:
    // Reactions of the runner by "exectype", each kept with its own concern
    // (item_upgrade.cpp: "upgrade_ota_file", "upgrade_ota"; item_storage.cpp: "download", "record_del").
    // reply is the output parsed as a JSON object (empty when it is none), text the output itself.
    // The upgrade's commands are the batch's (FirmwareBatch): handed back to it.
    void upgradeOutput(ChildProcess *process, const QString &text);
    void upgradeEnded(ChildProcess *process);
    void storageOutput(ChildProcess *process, const QVariantMap &reply, const QString &text);
    void storageEnded(ChildProcess *process);
    void commandEnded(ChildProcess *process);

    // find() answers from an index of the keys of every item below, kept up to date on
    // insertion, removal and on every change of the four searched keys, so that a
    // lookup does not walk the whole list (discovery looks up every address it sees).
    QStringList searchKeys() const;
    void indexAdd(Item *item, const QStringList &keys);
    void indexRemove(Item *item, const QStringList &keys);
    void indexSubtree(Item *top, bool add);
    void reindexSelf();
    bool reachableFrom(const Item *ancestor) const;
    Item *findLinear(const QString &key) const;
    void collectDevices(QVector<Item *> &out) const;

    Item *m_parentItem = nullptr;
    bool m_listed = false; // m_parentItem lists this item (the link may be stale after removal)
    QVector<Item *> m_children;
    QMap<int, QRect> m_actionRects;
    QStringList m_keys; // searched key values of this item as last indexed
    QHash<QString, QVector<Item *>> m_index; // key value -> items below this one carrying it
};
