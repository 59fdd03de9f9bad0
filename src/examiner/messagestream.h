#pragma once

#include "claudeclient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// Assembles one Messages API reply from its server-sent-event stream. Bytes go in as they
// arrive, in pieces of any size; lines split across pieces are joined first. The cost is linear
// in the bytes fed, however the reply is cut into pieces and deltas.
//
// A reply is refused as too large past any of three bounds, each far beyond what the service
// sends for the largest request made (64000 output tokens: some 300 K characters, in a stream
// of a few MB with one short event per delta), so that a runaway or hostile server costs at most
// about twice maxReplyBytes of memory, never the size of what it sends.
class MessageStream
{
public:
    // One line (one event): the service's longest are a few KB.
    static constexpr qsizetype maxLineBytes = qsizetype(1) << 20;
    // The whole stream.
    static constexpr qsizetype maxReplyBytes = qsizetype(16) << 20;
    // The texts kept from the deltas (text, thinking, tool input), in characters.
    static constexpr qsizetype maxTextCharacters = 4'000'000;

    // Throws ClientError::http(529, ...) on an in-stream error event, ClientError::tooLarge past
    // one of the bounds above.
    void feed(QByteArrayView bytes);
    // The body has ended: the remaining line is read, tool input parsed, and the reply returned.
    // Throws ClientError::refusal or ClientError::truncated.
    ClaudeClient::Response finish();

private:
    // A text as it grows, in UTF-8 pieces: the whole is never copied while it grows, and is
    // decoded once, into a string of the right size, the pieces released as they go.
    class Text
    {
    public:
        void append(QStringView text);
        QString take();
        QByteArray takeUtf8();

    private:
        QList<QByteArray> m_pieces;
        qsizetype m_bytes = 0;
    };

    // A block as it grows: the streamed texts are kept apart and written into it once.
    struct Block
    {
        QJsonObject fields;
        std::optional<Text> text;
        std::optional<Text> thinking;
    };

    void line(QByteArrayView bytes);
    void event(const QJsonObject &event);
    void delta(qint64 index, const QJsonObject &delta);
    static QJsonObject built(Block &block);
    void appendText(Text &to, const QJsonValue &value);
    static void start(std::optional<Text> &text, const QJsonValue &initial);

    QByteArray m_pending;
    qsizetype m_scanned = 0; // the bytes of m_pending already known to hold no line end
    qsizetype m_fed = 0;
    qsizetype m_textCharacters = 0;
    QMap<qint64, Block> m_blocks;
    QMap<qint64, Text> m_partialInput;
    QJsonObject m_usage;
    QString m_stopReason;
    QString m_refusalDetail;
};
