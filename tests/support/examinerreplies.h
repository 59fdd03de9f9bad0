#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The examiner's replies as a test server or fake tool sends them.
namespace ExaminerReplies {

// One line of JSON, as the model writes a structured reply.
inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A question turn on the "evaluation" criterion; an ending turn when endViva is set.
inline QJsonObject turn(const QString &question, bool endViva = false,
    const QString &reaction = QStringLiteral("Thank you."))
{
    return { { "reaction", reaction }, { "question", question }, { "kind", "probe" },
        { "criterion", "evaluation" }, { "end_viva", endViva }, { "private_note", "noted" } };
}

} // namespace ExaminerReplies
