#include "Plurals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace {

// Installed once per application object, on the thread that asks first (the main thread).
void installTranslation()
{
    static QPointer<QTranslator> installed;
    QCoreApplication* application = QCoreApplication::instance();
    if (installed || !application)
        return;
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral(":/plurals/quorvel_en.qm"))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
}

} // namespace

namespace Plurals {

QString counted(const char* source, qint64 count)
{
    installTranslation();
    return QCoreApplication::translate(context, source, nullptr, int(std::min<qint64>(count, std::numeric_limits<int>::max())));
}

} // namespace Plurals
