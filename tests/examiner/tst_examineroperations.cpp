/*
 * Runs the examiner's asynchronous operations end to end against a local HTTP server that stands
 * in for the Claude API. Each test queues a canned reply, awaits one operation, then inspects both
 * the decoded outcome and the JSON that the server recorded. The server's address reaches the
 * client through ANTHROPIC_BASE_URL, which init() sets and cleanup() removes around each test.
 * Failures come back inside the outcome, so tests check ok() before they touch the value.
 */
#include "awaittask.h"
#include "examiner.h"
#include "examinerreplies.h"
#include "loopbackserver.h"

#include <QtTest>

namespace {

// The weights sum to 1, and they differ so that a plain average of the marks cannot pass for the
// weighted one.
Rubric rubric()
{
    Rubric r;
    r.module = "M";
    r.criteria = { { "design", "Design", 0.25, "d", {} }, { "results", "Results", 0.75, "r", {} } };
    return r;
}

using ExaminerReplies::compact;

QJsonObject scorecardReply()
{
    Scorecard card;
    card.overall_comment = "Fine.";
    card.criteria = { { "design", "Good", 60, {}, {}, {} }, { "results", "Pass", 40, {}, {}, {} } };
    card.ethics_gate = { "unclear", "" };
    card.top_actions = { "measure" };
    QJsonObject json = card.toJson();
    json["weightedMark"] = 99; // the examiner's own figure never survives
    return json;
}

} // namespace

class TestExaminerOperations : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackServer> server;

    // Returned by value, so in awaitTask(examiner().nextTurn(...)) the temporary lives until the
    // full expression ends, after awaitTask has returned. Storing the task first and awaiting it
    // on a later line would destroy the examiner before the wait.
    Examiner examiner() const
    {
        return Examiner(ClaudeClient("test-key", "claude-test", "api", "", ""), rubric(),
            "MATERIALS", "CONTEXT", "panel", { "low", "medium", "high" });
    }

private Q_SLOTS:
    void init()
    {
        // A new server for each test starts with an empty request list, which the request counts
        // and requests().first() below depend on.
        server = std::make_unique<LoopbackServer>();
        QVERIFY(server->start());
        // Must follow start(), because the URL is that of the running server, and must come before
        // a test sends its request.
        qputenv("ANTHROPIC_BASE_URL", server->url().toString().toUtf8());
    }

    // Qt Test runs this after a failed test too, so a stale address does not carry over to the
    // next one.
    void cleanup()
    {
        qunsetenv("ANTHROPIC_BASE_URL");
        server.reset();
    }

    void nextTurnKeepsThinkingBlocks()
    {
        const QJsonObject turn { { "reaction", "Thanks." }, { "question", "Why MVC?" },
            { "kind", "probe" }, { "criterion", "design" }, { "end_viva", false },
            { "private_note", "vague" } };
        // The second argument makes the server put a signed thinking block before the text, which
        // is why two content blocks are expected below.
        server->enqueue(LoopbackServer::textReply(compact(turn), true));
        const QJsonArray conversation { QJsonObject { { "role", "user" },
            { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", "x" } } } } } };
        const auto outcome = awaitTask(examiner().nextTurn(conversation));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->reply.question, QString("Why MVC?"));
        QCOMPARE(outcome.value->reply.private_note, QString("vague"));
        // The raw content must keep the thinking block, its place before the text and its
        // signature, although the decoded reply is taken from the text alone.
        const QJsonArray content = outcome.value->response.contentArray();
        QCOMPARE(content.size(), 2);
        QCOMPARE(content[0]["type"].toString(), QString("thinking"));
        QCOMPARE(content[0]["signature"].toString(), QString("sig-1"));

        QCOMPARE(server->requests().size(), 1);
        const QJsonObject sent = server->requests().first().json();
        QCOMPARE(sent["messages"].toArray(), conversation);
        QCOMPARE(sent["max_tokens"].toInteger(), qint64(32000));
        QCOMPARE(sent["output_config"]["effort"].toString(), QString("medium"));
        QCOMPARE(sent["model"].toString(), QString("claude-test"));
        // A second examiner built from the same inputs must give identical system blocks, so their
        // text cannot depend on the instance or the time.
        QCOMPARE(sent["system"].toArray(), examiner().systemBlocks());
    }

    void turnMissingPrivateNoteIsBadJson()
    {
        // The text is valid JSON with private_note left out, so the failure comes from the
        // required key and not from the parser.
        const QString text
            = R"({"reaction":"","question":"Q?","kind":"probe","criterion":"design","end_viva":false})";
        server->enqueue(LoopbackServer::textReply(text));
        const auto outcome = awaitTask(examiner().nextTurn({}));
        QVERIFY(!outcome.ok());
        // The outcome keeps the typed exception as well as its message. The check on the next line
        // guards the dereference that follows.
        const auto error = outcome.errorAs<ClaudeClient::ClientError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), ClaudeClient::ClientError::Kind::badJSON);
        QVERIFY(outcome.error.startsWith("Could not parse the examiner's reply: " + text.left(40)));
        QCOMPARE(server->requests().size(), 1); // never retried
    }

    void gradeSetsTheWeightedMarkFromTheRubric()
    {
        server->enqueue(LoopbackServer::textReply(compact(scorecardReply())));
        VivaSession session;
        const auto outcome = awaitTask(examiner().grade({}, session));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // 60 * 0.25 + 40 * 0.75 = 15 + 30 = 45, which must replace the 99 that the reply claims.
        QCOMPARE(outcome.value->weightedMark, 60 * 0.25 + 40 * 0.75);
        const QJsonObject sent = server->requests().first().json();
        QCOMPARE(sent["max_tokens"].toInteger(), qint64(64000));
        QCOMPARE(
            sent["output_config"]["format"]["schema"].toObject(), examiner().scorecardSchema());
    }

    void rubricWithoutWeightedCriteriaSendsNothing()
    {
        Rubric gatesOnly = rubric();
        // A weight of 0 marks a pass/fail gate, so this rubric has a criterion but nothing to
        // mark.
        gatesOnly.criteria = { { "ethics", "Ethics form", 0, "signed", {} } };
        const Examiner e(ClaudeClient("test-key", "claude-test", "api", "", ""), gatesOnly,
            "MATERIALS", "CONTEXT", "panel", { "low", "medium", "high" });
        const auto turn = awaitTask(e.nextTurn({}));
        QVERIFY(!turn.ok());
        QCOMPARE(turn.error, QString("The marking rubric has no weighted criteria."));
        const auto card = awaitTask(e.grade({}, VivaSession()));
        QVERIFY(!card.ok());
        QCOMPARE(card.error, QString("The marking rubric has no weighted criteria."));
        // No reply was queued for either call. The error must arise while the request is being
        // prepared, before anything reaches the server.
        QCOMPARE(server->requests().size(), 0);
    }

    void compareNamesThePreviousSession()
    {
        const QJsonObject reply { { "trend_summary", "Better." },
            { "improved", QJsonArray { "pace" } }, { "regressed", QJsonArray {} },
            { "persistent_issues", QJsonArray {} },
            { "focus_next_session", QJsonArray { "evidence" } } };
        server->enqueue(LoopbackServer::textReply(compact(reply)));
        VivaSession previous;
        VivaSession current;
        const auto outcome = awaitTask(examiner().compare(previous, current));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // The reply holds no session ID, so the operation has to fill this in itself, from the
        // first argument and not from the current session.
        QCOMPARE(outcome.value->comparedWithSessionID, std::optional<QUuid>(previous.id));
        const QJsonObject sent = server->requests().first().json();
        // Unlike a viva turn, a comparison asks for no caching and sends its system prompt as one
        // plain string instead of an array of blocks.
        QVERIFY(!sent.contains("cache_control"));
        QVERIFY(sent["system"].isString());
        QCOMPARE(sent["output_config"]["effort"].toString(), QString("medium"));
    }

    void liveNotesSendsTheLatestScreen()
    {
        QTemporaryDir dir;
        QFile slide(dir.filePath("001.jpg"));
        QVERIFY(slide.open(QIODevice::WriteOnly));
        // These bytes are not a real JPEG. The image must be passed on as read, without being
        // decoded or compressed again.
        slide.write("jpeg-bytes");
        // Closing flushes the bytes to disk before the operation opens the same file.
        slide.close();
        server->enqueue(LoopbackServer::textReply(R"({"notes":"- claims 3x","interjection":""})"));
        const auto outcome = awaitTask(
            examiner().liveNotes("", "[00:01] hello there", 80, slide.fileName(), true));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->notes, QString("- claims 3x"));
        const QJsonArray content
            = server->requests().first().json()["messages"][0]["content"].toArray();
        // The three blocks are the caption, the image and the notes prompt, so the picture is at
        // index 1.
        QCOMPARE(content.size(), 3);
        QCOMPARE(QByteArray::fromBase64(content[1]["source"]["data"].toString().toLatin1()),
            QByteArray("jpeg-bytes"));
    }
};

QTEST_GUILESS_MAIN(TestExaminerOperations)
#include "tst_examineroperations.moc"
