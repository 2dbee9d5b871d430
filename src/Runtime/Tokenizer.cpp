/*
 * Reads a byte-level byte-pair tokenizer from tokenizer.json, turns text into token ids and ids
 * back into bytes or text. load() fills the tables once and refuses settings the code does not
 * implement; the encoding and decoding methods are const and only read them. Encoding narrows step
 * by step: encode() cuts the text at added tokens, encodeText() normalises and splits what lies
 * between, encodeWord() maps a word's bytes to starting ids, and mergeSymbols() joins those.
 * Decoding goes the other way through tokenBytes(), which returns raw bytes because one token may
 * hold only part of a character.
 */
#include "Tokenizer.h"

#include "JsonFile.h"
#include "ModelLoadError.h"
#include "PatternSplitter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <queue>
#include <stdexcept>
#include <tuple>

namespace {

const QString fileName = QStringLiteral("tokenizer.json");

// The pattern a plain byte-level pre-tokenizer splits with when it is asked to.
const char* const byteLevelPattern = R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// Byte-level symbols: printable bytes stand for themselves, the others for code points from 256 on.
const std::array<char16_t, 256>& byteToCharacter()
{
    // 68 bytes are not printable here (0 to 32, 127 to 160 and 173), so they take the code points
    // 256 to 323 in byte order. The space, byte 32, is the 33rd of them and becomes 288; a
    // newline, byte 10, becomes 266.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> characters {};
        char16_t next = 256;
        for (int byte = 0; byte < 256; ++byte) {
            const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
            characters[byte] = printable ? char16_t(byte) : next++;
        }
        return characters;
    }();
    return table;
}

// Inverts byteToCharacter(), with -1 for a character that stands for no byte: 288 gives 32, while
// a plain space gives -1, as byte 32 is written as 288.
int characterToByte(char32_t character)
{
    static const std::unordered_map<char32_t, int> table = [] {
        std::unordered_map<char32_t, int> bytes;
        for (int byte = 0; byte < 256; ++byte)
            bytes[byteToCharacter()[byte]] = byte;
        return bytes;
    }();
    const auto found = table.find(character);
    return found == table.end() ? -1 : found->second;
}

// The bytes a vocabulary entry stands for; a character outside the table stands for itself.
QByteArray symbolBytes(const QString& symbols)
{
    QByteArray bytes;
    // Goes by whole code points, so a character outside the table that takes two UTF-16 units
    // reaches toUtf8() in one piece.
    for (char32_t character : symbols.toUcs4()) {
        const int byte = characterToByte(character);
        if (byte >= 0)
            bytes.append(char(byte));
        else
            bytes.append(QString::fromUcs4(&character, 1).toUtf8());
    }
    return bytes;
}

// The left id fills the upper 32 bits and the right id the lower, so order counts: (1, 2) gives
// 4294967298 and (2, 1) gives 8589934593.
uint64_t pairKey(int left, int right) { return (uint64_t(uint32_t(left)) << 32) | uint32_t(right); }

// Only builds the error; the caller has to throw it.
ModelLoadError unsupported(const QString& what) { return ModelLoadError::damagedFile(fileName, what); }

} // namespace

Tokenizer::Tokenizer(int vocabularySize)
    : m_vocabularySize(vocabularySize)
{
}

Tokenizer::~Tokenizer() = default;

// The object is handed out only after all parts have been read, so a throw on the way leaves the
// caller without a half-filled tokenizer. A missing list of added tokens reads as an empty one.
std::shared_ptr<const Tokenizer> Tokenizer::load(const QString& directory, int vocabularySize)
{
    const QJsonObject root = JsonFile::readObject(directory, fileName);
    std::shared_ptr<Tokenizer> tokenizer(new Tokenizer(vocabularySize));
    tokenizer->readModel(JsonFile::object(root, QStringLiteral("model"), fileName));
    tokenizer->readAddedTokens(root.value(QStringLiteral("added_tokens")).toArray());
    tokenizer->readPreTokenizer(root.value(QStringLiteral("pre_tokenizer")));
    const QJsonValue normalizer = root.value(QStringLiteral("normalizer"));
    // A null or absent normalizer means the text is encoded as it stands; an object must be of
    // type NFC.
    tokenizer->m_normalizeNfc = normalizer.isObject();
    if (normalizer.isObject() && normalizer.toObject().value(QStringLiteral("type")).toString() != QLatin1String("NFC"))
        throw unsupported(QStringLiteral("its normalizer is not NFC"));
    return tokenizer;
}

void Tokenizer::readModel(const QJsonObject& model)
{
    if (JsonFile::string(model, QStringLiteral("type"), fileName) != QLatin1String("BPE"))
        throw unsupported(QStringLiteral("its model is not byte-pair encoding"));
    if (model.value(QStringLiteral("byte_fallback")).toBool())
        throw unsupported(QStringLiteral("byte fallback is not supported"));
    m_ignoreMerges = model.value(QStringLiteral("ignore_merges")).toBool();
    const QJsonObject vocabulary = JsonFile::object(model, QStringLiteral("vocab"), fileName);
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it) {
        // toInt(-1) also gives -1 for a value that is not a whole number, so one check catches
        // wrong types and negative ids.
        const int id = it.value().toInt(-1);
        if (id < 0)
            throw unsupported(QStringLiteral("the vocabulary entry \"%1\" has no valid id").arg(it.key()));
        // Checked before the table of token bytes grows to the id.
        if (id >= m_vocabularySize)
            throw unsupported(QStringLiteral("the vocabulary entry \"%1\" has the id %2, outside the model's %3 tokens")
                                  .arg(it.key())
                                  .arg(id)
                                  .arg(m_vocabularySize));
        m_vocabulary[it.key().toStdString()] = id;
        // The entries come in the order of their keys, not their ids, so the table grows to the
        // largest id met so far. Ids that no entry names keep empty bytes.
        if (size_t(id) >= m_tokenBytes.size())
            m_tokenBytes.resize(size_t(id) + 1);
        m_tokenBytes[size_t(id)] = symbolBytes(it.key());
    }
    // Looks up the starting symbol of each byte once, so encodeWord() needs no string lookup per
    // byte. -1 marks a byte without a vocabulary entry.
    for (int byte = 0; byte < 256; ++byte) {
        const auto found = m_vocabulary.find(QString(QChar(byteToCharacter()[byte])).toStdString());
        m_byteSymbol[byte] = found == m_vocabulary.end() ? -1 : found->second;
    }
    const QJsonArray merges = model.value(QStringLiteral("merges")).toArray();
    // A merge's position in the list is its rank: earlier merges are applied first.
    for (qsizetype rank = 0; rank < merges.size(); ++rank) {
        const QJsonValue merge = merges.at(rank);
        QString left;
        QString right;
        // A merge is either an array of two strings or one string with a space between the halves.
        if (merge.isArray() && merge.toArray().size() == 2) {
            left = merge.toArray().at(0).toString();
            right = merge.toArray().at(1).toString();
        } else {
            // The first space is the separator, since a space byte within a symbol is written as
            // code point 288. Without a space, left takes the whole string and right stays empty.
            const QString text = merge.toString();
            const qsizetype space = text.indexOf(QLatin1Char(' '));
            left = text.left(space);
            right = space > 0 ? text.mid(space + 1) : QString();
        }
        const auto leftId = m_vocabulary.find(left.toStdString());
        const auto rightId = m_vocabulary.find(right.toStdString());
        const auto mergedId = m_vocabulary.find((left + right).toStdString());
        if (leftId == m_vocabulary.end() || rightId == m_vocabulary.end() || mergedId == m_vocabulary.end())
            throw unsupported(QStringLiteral("merge %1 names tokens outside the vocabulary").arg(rank));
        // try_emplace keeps the first entry, so a pair listed twice retains its lower rank.
        m_merges.try_emplace(pairKey(leftId->second, rightId->second), Merge { int(rank), mergedId->second });
    }
}

// Added tokens are literal text: their bytes are the UTF-8 of the content, without the byte-level
// mapping that symbolBytes() undoes. Empty content is refused, which also ensures that each match
// in encode() moves the position forward.
void Tokenizer::readAddedTokens(const QJsonArray& tokens)
{
    for (const QJsonValue& value : tokens) {
        const QJsonObject token = value.toObject();
        AddedToken added { token.value(QStringLiteral("content")).toString(), token.value(QStringLiteral("id")).toInt(-1),
            token.value(QStringLiteral("lstrip")).toBool(), token.value(QStringLiteral("rstrip")).toBool() };
        if (added.content.isEmpty() || added.id < 0)
            throw unsupported(QStringLiteral("an added token has no content or id"));
        if (added.id >= m_vocabularySize)
            throw unsupported(QStringLiteral("the added token \"%1\" has the id %2, outside the model's %3 tokens")
                                  .arg(added.content)
                                  .arg(added.id)
                                  .arg(m_vocabularySize));
        // Has to come before the push_back, which moves the content away.
        m_addedTokenBytes[added.id] = added.content.toUtf8();
        m_addedTokens.push_back(std::move(added));
    }
    // The longest token wins where several start at the same place.
    std::stable_sort(m_addedTokens.begin(), m_addedTokens.end(),
        [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });
}

// Accepts a single step or a sequence of them, made up of one byte-level step and at most one
// isolating regex split. Other steps, or a second one of either kind, end the load, because
// ignoring them would give different ids.
void Tokenizer::readPreTokenizer(const QJsonValue& preTokenizer)
{
    QJsonArray steps;
    const QJsonObject object = preTokenizer.toObject();
    if (object.value(QStringLiteral("type")).toString() == QLatin1String("Sequence"))
        steps = object.value(QStringLiteral("pretokenizers")).toArray();
    else
        steps.append(object);
    std::string pattern;
    bool byteLevel = false;
    for (const QJsonValue& value : std::as_const(steps)) {
        const QJsonObject step = value.toObject();
        const QString type = step.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("Split") && pattern.empty()
            && step.value(QStringLiteral("behavior")).toString() == QLatin1String("Isolated")
            && !step.value(QStringLiteral("invert")).toBool()
            && step.value(QStringLiteral("pattern")).toObject().contains(QStringLiteral("Regex"))) {
            pattern = step.value(QStringLiteral("pattern")).toObject().value(QStringLiteral("Regex")).toString().toStdString();
        } else if (type == QLatin1String("ByteLevel") && !byteLevel
            && !step.value(QStringLiteral("add_prefix_space")).toBool()) {
            byteLevel = true;
            // A missing use_regex counts as true. The default pattern is taken only when no
            // earlier step has set one.
            if (step.value(QStringLiteral("use_regex")).toBool(true) && pattern.empty())
                pattern = byteLevelPattern;
        } else {
            throw unsupported(QStringLiteral("its pre-tokenizer step \"%1\" is not supported").arg(type));
        }
    }
    if (!byteLevel)
        throw unsupported(QStringLiteral("its pre-tokenizer is not byte-level"));
    try {
        m_splitter = std::make_unique<PatternSplitter>(pattern.empty() ? std::string(".+") : pattern);
    } catch (const std::invalid_argument& error) {
        // Turns the splitter's exception into the same kind of load error as the other checks
        // give.
        throw unsupported(QStringLiteral("its split pattern is not valid (%1)").arg(QString::fromUtf8(error.what())));
    }
}

// Returns the first match, which is the longest only because readAddedTokens() sorted the list by
// length. The pointer refers into m_addedTokens; null means no token starts here.
const Tokenizer::AddedToken* Tokenizer::addedTokenAt(const QString& text, qsizetype position) const
{
    const QStringView rest = QStringView(text).mid(position);
    for (const AddedToken& token : m_addedTokens) {
        if (rest.startsWith(token.content))
            return &token;
    }
    return nullptr;
}

// The text from plainStart up to position is plain and not yet encoded. In "hi <x> yo", with <x>
// an added token that strips both sides, the match at 3 moves plainEnd back to 2, so "hi" is
// encoded, then the id is added; position goes to 6 and past the space to 7, where the tail "yo"
// starts. After a cancel the ids are incomplete, so the caller must check the handle before using
// them.
std::vector<int> Tokenizer::encode(const QString& text, const std::shared_ptr<CancelHandle>& stop) const
{
    std::vector<int> ids;
    qsizetype plainStart = 0;
    qsizetype position = 0;
    while (position < text.size() && !CancelHandle::isCancelled(stop)) {
        const AddedToken* token = addedTokenAt(text, position);
        if (!token) {
            ++position;
            continue;
        }
        qsizetype plainEnd = position;
        if (token->leftStrip) {
            // Stops at plainStart, as what lies before it has already been encoded or belongs to
            // the previous token.
            while (plainEnd > plainStart && text.at(plainEnd - 1).isSpace())
                --plainEnd;
        }
        encodeText(text.mid(plainStart, plainEnd - plainStart), ids, stop);
        ids.push_back(token->id);
        position += token->content.size();
        if (token->rightStrip) {
            while (position < text.size() && text.at(position).isSpace())
                ++position;
        }
        plainStart = position;
    }
    encodeText(text.mid(plainStart), ids, stop);
    return ids;
}

void Tokenizer::encodeText(const QString& text, std::vector<int>& ids, const std::shared_ptr<CancelHandle>& stop) const
{
    if (text.isEmpty())
        return;
    // Normalising happens here, after encode() has looked for added tokens, so those are matched
    // against the text as it was given.
    const std::string utf8 = (m_normalizeNfc ? text.normalized(QString::NormalizationForm_C) : text).toStdString();
    for (std::string_view word : m_splitter->split(utf8)) {
        if (CancelHandle::isCancelled(stop))
            return;
        encodeWord(word, ids, stop);
    }
}

void Tokenizer::encodeWord(std::string_view bytes, std::vector<int>& ids, const std::shared_ptr<CancelHandle>& stop) const
{
    // With ignore_merges, a word that is itself a vocabulary entry becomes that one id, even if
    // the merges would not lead to it. Other words are still built up by merging.
    if (m_ignoreMerges) {
        QString symbols;
        for (unsigned char byte : bytes)
            symbols.append(QChar(byteToCharacter()[byte]));
        const auto whole = m_vocabulary.find(symbols.toStdString());
        if (whole != m_vocabulary.end()) {
            ids.push_back(whole->second);
            return;
        }
    }
    // Starts with one symbol per byte, not per character: "é" enters as the two bytes C3 and A9.
    std::vector<int> symbols;
    symbols.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        // A complete byte-level vocabulary has a symbol for every byte; a missing one is skipped.
        if (m_byteSymbol[byte] >= 0)
            symbols.push_back(m_byteSymbol[byte]);
    }
    mergeSymbols(symbols, stop);
    ids.insert(ids.end(), symbols.begin(), symbols.end());
}

// Applies the merges lowest rank first, the leftmost pair among equals. A queue of candidate
// pairs over a linked list keeps a long word, whose merges chain, from taking quadratic time;
// a candidate that a neighbouring merge made stale is skipped when it comes up.
void Tokenizer::mergeSymbols(std::vector<int>& symbols, const std::shared_ptr<CancelHandle>& stop) const
{
    const size_t count = symbols.size();
    constexpr size_t none = size_t(-1);
    // leftId and rightId record the symbols as they were when the pair was queued, so that a later
    // change to either can be noticed.
    struct Candidate {
        int rank;
        size_t left;
        size_t right;
        int leftId;
        int rightId;
        int merged;
    };
    // A priority queue puts its greatest element on top, so the comparison is reversed to bring up
    // the lowest rank and, among equals, the smallest left index.
    const auto later = [](const Candidate& a, const Candidate& b) { return std::tie(a.rank, a.left) > std::tie(b.rank, b.left); };
    std::priority_queue<Candidate, std::vector<Candidate>, decltype(later)> queue(later);
    std::vector<size_t> next(count);
    std::vector<size_t> previous(count);
    for (size_t i = 0; i < count; ++i) {
        next[i] = i + 1 < count ? i + 1 : none;
        previous[i] = i > 0 ? i - 1 : none;
    }
    // Queues the symbol at left with its current right neighbour if a merge exists for the two.
    const auto offer = [&](size_t left) {
        const size_t right = next[left];
        if (right == none)
            return;
        const auto found = m_merges.find(pairKey(symbols[left], symbols[right]));
        if (found != m_merges.end())
            queue.push({ found->second.rank, left, right, symbols[left], symbols[right], found->second.id });
    };
    for (size_t i = 0; i < count; ++i)
        offer(i);
    std::vector<bool> gone(count, false);
    while (!queue.empty() && !CancelHandle::isCancelled(stop)) {
        const Candidate pair = queue.top();
        queue.pop();
        // For a, b, c with the merges b+c (rank 0), a+bc (rank 1) and a+b (rank 5), b+c goes first
        // and a+bc is queued and applied; a+b then comes up with next[0] no longer 1 and is
        // dropped. A swallowed symbol keeps its old next entry, so gone must be checked as well.
        if (gone[pair.left] || next[pair.left] != pair.right || symbols[pair.left] != pair.leftId || symbols[pair.right] != pair.rightId)
            continue;
        // The left slot takes the merged id and the right one is unlinked. Indices never shift,
        // which keeps the queued candidates meaningful.
        symbols[pair.left] = pair.merged;
        gone[pair.right] = true;
        next[pair.left] = next[pair.right];
        if (next[pair.left] != none)
            previous[next[pair.left]] = pair.left;
        // Only the pairs on either side of the merged symbol are new, so only these two are
        // offered.
        if (previous[pair.left] != none)
            offer(previous[pair.left]);
        offer(pair.left);
    }
    std::vector<int> merged;
    // Slot 0 is never swallowed, since a merge removes only its right-hand symbol, so the list
    // always starts there. An empty word starts at none and yields nothing.
    for (size_t i = count ? 0 : none; i != none; i = next[i])
        merged.push_back(symbols[i]);
    symbols = std::move(merged);
}

// An added token takes precedence over a vocabulary entry with the same id. An id that neither
// table knows gives empty bytes rather than an error.
QByteArray Tokenizer::tokenBytes(int id) const
{
    if (const auto added = m_addedTokenBytes.find(id); added != m_addedTokenBytes.end())
        return added->second;
    return id >= 0 && size_t(id) < m_tokenBytes.size() ? m_tokenBytes[size_t(id)] : QByteArray();
}

QString Tokenizer::decode(const std::vector<int>& ids) const
{
    // Joins all bytes before decoding, since a character may be spread over tokens: C3 and A9
    // decoded separately would not give "é".
    QByteArray bytes;
    for (int id : ids)
        bytes.append(tokenBytes(id));
    return QString::fromUtf8(bytes);
}

// Added tokens are compared by their literal content, vocabulary entries by their byte-level
// spelling, in which a leading space is code point 288.
std::optional<int> Tokenizer::tokenId(const QString& token) const
{
    for (const AddedToken& added : m_addedTokens) {
        if (added.content == token)
            return added.id;
    }
    const auto found = m_vocabulary.find(token.toStdString());
    return found == m_vocabulary.end() ? std::nullopt : std::optional<int>(found->second);
}
