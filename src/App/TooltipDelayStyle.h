#pragma once

#include <QProxyStyle>

// The application's style with tooltips that appear half a second after the pointer rests.
class TooltipDelayStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    static constexpr int wakeUpDelay = 500;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
