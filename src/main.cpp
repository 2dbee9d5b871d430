#include "App/AppArguments.h"
#include "App/InstanceRequest.h"
#include "App/QuorvelApp.h"
#include "App/SelectedText.h"
#include "App/SingleInstance.h"
#include "History/ClipboardManager.h"
#include "Platform/Platform.h"
#include "Platform/wayland/WaylandLayerShell.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

#include <chrono>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

int fail(const QString& message, int code = 1)
{
    QTextStream(stderr) << message << Qt::endl;
    return code;
}

std::optional<InstanceRequest::Text> textToFix(AppArguments::TextSource source, bool& tooLarge)
{
    tooLarge = false;
    switch (source) {
    case AppArguments::TextSource::primarySelection:
        return SelectedText::fromPrimarySelection();
    case AppArguments::TextSource::standardInput:
        return SelectedText::fromStandardInput(STDIN_FILENO, tooLarge);
    case AppArguments::TextSource::none:
        break;
    }
    return std::nullopt;
}

// A later start hands its request to the running instance and ends; it never opens the store.
int forward(SingleInstance& instance, const InstanceRequest& request)
{
    const auto answer = instance.forward(request.encoded(), 10s);
    if (!answer)
        return fail(QStringLiteral("Quorvel is running but did not answer."));
    if (const auto error = InstanceRequest::decodedAnswerError(*answer))
        return fail(*error);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A desktop shortcut runs `quorvel --hotkey` at the press; read before anything slow.
    const auto startedAt = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    Platform::configureAllocator();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const AppArguments parsed = AppArguments::parse(arguments);
    if (!parsed.error.isEmpty())
        return fail(QStringLiteral("quorvel: ") + parsed.error + QStringLiteral(" (quorvel --help shows the usage)"), 2);
    if (parsed.help) {
        QTextStream(stdout) << AppArguments::usage() << Qt::endl;
        return 0;
    }
    if (parsed.version) {
        QTextStream(stdout) << QuorvelApp::versionText() << Qt::endl;
        return 0;
    }
    InstanceRequest request { parsed.urls, std::nullopt, parsed.hotkey };
    if (parsed.hotkey)
        request.hotkeyPressedAt = startedAt;
    if (parsed.fixTextSource != AppArguments::TextSource::none) {
        bool tooLarge = false;
        request.fixText = textToFix(parsed.fixTextSource, tooLarge);
        if (tooLarge)
            return fail(QStringLiteral("The text is larger than 16 MB."));
        if (!request.fixText || request.fixText->text.isEmpty())
            return fail(QStringLiteral("No text selected."));
    }

    SingleInstance instance(SingleInstance::defaultDirectory());
    switch (instance.claim(5s)) {
    case SingleInstance::Role::secondary:
        return forward(instance, request);
    case SingleInstance::Role::unanswered:
        return fail(QStringLiteral("Quorvel is running but did not answer."));
    case SingleInstance::Role::primary:
        break;
    }
    // The history loads on a worker while the application is made.
    ClipboardManager::startLoadingShared();

    WaylandLayerShell::prepareProcess();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    // A bare window manager names no icon theme, and alerts would show Qt's old built-in pictures:
    // the desktop's own theme stays first, Adwaita (a dependency) fills what it lacks. Set before
    // the first icon is looked up, as look-ups are remembered.
    const QString fallback = QIcon::fallbackThemeName();
    if (fallback.isEmpty() || fallback == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QuorvelApp app;
    app.openDoors(instance, request);
    return QApplication::exec();
}
