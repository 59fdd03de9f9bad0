#pragma once

#include "claudeclient.h"
#include "examiner.h"
#include "rubric.h"
#include "scorecard.h"
#include "vivasession.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The examiner of one viva as the controller uses it. The conversation is a JSON array of
// messages, each {"role": "user" | "assistant", "content": [content blocks]}. The requests throw
// on failure; what() is the user-facing description.
class VivaExaminer
{
public:
    // The examiner's replies, as the examiner decodes them.
    using TurnReply = Examiner::TurnReply;
    using NotesReply = Examiner::NotesReply;
    using Efforts = Examiner::Efforts;

    // The reply to a turn request: the reply's content blocks, appended unchanged to the
    // conversation as the examiner's message, and the same reply decoded.
    struct Turn
    {
        QJsonArray content;
        TurnReply reply;
    };

    virtual ~VivaExaminer() = default;

    // The content of the message that opens the questioning.
    virtual QJsonArray presentationRecord(
        const VivaSession &session, const QString &folder) const = 0;
    // The content of the message that carries one answer.
    virtual QJsonArray answerMessage(const QATurn &turn, const QList<SlideCapture> &newSlides,
        const QString &folder, qint64 remaining) const = 0;

    virtual QCoro::Task<Turn> nextTurn(QJsonArray conversation) = 0;
    virtual QCoro::Task<NotesReply> liveNotes(QString previousNotes, QString newTranscript,
        double elapsed, std::optional<QString> latestSlide, bool allowInterjection)
        = 0;
    virtual QCoro::Task<Scorecard> grade(QJsonArray conversation, VivaSession session) = 0;
    virtual QCoro::Task<ProgressComparison> compare(VivaSession previous, VivaSession current) = 0;
};

// Everything one viva's examiner is built from.
struct ExaminerSetup
{
    ClaudeClient client;
    Rubric rubric;
    QString materials;
    QString studentContext;
    QString panelStyle;
    VivaExaminer::Efforts efforts;
};

using ExaminerFactory = std::function<std::unique_ptr<VivaExaminer>(const ExaminerSetup &setup)>;
