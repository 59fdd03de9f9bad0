#include "awaittask.h"
#include "claudeclient.h"
#include "loopbackserver.h"
#include "messagestream.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString testKey = QStringLiteral("sk-ant-test-0123456789");

QJsonObject requestBody()
{
    return {
        { "max_tokens", 1000 },
        { "messages",
            QJsonArray {
                QJsonObject { { "role", "user" }, { "content", "Ask me a question." } } } },
        { "model", "overwritten" },
    };
}

QJsonObject ev(const QString &type, QJsonObject fields = {})
{
    fields.insert("type", type);
    return fields;
}

QJsonObject messageStart(const QJsonObject &usage)
{
    return ev(
        "message_start", { { "message", QJsonObject { { "id", "msg_1" }, { "usage", usage } } } });
}

QJsonObject blockStart(int index, const QJsonObject &block)
{
    return ev("content_block_start", { { "index", index }, { "content_block", block } });
}

QJsonObject blockDelta(int index, const QString &type, const QString &key, const QString &value)
{
    return ev("content_block_delta",
        { { "index", index }, { "delta", QJsonObject { { "type", type }, { key, value } } } });
}

QJsonObject messageDelta(const QJsonObject &delta, const QJsonObject &usage = {})
{
    QJsonObject event = ev("message_delta", { { "delta", delta } });
    if (!usage.isEmpty())
        event.insert("usage", usage);
    return event;
}

QByteArray events(const QList<QJsonObject> &list)
{
    QByteArray body;
    for (const QJsonObject &event : list)
        body += LoopbackServer::event(event);
    return body;
}

QByteArray okStream()
{
    return events({ messageStart({ { "input_tokens", 3 } }),
        blockStart(0, { { "type", "text" }, { "text", "" } }),
        blockDelta(0, "text_delta", "text", "{\"ok\":true}"),
        messageDelta({ { "stop_reason", "end_turn" } }), ev("message_stop") });
}

// One scripted reply by its short name in the tables below.
LoopbackServer::Reply scripted(const QString &name)
{
    using Reply = LoopbackServer::Reply;
    if (name == "ok")
        return Reply { 200, "text/event-stream", okStream(), 9, 1 };
    if (name == "cut") {
        Reply reply { 200, "text/event-stream", okStream(), 9, 1 };
        reply.ending = LoopbackServer::Ending::cut;
        reply.cutAfter = 40;
        return reply;
    }
    if (name == "error") {
        return Reply { 200, "text/event-stream",
            events({ messageStart({}),
                ev("error",
                    { { "error",
                        QJsonObject {
                            { "type", "overloaded_error" }, { "message", "Overloaded" } } } }) }),
            9, 1 };
    }
    if (name == "error-bare")
        return Reply { 200, "text/event-stream", events({ ev("error", { { "error", "x" } }) }), 0,
            0 };
    if (name == "400fallback")
        return LoopbackServer::status(
            400, R"({"type":"error","error":{"message":"Server-side Fallback is not enabled"}})");
    if (name == "400")
        return LoopbackServer::status(
            400, R"({"type":"error","error":{"message":"max_tokens too large"}})");
    if (name == "401")
        return LoopbackServer::status(401,
            "{\n  \"type\": \"error\",\r\n  \"error\": {\"message\": \"invalid x-api-key\"}\n}\n");
    return LoopbackServer::status(name.toInt(), "{\"error\":\"status " + name.toUtf8() + "\"}");
}

QCoro::Task<void> recordWait(std::shared_ptr<QList<int>> waits, std::chrono::milliseconds duration,
    QPointer<CancelToken> token)
{
    waits->append(int(duration.count()));
    co_await cancellableSleep(0ms, token);
}

QCoro::Task<void> longWait(std::shared_ptr<QList<int>> waits, std::chrono::milliseconds duration,
    QPointer<CancelToken> token)
{
    waits->append(int(duration.count()));
    co_await cancellableSleep(30s, token);
}

} // namespace

Q_DECLARE_METATYPE(LoopbackServer::Reply)

class TestClaudeClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackServer> server;
    std::shared_ptr<QList<int>> waits;

    ClaudeClient client(const QString &key = testKey)
    {
        ClaudeClient result(key, "claude-test-model", "api", {}, {});
        auto recorded = waits;
        result.setSleep(
            [recorded](std::chrono::milliseconds duration, QPointer<CancelToken> token) {
                return recordWait(recorded, duration, token);
            });
        return result;
    }

    // Our headers appear in this order, each once.
    static void checkHeaders(const LoopbackServer::Request &request, bool fallbacks)
    {
        QList<QByteArray> ours;
        for (const auto &[name, value] : request.headers) {
            const QByteArray lower = name.toLower();
            if (lower == "content-type" || lower == "x-api-key" || lower.startsWith("anthropic-"))
                ours.append(lower + ": " + value);
        }
        QList<QByteArray> expected { "content-type: application/json",
            "x-api-key: " + testKey.toUtf8(), "anthropic-version: 2026-10-21" };
        if (fallbacks)
            expected.append("anthropic-beta: server-side-fallback-2026-07-01");
        QCOMPARE(ours, expected);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/messages"));
    }

    static void checkBody(const LoopbackServer::Request &request, bool fallbacks)
    {
        QVERIFY2(!request.body.contains('\n') && !request.body.contains(": "),
            "the body is compact JSON");
        QJsonObject expected = requestBody();
        expected.insert("model", "claude-test-model");
        expected.insert("stream", true);
        if (fallbacks)
            expected.insert("fallbacks", "default");
        QCOMPARE(request.json(), expected);
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<LoopbackServer>();
        QVERIFY(server->start());
        qputenv("ANTHROPIC_BASE_URL", server->url().toString().toUtf8());
        waits = std::make_shared<QList<int>>();
    }

    void cleanup()
    {
        server.reset();
        qunsetenv("ANTHROPIC_BASE_URL");
    }

    void statusSequences_data()
    {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QList<int>>("expectedWaits");
        QTest::addColumn<QString>("fallbackHeaders"); // per attempt: y = fallbacks requested
        QTest::addColumn<QString>("expectedError"); // empty: the call succeeds

        const QString joined401
            = R"(Claude API error 401: {  "type": "error",  "error": {"message": "invalid x-api-key"}})";
        QTest::newRow("401 once, lines run together")
            << QStringList { "401" } << QList<int> {} << "y" << joined401;
        QTest::newRow("403 once") << QStringList { "403" } << QList<int> {} << "y"
                                  << R"(Claude API error 403: {"error":"status 403"})";
        QTest::newRow("503 four times") << QStringList { "503", "503", "503", "503" }
                                        << QList<int> { 3000, 6000, 12000 } << "yyyy"
                                        << R"(Claude API error 503: {"error":"status 503"})";
        QTest::newRow("408, 409, 500, then success")
            << QStringList { "408", "409", "500", "ok" } << QList<int> { 3000, 6000, 12000 }
            << "yyyy" << QString();
        QTest::newRow("429, cut, in-stream error, success")
            << QStringList { "429", "cut", "error", "ok" } << QList<int> { 3000, 2000, 12000 }
            << "yyyy" << QString();
        QTest::newRow("429, cut, in-stream error, 503")
            << QStringList { "429", "cut", "error", "503" } << QList<int> { 3000, 2000, 12000 }
            << "yyyy"
            << R"(Claude API error 503: {"error":"status 503"})";
        QTest::newRow("in-stream error four times")
            << QStringList { "error", "error", "error", "error" }
            << QList<int> { 3000, 6000, 12000 } << "yyyy"
            << "Claude API error 529: Overloaded";
        QTest::newRow("in-stream error without message, then success")
            << QStringList { "error-bare", "ok" } << QList<int> { 3000 } << "yy" << QString();
        QTest::newRow("transport failures three times")
            << QStringList { "cut", "cut", "cut" } << QList<int> { 2000, 2000 } << "yyy"
            << "closed";
        QTest::newRow("transport failures share the counter with overloads")
            << QStringList { "cut", "cut", "503", "503" } << QList<int> { 2000, 2000, 12000 }
            << "yyyy"
            << R"(Claude API error 503: {"error":"status 503"})";
        QTest::newRow("400 mentioning fallback is sent again without")
            << QStringList { "400fallback", "ok" } << QList<int> {} << "yn" << QString();
        QTest::newRow("the resend's own 400 is final")
            << QStringList { "400fallback", "400fallback" } << QList<int> {} << "yn"
            << R"(Claude API error 400: {"type":"error","error":{"message":"Server-side Fallback is not enabled"}})";
        QTest::newRow("the resend counts its failures afresh")
            << QStringList { "503", "400fallback", "503", "503", "503", "503" }
            << QList<int> { 3000, 3000, 6000, 12000 } << "yynnnn"
            << R"(Claude API error 503: {"error":"status 503"})";
        QTest::newRow("other 400 at once")
            << QStringList { "400" } << QList<int> {} << "y"
            << R"(Claude API error 400: {"type":"error","error":{"message":"max_tokens too large"}})";
    }

    void statusSequences()
    {
        QFETCH(QStringList, replies);
        QFETCH(QList<int>, expectedWaits);
        QFETCH(QString, fallbackHeaders);
        QFETCH(QString, expectedError);
        for (const QString &name : replies)
            server->enqueue(scripted(name));

        const auto outcome = awaitTask(client().send(requestBody(), true));
        QVERIFY(!outcome.timedOut);
        QCOMPARE(server->requests().size(), replies.size());
        QCOMPARE(*waits, expectedWaits);
        for (qsizetype i = 0; i < replies.size(); ++i) {
            const bool fallbacks = fallbackHeaders.at(i) == u'y';
            checkHeaders(server->requests().at(i), fallbacks);
            checkBody(server->requests().at(i), fallbacks);
        }
        if (expectedError.isEmpty()) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.error));
            QCOMPARE(outcome.value->text(), QStringLiteral("{\"ok\":true}"));
            QCOMPARE(outcome.value->stopReason, QStringLiteral("end_turn"));
        } else {
            QVERIFY(!outcome.ok());
            if (expectedError.startsWith("Claude API error")) {
                QCOMPARE(outcome.error, expectedError);
                const auto error = outcome.errorAs<ClaudeClient::ClientError>();
                QVERIFY(error);
                QCOMPARE(error->kind(), ClaudeClient::ClientError::Kind::http);
            } else {
                QVERIFY2(
                    outcome.errorAs<ClaudeClient::TransportError>(), qPrintable(outcome.error));
                QVERIFY2(outcome.error.contains(expectedError, Qt::CaseInsensitive),
                    qPrintable(outcome.error));
            }
        }
    }

    void eventStreams_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<QJsonArray>("content");
        QTest::addColumn<QString>("stopReason");
        QTest::addColumn<QJsonObject>("usage");
        QTest::addColumn<QString>("error");

        const QJsonObject textStart { { "type", "text" }, { "text", "" } };
        QTest::newRow("text in pieces")
            << events({ messageStart({ { "input_tokens", 10 }, { "output_tokens", 1 } }),
                   blockStart(0, textStart), blockDelta(0, "text_delta", "text", "Hel"),
                   blockDelta(0, "text_delta", "text", "lo, w\u00f6r"),
                   blockDelta(0, "text_delta", "text", "ld \U0001F44D\U0001F3FD"),
                   ev("content_block_stop", { { "index", 0 } }),
                   messageDelta({ { "stop_reason", "end_turn" } }, { { "output_tokens", 12 } }),
                   ev("message_stop") })
            << 7
            << QJsonArray { QJsonObject {
                   { "type", "text" }, { "text", "Hello, w\u00f6rld \U0001F44D\U0001F3FD" } } }
            << "end_turn" << QJsonObject { { "input_tokens", 10 }, { "output_tokens", 12 } }
            << QString();

        QTest::newRow("thinking keeps the last signature")
            << events({ messageStart({}),
                   blockStart(
                       0, { { "type", "thinking" }, { "thinking", "" }, { "signature", "" } }),
                   blockDelta(0, "thinking_delta", "thinking", "First, "),
                   blockDelta(0, "thinking_delta", "thinking", "the method."),
                   blockDelta(0, "signature_delta", "signature", "sig-1"),
                   blockDelta(0, "signature_delta", "signature", "sig-2"), blockStart(1, textStart),
                   blockDelta(1, "text_delta", "text", "{}"),
                   messageDelta({ { "stop_reason", "end_turn" } }) })
            << 5
            << QJsonArray { QJsonObject { { "type", "thinking" },
                                { "thinking", "First, the method." }, { "signature", "sig-2" } },
                   QJsonObject { { "type", "text" }, { "text", "{}" } } }
            << "end_turn" << QJsonObject {} << QString();

        const QJsonObject toolStart { { "type", "tool_use" }, { "id", "toolu_1" },
            { "name", "record" }, { "input", QJsonObject { { "start", true } } } };
        QTest::newRow("tool input split over deltas")
            << events({ blockStart(0, toolStart),
                   blockDelta(0, "input_json_delta", "partial_json", "{\"a\": [1,"),
                   blockDelta(0, "input_json_delta", "partial_json", " 2], \"b\""),
                   blockDelta(0, "input_json_delta", "partial_json", ": \"c\"}"),
                   messageDelta({ { "stop_reason", "tool_use" } }) })
            << 11
            << QJsonArray { QJsonObject { { "type", "tool_use" }, { "id", "toolu_1" },
                   { "name", "record" },
                   { "input", QJsonObject { { "a", QJsonArray { 1, 2 } }, { "b", "c" } } } } }
            << "tool_use" << QJsonObject {} << QString();

        QTest::newRow("tool input that does not parse keeps the start's")
            << events({ blockStart(0, toolStart),
                   blockDelta(0, "input_json_delta", "partial_json", "{\"a\":") })
            << 64 << QJsonArray { toolStart } << QString() << QJsonObject {} << QString();

        QTest::newRow("refusal with its category")
            << events({ blockStart(0, textStart), blockDelta(0, "text_delta", "text", "I can't"),
                   messageDelta({ { "stop_reason", "refusal" },
                       { "stop_details",
                           QJsonObject { { "category", "cyber" }, { "explanation", "no" } } } }) })
            << 7 << QJsonArray {} << QString() << QJsonObject {}
            << "The model declined this request (cyber).";
        QTest::newRow("refusal with only an explanation")
            << events({ messageDelta({ { "stop_reason", "refusal" },
                   { "stop_details", QJsonObject { { "explanation", "Not appropriate." } } } }) })
            << 7 << QJsonArray {} << QString() << QJsonObject {}
            << "The model declined this request (Not appropriate.).";
        QTest::newRow("refusal without details")
            << events({ messageDelta({ { "stop_reason", "refusal" } }) }) << 7 << QJsonArray {}
            << QString() << QJsonObject {} << "The model declined this request (refusal).";
        QTest::newRow("max_tokens")
            << events({ blockStart(0, textStart), blockDelta(0, "text_delta", "text", "{\"par"),
                   messageDelta({ { "stop_reason", "max_tokens" } }) })
            << 7 << QJsonArray {} << QString() << QJsonObject {}
            << "The examiner's reply was cut off (max_tokens). Try again.";

        QTest::newRow("usage merge, the delta's own usage ignored")
            << events({ messageStart({ { "input_tokens", 5 }, { "output_tokens", 1 },
                            { "cache_read_input_tokens", 3 } }),
                   messageDelta({ { "stop_reason", "end_turn" },
                                    { "usage", QJsonObject { { "bogus", 1 } } } },
                       { { "output_tokens", 40 },
                           { "server_tool_use", QJsonObject { { "web_search_requests", 0 } } } }) })
            << 7 << QJsonArray {} << "end_turn"
            << QJsonObject { { "input_tokens", 5 }, { "output_tokens", 40 },
                   { "cache_read_input_tokens", 3 },
                   { "server_tool_use", QJsonObject { { "web_search_requests", 0 } } } }
            << QString();

        QByteArray noise
            = ": a comment\n"
              "event: ping\n"
              "data: not json\n"
              "data: [1, 2]\n"
              "data: {\"no\": \"type\"}\n"
              "data: {\"type\": 7}\n"
              "datum: {\"type\": \"message_delta\", \"delta\": {\"stop_reason\": \"refusal\"}}\n"
              "\n";
        noise += events({ ev("ping"), ev("future_event", { { "index", 0 } }),
            blockStart(0, textStart), blockDelta(5, "text_delta", "text", "no block here"),
            blockDelta(0, "unknown_delta", "text", "x"),
            ev("content_block_delta",
                { { "index", 0.5 },
                    { "delta", QJsonObject { { "type", "text_delta" }, { "text", "y" } } } }),
            ev("content_block_delta",
                { { "index", 0 }, { "delta", QJsonObject { { "text", "no type" } } } }),
            blockDelta(0, "text_delta", "text", "kept") });
        QTest::newRow("unknown events and junk lines ignored")
            << noise << 3 << QJsonArray { QJsonObject { { "type", "text" }, { "text", "kept" } } }
            << QString() << QJsonObject {} << QString();

        QTest::newRow("no message_delta: empty stop reason, the start's usage")
            << events({ messageStart({ { "input_tokens", 2 } }), blockStart(0, textStart),
                   blockDelta(0, "text_delta", "text", "hi") })
            << 7 << QJsonArray { QJsonObject { { "type", "text" }, { "text", "hi" } } } << QString()
            << QJsonObject { { "input_tokens", 2 } } << QString();

        QTest::newRow("blocks come out in index order")
            << events({ blockStart(2, { { "type", "text" }, { "text", "c" } }),
                   blockStart(0, { { "type", "text" }, { "text", "a" } }),
                   blockStart(1, { { "type", "text" }, { "text", "b" } }) })
            << 7
            << QJsonArray { QJsonObject { { "type", "text" }, { "text", "a" } },
                   QJsonObject { { "type", "text" }, { "text", "b" } },
                   QJsonObject { { "type", "text" }, { "text", "c" } } }
            << QString() << QJsonObject {} << QString();

        QByteArray crlf
            = "event: content_block_start\r\n"
              "data:\t "
              "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\","
              "\"text\":\"A\"}} \t\r\n"
              "\r\n"
              "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_"
              "delta\",\"text\":\"B\"}}\r"
              "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}";
        QTest::newRow("CRLF and CR line ends, blanks around the data, no final line end")
            << crlf << 1 << QJsonArray { QJsonObject { { "type", "text" }, { "text", "AB" } } }
            << "end_turn" << QJsonObject {} << QString();
    }

    void eventStreams()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, chunkSize);
        QFETCH(QJsonArray, content);
        QFETCH(QString, stopReason);
        QFETCH(QJsonObject, usage);
        QFETCH(QString, error);
        server->enqueue({ 200, "text/event-stream", body, chunkSize, 1 });

        const auto outcome = awaitTask(client().send(requestBody(), true));
        QCOMPARE(server->requests().size(), 1); // refusals and truncation are not retried
        if (!error.isEmpty()) {
            QVERIFY(!outcome.ok());
            QCOMPARE(outcome.error, error);
            QVERIFY(outcome.errorAs<ClaudeClient::ClientError>());
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->contentArray(), content);
        QCOMPARE(outcome.value->stopReason, stopReason);
        QCOMPARE(outcome.value->usage, usage);
    }

    // A marking reply arrives as thousands of small deltas; each block is built once.
    void longReplyInManyDeltas()
    {
        constexpr int deltas = 10000;
        QList<QJsonObject> list { messageStart({}),
            blockStart(0, { { "type", "thinking" }, { "thinking", "" } }),
            blockStart(1, { { "type", "text" }, { "text", "" } }) };
        QString thinking;
        QString text;
        for (int i = 0; i < deltas; ++i) {
            const QString piece = QStringLiteral("%1").arg(i, 7, 10, QChar(u'0')) + u' ';
            list.append(blockDelta(0, "thinking_delta", "thinking", piece));
            list.append(blockDelta(1, "text_delta", "text", piece));
            thinking += piece;
            text += piece;
        }
        list.append(ev("content_block_stop", { { "index", 0 } }));
        list.append(messageDelta({ { "stop_reason", "end_turn" } }));
        server->enqueue({ 200, "text/event-stream", events(list), 16384, 0 });

        const auto outcome = awaitTask(client().send(requestBody(), true));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->content.size(), 2);
        QCOMPARE(outcome.value->content.at(0).value("thinking").toString(), thinking);
        QCOMPARE(outcome.value->text(), text);
        QCOMPARE(text.size(), 8 * deltas);
    }

    void longLines_data()
    {
        QTest::addColumn<qsizetype>("textBytes");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one line just within the limit")
            << MessageStream::maxLineBytes - 200 << false;
        QTest::newRow("one line over the limit") << MessageStream::maxLineBytes << true;
    }

    // One long line arrives in many 16 KiB pieces.
    void longLines()
    {
        QFETCH(qsizetype, textBytes);
        QFETCH(bool, refused);
        const QByteArray line = "data: {\"type\":\"content_block_delta\",\"index\":0,"
                                "\"delta\":{\"type\":\"text_delta\",\"text\":\""
            + QByteArray(textBytes, 'x') + "\"}}\n";
        MessageStream stream;
        stream.feed(LoopbackServer::event(blockStart(0, { { "type", "text" }, { "text", "" } })));
        constexpr qsizetype piece = 16384;
        try {
            for (qsizetype at = 0; at < line.size(); at += piece)
                stream.feed(QByteArrayView(line).sliced(at, std::min(piece, line.size() - at)));
            const ClaudeClient::Response response = stream.finish();
            QVERIFY(!refused);
            QCOMPARE(response.text().size(), textBytes);
        } catch (const ClaudeClient::ClientError &error) {
            QVERIFY2(refused, error.what());
            QCOMPARE(error.kind(), ClaudeClient::ClientError::Kind::tooLarge);
            QCOMPARE(error.description(),
                QStringLiteral("The examiner's reply is too large: one event is over 1 MiB."));
        }
    }

    void tooLargeRepliesAreRefusedAtOnce_data()
    {
        QTest::addColumn<LoopbackServer::Reply>("reply");
        QTest::addColumn<QString>("error");
        const auto delta = [](const QByteArray &text) {
            return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                   "\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\""
                + text + "\"}}\n\n";
        };
        const QByteArray start
            = LoopbackServer::event(blockStart(0, { { "type", "text" }, { "text", "" } }));
        const QString prefix = QStringLiteral("The examiner's reply is too large: ");

        LoopbackServer::Reply longEvent;
        longEvent.body = start + delta(QByteArray(2 << 20, 'x'));
        QTest::newRow("one event over 1 MiB") << longEvent << prefix + "one event is over 1 MiB.";

        LoopbackServer::Reply longStream;
        longStream.body = start;
        const QByteArray ping = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
        while (longStream.body.size() <= MessageStream::maxReplyBytes)
            longStream.body += ping;
        QTest::newRow("a stream over 16 MiB") << longStream << prefix + "it is over 16 MiB.";

        LoopbackServer::Reply longText;
        longText.body = start;
        const QByteArray hundredThousand = delta(QByteArray(100'000, 'w'));
        while (longText.body.size() < 4'200'000)
            longText.body += hundredThousand;
        QTest::newRow("texts over 4 million characters")
            << longText << prefix + "its text is over 4 million characters.";

        // An overload status would be tried again: not when its body is this large.
        QTest::newRow("an error body over 1 MiB") << LoopbackServer::status(529,
            QByteArray(2 << 20, 'e')) << prefix + "its error message (status 529) is over 1 MiB.";
    }

    // The reply is cut off where it passes a bound, and the request is not made again.
    void tooLargeRepliesAreRefusedAtOnce()
    {
        QFETCH(LoopbackServer::Reply, reply);
        QFETCH(QString, error);
        reply.chunkSize = 64 * 1024;
        server->enqueue(reply);
        server->enqueue(scripted("ok"));
        const auto outcome = awaitTask(client().send(requestBody(), true));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.errorAs<ClaudeClient::ClientError>()->kind(),
            ClaudeClient::ClientError::Kind::tooLarge);
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(waits->isEmpty());
    }

    void unusableKeysSendNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("CR LF and a header") << "sk-ant-x\r\nX-Injected: yes";
        QTest::newRow("line feed at the end") << "sk-ant-x\n";
        QTest::newRow("NUL") << QStringLiteral("sk-ant-x") + QChar(0) + u'y';
        QTest::newRow("tab") << "sk-ant-\tx";
        QTest::newRow("DEL") << "sk-ant-\x7fx";
    }

    void unusableKeysSendNothing()
    {
        QFETCH(QString, key);
        server->enqueue(scripted("ok"));
        const auto outcome = awaitTask(client(key).send(requestBody(), true));
        QCOMPARE(outcome.error,
            QStringLiteral("The Anthropic API key holds a line break or another control "
                           "character. Enter it again in Settings (Ctrl+,)."));
        QCOMPARE(outcome.errorAs<ClaudeClient::ClientError>()->kind(),
            ClaudeClient::ClientError::Kind::noKey);
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    void echoedKeyIsHidden_data()
    {
        QTest::addColumn<QString>("reply"); // "status" or "event"
        QTest::addColumn<QString>("expected");
        QTest::newRow("error body")
            << "status"
            << "Claude API error 401: invalid x-api-key: [API key] (ends 6789)";
        QTest::newRow("in-stream error")
            << "event"
            << "Claude API error 529: invalid x-api-key: [API key] (ends 6789)";
    }

    void echoedKeyIsHidden()
    {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        const QString message = "invalid x-api-key: " + testKey + " (ends 6789)";
        if (reply == "status") {
            server->enqueue(LoopbackServer::status(401, message.toUtf8()));
        } else {
            for (int i = 0; i < 4; ++i)
                server->enqueue(LoopbackServer::sse(
                    { ev("error", { { "error", QJsonObject { { "message", message } } } }) }));
        }
        const auto outcome = awaitTask(client().send(requestBody(), true));
        QCOMPARE(outcome.error, expected);
        QVERIFY(!outcome.errorAs<ClaudeClient::ClientError>()->payload().contains(testKey));
    }

    void noKeyBeforeAnyNetwork()
    {
        const auto outcome = awaitTask(client(QString()).send(requestBody(), true));
        QCOMPARE(
            outcome.error, QStringLiteral("No Anthropic API key. Add one in Settings (Ctrl+,)."));
        QCOMPARE(outcome.errorAs<ClaudeClient::ClientError>()->kind(),
            ClaudeClient::ClientError::Kind::noKey);
        QVERIFY(server->requests().isEmpty());

        ClaudeClient other = client(QString());
        other.backend = "anything but claudeCode";
        QCOMPARE(
            awaitTask(other.send(requestBody(), true)).errorAs<ClaudeClient::ClientError>()->kind(),
            ClaudeClient::ClientError::Kind::noKey);
    }

    void endpoints_data()
    {
        QTest::addColumn<QByteArray>("base"); // "-" leaves the variable unset
        QTest::addColumn<QString>("expected"); // empty: refused

        QTest::newRow("unset") << QByteArray("-") << "https://api.anthropic.com/v1/messages";
        QTest::newRow("empty") << QByteArray("") << "https://api.anthropic.com/v1/messages";
        QTest::newRow("https with a path") << QByteArray("https://proxy.example/anthropic/")
                                           << "https://proxy.example/anthropic/v1/messages";
        QTest::newRow("http loopback v4")
            << QByteArray("http://127.0.0.1:8080") << "http://127.0.0.1:8080/v1/messages";
        QTest::newRow("http loopback v4 range")
            << QByteArray("http://127.1.2.3:9") << "http://127.1.2.3:9/v1/messages";
        QTest::newRow("http localhost")
            << QByteArray("http://LocalHost:1/") << "http://localhost:1/v1/messages";
        QTest::newRow("http loopback v6")
            << QByteArray("http://[::1]:9") << "http://[::1]:9/v1/messages";
        QTest::newRow("http elsewhere") << QByteArray("http://api.example.com") << QString();
        QTest::newRow("http look-alike") << QByteArray("http://127.0.0.1.example.com") << QString();
        QTest::newRow("http any address") << QByteArray("http://0.0.0.0:80") << QString();
        QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1") << QString();
        QTest::newRow("no host") << QByteArray("https://") << QString();
    }

    void endpoints()
    {
        QFETCH(QByteArray, base);
        QFETCH(QString, expected);
        if (base == "-")
            qunsetenv("ANTHROPIC_BASE_URL");
        else
            qputenv("ANTHROPIC_BASE_URL", base);
        try {
            const QUrl url = ClaudeClient::endpoint();
            QVERIFY2(!expected.isEmpty(), qPrintable(url.toString()));
            QCOMPARE(url.toString(), expected);
        } catch (const ClaudeClient::EndpointError &error) {
            QVERIFY2(expected.isEmpty(), error.what());
            QVERIFY(QString::fromUtf8(error.what()).startsWith("ANTHROPIC_BASE_URL "));
        }
    }

    void plainHttpElsewhereSendsNothing()
    {
        // 0.0.0.0 reaches this computer on Linux, but is not a loopback address: the key must not
        // go.
        qputenv("ANTHROPIC_BASE_URL",
            QStringLiteral("http://0.0.0.0:%1").arg(server->url().port()).toUtf8());
        server->enqueue(scripted("ok"));
        const auto outcome = awaitTask(client().send(requestBody(), true));
        QVERIFY(outcome.errorAs<ClaudeClient::EndpointError>());
        QVERIFY(!outcome.error.contains(testKey));
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    void cancelDuringBackoff()
    {
        server->enqueue(scripted("503"));
        server->enqueue(scripted("ok"));
        ClaudeClient slow = client();
        auto recorded = waits;
        slow.setSleep([recorded](std::chrono::milliseconds duration, QPointer<CancelToken> token) {
            return longWait(recorded, duration, token);
        });
        CancelToken token;
        QTimer::singleShot(100ms, &token, &CancelToken::cancel);
        QElapsedTimer clock;
        clock.start();
        const auto outcome = awaitTask(slow.send(requestBody(), true, &token), 10s);
        QVERIFY(outcome.errorAs<Cancelled>());
        QVERIFY2(clock.elapsed() < 10000, "the wait ended with the cancellation");
        QCOMPARE(*waits, QList<int> { 3000 });
        QCOMPARE(server->requests().size(), 1);
    }

    void cancelDuringStream()
    {
        LoopbackServer::Reply stall = scripted("ok");
        stall.ending = LoopbackServer::Ending::stall;
        stall.cutAfter = 30;
        server->enqueue(stall);
        server->enqueue(scripted("ok"));
        CancelToken token;
        QTimer::singleShot(150ms, &token, &CancelToken::cancel);
        const auto outcome = awaitTask(client().send(requestBody(), true, &token), 10s);
        QVERIFY2(outcome.errorAs<Cancelled>(), qPrintable(outcome.error));
        QVERIFY(waits->isEmpty());
        QCOMPARE(server->requests().size(), 1);

        CancelToken early;
        early.cancel();
        QVERIFY(awaitTask(client().send(requestBody(), true, &early)).errorAs<Cancelled>());
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 1);
    }

    void stalledTransferIsATransportFailure()
    {
        for (int i = 0; i < 3; ++i) {
            LoopbackServer::Reply stall = scripted("ok");
            stall.ending = LoopbackServer::Ending::stall;
            stall.cutAfter = 30;
            server->enqueue(stall);
        }
        ClaudeClient impatient = client();
        impatient.setTransferTimeout(300ms);
        const auto outcome = awaitTask(impatient.send(requestBody(), true), 20s);
        QVERIFY2(outcome.errorAs<ClaudeClient::TransportError>(), qPrintable(outcome.error));
        QCOMPARE(outcome.error, QStringLiteral("The examiner service sent nothing for 300 ms."));
        QCOMPARE(*waits, (QList<int> { 2000, 2000 }));
        QCOMPARE(server->requests().size(), 3);
    }

    void connectionRefusedIsATransportFailure()
    {
        const QUrl url = server->url();
        server.reset(); // nothing listens on the port any more
        qputenv("ANTHROPIC_BASE_URL", url.toString().toUtf8());
        const auto outcome = awaitTask(client().send(requestBody(), true));
        QVERIFY2(outcome.errorAs<ClaudeClient::TransportError>(), qPrintable(outcome.error));
        QCOMPARE(*waits, (QList<int> { 2000, 2000 }));
    }
};

QTEST_GUILESS_MAIN(TestClaudeClient)
#include "tst_claudeclient.moc"
