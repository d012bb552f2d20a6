/*
 * Shows a list of NDI sources in a table window that can be sorted and filtered.
 * NdiView::setRows() hands a new list to NdiSourceModel, which works out what went, changed or
 * arrived and tells its views just that, without a reset. A proxy between this model and the table
 * does the sorting and filtering, so the order in which the model stores its rows does not reach
 * the user. NdiView::retranslate() writes the notice and the counts as well as the translated
 * texts, so changes of rows and of browser state go through it too.
 */
#include "ndiview.h"

#include <QDateTime>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The identity of a row from one list to the next. Address, port and appearance time are left out,
// so a source that changes them keeps its row. The leading letter makes a row that turns from
// unannounced to announced a different one: the old row is removed and a new one inserted.
QString rowKey(const NdiRules::Row &row)
{
    return (row.announced ? QStringLiteral("a\n") : QStringLiteral("u\n")) + row.source.name + QLatin1Char('\n')
        + row.source.host + QLatin1Char('\n') + row.device;
}

// Decides whether a kept row is reported as changed. A field newly shown or sorted by in data()
// has to be compared here too, or the table would go on showing its old value.
bool sameRow(const NdiRules::Row &a, const NdiRules::Row &b)
{
    return a.source.name == b.source.name && a.source.host == b.source.host && a.source.address == b.source.address
        && a.source.port == b.source.port && a.source.appearedMs == b.source.appearedMs && a.device == b.device
        && a.marks == b.marks && a.sameName == b.sameName && a.announced == b.announced;
}

} // namespace

// Works in the order remove, update, append, with each step relying on the one before. Kept rows
// hold their stored position whatever their place in `rows`.
void NdiSourceModel::setRows(const QVector<NdiRules::Row> &rows)
{
    QHash<QString, int> wanted;
    for (int i = 0; i < rows.size(); ++i)
        wanted.insert(rowKey(rows.at(i)), i);
    // Rows that went, in runs from the end.
    for (int r = m_rows.size() - 1; r >= 0;) {
        if (wanted.contains(rowKey(m_rows.at(r)))) {
            --r;
            continue;
        }
        // Extends the run upwards over neighbours that went as well. With A B C D stored and A D
        // wanted, r stops at C (2), first moves to B (1), rows 1 to 2 go in one step and the loop
        // resumes at 0. Working from the end leaves the row numbers still to be visited unchanged.
        int first = r;
        while (first > 0 && !wanted.contains(rowKey(m_rows.at(first - 1))))
            --first;
        beginRemoveRows(QModelIndex(), first, r);
        m_rows.remove(first, r - first + 1);
        endRemoveRows();
        r = first - 1;
    }
    // Rows that stay take their new values; the new ones go at the end in one insertion.
    QHash<QString, int> kept;
    for (int r = 0; r < m_rows.size(); ++r) {
        const QString key = rowKey(m_rows.at(r));
        kept.insert(key, r);
        // After the removals the key of each stored row is in `wanted`, so value() does not fall
        // back to its default 0, which would be the first row.
        const NdiRules::Row &fresh = rows.at(wanted.value(key));
        if (!sameRow(m_rows.at(r), fresh)) {
            m_rows[r] = fresh;
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
        }
    }
    QVector<NdiRules::Row> added;
    for (const NdiRules::Row &row : rows) {
        if (!kept.contains(rowKey(row)))
            added.append(row);
    }
    // An empty insertion must be skipped, as its last row would lie before its first. With 5 rows
    // stored and 2 added, the announced range is 5 to 6.
    if (!added.isEmpty()) {
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + added.size() - 1);
        m_rows += added;
        endInsertRows();
    }
}

void NdiSourceModel::retranslate()
{
    // Titles, the text for unannounced rows and the reasons are made on request in headerData()
    // and data(), so telling the views to ask again is enough.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, ColumnCount - 1));
}

int NdiSourceModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int NdiSourceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant NdiSourceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const NdiRules::Row &row = m_rows.at(index.row());
    const NdiRules::Source &s = row.source;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return s.name;
        case Host:
            return s.host;
        case Address:
            return s.address;
        case Port:
            // An unannounced row has no port to show, so the cell stays empty instead of showing a
            // number.
            return row.announced ? QVariant(s.port) : QVariant();
        case Appeared:
            return row.announced ? QDateTime::fromMSecsSinceEpoch(s.appearedMs).toString(QStringLiteral("HH:mm:ss"))
                                 : tr("未通告");
        case Device:
            return row.device;
        case Marks:
            return NdiRules::reasons(row).join(QStringLiteral("; "));
        }
        break;
    // Port and time are compared as numbers: as text, port 10000 would sort before 5961. The other
    // columns sort by their shown text with case folded, so "cam" and "CAM" stand together.
    case SortRole:
        switch (index.column()) {
        case Port:
            return s.port;
        case Appeared:
            return s.appearedMs;
        default:
            return data(index, Qt::DisplayRole).toString().toCaseFolded();
        }
    case Qt::ToolTipRole:
        if (row.marks)
            return NdiRules::reasons(row).join(QLatin1Char('\n'));
        break;
    case Qt::ForegroundRole:
        // Tested before the grey of unannounced rows, so that the marks of such a row stay red
        // while its other cells are grey.
        if (index.column() == Marks && row.marks)
            return QColor(0xff, 0x6b, 0x5a);
        if (!row.announced)
            return QColor(0x9a, 0x9a, 0x9a);
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant NdiSourceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Name:
        return tr("名称");
    case Host:
        return tr("主机");
    case Address:
        return tr("地址");
    case Port:
        return tr("端口");
    case Appeared:
        return tr("出现时间");
    case Device:
        return tr("MIREL 设备");
    case Marks:
        return tr("提示");
    }
    return QVariant();
}

NdiView::NdiView(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new NdiSourceModel(this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_table(new QTableView(this))
    , m_filter(new QLineEdit(this))
    , m_notice(new QLabel(this))
    , m_summary(new QLabel(this))
{
    setObjectName(QStringLiteral("ndiView"));
    m_table->setObjectName(QStringLiteral("ndiTable"));
    m_filter->setObjectName(QStringLiteral("ndiFilter"));
    m_notice->setObjectName(QStringLiteral("ndiNotice"));
    m_summary->setObjectName(QStringLiteral("ndiSummary"));
    m_notice->setStyleSheet(QStringLiteral("color: #ff6b5a;"));
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->hide();
    m_filter->setClearButtonEnabled(true);

    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(NdiSourceModel::SortRole);
    // -1 matches the filter text against all columns. The proxy filters on the display text by
    // default, so what the user reads is what can be searched for.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Sorts and filters again when the model reports inserted or changed rows, which is what puts
    // rows appended by setRows() in their place.
    m_proxy->setDynamicSortFilter(true);
    connect(m_filter, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterFixedString);

    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    // Enabling sorting applies whatever the header indicates at that moment; this sets the
    // starting order explicitly.
    m_table->sortByColumn(NdiSourceModel::Name, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(24);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The first element names the pair type, and the plain braces after it convert to that. Marks
    // is missing because the last section stretches over the remaining width.
    for (const auto &[column, width] : { std::pair { NdiSourceModel::Name, 260 }, { NdiSourceModel::Host, 180 },
             { NdiSourceModel::Address, 110 }, { NdiSourceModel::Port, 60 }, { NdiSourceModel::Appeared, 80 },
             { NdiSourceModel::Device, 110 } })
        m_table->setColumnWidth(column, width);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(m_notice);
    layout->addWidget(m_filter);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_summary);
    resize(1100, 480);

    // Typing in the filter changes the number of shown rows without passing through setRows();
    // these signals keep the summary right in that case.
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &NdiView::retranslate);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &NdiView::retranslate);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &NdiView::retranslate);
    retranslate();
}

void NdiView::setRows(const QVector<NdiRules::Row> &rows)
{
    m_model->setRows(rows);
    // Needed besides the proxy's signals: when just the marks of kept rows change, no row is
    // inserted or removed, yet the count of marks differs.
    retranslate();
}

void NdiView::setBrowserState(NdiBrowser::State state)
{
    m_state = state;
    retranslate();
}

QString NdiView::notice() const
{
    // isVisibleTo() tells whether the label would show once the window does. isVisible() would be
    // false, and the notice empty, as long as the window itself is closed.
    return m_notice->isVisibleTo(this) ? m_notice->text() : QString();
}

void NdiView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // Reports the cells as changed, so the proxy also matches the filter against the newly
        // translated texts.
        m_model->retranslate();
    }
    QWidget::changeEvent(event);
}

void NdiView::retranslate()
{
    setWindowTitle(tr("NDI 源"));
    m_filter->setPlaceholderText(tr("筛选 (名称、主机、地址、设备、提示)"));
    m_notice->setText(tr("没有 mDNS 服务响应,看不到 NDI 源: 请安装并启动 avahi-daemon"));
    m_notice->setVisible(m_state == NdiBrowser::NoDaemon);
    // Sources and marks are counted over the whole model, the shown rows over the proxy. With
    // three announced rows, one unannounced, two of the four marked and a filter matching one, the
    // summary gives 3, 2 and 1.
    int marked = 0;
    int sources = 0;
    for (const NdiRules::Row &row : m_model->rows()) {
        marked += row.marks ? 1 : 0;
        sources += row.announced ? 1 : 0;
    }
    m_summary->setText(tr("%1 个源, %2 条提示, 显示 %3 行").arg(sources).arg(marked).arg(m_proxy->rowCount()));
}
