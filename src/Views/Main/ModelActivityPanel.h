#pragma once

#include "Workflow/LocalModelDownloadProgressInfo.h"

#include <QWidget>
#include <optional>

class ActivitySpinner;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The small panel in the middle of the model-activity cover: "Downloading model…" with the models,
// a bar with the share done (once the size is known) and the download's figures, or "Loading
// model…" under a spinner; "Cancel" stops the request.
class ModelActivityPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 12;
    static constexpr int padding = 24;
    static constexpr int spacing = 16;

    explicit ModelActivityPanel(QWidget* parent = nullptr);

    // The download panel with these figures, or the loading panel without.
    void showDownload(const LocalModelDownloadProgressInfo& progress, const QString& modelLine);
    void showLoading(const QString& modelLine);

    QString title() const;
    QString modelLine() const;
    QStringList statsLines() const;
    // The bar's share in percent and its label; none while no bar shows.
    std::optional<int> barPercent() const;
    QString percentLabel() const;
    bool showsSpinner() const;
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void cancelRequested();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setModelLine(const QString& line);
    void setStatsLines(const QStringList& lines);
    void setBar(const LocalModelDownloadProgressInfo* progress);

    ActivitySpinner* m_spinner;
    QLabel* m_title;
    QLabel* m_modelLine;
    QWidget* m_barRow;
    QProgressBar* m_bar;
    QLabel* m_percent;
    QVBoxLayout* m_statsLayout;
    QList<QLabel*> m_stats;
    QPushButton* m_cancel;
};
