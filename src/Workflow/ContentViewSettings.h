#pragma once

#include <QObject>
#include <QVariantHash>

// A main view's mirror of the settings it shows: read at construction and re-read whenever the
// settings announce a change of one of its keys, wherever in the program the write happened.
class ContentViewSettings : public QObject {
    Q_OBJECT
public:
    explicit ContentViewSettings(QObject* parent = nullptr);

    QString aiProviderRaw() const;
    QString customProviderRaw() const;
    QString openAIModelId() const;
    QString claudeModelId() const;
    QString geminiModelId() const;
    QString localTextModelIdRaw() const;
    QString localImageModelIdRaw() const;
    bool richTextSupportEnabled() const;
    bool isMainWindowPinned() const;

Q_SIGNALS:
    // One mirrored key took a new value.
    void changed(const QString& key);

private:
    void reload(const QString& key);

    QVariantHash m_values;
};
