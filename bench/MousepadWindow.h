#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The benchmarks that capture from and paste into another program: mousepad on a file of its own
// holding `text`, its window found and activated. Ends mousepad when it goes.
class MousepadWindow {
public:
    explicit MousepadWindow(const QString& text);
    ~MousepadWindow();
    MousepadWindow(const MousepadWindow&) = delete;
    MousepadWindow& operator=(const MousepadWindow&) = delete;

    bool isOpen() const { return !m_window.isEmpty(); }
    const QString& window() const { return m_window; }
    qint64 processIdentifier() const { return m_process.processId(); }

    // A program's standard output, trimmed; empty when it does not end within 15 s.
    static QString run(const QString& program, const QStringList& arguments);
    // The first visible window of the class, waiting until there is one.
    static QString windowOfClass(const QString& name);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_window;
};
