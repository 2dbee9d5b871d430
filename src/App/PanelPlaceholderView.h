#pragma once

#include <QWidget>

class QPlainTextEdit;

// Stands in the detail panel until the detail column exists: the text being fixed, as plain text.
class PanelPlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit PanelPlaceholderView(QWidget* parent = nullptr);

    void setOriginalText(const QString& text);

private:
    QPlainTextEdit* m_text;
};
