#pragma once

#include "Model/ClipboardItem.h"

#include <QWidget>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// Stands in a panel until the main window's views exist: the newest history texts in the main
// panel, the text being fixed in the detail panel. Plain text only.
class PanelPlaceholderView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { historyOnly, detailOnly };

    explicit PanelPlaceholderView(Mode mode, QWidget* parent = nullptr);

    void setHistory(const std::vector<ClipboardItem>& history);
    void setOriginalText(const QString& text);

    // One line per entry, newest first; images by their recognised text or "Image".
    static QStringList historyLines(const std::vector<ClipboardItem>& history, int limit);

    static constexpr int shownEntries = 200;

private:
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_text = nullptr;
};
