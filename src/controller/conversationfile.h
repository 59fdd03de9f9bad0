#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The examiner conversation of a session and its file "conversation.json": a compact JSON array
// of messages, each {"role": ..., "content": [blocks]}.
namespace ConversationFile {

inline constexpr QLatin1StringView fileName { "conversation.json" };

// Writes the conversation whole and atomically into `folder`; a failed write leaves the old file.
bool write(const QString &folder, const QJsonArray &conversation);

// The stored conversation, or an empty array when the file is missing, unreadable, not JSON, or
// not an array of objects.
QJsonArray read(const QString &folder);

QJsonObject message(const QString &role, const QJsonArray &content);
QJsonObject textBlock(const QString &text);

// The role of the conversation's last message, or the empty text when it has none.
QString lastRole(const QJsonArray &conversation);

// The examiner turn that closes a conversation ending with the student's words.
QJsonObject closingReply();
// The text of `closingReply()`'s one block: compact JSON with its keys in a fixed order.
QString closingReplyText();

// The student's answer to question `index` (from 0) when the student ended the viva during it.
QJsonObject cutShortAnswer(qint64 index, const QString &answer);

} // namespace ConversationFile
