/*
 * Stores and loads a conversation as one JSON array and builds the messages that go into it.
 * message() and textBlock() give the common shape, which closingReply() and cutShortAnswer() fill
 * for a viva that ends early or needs a last word. The functions share no state; the caller holds
 * the array and appends to it.
 */
#include "conversationfile.h"

#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace ConversationFile {

bool write(const QString &folder, const QJsonArray &conversation)
{
    return AtomicFile::write(QDir(folder).filePath(fileName),
        QJsonDocument(conversation).toJson(QJsonDocument::Compact));
}

QJsonArray read(const QString &folder)
{
    QFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray array = document.array();
    // One entry that is not an object rejects the whole file, so the caller gets all of the
    // conversation or none. A stored empty array looks the same as a failed read.
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            return {};
    }
    return array;
}

QJsonObject message(const QString &role, const QJsonArray &content)
{
    return QJsonObject { { QStringLiteral("role"), role }, { QStringLiteral("content"), content } };
}

QJsonObject textBlock(const QString &text)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
        { QStringLiteral("text"), text } };
}

QString lastRole(const QJsonArray &conversation)
{
    if (conversation.isEmpty())
        return {};
    // toObject() gives an empty object for any other kind of value, so a malformed last entry also
    // yields the empty text.
    const QJsonValue role = conversation.last().toObject().value(QLatin1String("role"));
    return role.isString() ? role.toString() : QString();
}

QString closingReplyText()
{
    // Written by hand: QJsonObject would sort the keys.
    return QStringLiteral("{\"reaction\":\"Thank you, that concludes the viva.\",\"question\":\"\","
                          "\"kind\":\"closing\",\"criterion\":\"delivery\",\"end_viva\":true,"
                          "\"private_note\":\"\"}");
}

QJsonObject closingReply()
{
    // The reply goes in as a string rather than as nested JSON, so its key order survives when the
    // conversation is serialised.
    return message(QStringLiteral("assistant"), QJsonArray { textBlock(closingReplyText()) });
}

QJsonObject cutShortAnswer(qint64 index, const QString &answer)
{
    // index counts from 0 and the wording from 1: index 2 reads "question 3".
    const QString text = QStringLiteral("STUDENT'S ANSWER to question ")
        + QString::number(index + 1) + QStringLiteral(": ") + answer
        + QStringLiteral("\n(The student ended the viva here.)");
    return message(QStringLiteral("user"), QJsonArray { textBlock(text) });
}

} // namespace ConversationFile
