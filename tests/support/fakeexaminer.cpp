/*
 * Replaces the examiner's model calls with requests that a test answers by hand. An asynchronous
 * method fills a request, appends it to the shared log and suspends; the test finds it there, sets
 * a reply or a failure, and the method resumes with that result. The two message builders answer
 * at once with short texts that show what they were given. The log is shared by all examiners from
 * one factory, so it outlives each of them.
 */
#include "fakeexaminer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

QJsonObject textBlock(const QString &text)
{
    return { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), text } };
}

// The coroutine holds its own reference, so the request stays alive even if the log drops it while
// waiting. A failure is thrown here; without one the callers dereference `reply`, so it must be
// set before the request is released.
template <typename Request> QCoro::Task<> waitForAnswer(std::shared_ptr<Request> request)
{
    co_await request->answered.wait();
    if (request->failure)
        throw std::runtime_error(request->failure->toStdString());
}

} // namespace

// Each setup is logged as an examiner is created, which lets a test count the examiners and see
// what each was configured with.
ExaminerFactory FakeExaminer::factory(std::shared_ptr<ExaminerLog> log)
{
    return [log](const ExaminerSetup &setup) {
        log->setups.append(setup);
        return std::make_unique<FakeExaminer>(log);
    };
}

// The content imitates a model's answer: a thinking block first, then a text block with the reply
// as compact JSON. Code that wants the text therefore cannot simply take the first block. The same
// reply is also stored in decoded form, so the two agree.
VivaExaminer::Turn FakeExaminer::turn(const TurnReply &reply)
{
    const QJsonObject json { { QStringLiteral("reaction"), reply.reaction },
        { QStringLiteral("question"), reply.question }, { QStringLiteral("kind"), reply.kind },
        { QStringLiteral("criterion"), reply.criterion },
        { QStringLiteral("end_viva"), reply.end_viva },
        { QStringLiteral("private_note"), reply.private_note } };
    const QJsonObject thinking { { QStringLiteral("type"), QStringLiteral("thinking") },
        { QStringLiteral("thinking"), QStringLiteral("hmm") },
        { QStringLiteral("signature"), QStringLiteral("sig") } };
    Turn result;
    result.content = QJsonArray { thinking,
        textBlock(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))) };
    result.reply = reply;
    return result;
}

VivaExaminer::TurnReply FakeExaminer::question(const QString &reaction, const QString &question)
{
    TurnReply reply;
    reply.reaction = reaction;
    reply.question = question;
    reply.kind = QStringLiteral("probe");
    reply.criterion = QStringLiteral("evidence");
    return reply;
}

// `question` is left unset, and `end_viva` is what sets this reply apart from the one question()
// builds.
VivaExaminer::TurnReply FakeExaminer::closing(const QString &reaction)
{
    TurnReply reply;
    reply.reaction = reaction;
    reply.kind = QStringLiteral("closing");
    reply.criterion = QStringLiteral("delivery");
    reply.end_viva = true;
    return reply;
}

// Only segments of the presentation phase count: two of those and one from another phase give
// "RECORD 2". The counter can change in a const method because it lives in the shared log.
QJsonArray FakeExaminer::presentationRecord(const VivaSession &session, const QString &) const
{
    ++m_log->presentationRecords;
    qsizetype segments = 0;
    for (const TranscriptSegment &segment : session.transcript)
        segments += segment.phase == QLatin1String("presentation") ? 1 : 0;
    return { textBlock(QStringLiteral("RECORD %1").arg(segments)) };
}

// For turn 1 with the answer "Yes", 90 remaining and two slides, the text is "ANSWER 1: Yes |
// remaining 90 | slides 2", so a test can find the values again in a later conversation.
QJsonArray FakeExaminer::answerMessage(const QATurn &turn, const QList<SlideCapture> &newSlides,
    const QString &, qint64 remaining) const
{
    m_log->answers.append({ turn, newSlides, remaining });
    return { textBlock(QStringLiteral("ANSWER %1: %2 | remaining %3 | slides %4")
                           .arg(turn.index)
                           .arg(turn.answer)
                           .arg(remaining)
                           .arg(newSlides.size())) };
}

QCoro::Task<VivaExaminer::Turn> FakeExaminer::nextTurn(QJsonArray conversation)
{
    auto request = std::make_shared<TurnRequest>();
    request->conversation = conversation;
    // Logged before the wait, as otherwise a test would have no request to answer and this
    // coroutine would never resume.
    m_log->turns.append(request);
    co_await waitForAnswer(request);
    co_return *request->reply;
}

// Notes requests have a list of their own, so a test can leave one open while it answers a turn.
QCoro::Task<VivaExaminer::NotesReply> FakeExaminer::liveNotes(QString previousNotes,
    QString newTranscript, double elapsed, std::optional<QString> latestSlide,
    bool allowInterjection)
{
    auto request = std::make_shared<NotesRequest>();
    request->previousNotes = previousNotes;
    request->newTranscript = newTranscript;
    request->elapsed = elapsed;
    request->latestSlide = latestSlide;
    request->allowInterjection = allowInterjection;
    m_log->notes.append(request);
    co_await waitForAnswer(request);
    co_return *request->reply;
}

// Keeps the conversation and session as they were at the call, so later changes by the controller
// do not show in the request.
QCoro::Task<Scorecard> FakeExaminer::grade(QJsonArray conversation, VivaSession session)
{
    auto request = std::make_shared<GradeRequest>();
    request->conversation = conversation;
    request->session = session;
    m_log->grades.append(request);
    co_await waitForAnswer(request);
    co_return *request->reply;
}

// The two sessions are stored under separate names, so a test can check that they were not passed
// in reverse.
QCoro::Task<ProgressComparison> FakeExaminer::compare(VivaSession previous, VivaSession current)
{
    auto request = std::make_shared<CompareRequest>();
    request->previous = previous;
    request->current = current;
    m_log->comparisons.append(request);
    co_await waitForAnswer(request);
    co_return *request->reply;
}
