#pragma once

#include <QFont>
#include <QHash>
#include <QStringList>

class QWidget;

// The application's font scaled while this lives, as on a desktop set to a larger font.
class ScaledApplicationFont {
public:
    explicit ScaledApplicationFont(double scale);
    ~ScaledApplicationFont();
    ScaledApplicationFont(const ScaledApplicationFont&) = delete;
    ScaledApplicationFont& operator=(const ScaledApplicationFont&) = delete;

    // The font size of `root` and of each widget in it, as a share of the application's.
    using Shares = QHash<const QWidget*, double>;
    static Shares fontShares(const QWidget* root);
    // The widgets of `before` still in `root` whose font no longer has the share of the
    // application's it had: their font stayed behind when the application's changed.
    static QStringList leftBehind(const QWidget* root, const Shares& before);

private:
    QFont m_usual;
};
