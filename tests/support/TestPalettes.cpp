#include "TestPalettes.h"

#include "DarkPalette.h"

#include <QStyle>
#include <QStyleFactory>
#include <memory>

namespace TestPalettes {

QPalette light()
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

QList<std::pair<QString, QPalette>> all()
{
    return { { QStringLiteral("light"), light() },
             { QStringLiteral("dark test palette"), darkPalette() },
             { QStringLiteral("qt6ct darker"), darkerDesktopPalette() } };
}

} // namespace TestPalettes
