#pragma once

#include <QColor>
#include <QList>
#include <QString>

// The colours rich text gives its links, in the order of the links.
QList<QColor> linkColours(const QString& html);
