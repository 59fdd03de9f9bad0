#include "messagestream.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <optional>

namespace {

// Spaces and tabs at both ends; line breaks cannot occur inside one line.
QString trimBlanks(const QString &text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

QString textOr(const QJsonValue &value, const QString &fallback = {})
{
    return value.isString() ? value.toString() : fallback;
}

std::optional<QJsonValue> parseDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

} // namespace

void MessageStream::feed(const QByteArray &bytes)
{
    m_pending.append(bytes);
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < m_pending.size() && m_pending.at(end) != '\n' && m_pending.at(end) != '\r')
            ++end;
        if (end == m_pending.size())
            break;
        qsizetype next = end + 1;
        if (m_pending.at(end) == '\r') {
            // "\r\n" is one terminator; wait for the next piece to tell.
            if (next == m_pending.size())
                break;
            if (m_pending.at(next) == '\n')
                ++next;
        }
        const QByteArrayView text(m_pending.constData() + start, end - start);
        start = next;
        line(text);
    }
    m_pending.remove(0, start);
}

ClaudeClient::Response MessageStream::finish()
{
    if (!m_pending.isEmpty()) {
        QByteArray rest = std::exchange(m_pending, {});
        if (rest.endsWith('\r'))
            rest.chop(1);
        line(rest);
    }

    for (auto it = m_partialInput.cbegin(); it != m_partialInput.cend(); ++it) {
        const auto block = m_blocks.find(it.key());
        if (block == m_blocks.end())
            continue;
        if (const auto input = parseDocument(it.value().toUtf8()))
            block->insert(QStringLiteral("input"), *input);
    }

    if (m_stopReason == u"refusal")
        throw ClaudeClient::ClientError::refusal(
            m_refusalDetail.isEmpty() ? QStringLiteral("refusal") : m_refusalDetail);
    if (m_stopReason == u"max_tokens")
        throw ClaudeClient::ClientError::truncated();

    ClaudeClient::Response response;
    response.content = m_blocks.values();
    response.stopReason = m_stopReason;
    response.usage = m_usage;
    return response;
}

void MessageStream::line(QByteArrayView bytes)
{
    if (!bytes.startsWith("data:"))
        return;
    const QString data = trimBlanks(QString::fromUtf8(bytes.sliced(5)));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    if (!object.value(u"type").isString())
        return;
    event(object);
}

void MessageStream::event(const QJsonObject &event)
{
    const QString type = event.value(u"type").toString();
    if (type == u"message_start") {
        const QJsonValue message = event.value(u"message");
        if (message.isObject() && message.toObject().value(u"usage").isObject())
            m_usage = message.toObject().value(u"usage").toObject();
    } else if (type == u"content_block_start") {
        const auto index = integer(event.value(u"index"));
        const QJsonValue block = event.value(u"content_block");
        if (index && block.isObject())
            m_blocks.insert(*index, block.toObject());
    } else if (type == u"content_block_delta") {
        const auto index = integer(event.value(u"index"));
        const QJsonValue delta = event.value(u"delta");
        if (index && delta.isObject() && delta.toObject().value(u"type").isString())
            this->delta(*index, delta.toObject());
    } else if (type == u"message_delta") {
        const QJsonValue delta = event.value(u"delta");
        if (delta.isObject()) {
            const QJsonObject fields = delta.toObject();
            if (fields.value(u"stop_reason").isString())
                m_stopReason = fields.value(u"stop_reason").toString();
            const QJsonValue details = fields.value(u"stop_details");
            if (details.isObject()) {
                const QJsonObject detail = details.toObject();
                m_refusalDetail
                    = textOr(detail.value(u"category"), textOr(detail.value(u"explanation")));
            }
        }
        const QJsonValue usage = event.value(u"usage");
        if (usage.isObject()) {
            const QJsonObject newer = usage.toObject();
            for (auto it = newer.begin(); it != newer.end(); ++it)
                m_usage.insert(it.key(), it.value());
        }
    } else if (type == u"error") {
        const QJsonValue error = event.value(u"error");
        QString message = QStringLiteral("stream error");
        if (error.isObject() && error.toObject().value(u"message").isString())
            message = error.toObject().value(u"message").toString();
        throw ClaudeClient::ClientError::http(529, message);
    }
}

void MessageStream::delta(qint64 index, const QJsonObject &delta)
{
    const auto found = m_blocks.find(index);
    if (found == m_blocks.end())
        return;
    QJsonObject &block = *found;
    const QString type = delta.value(u"type").toString();
    if (type == u"text_delta") {
        block.insert(
            QStringLiteral("text"), textOr(block.value(u"text")) + textOr(delta.value(u"text")));
    } else if (type == u"thinking_delta") {
        block.insert(QStringLiteral("thinking"),
            textOr(block.value(u"thinking")) + textOr(delta.value(u"thinking")));
    } else if (type == u"signature_delta") {
        block.insert(QStringLiteral("signature"), textOr(delta.value(u"signature")));
    } else if (type == u"input_json_delta") {
        m_partialInput[index] += textOr(delta.value(u"partial_json"));
    }
}
