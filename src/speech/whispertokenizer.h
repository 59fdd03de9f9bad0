#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

// Whisper's byte-level BPE vocabulary (vocab.json, merges.txt and added_tokens.json as the hub
// publishes them): encodes a prompt into token ids and writes the token table the recogniser
// reads. Throws ModelError when a file is missing or damaged.
class WhisperTokenizer
{
public:
    explicit WhisperTokenizer(const QString &folder);

    QList<int> encode(const QString &text) const;
    QString decode(const QList<int> &ids) const;

    // The id of a special token such as "<|startoftranscript|>"; throws ModelError when absent.
    int special(const QString &token) const;
    int special(const QString &token, int fallback) const;
    // Language codes and their token ids, in id order.
    std::vector<std::pair<QString, int>> languages() const;
    // Tokens of symbols that are never speech (music marks, brackets), as Whisper lists them.
    std::vector<int> nonSpeechTokens() const;
    // One line per ordinary token: its bytes in base64, a space, its id.
    QByteArray tokensFile() const;

private:
    QList<int> encodePiece(const QString &piece) const;

    QHash<QString, int> m_vocab; // byte-level text -> id
    QHash<int, QByteArray> m_bytes; // id -> raw bytes
    QHash<QString, int> m_ranks; // "a b" -> merge rank
    QHash<QString, int> m_special;
};
