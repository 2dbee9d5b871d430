#pragma once

#include <QWidget>

class ActivitySpinner;
class QLabel;

// What the result pane shows while a request runs: the turning activity indicator over the
// instruction being carried out, so the pane the answer will fill says that work is under way.
class ProcessingPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingPlaceholder(QWidget* parent = nullptr);

    // The instruction that runs; none for a request without one.
    void setPrompt(const QString& prompt);
    QString promptText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    ActivitySpinner* m_spinner;
    QLabel* m_prompt;
};
