/*
 * Runs a short examination from the command line and ends the process with a status that scripts
 * can test. The session and the student's answer are canned, while the client, rubric, materials
 * and student context come from the application's own settings and data, so the outcome depends on
 * how the application is set up. One conversation array carries the whole exchange: the
 * presentation, a first question, the answer, a second turn, and finally the grading, which also
 * receives the session. Progress is printed as it happens, and an exception during the exchange
 * turns into a failure line and a non-zero status.
 */
#include "selftest.h"

#include "appsettings.h"
#include "datapaths.h"
#include "examiner.h"
#include "knowledgebase.h"
#include "rubriclibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <cstdlib>

namespace {

// Written as raw UTF-8 bytes, whatever the locale, and flushed per line so that progress shows at
// once even when the output goes to a pipe.
void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Counts characters as a reader sees them: an accented letter made of two code points counts once.
// toNextBoundary() returns -1 past the end, which stops the loop, so empty text gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// A list of texts as ["a", "b \"c\""].
QString quotedList(const QStringList &items)
{
    // Quotes, backslashes and the common line controls are escaped so that each item stays on one
    // printed line and its end is unmistakable. An empty list prints as [].
    QStringList quoted;
    for (const QString &item : items) {
        QString escaped;
        for (const QChar c : item) {
            switch (c.unicode()) {
            case u'"':
                escaped += QStringLiteral("\\\"");
                break;
            case u'\\':
                escaped += QStringLiteral("\\\\");
                break;
            case u'\n':
                escaped += QStringLiteral("\\n");
                break;
            case u'\r':
                escaped += QStringLiteral("\\r");
                break;
            case u'\t':
                escaped += QStringLiteral("\\t");
                break;
            default:
                escaped += c;
            }
        }
        quoted.append(u'"' + escaped + u'"');
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QJsonObject message(const char *role, const QJsonArray &content)
{
    return { { QStringLiteral("role"), QLatin1StringView(role) },
        { QStringLiteral("content"), content } };
}

// The second passage makes a bold numeric claim and says nobody has done this before without
// naming earlier work, which gives the examiner something to probe. Its times stay below
// presentationEndedAt, 95, and the first question follows at 96.
VivaSession cannedSession()
{
    VivaSession session;
    session.title = QStringLiteral("selftest");
    session.phase = VivaPhase::setup;
    session.targetPresentationMinutes = 15;
    session.maxQuestions = 2;
    session.presentationEndedAt = 95;
    session.transcript = {
        { QUuid::createUuid(), 2, 40,
            QStringLiteral("Good morning. My project is a campus timetable assistant that predicts "
                           "room clashes before a schedule is published, using constraint checking "
                           "and past booking data."),
            QStringLiteral("presentation"), std::nullopt },
        { QUuid::createUuid(), 41, 90,
            QStringLiteral(
                "In my prototype across seven thousand eight hundred adversarial runs the "
                "bound was never exceeded, and it is twenty eight percent tighter than a "
                "constant window. Nobody has done this before."),
            QStringLiteral("presentation"), std::nullopt },
    };
    return session;
}

QCoro::Task<bool> run()
{
    AppSettings settings;
    KnowledgeBase knowledgeBase(DataPaths::root());
    const QString materials = knowledgeBase.combinedText();
    // The three "low" values are fixed here and do not come from the settings.
    const Examiner examiner(settings.makeClient(), RubricLibrary::shared().active(), materials,
        settings.studentContext(), QStringLiteral("panel"),
        { QStringLiteral("low"), QStringLiteral("low"), QStringLiteral("low") });
    VivaSession session = cannedSession();
    const QString folder = QDir::tempPath();

    printLine(QStringLiteral("Backend: ") + settings.backend() + QStringLiteral("  KB chars: ")
        + QString::number(graphemeCount(materials)));
    try {
        // Roles alternate from here on, user then assistant, and every reply is appended before
        // the next call, because nextTurn() is handed the whole conversation each time.
        QJsonArray conversation { message("user", Examiner::presentationRecord(session, folder)) };
        QElapsedTimer clock;
        clock.start();
        const Examiner::Turn first = co_await examiner.nextTurn(conversation);
        // Integer division drops the fraction: 2900 ms prints as 2s.
        printLine(QStringLiteral("Q1 (") + QString::number(clock.elapsed() / 1000)
            + QStringLiteral("s): [") + first.reply.kind + u'/' + first.reply.criterion
            + QStringLiteral("] ") + first.reply.reaction + QStringLiteral(" | ")
            + first.reply.question);
        // The response's full content goes back into the conversation, not just the question
        // printed above.
        conversation.append(message("assistant", first.response.contentArray()));

        // The record repeats what the examiner asked and adds a canned answer. The answer admits
        // that no staff were consulted, which leaves an opening for a follow-up.
        QATurn turn;
        turn.index = 0;
        turn.askedAt = 96;
        turn.reaction = first.reply.reaction;
        turn.question = first.reply.question;
        turn.kind = first.reply.kind;
        turn.criterion = first.reply.criterion;
        turn.answer = QStringLiteral("Well, the closest tools only check clashes after "
                                     "publishing. Mine predicts them earlier and explains why. I "
                                     "have not spoken to timetabling staff yet.");
        turn.answerSeconds = 30;
        // The turn has to be in the session before grade() is called, since the session is passed
        // there beside the conversation.
        session.turns = { turn };
        conversation.append(message("user", Examiner::answerMessage(turn, {}, folder, 0)));

        const Examiner::Turn second = co_await examiner.nextTurn(conversation);
        // Whether the examiner wants to close is only reported; a false here does not fail the
        // test.
        printLine(QStringLiteral("Close: end=")
            + (second.reply.end_viva ? QStringLiteral("true") : QStringLiteral("false")) + u' '
            + second.reply.reaction);
        conversation.append(message("assistant", second.response.contentArray()));

        // Restarted so that the printed time covers the grading alone.
        clock.restart();
        const Scorecard card = co_await examiner.grade(conversation, session);
        char mark[64];
        // One decimal is printed, so 67.46 shows as 67.5; snprintf() never writes past the buffer.
        std::snprintf(mark, sizeof mark, "%.1f", card.weightedMark);
        printLine(QStringLiteral("Marked in ") + QString::number(clock.elapsed() / 1000)
            + QStringLiteral("s. Weighted ") + QString::fromLatin1(mark)
            + QStringLiteral("; criteria ") + QString::number(card.criteria.size())
            + QStringLiteral(", lenses ") + QString::number(card.lenses.size()));
        for (const CriterionScore &score : card.criteria)
            printLine(QStringLiteral("  ") + score.id + QStringLiteral(": ") + score.band + u' '
                + QString::number(score.mark));
        for (const LensScore &lens : card.lenses)
            printLine(QStringLiteral("  lens ") + lens.id + QStringLiteral(": ")
                + QString::number(lens.score));
        // mid() returns fewer items when the card has fewer than three.
        printLine(QStringLiteral("Top actions: ") + quotedList(card.top_actions.mid(0, 3)));
        // Passing means that every step finished without an exception. The marks themselves are
        // not judged.
        co_return true;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("SELFTEST FAILED: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace

// Returns only when the option is absent; otherwise the process ends in here. The argument must
// match exactly but may stand at any position after the program name.
void SelfTest::runIfRequested(int argc, char **argv)
{
    bool requested = false;
    for (int i = 1; i < argc; ++i)
        requested = requested || qstrcmp(argv[i], "--selftest") == 0;
    if (!requested)
        return;

    // A core application only: the self test must run without a display.
    std::unique_ptr<QCoreApplication> ownApp;
    // Qt allows one application object at a time, so an existing one is used as it is.
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    // Set before run() builds its settings and asks for the data folder, because Qt derives
    // default settings and data locations from these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestova"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestova"));

    // Starts as failure, so only a run that reports success can give 0.
    int status = 1;
    // Starts the coroutine from inside the event loop. An exit() called before exec() would have
    // no effect, and the loop would then keep running.
    QTimer::singleShot(0, [&status] {
        QCoro::connect(run(), qApp, [&status](bool passed) {
            status = passed ? 0 : 1;
            QCoreApplication::exit(status);
        });
    });
    QCoreApplication::exec();
    std::fflush(stdout);
    // Ends the process without going back to the caller, so the normal start-up does not follow.
    // Local objects, ownApp among them, are not destroyed by std::exit().
    std::exit(status);
}
