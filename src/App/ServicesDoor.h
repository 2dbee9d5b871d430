#pragma once

#include <QDBusContext>
#include <QObject>
#include <functional>
#include <optional>

// The session-bus door for other programs and desktop shortcuts: FixText(text, html) hands selected
// text to Quorvel as a grab and shows the main panel. An empty text is answered with the error
// "No text selected.", a text the handler refuses (too large) with the handler's reason. Without a
// session bus there is no door; the app runs all the same.
class ServicesDoor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvel.Quorvel.Services")
public:
    // The handler's error text, or none when it took the text.
    using Handler = std::function<std::optional<QString>(const QString& text, const QString& html)>;

    explicit ServicesDoor(Handler handler, QObject* parent = nullptr);

    // Claims the name and offers the door; false when there is no session bus or the name is taken.
    bool registerOnSessionBus();

    static constexpr auto serviceName = "org.quorvel.Quorvel";
    static constexpr auto objectPath = "/org/quorvel/Quorvel";
    static constexpr auto noTextErrorName = "org.quorvel.Quorvel.Error.NoTextSelected";
    static constexpr auto refusedErrorName = "org.quorvel.Quorvel.Error.Refused";

public Q_SLOTS:
    Q_SCRIPTABLE void FixText(const QString& text, const QString& html);

private:
    Handler m_handler;
};
