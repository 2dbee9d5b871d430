#pragma once

#include <QWidget>

class LocalModelsSection;
class OwnKeySection;
class QLabel;
class SegmentedControl;
class SettingsFormModel;

// "AI Provider": the on-device model or the user's own key for a remote vendor.
class AIProviderSection : public QWidget {
    Q_OBJECT
public:
    explicit AIProviderSection(SettingsFormModel& form, QWidget* parent = nullptr);

    SegmentedControl* providerPicker() const { return m_provider; }
    LocalModelsSection* localModels() const { return m_local; }
    OwnKeySection* ownKey() const { return m_ownKey; }

private:
    void refresh();

    SettingsFormModel& m_form;
    SegmentedControl* m_provider;
    LocalModelsSection* m_local;
    QLabel* m_ownKeyCaption;
    OwnKeySection* m_ownKey;
};
