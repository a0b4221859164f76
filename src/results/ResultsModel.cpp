/*
 * Shows one contest's rows from a ContestResults it holds by reference, so the results must
 * outlive the model. m_order lists row indexes into Rows() in view order, and every sort permutes
 * it with lessRow. Update adds new rows by inserting them in place, or by appending and sorting
 * again while moving persistent indexes so the current cell stays on its row. SetContest resets
 * the model.
 */
#include "results/ResultsModel.h"

#include <QTextDocument>

#include <algorithm>
#include <limits>

ResultsModel::ResultsModel(const ContestResults& results, QObject* parent, bool rooms)
    : QAbstractTableModel(parent), m_results(results), m_columns(ResultsColumnsIn(InWindow, rooms))
{
    m_contest = m_results.CurrentContest();
    // The first order is the sheet order as it is, not passed through sortOrder.
    m_order = m_results.SheetOrder(m_contest);
}

void ResultsModel::SetContest(int contest)
{
    beginResetModel();
    // The contest is clamped to 0..CurrentContest().
    m_contest = qBound(0, contest, m_results.CurrentContest());
    m_order = m_results.SheetOrder(m_contest);
    sortOrder(m_order);
    endResetModel();
}

void ResultsModel::Update(bool restarted)
{
    // qMin keeps the lookup in range when m_contest is past the current contest; the reset below
    // then deals with it.
    const ContestInfo& info = m_results.Contests()[qMin(m_contest, m_results.CurrentContest())];
    // Resets on a restart, on a contest past the current one, or when fewer rows exist than are
    // shown.
    if (restarted || m_contest > m_results.CurrentContest() || m_order.size() > info.rowCount) {
        SetContest(restarted ? m_results.CurrentContest() : m_contest);
        return;
    }
    const int have = int(m_order.size());
    const auto less = [this](int a, int b) { return lessRow(a, b); };
    // Feed may have changed the ranks and flags of rows already shown. If the order still holds
    // under lessRow, each new row is inserted at its place; otherwise the rows are appended and
    // everything is sorted again.
    if (std::is_sorted(m_order.cbegin(), m_order.cend(), less)) {
        // The rows shown keep their order (a new stop only moves ranks on):
        // each new one goes in at its place.
        for (int i = have; i < info.rowCount; ++i) {
            const int id = info.firstRow + i;
            // upper_bound puts a new row after any rows that compare equal to it.
            const int at = int(std::upper_bound(m_order.cbegin(), m_order.cend(), id, less) - m_order.cbegin());
            beginInsertRows({}, at, at);
            m_order.insert(at, id);
            endInsertRows();
        }
    } else {
        if (info.rowCount > have) {
            beginInsertRows({}, have, info.rowCount - 1);
            for (int i = have; i < info.rowCount; ++i)
                m_order.append(info.firstRow + i);
            endInsertRows();
        }
        // A stop replaced an earlier one of its group: sort again, keeping
        // the current cell on its row.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        // The old order is kept so movePersistent can find each persistent index's row id and move
        // the index to that row's new position.
        const QList<int> old = m_order;
        sortOrder(m_order);
        movePersistent(before, old);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    if (!m_order.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_order.size()) - 1, columnCount() - 1));
}

void ResultsModel::movePersistent(const QModelIndexList& before, const QList<int>& old)
{
    if (before.isEmpty())
        return;
    QHash<int, int> where;
    where.reserve(m_order.size());
    for (int i = 0; i < m_order.size(); ++i)
        where.insert(m_order[i], i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& ix : before)
        after.append(index(where.value(old[ix.row()]), ix.column()));
    changePersistentIndexList(before, after);
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    // RowAt is called only after the row check above.
    const ResultRow& r = RowAt(index.row());
    if (index.column() < 0 || index.column() >= m_columns.size())
        return {};
    const ResultsColumn& column = kResultsColumns[m_columns[index.column()]];
    if (role == Qt::TextAlignmentRole)
        return int((column.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole) {
        // A tip reads markup in its text; the journal's texts are shown as
        // they are.
        const QString text = data(index, Qt::DisplayRole).toString();
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    // The display and accessible roles share the column's cell text.
    return CellText(column.value(m_results, r));
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Vertical headers number the view positions from 1, not the rows' ranks.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::number(section + 1);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return section >= 0 && section < m_columns.size() ? QString::fromUtf16(kResultsColumns[m_columns[section]].title)
                                                      : QVariant();
}

void ResultsModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column leaves the order and the sort settings unchanged.
    if (column < 0 || column >= m_columns.size())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    const QList<int> old = m_order;
    m_sortColumn = column;
    m_sortOrder = order;
    sortOrder(m_order);
    movePersistent(before, old);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool ResultsModel::lessRow(int a, int b) const
{
    const ResultRow& x = m_results.Rows()[a];
    const ResultRow& y = m_results.Rows()[b];
    constexpr qint64 kUnranked = std::numeric_limits<qint64>::max();
    const bool up = m_sortOrder == Qt::AscendingOrder;
    // The tests run in this order: room first when ranking per room, then text, then blanks, then
    // number or time, then rank, then row index. The final index test makes this a strict order,
    // which std::sort and upper_bound need.
    const ResultsColumn& column = kResultsColumns[m_columns[m_sortColumn]];
    // Ranked per room: by rank is each room's sheet after the other's.
    if (m_sortColumn == Rank && m_results.RanksPerRoom())
        if (const int c = QString::compare(x.room, y.room); c != 0)
            return c < 0;
    const CellValue cx = column.value(m_results, x);
    const CellValue cy = column.value(m_results, y);
    if (cx.kind == CellValue::Text || cy.kind == CellValue::Text) {
        if (const int c = QString::compare(cx.text, cy.text); c != 0)
            return up ? c < 0 : c > 0;
    } else {
        // A blank (no rank) sorts last whichever way the column is sorted.
        const auto key = [](const CellValue& c) { return c.kind == CellValue::Time ? c.time.ms : c.number; };
        if (cx.kind == CellValue::Blank || cy.kind == CellValue::Blank) {
            if (cx.kind != cy.kind)
                return cy.kind == CellValue::Blank;
        } else if (const qint64 kx = key(cx), ky = key(cy); kx != ky) {
            return up ? kx < ky : kx > ky;
        }
    }
    // Ties stay in the order of the sheet: by rank, then as stopped.
    const qint64 rx = x.rank > 0 ? x.rank : kUnranked, ry = y.rank > 0 ? y.rank : kUnranked;
    // Rows are appended in stop order, so a < b falls back to stop order.
    return rx != ry ? rx < ry : a < b;
}

void ResultsModel::sortOrder(QList<int>& order) const
{
    // std::sort is not stable, but lessRow never ties two different rows, so the result is fixed.
    std::sort(order.begin(), order.end(), [this](int a, int b) { return lessRow(a, b); });
}
