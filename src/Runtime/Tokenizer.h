#pragma once

#include "CancelHandle.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PatternSplitter;

// The byte-level BPE tokenizer of a model folder ("tokenizer.json"): added tokens are found in
// the raw text first, the rest is NFC-normalised, split by the pre-tokenizer pattern, mapped
// byte by byte to symbols and merged by rank.
class Tokenizer {
public:
    // Throws ModelLoadError naming the file when tokenizer.json is missing, damaged, of a kind
    // this tokenizer does not implement, or has a token id outside the model's vocabulary.
    static std::shared_ptr<const Tokenizer> load(const QString& directory, int vocabularySize);
    ~Tokenizer();

    // Ends early, the ids incomplete, once `stop` is cancelled.
    std::vector<int> encode(const QString& text, const std::shared_ptr<CancelHandle>& stop = {}) const;
    // The bytes a token stands for; an unknown id stands for nothing.
    QByteArray tokenBytes(int id) const;
    QString decode(const std::vector<int>& ids) const;
    // The id of a text that is exactly one token of the vocabulary or an added token.
    std::optional<int> tokenId(const QString& token) const;

private:
    struct AddedToken {
        QString content;
        int id = 0;
        bool leftStrip = false;
        bool rightStrip = false;
    };
    struct Merge {
        int rank = 0;
        int id = 0;
    };

    explicit Tokenizer(int vocabularySize);
    void readModel(const class QJsonObject& model);
    void readAddedTokens(const class QJsonArray& tokens);
    void readPreTokenizer(const class QJsonValue& preTokenizer);
    void encodeText(const QString& text, std::vector<int>& ids, const std::shared_ptr<CancelHandle>& stop) const;
    void encodeWord(std::string_view bytes, std::vector<int>& ids, const std::shared_ptr<CancelHandle>& stop) const;
    void mergeSymbols(std::vector<int>& symbols, const std::shared_ptr<CancelHandle>& stop) const;
    const AddedToken* addedTokenAt(const QString& text, qsizetype position) const;

    int m_vocabularySize = 0;
    std::unordered_map<std::string, int> m_vocabulary;
    std::vector<QByteArray> m_tokenBytes;
    std::unordered_map<uint64_t, Merge> m_merges;
    std::vector<AddedToken> m_addedTokens;
    std::unordered_map<int, QByteArray> m_addedTokenBytes;
    int m_byteSymbol[256] {};
    bool m_ignoreMerges = false;
    bool m_normalizeNfc = false;
    std::unique_ptr<PatternSplitter> m_splitter;
};
