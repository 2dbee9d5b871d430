#pragma once

#include <QAbstractListModel>
#include <functional>
#include <vector>

// The rows of the history column's shown page, newest first: one per history entry, with a page
// bar above them while a newer page exists and below them while an older one does.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { entry, previousPageBar, nextPageBar };
    enum Role { KindRole = Qt::UserRole + 1, HistoryIndexRole, RowNumberRole, DividerRole };

    struct Row {
        Kind kind = Kind::entry;
        int historyIndex = -1;
        int rowNumber = 0;
        // A line follows the row: every entry but the page's last, when the page has several.
        bool hasDivider = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    // The rows of one page: its history indices oldest first (as the view model gives them), the
    // row number of its newest entry, and whether newer and older pages exist.
    static std::vector<Row> pageRows(const std::vector<int>& pageIndices, int historyCount, int firstRowNumber,
                                     bool hasPreviousPage, bool hasNextPage);

    void setRows(std::vector<Row> rows);
    // What a screen reader calls a row (Qt::AccessibleTextRole).
    void setRowName(std::function<QString(const Row&)> name) { m_rowName = std::move(name); }
    // The rows' names changed (a star, a note) while the rows stayed.
    void rowNamesChanged();
    const std::vector<Row>& rows() const { return m_rows; }
    // The model row of a history entry; -1 when it is not on the page.
    int rowOfHistoryIndex(int historyIndex) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> m_rows;
    std::function<QString(const Row&)> m_rowName;
};
