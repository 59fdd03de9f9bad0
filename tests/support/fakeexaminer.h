#pragma once

#include "gate.h"
#include "vivaexaminer.h"

#include <QList>

#include <memory>
#include <optional>

// A request to the fake examiner that waits until the test answers it.
template <typename Reply> struct PendingRequest
{
    Gate answered { false };
    std::optional<Reply> reply;
    std::optional<QString> failure;

    void succeed(Reply value)
    {
        reply = std::move(value);
        answered.open();
    }
    void fail(const QString &reason)
    {
        failure = reason;
        answered.open();
    }
};

struct TurnRequest : PendingRequest<VivaExaminer::Turn>
{
    QJsonArray conversation;
};

struct GradeRequest : PendingRequest<Scorecard>
{
    QJsonArray conversation;
    VivaSession session;
};

struct NotesRequest : PendingRequest<VivaExaminer::NotesReply>
{
    QString previousNotes;
    QString newTranscript;
    double elapsed = 0;
    std::optional<QString> latestSlide;
    bool allowInterjection = false;

    void answer(const QString &notes, const QString &interjection = {})
    {
        succeed({ notes, interjection });
    }
};

struct CompareRequest : PendingRequest<ProgressComparison>
{
    VivaSession previous;
    VivaSession current;
};

// What every fake examiner of a test was built from and was asked; outlives the examiners.
struct ExaminerLog
{
    QList<ExaminerSetup> setups;
    QList<std::shared_ptr<TurnRequest>> turns;
    QList<std::shared_ptr<NotesRequest>> notes;
    QList<std::shared_ptr<GradeRequest>> grades;
    QList<std::shared_ptr<CompareRequest>> comparisons;
    // The answer messages built: the answered turn, its new screenshots and "remaining".
    struct Answer
    {
        QATurn turn;
        QList<SlideCapture> newSlides;
        qint64 remaining;
    };
    QList<Answer> answers;
    int presentationRecords = 0;
};

// The examiner stand-in: builds simple marked messages and leaves every request pending until
// the test answers it through the log.
class FakeExaminer : public VivaExaminer
{
public:
    explicit FakeExaminer(std::shared_ptr<ExaminerLog> log)
        : m_log(std::move(log))
    { }

    static ExaminerFactory factory(std::shared_ptr<ExaminerLog> log);

    // The content of a reply that carries `reply` as the examiner's JSON text.
    static Turn turn(const TurnReply &reply);
    static TurnReply question(const QString &reaction, const QString &question);
    static TurnReply closing(const QString &reaction);

    // "RECORD <presentation segments>" as one text block.
    QJsonArray presentationRecord(const VivaSession &session, const QString &folder) const override;
    // "ANSWER <index>: <answer> | remaining <n> | slides <k>" as one text block.
    QJsonArray answerMessage(const QATurn &turn, const QList<SlideCapture> &newSlides,
        const QString &folder, qint64 remaining) const override;

    QCoro::Task<Turn> nextTurn(QJsonArray conversation) override;
    QCoro::Task<NotesReply> liveNotes(QString previousNotes, QString newTranscript, double elapsed,
        std::optional<QString> latestSlide, bool allowInterjection) override;
    QCoro::Task<Scorecard> grade(QJsonArray conversation, VivaSession session) override;
    QCoro::Task<ProgressComparison> compare(VivaSession previous, VivaSession current) override;

private:
    std::shared_ptr<ExaminerLog> m_log;
};
