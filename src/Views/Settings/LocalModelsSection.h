#pragma once

#include "AI/LocalAIService.h"
#include "Workflow/AIProviderFormModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The rows of "AI Provider" for the on-device models: the model menus, the licence line, the
// idle unload and the downloaded models with their delete buttons.
class LocalModelsSection : public QWidget {
    Q_OBJECT
public:
    explicit LocalModelsSection(AIProviderFormModel& model, QWidget* parent = nullptr);

    QComboBox* textModelMenu() const { return m_textModel; }
    QComboBox* imageModelMenu() const { return m_imageModel; }
    QComboBox* unloadMenu() const { return m_unload; }
    QLabel* licenseLine() const { return m_license; }
    QLabel* emptyCaption() const { return m_empty; }
    QToolButton* refreshButton() const { return m_refresh; }
    // The trash buttons of the rows, in list order.
    QList<QToolButton*> deleteButtons() const;
    // The "Resume" buttons of the partly downloaded models, in list order.
    QList<QPushButton*> resumeButtons() const;
    // The line under each model's name, in list order.
    QStringList statusTexts() const;

    // The licence line with its link in `linkColor`.
    static QString licenseText(const QColor& linkColor);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeDownloadedList();
    void refresh();
    void rebuildRows();
    QWidget* makeRow(const LocalAIService::DownloadedModel& model);

    AIProviderFormModel& m_model;
    QComboBox* m_textModel;
    QComboBox* m_imageModel;
    QComboBox* m_unload;
    QLabel* m_license;
    QLabel* m_empty;
    QToolButton* m_refresh;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QList<LocalAIService::DownloadedModel> m_shownModels;
    AIProviderFormModel::DownloadActivity m_shownActivity;
};
