#pragma once

#include <QAbstractButton>

// The Revert and Save buttons of a side editor: a label and its key hint side by side on a rounded
// fill. Revert is a faint bordered fill with secondary text; Save is blue with white text, its blue
// dimmed while it is disabled. Neither takes the keyboard focus from the editor.
class SidePanelButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { revert, save };

    SidePanelButton(Kind kind, const QString& label, const QString& keyHint, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString keyHint() const { return m_keyHint; }
    QSize sizeHint() const override;

    static QColor saveBlue(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QFont hintFont() const;

    Kind m_kind;
    QString m_keyHint;
};
