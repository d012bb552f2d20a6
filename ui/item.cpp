/*
 * Keeps a tree of items whose data are Qt dynamic properties, placed in order on insertion and
 * searchable by text. An item's m_index maps a searched value to the descendants that carry it, so
 * find() needs no walk of the tree. Linking, unlinking and changes to a searched property update
 * the indexes of the items above. m_listed tells whether m_parentItem still counts, because
 * removeFromParent() leaves that pointer set. The tree links own nothing: removing or clearing
 * never deletes an item.
 */
#include "item.h"

#include <QDynamicPropertyChangeEvent>

#include <algorithm>

namespace {

const char *const searchedKeys[] = { "deviceip", "MACAddress", "title", "content" };

bool isSearchedKey(const QByteArray &name)
{
    for (const char *key : searchedKeys) {
        if (name == key)
            return true;
    }
    return false;
}

// The first four runs of decimal digits, each without its leading zeros, as views into the
// text: runs of any length then compare numerically without overflow or allocation
// (insertion by address compares against every child).
struct DigitRuns
{
    // Entries of run from this number on are missing, which is not the same as 0.
    int count = 0;
    QStringView run[4];
};

DigitRuns digitRuns(const QString &text)
{
    DigitRuns runs;
    const int n = text.size();
    int i = 0;
    while (i < n && runs.count < 4) {
        if (!text.at(i).isDigit()) {
            ++i;
            continue;
        }
        while (i < n && text.at(i).digitValue() == 0)
            ++i;
        const int start = i;
        while (i < n && text.at(i).isDigit())
            ++i;
        runs.run[runs.count++] = QStringView(text).mid(start, i - start); // empty: the number 0
    }
    return runs;
}

int compareRuns(QStringView a, QStringView b)
{
    // Without leading zeros the longer run is the larger number, so 9 comes before 10.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (int i = 0; i < a.size(); ++i) {
        const int da = a.at(i).digitValue();
        const int db = b.at(i).digitValue();
        if (da != db)
            return da < db ? -1 : 1;
    }
    return 0;
}

// Rows from 'top' down to 'item' (item lies below top).
QVector<int> pathFrom(const Item *top, const Item *item)
{
    // Rows count from 0, topmost first: the second child of top's first child gives {0, 1}.
    QVector<int> path;
    for (const Item *x = item; x && x != top; x = x->parentItem())
        path.prepend(x->row());
    return path;
}

} // namespace

Item::Item(QObject *parent)
    : QObject(parent)
{
    setProperty("isdir", false);
    setProperty("online", true);
    setProperty("upgrading", false);
    setProperty("upgradtimeout", false);
    setProperty("upgradsuccessful", false);
    setProperty("rtime", 600);
}

Item::~Item()
{
    // The indexes above hold plain pointers to this item and its descendants, so all of them must
    // leave while m_children still links the subtree.
    removeFromParent();
    for (Item *child : qAsConst(m_children)) {
        child->m_listed = false;
        // A child may outlive this item and must not reach back to it.
        child->m_parentItem = nullptr;
    }
}

bool Item::setValue(const char *key, QVariant value)
{
    // An equal value is not written again, which also spares the property change event.
    if (property(key) == value)
        return false;
    setProperty(key, value);
    return true;
}

QVariant Item::value(const char *key) const
{
    return property(key);
}

QString Item::text() const
{
    const QString content = property("content").toString();
    return content.isEmpty() ? property("title").toString() : content;
}

QString Item::displayText() const
{
    // arg() works on the "(%1)" part alone, so a "%1" inside the title stays as it is.
    return property("title").toString() + QStringLiteral("(%1)").arg(property("content").toString());
}

void Item::insertChild(Item *child, int mode)
{
    if (!child)
        return;
    // Never make an item its own ancestor.
    for (const Item *a = this; a; a = a->m_listed ? a->m_parentItem : nullptr) {
        if (a == child)
            return;
    }
    // Done before the position is sought: within the same parent the child's old row would shift
    // the result, and the old ancestors would keep it in their indexes.
    if (child->m_listed)
        child->removeFromParent();

    int pos = 0;
    if (mode == 1) {
        const QString title = child->property("title").toString();
        for (int i = 0; i < m_children.size(); ++i) {
            if (m_children.at(i)->property("title").toString() < title)
                pos = i + 1;
        }
    } else {
        const QString ip = child->property("deviceip").toString();
        for (int i = 0; i < m_children.size(); ++i) {
            if (addressLess(m_children.at(i)->property("deviceip").toString(), ip))
                pos = i + 1;
        }
    }
    m_children.insert(pos, child);
    child->m_parentItem = this;
    child->m_listed = true;
    child->setLevel(property("level").toInt() + 1);
    // The items below the child enter the indexes with it, under the keys they already hold in
    // m_keys.
    indexSubtree(child, true);
}

Item *Item::child(int row) const
{
    if (row < 0 || row >= m_children.size())
        return nullptr;
    return m_children.at(row);
}

int Item::childCount() const
{
    return m_children.size();
}

int Item::row() const
{
    if (!m_parentItem)
        return 0;
    // Gives -1 for an item that was removed but still points to its former parent.
    return m_parentItem->m_children.indexOf(const_cast<Item *>(this));
}

bool Item::removeFromParent()
{
    if (!m_parentItem || !m_listed)
        return false;
    const int i = m_parentItem->m_children.indexOf(this);
    if (i < 0)
        return false;
    m_parentItem->indexSubtree(this, false);
    m_parentItem->m_children.remove(i);
    m_listed = false;
    return true;
}

bool Item::clearChildren()
{
    // The children are only unlinked; each keeps its own subtree and index.
    for (Item *child : qAsConst(m_children)) {
        indexSubtree(child, false);
        child->m_listed = false;
    }
    m_children.clear();
    return true;
}

void Item::setLevel(int level)
{
    setValue("level", level);
    for (Item *child : qAsConst(m_children))
        child->setLevel(level + 1);
}

Item *Item::find(QString key) const
{
    if (key.isEmpty())
        return nullptr;
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return nullptr;

    // Several items may share a value; the one that comes first in tree order wins, whatever the
    // order in the index.
    Item *best = nullptr;
    QVector<int> bestPath;
    for (Item *candidate : it.value()) {
        // Only items reached through groups count, as in a walk that opens groups only.
        if (!candidate->reachableFrom(this))
            continue;
        if (it.value().size() == 1)
            return candidate;
        const QVector<int> path = pathFrom(this, candidate);
        // Paths compare row by row: {0, 2} comes before {1}, and an item before its own
        // descendants, since a prefix is the lesser.
        if (!best || std::lexicographical_compare(path.begin(), path.end(), bestPath.begin(), bestPath.end())) {
            best = candidate;
            bestPath = path;
        }
    }
    return best;
}

// An empty key collects from this item down. Otherwise the search starts below the item found,
// which is not itself in the result; an unknown key gives an empty list.
QVector<Item *> Item::devices(QString key) const
{
    QVector<Item *> out;
    if (key.isEmpty()) {
        collectDevices(out);
    } else if (const Item *top = find(key)) {
        top->collectDevices(out);
    }
    return out;
}

void Item::collectDevices(QVector<Item *> &out) const
{
    for (Item *child : m_children) {
        if (!child->property("isdir").toBool())
            out.append(child);
        // Descends into non-groups too, unlike find().
        child->collectDevices(out);
    }
}

void Item::setActionRect(int action, QRect rect)
{
    for (auto it = m_actionRects.begin(); it != m_actionRects.end();) {
        // Another action with the very same rectangle is dropped, so actionAt() reports the latest
        // one set there. Rectangles that merely overlap both stay.
        if (it.key() != action && it.value() == rect)
            it = m_actionRects.erase(it);
        else
            ++it;
    }
    m_actionRects.insert(action, rect);
}

int Item::actionAt(QPoint pos) const
{
    for (auto it = m_actionRects.constBegin(); it != m_actionRects.constEnd(); ++it) {
        if (it.value().contains(pos))
            return it.key();
    }
    return -1;
}

void Item::clearActionRects()
{
    m_actionRects.clear();
}

void Item::appendUpgradeTip(QString text)
{
    // property() returns a copy, so the longer list has to be written back; an unset property
    // starts as an empty list.
    QStringList tips = property("upgradtip").toStringList();
    tips.append(text);
    setProperty("upgradtip", tips);
}

bool Item::addressLess(QString a, QString b)
{
    const DigitRuns ra = digitRuns(a);
    const DigitRuns rb = digitRuns(b);
    for (int i = 0; i < 4; ++i) {
        // A missing run sorts before any number.
        const bool hasA = i < ra.count;
        const bool hasB = i < rb.count;
        if (!hasA || !hasB) {
            if (hasA != hasB)
                return !hasA;
            return false;
        }
        const int c = compareRuns(ra.run[i], rb.run[i]);
        if (c != 0)
            return c < 0;
    }
    return false;
}

bool Item::event(QEvent *event)
{
    // The property already has its new value here, while m_keys still holds the old ones that
    // reindexSelf() must take out.
    if (event->type() == QEvent::DynamicPropertyChange
        && isSearchedKey(static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName()))
        reindexSelf();
    return QObject::event(event);
}

QStringList Item::searchKeys() const
{
    QStringList keys;
    for (const char *key : searchedKeys) {
        const QString v = property(key).toString();
        // An item whose title equals its content must stand under that key once, as find() takes a
        // list of one as unambiguous.
        if (!v.isEmpty() && !keys.contains(v))
            keys.append(v);
    }
    return keys;
}

void Item::indexAdd(Item *item, const QStringList &keys)
{
    for (const QString &key : keys)
        m_index[key].append(item);
}

void Item::indexRemove(Item *item, const QStringList &keys)
{
    for (const QString &key : keys) {
        auto it = m_index.find(key);
        if (it == m_index.end())
            continue;
        it.value().removeOne(item);
        // Dropping empty lists keeps values that no item carries any more from piling up.
        if (it.value().isEmpty())
            m_index.erase(it);
    }
}

// Adds (or removes) every item of top's subtree to the index of this item and of each
// item above it.
void Item::indexSubtree(Item *top, bool add)
{
    QVector<Item *> subtree { top };
    // The list grows as it is read, so the loop reaches every level without recursion.
    for (int i = 0; i < subtree.size(); ++i)
        subtree += subtree.at(i)->m_children;
    for (Item *a = this; a; a = a->m_listed ? a->m_parentItem : nullptr) {
        for (Item *x : qAsConst(subtree)) {
            if (add)
                a->indexAdd(x, x->m_keys);
            else
                a->indexRemove(x, x->m_keys);
        }
    }
}

void Item::reindexSelf()
{
    const QStringList keys = searchKeys();
    if (keys == m_keys)
        return;
    for (Item *a = m_listed ? m_parentItem : nullptr; a; a = a->m_listed ? a->m_parentItem : nullptr) {
        a->indexRemove(this, m_keys);
        a->indexAdd(this, keys);
    }
    // Renewed for an unlisted item as well, since a later insertChild() files it under these keys.
    m_keys = keys;
}

bool Item::reachableFrom(const Item *ancestor) const
{
    for (const Item *x = this; x->m_listed && x->m_parentItem; x = x->m_parentItem) {
        const Item *p = x->m_parentItem;
        // Tested before isdir: the starting item need not be a group, but each item between it and
        // this one must be.
        if (p == ancestor)
            return true;
        if (!p->property("isdir").toBool())
            return false;
    }
    return false;
}
