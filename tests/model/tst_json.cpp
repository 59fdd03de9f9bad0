/*
 * Checks that the JSON layer refuses bad input with an exact path and message and reads good input
 * to the expected values. Helpers build a valid rubric or session and rows break one value in it,
 * so the expected path can mean only one place. Input enters at several levels: whole documents as
 * bytes, single values through Json::Codec, and keys through Json::Object. Refusals arrive as
 * Json::DecodeError, whose texts are compared literally, so rewording a message means changing the
 * tables here too.
 */
#include "json.h"
#include "rubric.h"
#include "sessionfile.h"

#include <QtTest>

namespace {

// The result decodes as it stands, so a row needs to change only the one key it is about. The
// bands map has an entry because rows also test paths that lead into a map.
QJsonObject goodCriterion(const QString &id)
{
    return QJsonObject { { "id", id }, { "name", id.toUpper() }, { "weight", 0.5 },
        { "descriptor", "" }, { "bands", QJsonObject { { "Pass", "p" } } } };
}

// Two criteria let rows break index 0 or index 1 and tell the paths apart. The module key also
// makes errorPathsNameTheFirstBadValue decode the document as a Rubric instead of a session, so it
// has to stay in every broken rubric.
QJsonObject goodRubric()
{
    return QJsonObject { { "module", "M" }, { "bandMarks", QJsonObject { { "Pass", "40-49" } } },
        { "criteria", QJsonArray { goodCriterion("a"), goodCriterion("b") } },
        { "thresholds", QJsonArray { QJsonObject { { "range", "r" }, { "meaning", "m" } } } } };
}

// Returns a good rubric with one key of one criterion replaced, or removed when the value is
// undefined. Qt's JSON containers are values, so the change is made on copies that must be stored
// back level by level: the criterion into the array, then the array into the rubric. The index
// must be 0 or 1, the elements that goodRubric has.
QJsonObject withCriterion(int index, const QString &key, const QJsonValue &value)
{
    QJsonObject rubric = goodRubric();
    QJsonArray criteria = rubric["criteria"].toArray();
    QJsonObject c = criteria[index].toObject();
    if (value.isUndefined())
        c.remove(key);
    else
        c[key] = value;
    criteria[index] = c;
    rubric["criteria"] = criteria;
    return rubric;
}

// Goes through VivaSession::toJson, so the keys follow the real encoder. The rows below reach into
// the second transcript segment and the first criterion of the scorecard, so both must be there.
// The date has whole seconds because fractions are refused.
QJsonObject goodSession()
{
    VivaSession s;
    s.createdAt = QDateTime::fromString("2026-03-01T14:05:09Z", Qt::ISODate);
    s.transcript = { TranscriptSegment {}, TranscriptSegment {} };
    s.scorecard = Scorecard {};
    s.scorecard->criteria = { CriterionScore {} };
    return s.toJson();
}

} // namespace

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorPathsNameTheFirstBadValue_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("problem");

        QTest::newRow("wrong type in a list element")
            << withCriterion(0, "weight", "1") << "criteria[0].weight"
            << "expected a number";
        QTest::newRow("missing key in a later element")
            << withCriterion(1, "id", QJsonValue::Undefined) << "criteria[1].id"
            << "missing required key";
        QTest::newRow("map value")
            << withCriterion(1, "bands", QJsonObject { { "Pass", 5 } }) << "criteria[1].bands.Pass"
            << "expected a string";
        // A map key joins the path with a dot whatever it contains. The result bands.[x therefore
        // differs from a list index, which follows without a dot.
        QTest::newRow("map key beginning with a bracket")
            << withCriterion(0, "bands", QJsonObject { { "[x", 5 } }) << "criteria[0].bands.[x"
            << "expected a string";
        // An empty key still adds its dot, so the path ends in one.
        QTest::newRow("empty map key")
            << withCriterion(0, "bands", QJsonObject { { "", 5 } }) << "criteria[0].bands."
            << "expected a string";
        QTest::newRow("null in place of a value")
            << withCriterion(0, "name", QJsonValue::Null) << "criteria[0].name"
            << "null in place of a required value";
        {
            QJsonObject r = goodRubric();
            QJsonArray criteria = r["criteria"].toArray();
            // The two good criteria stay in front, so the number lands at index 2.
            criteria.append(5);
            r["criteria"] = criteria;
            QTest::newRow("element that is no object") << r << "criteria[2]"
                                                       << "expected an object";
        }
        {
            QJsonObject r = goodRubric();
            r["criteria"] = QJsonObject {};
            QTest::newRow("list that is no array") << r << "criteria"
                                                   << "expected an array";
        }
        {
            QJsonObject s = goodSession();
            QJsonArray transcript = s["transcript"].toArray();
            QJsonObject segment = transcript[1].toObject();
            // Segment 0 keeps its good id, so the path has to count past it to index 1.
            segment["id"] = "not-a-uuid";
            transcript[1] = segment;
            s["transcript"] = transcript;
            QTest::newRow("id in a session")
                << s << "transcript[1].id"
                << "expected a UUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
        }
        {
            QJsonObject s = goodSession();
            QJsonObject card = s["scorecard"].toObject();
            QJsonArray criteria = card["criteria"].toArray();
            QJsonObject score = criteria[0].toObject();
            // The value is a valid JSON number, so only the integer codec can object. The path
            // must collect an object key, a list index and a field on the way down.
            score["mark"] = 1.5;
            criteria[0] = score;
            card["criteria"] = criteria;
            s["scorecard"] = card;
            QTest::newRow("fraction for an integer, three levels down")
                << s << "scorecard.criteria[0].mark"
                << "expected an integer";
        }
        {
            QJsonObject s = goodSession();
            // The type is right and only the text is unknown, so the message quotes the text
            // instead of naming an expected type.
            s["phase"] = "dancing";
            QTest::newRow("a codec of its own") << s << "phase"
                                                << "unknown phase \"dancing\"";
        }
        {
            QJsonObject s = goodSession();
            // ISO 8601 allows the fraction, but the session format takes whole seconds only.
            s["createdAt"] = "2026-03-01T14:05:09.250Z";
            QTest::newRow("fractional seconds")
                << s << "createdAt"
                << "expected a date of the form YYYY-MM-DDTHH:MM:SSZ";
        }
    }
    // Path and problem are compared one by one and then joined with a colon in what(). That joined
    // form holds for a path that is not empty; an empty one is written as (root).
    void errorPathsNameTheFirstBadValue()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, path);
        QFETCH(QString, problem);
        const QByteArray bytes = QJsonDocument(json).toJson();
        try {
            if (json.contains("module"))
                Json::decode<Rubric>(bytes);
            else
                SessionFile::decode(bytes);
            QFAIL("must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(e.path(), path);
            QCOMPARE(e.problem(), problem);
            QCOMPARE(QString::fromUtf8(e.what()), path + ": " + problem);
        }
    }

    // The path given by the caller is a prefix. A key is joined to it with a dot and an index
    // without one: "base" with key xs and index 1 gives base.xs[1]. With an empty prefix, nested
    // lists give [1][1], with no dot in front.
    void pathsGivenByTheCallerAreKept()
    {
        const QJsonValue rubric = withCriterion(1, "weight", true);
        try {
            Json::Codec<Rubric>::read(rubric, "outer[2].rubric");
            QFAIL("must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(e.path(), QString("outer[2].rubric.criteria[1].weight"));
        }

        const Json::Object object(QJsonObject { { "xs", QJsonArray { 1.0, "two" } } }, "base");
        try {
            object.required<QList<double>>(u"xs");
            QFAIL("must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(e.path(), QString("base.xs[1]"));
        }
        try {
            object.required<QString>(u"missing");
            QFAIL("must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(e.path(), QString("base.missing"));
        }
        try {
            Json::Codec<QList<QList<double>>>::read(
                QJsonArray { QJsonArray { 1.0 }, QJsonArray { 2.0, "x" } }, QString());
            QFAIL("must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(e.path(), QString("[1][1]"));
        }
        // The bytes are valid JSON, so the refusal comes from the Rubric codec wanting an object
        // and not from the parser.
        try {
            Json::decode<Rubric>("[]");
            QFAIL("must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString("(root): expected an object"));
        }
    }

    // Offsets count bytes from 0: in {"a":"\q"} the value's quote is at 5 and the backslash at 6.
    // A bad escape is reported at its backslash and a control character at its own place. A
    // malformed number is reported at its first character, so 2. gives 5 and not the spot where a
    // digit is missing.
    void strictGrammar_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("refusal"); // empty: read

        // The last key contains .5, 2. and an escaped backslash before q. Inside a string these
        // are plain text and must not be judged as numbers or as an unknown escape.
        QTest::newRow("every form the grammar allows")
            << QByteArray("{\"a\":\"x\\u00e9\\ud83d\\ude00\\n\\/"
                          "\\\"\\\\\\b\\f\\r\\t\",\"b\":[0,-1,1.5,-0.25e+3,2E-7,10,"
                          "1e5,true,false,null],\"c1\":{\" .5 2. \\\\q \":[]}} ")
            << QString();
        QTest::newRow("raw UTF-8 in a string")
            << QByteArray("{\"a\":\"caf\xc3\xa9\"}") << QString();
        QTest::newRow("lone high surrogate")
            << QByteArray("{\"a\":\"\\ud800\"}") << "a lone surrogate escape at offset 6";
        QTest::newRow("high surrogate before a letter")
            << QByteArray("{\"a\":\"\\uD800\\u0041\"}") << "a lone surrogate escape at offset 6";
        QTest::newRow("lone low surrogate")
            << QByteArray("{\"a\":\"x\\udc00\"}") << "a lone surrogate escape at offset 7";
        QTest::newRow("raw tab in a string")
            << QByteArray("{\"a\":\"x\ty\"}") << "a control character in a string at offset 7";
        QTest::newRow("raw line feed in a string")
            << QByteArray("{\"a\":\"x\ny\"}") << "a control character in a string at offset 7";
        QTest::newRow("unknown escape")
            << QByteArray("{\"a\":\"\\q\"}") << "an unknown escape at offset 6";
        QTest::newRow("short \\u escape")
            << QByteArray("{\"a\":\"\\u12\"}") << "an incomplete \\u escape at offset 6";
        QTest::newRow("no digit before the point")
            << QByteArray("{\"a\":.5}") << "a malformed number at offset 5";
        QTest::newRow("no digit after the point")
            << QByteArray("{\"a\":2.}") << "a malformed number at offset 5";
        QTest::newRow("minus and point")
            << QByteArray("{\"a\":-.5}") << "a malformed number at offset 5";
        QTest::newRow("leading zero")
            << QByteArray("{\"a\":01}") << "a malformed number at offset 5";
        QTest::newRow("plus sign") << QByteArray("{\"a\":+1}") << "a malformed number at offset 5";
        QTest::newRow("exponent without digits")
            << QByteArray("{\"a\":[1e]}") << "a malformed number at offset 6";
        // The grammar sets no limit on exponents, so these are read. The string with the same text
        // has to pass as well.
        QTest::newRow("a number that underflows to zero")
            << QByteArray("{\"a\":[1e-400,-2.5E-999],\"b\":\"1e-400\"}") << QString();
    }

    // Qt's parser is more lenient than JSON; what it would read differently is refused.
    void strictGrammar()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, refusal);
        try {
            Json::parseObject(json);
            QVERIFY2(refusal.isEmpty(), "read");
        } catch (const Json::DecodeError &e) {
            // For a row that should be read the refusal is empty, and the text built here then has
            // empty parentheses. An unexpected refusal therefore fails the comparison too.
            QCOMPARE(QString::fromUtf8(e.what()), "(root): not valid JSON (" + refusal + ")");
        }
    }

    void underflowReadsAsZero_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("value");
        QTest::newRow("1e-400") << QByteArray("{\"a\":1e-400}") << 0.0;
        QTest::newRow("negative, long mantissa") << QByteArray("{\"a\":-123.456e-500 }") << 0.0;
        QTest::newRow("beside a string that looks like one")
            << QByteArray("{\"s\":\"7e-999\",\"a\":7e-999}") << 0.0;
        // Guards the other side of the limit: this value still fits a double, so it must not be
        // turned into 0 with the rest.
        QTest::newRow("smallest subnormal is not zero") << QByteArray("{\"a\":5e-324}") << 5e-324;
        QTest::newRow("zero with a huge exponent") << QByteArray("{\"a\":0e-9999}") << 0.0;
    }

    void underflowReadsAsZero()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, value);
        const QJsonObject object = Json::parseObject(json);
        // The default of -1 shows up when the key is missing or holds no number; a default of 0
        // would look like a correct result.
        QCOMPARE(object.value("a").toDouble(-1), value);
        // Only one row has this key. Its text looks like the number beside it and must come
        // through unchanged.
        if (object.contains("s"))
            QCOMPARE(object.value("s").toString(), QString("7e-999"));
    }

    void anOverflowingNumberIsStillRefused()
    {
        // 1e400 has no value a double can hold: reading it as anything would change the file.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::parseObject("{\"a\":1e400}"));
    }

    // The lookups that must fail are near misses. "cle" differs from the accented key in its last
    // letter only, and the run of 70 j has the same length as the long key, so neither a folded
    // letter nor an equal length may count as a match.
    void keysOfAnyText()
    {
        const QString longKey(70, u'k');
        const Json::Object object(
            QJsonObject { { "cl\u00e9", "accent" }, { longKey, "long" }, { "plain", "ascii" } });
        QCOMPARE(object.required<QString>(u"cl\u00e9"), QString("accent"));
        QCOMPARE(object.required<QString>(longKey), QString("long"));
        QCOMPARE(object.required<QString>(u"plain"), QString("ascii"));
        QCOMPARE(object.optional<QString>(u"cle"), std::nullopt);
        QCOMPARE(object.optional<QString>(QString(70, u'j')), std::nullopt);
    }

    // A valid id has 36 characters: ASCII hex digits in either case, with hyphens at offsets 8,
    // 13, 18 and 23. The invalid rows each break one part of this form, or are no string at all.
    void uuids_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << QJsonValue("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B") << true;
        QTest::newRow("lower case") << QJsonValue("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b") << true;
        // The nil id equals a null QUuid, which is also what QUuid::fromString returns for bad
        // text. A null result alone therefore cannot be taken as the sign of an invalid id.
        QTest::newRow("nil") << QJsonValue("00000000-0000-0000-0000-000000000000") << true;
        QTest::newRow("braces") << QJsonValue("{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}") << false;
        QTest::newRow("short") << QJsonValue("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4") << false;
        QTest::newRow("long") << QJsonValue("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4BB") << false;
        // Length and number of hyphens are still right; only their positions give it away.
        QTest::newRow("hyphen moved")
            << QJsonValue("6F1C2A3-B4D5E-4F60-8A7B-9C0D1E2F3A4B") << false;
        // A 0 stands in place of each hyphen, so the text has the right length and is all hex
        // digits.
        QTest::newRow("no hyphens") << QJsonValue("6F1C2A3B04D5E04F6008A7B09C0D1E2F3A4B") << false;
        QTest::newRow("not hex") << QJsonValue("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4G") << false;
        // U+FF10 is a digit to Unicode-aware checks such as QChar::isDigit, so the test for hex
        // digits has to be limited to ASCII.
        QTest::newRow("full-width digit")
            << QJsonValue(QString("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4\uFF10")) << false;
        QTest::newRow("empty") << QJsonValue("") << false;
        QTest::newRow("number") << QJsonValue(5) << false;
    }
    void uuids()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::Codec<QUuid>::read(value, "id"));
            return;
        }
        const QUuid id = Json::Codec<QUuid>::read(value, "id");
        QCOMPARE(id, QUuid::fromString(value.toString()));
        // Ids are written in upper case without braces. The lower case row therefore reads to the
        // same id but does not come back as the same text.
        QCOMPARE(Json::Codec<QUuid>::write(id).toString(), value.toString().toUpper());
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
