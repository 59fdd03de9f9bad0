/*
 * Rebuilds one streamed reply from raw bytes. feed() cuts the bytes into lines, line() keeps those
 * that carry a JSON object with a text type, and event() and delta() sort each object into the
 * content blocks, the usage, and the stop reason. Blocks are held by index, with their growing
 * texts beside them, until a stop event or finish() writes the texts in. finish() comes last,
 * after every piece has been fed: it reads the unterminated tail, empties the collected blocks,
 * and either returns the reply or throws.
 */
#include "messagestream.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <cstring>
#include <optional>

namespace {

bool isBlank(char32_t c)
{
    // A tab is a control character, not a space separator, so it is tested by itself. The category
    // also takes in wider spaces such as U+00A0 and U+3000.
    return c == u'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Spaces and tabs at both ends; line breaks cannot occur inside one line.
QString trimBlanks(const QString &text)
{
    // Looking at single UTF-16 units is enough: every space separator lies in the basic plane, so
    // half of a surrogate pair never matches.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// The code point that valid UTF-8 begins with at `at`, and its length in bytes.
std::pair<char32_t, qsizetype> codePointAt(QByteArrayView bytes, qsizetype at)
{
    // char may be signed; without the uchar step a byte such as 0xE3 would widen to a huge value.
    const auto byte = [&](qsizetype i) { return char32_t(uchar(bytes[at + i])); };
    const char32_t lead = byte(0);
    if (lead < 0x80)
        return { lead, 1 };
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the payload bits of the lead byte. For E3 80 80 the length is 3, the mask
    // 0x3F >> 2 = 0x0F, and the lead gives 3; two shifts by 6 then make 0x3000.
    char32_t c = lead & (0x3F >> (length - 1));
    for (qsizetype i = 1; i < length; ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return { c, length };
}

// The same trimming on valid UTF-8, without decoding the whole line.
QByteArrayView trimBlanks(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end) {
        const auto [c, length] = codePointAt(bytes, begin);
        if (!isBlank(c))
            break;
        begin += length;
    }
    while (end > begin) {
        // Continuation bytes have the form 10xxxxxx, so stepping back over them finds the lead
        // byte of the last character.
        qsizetype start = end - 1;
        while (start > begin && (uchar(bytes[start]) & 0xC0) == 0x80)
            --start;
        if (!isBlank(codePointAt(bytes, start).first))
            break;
        end = start;
    }
    return bytes.sliced(begin, end - begin);
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() returns its default when the number is not a whole one, so two different
    // defaults expose that case: 7 gives 7 and 7, while 1.5 gives 0 and 1 and is refused.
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

// The object or array in the bytes, or none when they do not parse, which includes empty input.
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

// The position of the first CR or LF at or after `from`, or the size.
qsizetype lineEnd(const QByteArray &bytes, qsizetype from)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = from; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            return i;
    }
    return size;
}

ClaudeClient::ClientError tooLarge(const QString &what)
{
    return ClaudeClient::ClientError::tooLarge(
        QStringLiteral("The examiner's reply is too large: ") + what + u'.');
}

ClaudeClient::ClientError tooLongLine()
{
    return tooLarge(
        QStringLiteral("one event is over %1 MiB").arg(MessageStream::maxLineBytes >> 20));
}

} // namespace

void MessageStream::feed(QByteArrayView bytes)
{
    // Counted before the piece is stored, so a piece that crosses the limit is never added to the
    // buffer.
    m_fed += bytes.size();
    if (m_fed > maxReplyBytes)
        throw tooLarge(QStringLiteral("it is over %1 MiB").arg(maxReplyBytes >> 20));
    m_pending.append(bytes);
    qsizetype start = 0;
    for (;;) {
        // Only the bytes that arrived since the last piece need looking at.
        const qsizetype end = lineEnd(m_pending, std::max(start, m_scanned));
        if (end == m_pending.size()) {
            m_scanned = end;
            break;
        }
        qsizetype next = end + 1;
        if (m_pending.at(end) == '\r') {
            // "\r\n" is one terminator; wait for the next piece to tell.
            if (next == m_pending.size()) {
                // The mark stays on the '\r' itself, not past it, so the next call finds it again
                // and can see whether '\n' follows. Going past it would lose the line end.
                m_scanned = end;
                break;
            }
            if (m_pending.at(next) == '\n')
                ++next;
        }
        if (end - start > maxLineBytes)
            throw tooLongLine();
        // A view into m_pending, not a copy. It holds because the buffer is left unchanged until
        // the loop is over.
        const QByteArrayView text(m_pending.constData() + start, end - start);
        start = next;
        line(text);
    }
    // The unfinished tail is measured too; otherwise a line that never ends could grow up to the
    // limit of the whole stream.
    if (m_pending.size() - start > maxLineBytes)
        throw tooLongLine();
    // Finished lines are removed once per call, not one by one, which would move the rest of the
    // buffer for every line. m_scanned is at least start here, so it stays non-negative after the
    // shift.
    m_pending.remove(0, start);
    m_scanned -= start;
}

ClaudeClient::Response MessageStream::finish()
{
    if (!m_pending.isEmpty()) {
        QByteArray rest = std::exchange(m_pending, {});
        m_scanned = 0;
        // feed() holds back a final '\r' while waiting for a possible '\n'; here it is known to be
        // the terminator.
        if (rest.endsWith('\r'))
            rest.chop(1);
        line(rest);
    }

    // The map orders the blocks by index, whatever order they arrived in. Blocks that never got a
    // stop event receive their texts here.
    QMap<qint64, QJsonObject> blocks;
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
        blocks.insert(it.key(), built(*it));
    m_blocks.clear();
    for (auto it = m_partialInput.begin(); it != m_partialInput.end(); ++it) {
        const auto block = blocks.find(it.key());
        if (block == blocks.end())
            continue;
        // Tool input is only parsed now, since its fragments are not valid JSON alone. When the
        // joined text does not parse, the block keeps the input it started with.
        if (const auto input = parseDocument(it->takeUtf8()))
            block->insert(QStringLiteral("input"), *input);
    }

    // Only these two stop reasons become errors; any other, or none at all, is passed on in the
    // response.
    if (m_stopReason == u"refusal")
        throw ClaudeClient::ClientError::refusal(
            m_refusalDetail.isEmpty() ? QStringLiteral("refusal") : m_refusalDetail);
    if (m_stopReason == u"max_tokens")
        throw ClaudeClient::ClientError::truncated();

    ClaudeClient::Response response;
    response.content = blocks.values();
    response.stopReason = m_stopReason;
    response.usage = m_usage;
    return response;
}

void MessageStream::line(QByteArrayView bytes)
{
    // Other fields, comments and blank lines are skipped: the event's type is read from the JSON,
    // and each data line is taken as a whole event.
    if (!bytes.startsWith("data:"))
        return;
    const QByteArrayView data = bytes.sliced(5);
    QJsonDocument document;
    QJsonParseError error;
    // codePointAt() reads as many bytes as the lead byte announces, without a bounds check, so
    // only valid UTF-8 may take this path.
    if (data.isValidUtf8()) {
        // Parsed in place: a long event is not copied on its way to the parser.
        const QByteArrayView trimmed = trimBlanks(data);
        document = QJsonDocument::fromJson(
            QByteArray::fromRawData(trimmed.data(), trimmed.size()), &error);
    } else {
        // Broken sequences read as replacement characters, as a text decoder gives them.
        document = QJsonDocument::fromJson(trimBlanks(QString::fromUtf8(data)).toUtf8(), &error);
    }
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
        // A second start with the same index replaces the block.
        if (index && block.isObject())
            m_blocks.insert(*index, Block { block.toObject(), std::nullopt, std::nullopt });
    } else if (type == u"content_block_stop") {
        // The block is complete: its texts are written into it once, here.
        const auto index = integer(event.value(u"index"));
        const auto found = index ? m_blocks.find(*index) : m_blocks.end();
        if (found != m_blocks.end())
            found->fields = built(*found);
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
            // Merged key by key, so counts from message_start survive: {input_tokens: 10,
            // output_tokens: 1} followed by {output_tokens: 50} gives 10 and 50.
            for (auto it = newer.begin(); it != newer.end(); ++it)
                m_usage.insert(it.key(), it.value());
        }
    } else if (type == u"error") {
        const QJsonValue error = event.value(u"error");
        QString message = QStringLiteral("stream error");
        if (error.isObject() && error.toObject().value(u"message").isString())
            message = error.toObject().value(u"message").toString();
        // Every in-stream error gets the same status, whatever its own type; only its message is
        // carried over.
        throw ClaudeClient::ClientError::http(529, message);
    }
}

void MessageStream::delta(qint64 index, const QJsonObject &delta)
{
    // A delta without a started block is dropped before its text is counted.
    const auto found = m_blocks.find(index);
    if (found == m_blocks.end())
        return;
    Block &block = *found;
    const QString type = delta.value(u"type").toString();
    if (type == u"text_delta") {
        start(block.text, block.fields.value(u"text"));
        appendText(*block.text, delta.value(u"text"));
    } else if (type == u"thinking_delta") {
        start(block.thinking, block.fields.value(u"thinking"));
        appendText(*block.thinking, delta.value(u"thinking"));
    } else if (type == u"signature_delta") {
        // A signature replaces the previous value, unlike the texts, which grow.
        block.fields.insert(QStringLiteral("signature"), textOr(delta.value(u"signature")));
    } else if (type == u"input_json_delta") {
        appendText(m_partialInput[index], delta.value(u"partial_json"));
    }
}

void MessageStream::start(std::optional<Text> &text, const QJsonValue &initial)
{
    // Only the first delta seeds the text with what the block already holds: "Hel" in the start
    // event and a delta "lo" give "Hello". After a stop event the text is unset, so a later delta
    // would seed from the finished value and continue it.
    if (text)
        return;
    text.emplace();
    text->append(textOr(initial));
}

void MessageStream::appendText(Text &to, const QJsonValue &value)
{
    if (!value.isString())
        return;
    const QString text = value.toString();
    // One count in UTF-16 units for all blocks and kinds of text together, checked before the text
    // is stored.
    m_textCharacters += text.size();
    if (m_textCharacters > maxTextCharacters)
        throw tooLarge(QStringLiteral("its text is over %1 million characters")
                           .arg(maxTextCharacters / 1'000'000));
    to.append(text);
}

QJsonObject MessageStream::built(Block &block)
{
    // The string is dropped as soon as the value holds it, before the block takes its copy.
    const auto write = [&block](const QString &key, std::optional<Text> &text) {
        if (!text)
            return;
        // The exchange leaves the text unset, so building the same block again in finish() does
        // not overwrite the written value.
        QJsonValue value(std::exchange(text, std::nullopt)->take());
        block.fields.insert(key, value);
    };
    write(QStringLiteral("text"), block.text);
    write(QStringLiteral("thinking"), block.thinking);
    return block.fields;
}

void MessageStream::Text::append(QStringView text)
{
    // Pieces of at least this size keep the bookkeeping small however short the deltas are.
    constexpr qsizetype pieceBytes = qsizetype(64) << 10;
    if (text.isEmpty())
        return;
    // Fullness is tested before appending and a delta is never split, so a piece may run over:
    // 65000 bytes plus 1000 makes 66000, and the next delta opens a new piece.
    if (m_pieces.isEmpty() || m_pieces.last().size() >= pieceBytes) {
        m_pieces.append(QByteArray());
        m_pieces.last().reserve(pieceBytes);
    }
    const QByteArray bytes = text.toUtf8();
    m_pieces.last() += bytes;
    m_bytes += bytes.size();
}

QString MessageStream::Text::take()
{
    // UTF-8 never has fewer bytes than the UTF-16 units it decodes to.
    QString whole(m_bytes, Qt::Uninitialized);
    QChar *end = whole.data();
    // One decoder serves all pieces, since it carries its state from one to the next.
    QStringDecoder decoder(QStringConverter::Utf8);
    for (QByteArray &piece : m_pieces)
        end = decoder.appendToBuffer(end, std::exchange(piece, {}));
    m_pieces.clear();
    m_bytes = 0;
    // Cuts the unused tail: "é" reserves two units for its two bytes but fills one.
    whole.truncate(end - whole.constData());
    return whole;
}

// Tool input stays in UTF-8 because the JSON parser takes bytes, which spares a decoding and an
// encoding.
QByteArray MessageStream::Text::takeUtf8()
{
    QByteArray whole;
    whole.reserve(m_bytes);
    for (QByteArray &piece : m_pieces)
        whole += std::exchange(piece, {});
    m_pieces.clear();
    m_bytes = 0;
    return whole;
}
