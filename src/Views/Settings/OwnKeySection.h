/*
 * Declares a widget that edits through two models it holds only by reference, so both must outlive
 * it. The getters hand out the stored control pointers themselves, so a caller acts on the live
 * controls and not on copies of their state.
 */
#pragma once

#include <QWidget>

class AIProviderFormModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SegmentedControl;
class SettingsFormModel;

// The own-key block of "AI Provider": vendor, base URL, key, model choice and status.
class OwnKeySection : public QWidget {
    Q_OBJECT
public:
    explicit OwnKeySection(SettingsFormModel& form, QWidget* parent = nullptr);

    SegmentedControl* vendorPicker() const { return m_vendor; }
    QLineEdit* baseURLField() const { return m_baseURL; }
    QPushButton* restoreDefaultButton() const { return m_restoreDefault; }
    QLabel* baseURLWarning() const { return m_baseURLWarning; }
    QLineEdit* keyField() const { return m_key; }
    QLabel* keyFailure() const { return m_keyFailure; }
    QCheckBox* showKeyBox() const { return m_showKey; }
    QCheckBox* showAllModelsBox() const { return m_showAll; }
    QLineEdit* modelIdField() const { return m_modelId; }
    QComboBox* modelMenu() const { return m_modelMenu; }
    QLabel* statusLabel() const { return m_status; }

private:
    QWidget* makeBaseURLRow();
    void refresh();
    void refreshModelMenu();
    void chooseFromMenu(int index);
    // Static, so it touches no member and works only on the field it is given.
    static void setTextKeepingCursor(QLineEdit* field, const QString& text);

    // A reference can't be reseated: one section serves the same form for its whole life.
    SettingsFormModel& m_form;
    AIProviderFormModel& m_model;
    QLabel* m_missingKey;
    SegmentedControl* m_vendor;
    QWidget* m_baseURLRow;
    QLineEdit* m_baseURL;
    QPushButton* m_restoreDefault;
    QLabel* m_baseURLWarning;
    QLineEdit* m_key;
    QLabel* m_keyFailure;
    QCheckBox* m_showKey;
    QCheckBox* m_showAll;
    QLineEdit* m_modelId;
    QComboBox* m_modelMenu;
    QLabel* m_status;
};
