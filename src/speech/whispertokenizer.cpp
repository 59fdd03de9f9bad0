/*
 * Turns text into token ids and back with byte-level BPE. The constructor loads the model's files
 * into hash tables, which the const methods only read. encode() cuts text into pieces, and
 * encodePiece() spells each piece's UTF-8 bytes in the characters of byteMap(), merges neighbours
 * by rank and looks up the ids. decode() and tokensFile() go the other way, from id to raw bytes.
 * Text such as "<|translate|>" is split at its brackets by encode(), so its id has to come from
 * special().
 */
#include "whispertokenizer.h"

#include "modelerror.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <map>

namespace {

// GPT-2's reversible map from bytes to printable characters: the vocabulary spells every byte
// sequence with these.
struct ByteMap
{
    QChar toChar[256];
    QHash<QChar, char> toByte;

    // Printable bytes stand for themselves; the other 68 take the characters from U+0100 upwards,
    // in byte order. A space (0x20) is the 33rd of these, so it becomes 256 + 32 = U+0120, and no
    // mapped character is a space or a control character.
    ByteMap()
    {
        std::vector<int> bytes;
        for (int b = '!'; b <= '~'; ++b)
            bytes.push_back(b);
        for (int b = 0xA1; b <= 0xAC; ++b)
            bytes.push_back(b);
        for (int b = 0xAE; b <= 0xFF; ++b)
            bytes.push_back(b);
        std::vector<int> chars = bytes;
        int extra = 0;
        for (int b = 0; b < 256; ++b) {
            if (std::find(bytes.begin(), bytes.end(), b) == bytes.end()) {
                bytes.push_back(b);
                chars.push_back(256 + extra++);
            }
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            toChar[bytes[i]] = QChar(char16_t(chars[i]));
            toByte.insert(QChar(char16_t(chars[i])), char(bytes[i]));
        }
    }
};

const ByteMap &byteMap()
{
    static const ByteMap map;
    return map;
}

QByteArray readFile(const QDir &dir, const char *name)
{
    QFile file(dir.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("The model file %1 is missing.")
                             .arg(QLatin1String(name))
                             .toStdString());
    return file.readAll();
}

QJsonObject readObject(const QDir &dir, const char *name)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(dir, name), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ModelError(QStringLiteral("The model file %1 is damaged.")
                             .arg(QLatin1String(name))
                             .toStdString());
    return doc.object();
}

} // namespace

WhisperTokenizer::WhisperTokenizer(const QString &folder)
{
    const QDir dir(folder);
    const QJsonObject vocab = readObject(dir, "vocab.json");
    const ByteMap &map = byteMap();
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        // The default of -1 makes a value that is not a number fail the same check as a negative
        // id.
        const int id = it.value().toInt(-1);
        if (id < 0)
            throw ModelError("The model file vocab.json is damaged.");
        m_vocab.insert(it.key(), id);
        QByteArray raw;
        bool ordinary = true;
        for (QChar c : it.key()) {
            const auto b = map.toByte.constFind(c);
            if (b == map.toByte.constEnd()) {
                // A character outside the byte map means the entry is not a spelling of bytes: it
                // keeps its id in m_vocab but gets no raw bytes, so decode() and tokensFile()
                // leave it out.
                ordinary = false;
                break;
            }
            raw.append(*b);
        }
        if (ordinary)
            m_bytes.insert(id, raw);
    }
    const QJsonObject added = readObject(dir, "added_tokens.json");
    for (auto it = added.begin(); it != added.end(); ++it)
        m_special.insert(it.key(), it.value().toInt());
    // <|endoftext|> lives in vocab.json.
    for (const QString &token : { QStringLiteral("<|endoftext|>") }) {
        // Must follow the vocabulary loop. The token is plain ASCII and so passed there as
        // ordinary text; without the removal tokensFile() would list it and decode() would print
        // it.
        if (const auto v = m_vocab.constFind(token); v != m_vocab.constEnd()) {
            m_special.insert(token, *v);
            m_bytes.remove(*v);
        }
    }

    const QList<QByteArray> lines = readFile(dir, "merges.txt").split('\n');
    int rank = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || line.startsWith("#version"))
            continue;
        // The rank is the position among the merge lines, a lower one merging first. Skipped lines
        // use up no rank, and trimming drops the carriage return of a CRLF file, which would
        // otherwise be part of the key.
        m_ranks.insert(QString::fromUtf8(line.trimmed()), rank++);
    }
    if (m_vocab.size() < 1000 || m_ranks.isEmpty())
        throw ModelError("The model's vocabulary files are damaged.");
}

int WhisperTokenizer::special(const QString &token) const
{
    const int id = special(token, -1);
    if (id < 0)
        throw ModelError(QStringLiteral("The model's vocabulary lacks %1.").arg(token).toStdString());
    return id;
}

int WhisperTokenizer::special(const QString &token, int fallback) const
{
    return m_special.value(token, fallback);
}

std::vector<std::pair<QString, int>> WhisperTokenizer::languages() const
{
    static const QRegularExpression code(QStringLiteral("^<\\|([a-z]{2,3}|haw)\\|>$"));
    std::vector<std::pair<QString, int>> out;
    // The codes are taken from the ids strictly between these two tokens. If either is absent, its
    // fallback leaves that end of the range open.
    const int sot = special(QStringLiteral("<|startoftranscript|>"), -1);
    const int translate = special(QStringLiteral("<|translate|>"), INT_MAX);
    for (auto it = m_special.begin(); it != m_special.end(); ++it) {
        const QRegularExpressionMatch m = code.match(it.key());
        if (m.hasMatch() && it.value() > sot && it.value() < translate)
            out.emplace_back(m.captured(1), it.value());
    }
    // QHash iterates in no fixed order, so the id order has to be made here.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return out;
}

std::vector<int> WhisperTokenizer::nonSpeechTokens() const
{
    const QStringList symbols = QStringLiteral(
        "\" # ( ) * + / : ; < = > @ [ \\ ] ^ _ ` { | } ~ 「 」 『 』 << >> <<< >>> -- --- -( -[ (' "
        "(\" (( )) ((( ))) [[ ]] {{ }} ♪♪ ♪♪♪ ♩ ♪ ♫ ♬ ♭ ♮ ♯")
                                    .split(u' ', Qt::SkipEmptyParts);
    std::vector<int> out;
    auto add = [&out](const QList<int> &ids) {
        // Only a symbol that encodes to exactly one id counts: the pieces of a longer encoding can
        // also belong to other text.
        if (ids.size() == 1 && std::find(out.begin(), out.end(), ids.front()) == out.end())
            out.push_back(ids.front());
    };
    for (const QString &s : symbols) {
        add(encode(s));
        // With a leading space the symbol is another byte sequence and can have a token of its
        // own.
        add(encode(u' ' + s));
    }
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray WhisperTokenizer::tokensFile() const
{
    // Sorts by id, as the hash has no order. Base64 keeps each entry to one field on one line even
    // when its bytes are a space, a line break or part of a character: " a" becomes "IGE=".
    std::map<int, QByteArray> ordered;
    for (auto it = m_bytes.begin(); it != m_bytes.end(); ++it)
        ordered.emplace(it.key(), it.value());
    QByteArray out;
    for (const auto &[id, raw] : ordered) {
        out += raw.toBase64();
        out += ' ';
        out += QByteArray::number(id);
        out += '\n';
    }
    return out;
}

QList<int> WhisperTokenizer::encode(const QString &text) const
{
    static const QRegularExpression pieces(
        QStringLiteral("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<int> out;
    for (auto it = pieces.globalMatch(text); it.hasNext();)
        out += encodePiece(it.next().captured());
    return out;
}

QList<int> WhisperTokenizer::encodePiece(const QString &piece) const
{
    const ByteMap &map = byteMap();
    QStringList symbols;
    // The cast matters where char is signed: bytes from 0x80 up would index before the array. "é"
    // starts as two symbols, one per byte.
    for (char b : piece.toUtf8())
        symbols.append(QString(map.toChar[uchar(b)]));
    // Merge the best-ranked neighbouring pair until no pair is in the merge list.
    while (symbols.size() > 1) {
        int best = -1;
        int bestRank = INT_MAX;
        for (int i = 0; i + 1 < symbols.size(); ++i) {
            const int rank = m_ranks.value(symbols[i] + u' ' + symbols[i + 1], INT_MAX);
            // Pairs without a rank count as INT_MAX and can't pass this test, so best stays -1
            // when nothing is left to merge. Each round that does merge shortens the list, which
            // ends the loop.
            if (rank < bestRank) {
                bestRank = rank;
                best = i;
            }
        }
        if (best < 0)
            break;
        const QString merged = symbols[best] + symbols[best + 1];
        // Every occurrence of the pair merges in one pass, left to right.
        QStringList next;
        for (int i = 0; i < symbols.size(); ++i) {
            // The same text can come from different pairs ("ab" + "c" and "a" + "bc"), so the rank
            // is compared too.
            if (i + 1 < symbols.size() && symbols[i] + symbols[i + 1] == merged
                && m_ranks.value(symbols[i] + u' ' + symbols[i + 1], INT_MAX) == bestRank) {
                next.append(merged);
                // Skips the right half, which is used up: "a a a" with the pair "a a" gives "aa",
                // "a".
                ++i;
            } else {
                next.append(symbols[i]);
            }
        }
        symbols = next;
    }
    QList<int> ids;
    for (const QString &s : symbols) {
        const auto id = m_vocab.constFind(s);
        if (id != m_vocab.constEnd())
            ids.append(*id);
    }
    return ids;
}

QString WhisperTokenizer::decode(const QList<int> &ids) const
{
    QByteArray raw;
    // Bytes are joined before the conversion because one character may be spread over several
    // tokens. An id without raw bytes, such as that of <|endoftext|>, adds nothing.
    for (int id : ids)
        raw += m_bytes.value(id);
    return QString::fromUtf8(raw);
}
