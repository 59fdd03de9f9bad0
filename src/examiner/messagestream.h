#pragma once

#include "claudeclient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// Assembles one Messages API reply from its server-sent-event stream. Bytes go in as they
// arrive, in pieces of any size; lines split across pieces are joined first.
class MessageStream
{
public:
    // Throws ClientError::http(529, ...) on an in-stream error event.
    void feed(const QByteArray &bytes);
    // The body has ended: the remaining line is read, tool input parsed, and the reply returned.
    // Throws ClientError::refusal or ClientError::truncated.
    ClaudeClient::Response finish();

private:
    void line(QByteArrayView bytes);
    void event(const QJsonObject &event);
    void delta(qint64 index, const QJsonObject &delta);

    QByteArray m_pending;
    QMap<qint64, QJsonObject> m_blocks;
    QMap<qint64, QString> m_partialInput;
    QJsonObject m_usage;
    QString m_stopReason;
    QString m_refusalDetail;
};
