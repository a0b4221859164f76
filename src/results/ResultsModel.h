#pragma once
// The rows of one contest for a table view, in the columns the results
// table (contest/ResultsColumns.h) shows in the window. Sorting is done here on the rows
// themselves (no proxy), so a 100,000-row journal sorts in milliseconds;
// new stops are inserted while the view keeps its current cell.
#include "contest/ResultsColumns.h"

#include <QAbstractTableModel>

#include <string_view>

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The first of the window's columns (the table's first ones, which every
    // place shows, in the table's order); columnCount() says how many.
    enum Column { Rank, Group, Text, Result, Seconds, Started, Stopped, Note, Name, Over };

    // rooms: every room's sheet, with the 房间 column.
    explicit ResultsModel(const ContestResults& results, QObject* parent = nullptr, bool rooms = false);

    int Contest() const { return m_contest; }
    // Shows a contest's rows (in the current sort order).
    void SetContest(int contest);
    // The results changed: appended rows (or, restarted, everything anew).
    void Update(bool restarted);
    // The row of results behind a table row.
    const ResultRow& RowAt(int row) const { return m_results.Rows()[m_order[row]]; }
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    bool lessRow(int a, int b) const; // a before b in the view's order
    void sortOrder(QList<int>& order) const;
    void movePersistent(const QModelIndexList& before, const QList<int>& old);

    const ContestResults& m_results;
    int m_contest = 0;
    QList<int> m_order;         // indexes into m_results.Rows(), in view order
    const QList<int> m_columns; // indexes into kResultsColumns
    int m_sortColumn = Rank;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

static_assert(std::string_view(kResultsColumns[ResultsModel::Note].key) == "note"
                  && std::string_view(kResultsColumns[ResultsModel::Over].key) == "over",
              "the window's first columns are the results table's first ones");
