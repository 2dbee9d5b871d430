/*
 * Answers the tooltip wake-up hint with 500 milliseconds and leaves the other hints to the proxied
 * style.
 */
#include "TooltipDelayStyle.h"

int TooltipDelayStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return wakeUpDelay;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
