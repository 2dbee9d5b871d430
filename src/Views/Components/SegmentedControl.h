#pragma once

#include <QWidget>

class QButtonGroup;

// A row of joined, mutually exclusive buttons: the segmented picker of the settings form.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& labels, const QString& accessibleName, QWidget* parent = nullptr);

    int currentIndex() const;
    // Without emitting `activated`.
    void setCurrentIndex(int index);

Q_SIGNALS:
    // The user chose a segment.
    void activated(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QButtonGroup* m_group;
};
