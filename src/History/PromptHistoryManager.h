#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class ModelContainer;
class ModelContext;
struct PromptHistoryItemModel;

// The prompts the user submitted, offered again as suggestions: at most 100 distinct trimmed
// prompts, newest first. With a store, the records are the durable copy and `history` is rebuilt
// from them after every successful change; a failed store operation stops where it failed and
// leaves `history` as it was. Without a store the list lives in memory for the run. Nothing is
// reported to the caller. Main thread only.
class PromptHistoryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList history READ history NOTIFY historyChanged)
public:
    static constexpr qint64 maxHistoryCount = 100;

    // Made on first use on the container of the application's model store (memory only when it
    // has none).
    static PromptHistoryManager& shared();
    // Tests install their own manager; null makes the next `shared()` create the real one.
    static void setShared(std::unique_ptr<PromptHistoryManager> manager);

    // Loads the records of `container`; null works in memory only.
    explicit PromptHistoryManager(const std::shared_ptr<ModelContainer>& container);
    ~PromptHistoryManager() override;

    const QStringList& history() const { return m_history; }

    // Re-reads the records, deletes empty, repeated and surplus ones, and publishes the prompts.
    void load();
    // Records a submitted prompt as the newest entry; a blank text changes nothing.
    void add(const QString& prompt);
    // Removes every entry equal to `prompt`, taken as it is (not trimmed).
    void remove(const QString& prompt);
    void clearAll();
    // Prompts holding the trimmed query in any letter case, the query itself left out, those
    // beginning with it first; the newest prompts for a blank query. At most `limit` of them.
    QStringList suggestions(const QString& query, qsizetype limit) const;

Q_SIGNALS:
    void historyChanged();

private:
    std::vector<std::shared_ptr<PromptHistoryItemModel>> fetchRows(const QString& prompt);
    std::vector<std::shared_ptr<PromptHistoryItemModel>> fetchNewestFirst();
    void pruneToLimit();
    void addInMemory(const QString& prompt);
    void publish(QStringList history);
    static void sortPrefixMatchesFirst(QStringList& candidates, const QString& query);

    std::unique_ptr<ModelContext> m_modelContext;
    QStringList m_history;
};
