#pragma once

#include "Model/ClipboardSourceContext.h"

#include <QAbstractButton>
#include <QPixmap>
#include <optional>

// A button showing the icon of the application an item was copied from, or a dashed application
// symbol when there is no source or its application has no icon.
class SourceAppIconButtonLabel : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int iconSize = 18;

    explicit SourceAppIconButtonLabel(int hitSize, QWidget* parent = nullptr);

    // Null: no source.
    void setContext(const ClipboardSourceContext* context);
    // Whether the application's own icon shows (else the dashed symbol).
    bool showsAppIcon() const { return m_appIcon.has_value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_hitSize;
    std::optional<QPixmap> m_appIcon;
};
