#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class SettingsFormModel;

// "Clipboard History": the "Max items:" field, the rich-text switch and the clear command.
class ClipboardHistorySection : public QWidget {
    Q_OBJECT
public:
    explicit ClipboardHistorySection(SettingsFormModel& model, QWidget* parent = nullptr);

    QLineEdit* maxItemsField() const { return m_maxItems; }
    QCheckBox* richTextBox() const { return m_richText; }
    QPushButton* clearButton() const { return m_clear; }

private:
    void showMaxItemsText();
    void refresh();

    SettingsFormModel& m_model;
    QLineEdit* m_maxItems;
    QCheckBox* m_richText;
    QPushButton* m_clear;
};
