/*
 * Turns one page of history indices into list rows, with a bar for each neighbouring page, and
 * serves them to the view through model roles. The view counts in rows and the rest of the column
 * in history indices; rowOfHistoryIndex leads from one to the other.
 */
#include "HistoryListModel.h"

#include <algorithm>

std::vector<HistoryListModel::Row> HistoryListModel::pageRows(const std::vector<int>& pageIndices, int historyCount,
                                                              int firstRowNumber, bool hasPreviousPage, bool hasNextPage)
{
    std::vector<Row> rows;
    if (hasPreviousPage)
        rows.push_back({ Kind::previousPageBar, -1, 0, false });
    int position = 0;
    // Walks the page backwards: indices 3, 4, 5 with first number 51 give entries 5, 4, 3 numbered
    // 51, 52, 53, and the last has no divider.
    for (auto index = pageIndices.rbegin(); index != pageIndices.rend(); ++index, ++position) {
        // Indices the history no longer has get no row; the numbers still count their place.
        if (*index < 0 || *index >= historyCount)
            continue;
        rows.push_back({ Kind::entry, *index, firstRowNumber + position, position + 1 < int(pageIndices.size()) });
    }
    if (hasNextPage)
        rows.push_back({ Kind::nextPageBar, -1, 0, false });
    return rows;
}

void HistoryListModel::setRows(std::vector<Row> rows)
{
    // A reset would drop the view's current index, so equal rows cause none.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void HistoryListModel::rowNamesChanged()
{
    // Without rows there is no valid range to announce.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { Qt::AccessibleTextRole });
}

int HistoryListModel::rowOfHistoryIndex(int historyIndex) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [historyIndex](const Row& row) {
        return row.kind == Kind::entry && row.historyIndex == historyIndex;
    });
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case KindRole:
        return int(row.kind);
    case HistoryIndexRole:
        return row.historyIndex;
    case RowNumberRole:
        return row.rowNumber;
    case DividerRole:
        return row.hasDivider;
    case Qt::AccessibleTextRole:
        return m_rowName ? m_rowName(row) : QString();
    default:
        return {};
    }
}
