#pragma once

#include <QWidget>

class QCheckBox;
class SettingsFormModel;

// "Privacy": hiding Quorvel's windows from screen capture; shown only where the window system can.
class PrivacySection : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySection(SettingsFormModel& model, QWidget* parent = nullptr);
    QCheckBox* screenCaptureBox() const { return m_screenCapture; }

private:
    SettingsFormModel& m_model;
    QCheckBox* m_screenCapture;
};
