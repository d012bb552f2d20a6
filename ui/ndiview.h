#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include "ndibrowser.h"
#include "ndirules.h"

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

// The rows of the NDI view: sources and unannounced encoders, one column per fact, marks last.
class NdiSourceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name, Host, Address, Port, Appeared, Device, Marks, ColumnCount };
    static constexpr int SortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the rows, keeping those that stay in place (selection and scroll survive).
    void setRows(const QVector<NdiRules::Row> &rows);
    const QVector<NdiRules::Row> &rows() const { return m_rows; }
    void retranslate();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<NdiRules::Row> m_rows;
};

// "NDI sources": every source on the network with its device and marks, a filter box, and a
// one-line notice when no mDNS daemon answers. A window of its own beside the main window.
class NdiView : public QWidget
{
    Q_OBJECT

public:
    explicit NdiView(QWidget *parent = nullptr);

    void setRows(const QVector<NdiRules::Row> &rows);
    void setBrowserState(NdiBrowser::State state);
    NdiSourceModel *model() const { return m_model; }
    QSortFilterProxyModel *proxy() const { return m_proxy; }
    // The one-line notice (empty while the daemon answers).
    QString notice() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    NdiSourceModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QTableView *m_table;
    QLineEdit *m_filter;
    QLabel *m_notice;
    QLabel *m_summary;
    NdiBrowser::State m_state = NdiBrowser::Starting;
};
