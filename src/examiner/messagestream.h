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
class MessageStream
{
public:
    // One line (one event) longer than this is refused rather than held in memory.
    static constexpr qsizetype maxLineBytes = qsizetype(64) << 20;

    // Throws ClientError::http(529, ...) on an in-stream error event, ClientError::tooLarge on
    // a line over maxLineBytes.
    void feed(QByteArrayView bytes);
    // The body has ended: the remaining line is read, tool input parsed, and the reply returned.
    // Throws ClientError::refusal or ClientError::truncated.
    ClaudeClient::Response finish();

private:
    // A block as it grows: the streamed texts are kept apart and written into it once.
    struct Block
    {
        QJsonObject fields;
        std::optional<QString> text;
        std::optional<QString> thinking;
    };

    void line(QByteArrayView bytes);
    void event(const QJsonObject &event);
    void delta(qint64 index, const QJsonObject &delta);
    static QJsonObject built(Block &block);

    QByteArray m_pending;
    qsizetype m_scanned = 0; // the bytes of m_pending already known to hold no line end
    QMap<qint64, Block> m_blocks;
    QMap<qint64, QString> m_partialInput;
    QJsonObject m_usage;
    QString m_stopReason;
    QString m_refusalDetail;
};
