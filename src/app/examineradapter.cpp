/*
 * Puts the concrete Examiner behind the VivaExaminer interface. makeExaminerFactory() returns a
 * function that builds an Examiner from the given setup, wrapped in an adapter of its own. The
 * adapter's methods forward their arguments and hand the result back; only nextTurn() reshapes it.
 */
#include "examineradapter.h"

#include "examiner.h"

namespace {

class ExaminerAdapter final : public VivaExaminer
{
public:
    explicit ExaminerAdapter(const ExaminerSetup &setup)
        : m_examiner(setup.client, setup.rubric, setup.materials, setup.studentContext,
            setup.panelStyle, setup.efforts)
    { }

    QJsonArray presentationRecord(const VivaSession &session, const QString &folder) const override
    {
        return Examiner::presentationRecord(session, folder);
    }

    QJsonArray answerMessage(const QATurn &turn, const QList<SlideCapture> &newSlides,
        const QString &folder, qint64 remaining) const override
    {
        return Examiner::answerMessage(turn, newSlides, folder, remaining);
    }

    // The conversation is taken by value because the coroutine can outlive the call that started
    // it; a reference could dangle across the co_await.
    QCoro::Task<Turn> nextTurn(QJsonArray conversation) override
    {
        const Examiner::Turn turn = co_await m_examiner.nextTurn(std::move(conversation));
        // Only the content array and the reply go into the interface's Turn; nothing else of the
        // response leaves this method.
        co_return Turn { turn.response.contentArray(), turn.reply };
    }

    QCoro::Task<NotesReply> liveNotes(QString previousNotes, QString newTranscript, double elapsed,
        std::optional<QString> latestSlide, bool allowInterjection) override
    {
        co_return co_await m_examiner.liveNotes(std::move(previousNotes), std::move(newTranscript),
            elapsed, std::move(latestSlide), allowInterjection);
    }

    QCoro::Task<Scorecard> grade(QJsonArray conversation, VivaSession session) override
    {
        co_return co_await m_examiner.grade(std::move(conversation), std::move(session));
    }

    QCoro::Task<ProgressComparison> compare(VivaSession previous, VivaSession current) override
    {
        co_return co_await m_examiner.compare(std::move(previous), std::move(current));
    }

private:
    // The tasks run on this member, so the adapter has to live until they finish.
    const Examiner m_examiner;
};

} // namespace

ExaminerFactory makeExaminerFactory()
{
    return [](const ExaminerSetup &setup) -> std::unique_ptr<VivaExaminer> {
        return std::make_unique<ExaminerAdapter>(setup);
    };
}
