/*
 * Checks how a Claude reply becomes text, how that text is decoded into a typed value, and how
 * failures are worded. No request is sent: the helpers build a Response by hand from JSON content
 * blocks, and Probe serves as the decode target. One slot follows the path that succeeds, from
 * blocks through text() to decode(). The other two are data-driven, each pairing a _data slot that
 * fills the rows with a slot that Qt Test runs once per row. The rows pin exact wording and length
 * limits, so a change to either in the client must be matched here.
 */
#include "claudeclient.h"

#include <QtTest>

namespace {

struct Probe
{
    QString name;
    qint64 count = 0;

    // Both keys are required, with no fallback to the default count of 0. That is what makes the
    // "missing key" and "wrong type" rows below fail to decode.
    static Probe fromJson(const Json::Object &json)
    {
        return { json.required<QString>(u"name"), json.required<qint64>(u"count") };
    }
    QJsonObject toJson() const
    {
        return Json::Writer()
            .put(QStringLiteral("name"), name)
            .put(QStringLiteral("count"), count)
            .object();
    }
};

// The key is separate from the type so that a test can build mismatched blocks, such as a tool_use
// block that carries a "text" key.
QJsonObject block(const QString &type, const QString &key, const QJsonValue &value)
{
    return { { QStringLiteral("type"), type }, { key, value } };
}

ClaudeClient::Response reply(QList<QJsonObject> content)
{
    ClaudeClient::Response response;
    response.content = std::move(content);
    return response;
}

const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // one character, four UTF-16 units
const QString accented = QStringLiteral("e\u0301"); // "é" written as two code points

} // namespace

class TestClientReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textJoinsOnlyTextBlocks()
    {
        // The JSON is split over two text blocks, so it parses only if they are joined in order
        // with nothing in between. Four decoys sit around and between the halves; a leak from one
        // of them would change the joined string and break the decode below.
        const auto response = reply({
            block("thinking", "thinking", "hmm"),
            block("text", "text", "{\"name\":"),
            block("text", "text", QJsonValue(5)), // not a text: contributes nothing
            block("tool_use", "text", "ignored"),
            QJsonObject { { "text", "no type" } },
            block("text", "text", "\"x\",\"count\":2}"),
        });
        QCOMPARE(response.text(), QStringLiteral("{\"name\":\"x\",\"count\":2}"));
        QCOMPARE(reply({}).text(), QString());
        const Probe probe = ClaudeClient::decode<Probe>(response);
        QCOMPARE(probe.name, QStringLiteral("x"));
        QCOMPARE(probe.count, 2);
    }

    // The kind column doubles as the expected integer value of the error's Kind: 0 http, 1
    // refusal, 2 badJSON, 3 noKey, 4 truncated. Reordering that enum breaks these rows.
    void descriptions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected");

        const QString long1000 = QString(1000, u'x');
        QTest::newRow("http long")
            << 0 << long1000 << "Claude API error 503: " + QString(400, u'x');
        QTest::newRow("http empty") << 0 << QString() << "Claude API error 503: ";
        // 399 letters plus the emoji make 400 visible characters but 403 UTF-16 units. A cut at
        // 400 units would split the emoji, so the limit has to count graphemes; the "b" is number
        // 401 and is dropped.
        QTest::newRow("http grapheme at the cut")
            << 0 << QString(399, u'a') + thumbs + "b"
            << "Claude API error 503: " + QString(399, u'a') + thumbs;
        // 401 graphemes of two units each go in and 400 come out, which is 800 units.
        QTest::newRow("http combining marks count once")
            << 0 << accented.repeated(401) << "Claude API error 503: " + accented.repeated(400);
        // Each grapheme is 41 units long, so the 400 that are kept span 16400 units. Code that
        // examines just a fixed-size prefix of the payload would keep too few.
        QTest::newRow("http graphemes longer than the first look")
            << 0 << (QStringLiteral("a") + QString(40, QChar(0x301))).repeated(500)
            << "Claude API error 503: "
                + (QStringLiteral("a") + QString(40, QChar(0x301))).repeated(400);
        QTest::newRow("http short kept whole") << 0 << "overloaded"
                                               << "Claude API error 503: overloaded";
        QTest::newRow("refusal") << 1 << "refusal"
                                 << "The model declined this request (refusal).";
        QTest::newRow("refusal detail") << 1 << "cyber"
                                        << "The model declined this request (cyber).";
        // The parse error has a smaller limit than the HTTP error: 200 graphemes, here 800 UTF-16
        // units.
        QTest::newRow("badJSON cut at 200")
            << 2 << thumbs.repeated(300)
            << "Could not parse the examiner's reply: " + thumbs.repeated(200);
        QTest::newRow("noKey") << 3 << QString()
                               << "No Anthropic API key. Add one in Settings (Ctrl+,).";
        QTest::newRow("truncated")
            << 4 << QString() << "The examiner's reply was cut off (max_tokens). Try again.";
    }

    void descriptions()
    {
        QFETCH(int, kind);
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        using E = ClaudeClient::ClientError;
        const E error = kind == 0 ? E::http(503, payload)
            : kind == 1           ? E::refusal(payload)
            : kind == 2           ? E::badJSON(payload)
            : kind == 3           ? E::noKey()
                                  : E::truncated();
        QCOMPARE(error.description(), expected);
        // what() must carry the same text as description(), encoded as UTF-8, so handlers that
        // know just std::exception show the same message.
        QCOMPARE(QString::fromUtf8(error.what()), expected);
        QCOMPARE(int(error.kind()), kind);
        // Shortening applies to the description alone. payload() still returns the full input, for
        // example 1000 characters where the message shows 400. The last two kinds are built
        // without a payload, so they are left out.
        if (kind <= 2)
            QCOMPARE(error.payload(), payload);
    }

    void decodeFailures_data()
    {
        QTest::addColumn<QList<QJsonObject>>("content");
        QTest::addColumn<QString>("replyText");

        QTest::newRow("missing key")
            << QList<QJsonObject> { block("text", "text", R"({"name":"x"})") } << R"({"name":"x"})";
        QTest::newRow("wrong type")
            << QList<QJsonObject> { block("text", "text", R"({"name":1,"count":2})") }
            << R"({"name":1,"count":2})";
        QTest::newRow("fenced") << QList<QJsonObject> { block("text", "text", "```json\n{}\n```") }
                                << "```json\n{}\n```";
        QTest::newRow("an escape JSON does not have")
            << QList<QJsonObject> { block("text", "text", R"({"name":"\q","count":2})") }
            << R"({"name":"\q","count":2})";
        // The "{}" in the thinking block must not be tried as the reply. The text is empty, so the
        // message has nothing between the colon and the dash.
        QTest::newRow("only thinking")
            << QList<QJsonObject> { block("thinking", "thinking", "{}") } << QString();
    }

    // An exception of another type is not caught here and fails the test, so decoder errors must
    // arrive wrapped as ClientError.
    void decodeFailures()
    {
        QFETCH(QList<QJsonObject>, content);
        QFETCH(QString, replyText);
        try {
            ClaudeClient::decode<Probe>(reply(content));
            QFAIL("decoding should fail");
        } catch (const ClaudeClient::ClientError &error) {
            QCOMPARE(error.kind(), ClaudeClient::ClientError::Kind::badJSON);
            // The reply text is quoted first and the reason follows the dash. These replies are
            // far shorter than the 200-character limit, so the prefix survives whole.
            const QString prefix
                = "Could not parse the examiner's reply: " + replyText + " \u2014 ";
            QVERIFY2(error.description().startsWith(prefix), qPrintable(error.description()));
            QVERIFY(error.payload().startsWith(replyText + " \u2014 "));
            // The 3 stands for the separator: space, dash, space.
            QVERIFY(error.payload().size() > replyText.size() + 3); // the decoder's reason follows
        }
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestClientReplies)
#include "tst_clientreplies.moc"
