// The strict reader against QJsonDocument, the reader it replaces: what it reads it reads to the
// same values, what Qt refuses it refuses too, and the only things Qt reads that it refuses are
// the ones the JSON grammar does not allow.

#include "json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// What Qt reads although RFC 8259 does not allow it; the only grounds on which the strict
// reader may refuse a document that Qt reads.
const QStringList leniencies { "a control character in a string", "an unknown escape",
    "an incomplete \\u escape", "a lone surrogate escape", "a malformed number" };

// Only the code is set, because errorString() picks its text from that alone. Taking the words
// from Qt makes the tests demand that the strict reader words these refusals as the linked Qt
// does.
QString qtProblem(QJsonParseError::ParseError error)
{
    QJsonParseError e;
    e.error = error;
    return e.errorString();
}

// The document's top value as Qt reads it, or nothing when Qt refuses it.
std::optional<QJsonValue> qtRead(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // Qt reads only an object or an array at the top, so a document that is not an object holds an
    // array.
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// qtRead tells only that Qt refused. This gives the reason, which the damage test needs to
// recognise a number that Qt finds out of range.
QJsonParseError::ParseError qtError(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    return error.error;
}

// The refusal's message, or nothing when the strict reader reads the document; the value read
// goes to *value.
std::optional<QString> strictRead(const QByteArray &bytes, QJsonValue *value = nullptr)
{
    try {
        const Json::Document document = Json::Document::parse(bytes);
        // The root is converted while the document still exists, so the caller's value does not
        // depend on it afterwards. On a refusal the caller's value stays as it was.
        if (value)
            *value = document.root().toQt();
        return std::nullopt;
    } catch (const Json::DecodeError &e) {
        return e.problem();
    }
}

// The outer object counts as a level: nested(3) is {"a":[[]]}. At least 2 levels are needed, since
// 1 would leave the key without a value.
QByteArray nested(int levels)
{
    return QByteArray("{\"a\":") + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + '}';
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Where the two readers agree, the expected result comes from Qt itself. Where they differ,
// as with numbers too small for a double or a leading U+FEFF, the expected values are written out
// by hand.
class TestJsonDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWhatQtReadsToTheSameValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("empty array") << QByteArray(" [ ] ");
        QTest::newRow("nesting") << QByteArray(
            "{\"a\":[{\"b\":[[],{}]},null,true,false],\"c\":{\"d\":{}}}");
        QTest::newRow("white space everywhere")
            << QByteArray(" \t\r\n{ \"a\" :\n[ 1 ,\t2 ] , \"b\" : { } }\r\n ");
        // The mark is skipped only as the very first bytes. After a blank it is an illegal value,
        // as a row in the refusal table shows.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}");
        QTest::newRow("escapes") << QByteArray(
            "{\"a\":\"\\\"\\\\\\/"
            "\\b\\f\\n\\r\\t\\u0000\\u001f\\u00e9\\u20AC\\uD83D\\uDE00\\uffff\"}");
        // These characters sit at the edges of each encoded length: U+007F, then U+0080 and
        // U+07FF, then U+0800, then U+10000 and U+10FFFF. U+D7FF and U+E000 lie on either side of
        // the surrogate range, which UTF-8 may not encode.
        QTest::newRow("raw UTF-8 of every length")
            << QByteArray("{\"a\":\"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"}");
        // U+FFFE and U+FDD0 are not assigned to characters but are valid in UTF-8, so they must be
        // read and kept.
        QTest::newRow("noncharacters") << QByteArray("{\"a\":\"\xEF\xBF\xBE\xEF\xB7\x90\"}");
        QTest::newRow("keys with escapes and UTF-8")
            << QByteArray("{\"cl\\u00e9\":1,\"cl\xC3\xA9s\":2,\"\":3,\"a\\\"b\":4}");
        // The rule holds at every depth: a becomes 2, and x inside c becomes the array [3], even
        // though the type changes.
        QTest::newRow("duplicate keys, the last counts")
            << QByteArray("{\"b\":0,\"a\":1,\"a\":2,\"c\":{\"x\":1,\"x\":[3]}}");
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must be kept as a 64-bit
        // integer. The values one step beyond either end of the 64-bit range, and the 30-digit
        // one, can only be read as doubles.
        QTest::newRow("integers") << QByteArray(
            "[0,-0,7,-7,9007199254740993,9223372036854775807,"
            "-9223372036854775808,9223372036854775808,-9223372036854775809,"
            "123456789012345678901234567890]");
        QTest::newRow("integral doubles")
            << QByteArray("[1.0,-0.0,1e2,1E+2,0.1e1,-5e0,1e18,9.223372036854775807e18]");
        // 3e-324 and 2.4703282292062328e-324 lie just above half the smallest subnormal, so they
        // round up to it and not to 0. A zero mantissa gives 0 whatever its exponent, even 400.
        QTest::newRow("doubles") << QByteArray(
            "[0.1,-2.5,1e-7,1.5E-05,123456.789,1.7976931348623157e308,"
            "4.9e-324,3e-324,1e-310,2.4703282292062328e-324,0e-400,0e400,"
            "0.1000000000000000055511151231257827021181583404541015625]");
        // The deepest nesting that is read; the refusal table has the same document with one more
        // level.
        QTest::newRow("1024 levels") << nested(1024);
    }

    void readsWhatQtReadsToTheSameValues()
    {
        QFETCH(QByteArray, json);
        const std::optional<QJsonValue> qt = qtRead(json);
        // Qt is checked first, so a row that Qt itself does not read shows up as a mistake in the
        // table and not in the strict reader.
        QVERIFY2(qt, "Qt refuses the case itself");
        QJsonValue ours;
        const std::optional<QString> refusal = strictRead(json, &ours);
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        QCOMPARE(ours, *qt);
    }

    // The offset is the byte at which reading stops, counted from 0. For input that ends too early
    // it equals the length, as with 5 for [true, and for a missing comma or colon it is the byte
    // found instead, as with the 2 at offset 3 in [1 2].
    void refusesWhatQtRefuses_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("offset");
        const auto qt = [](QJsonParseError::ParseError e) { return qtProblem(e); };
        QTest::newRow("nothing") << QByteArray() << qt(QJsonParseError::IllegalValue) << 0;
        QTest::newRow("blanks") << QByteArray("  ") << qt(QJsonParseError::IllegalValue) << 2;
        QTest::newRow("a string at the top")
            << QByteArray("\"x\"") << qt(QJsonParseError::IllegalValue) << 0;
        QTest::newRow("a number at the top")
            << QByteArray("1") << qt(QJsonParseError::IllegalValue) << 0;
        QTest::newRow("two documents")
            << QByteArray("{}{}") << qt(QJsonParseError::GarbageAtEnd) << 2;
        QTest::newRow("form feed is no white space")
            << QByteArray("{}\f") << qt(QJsonParseError::GarbageAtEnd) << 2;
        // The length is given because the constructor would otherwise stop at the NUL and leave a
        // plain valid object.
        QTest::newRow("a NUL after the document")
            << QByteArray("{}\0", 3) << qt(QJsonParseError::GarbageAtEnd) << 2;
        QTest::newRow("byte order mark after a blank")
            << QByteArray(" \xEF\xBB\xBF{}") << qt(QJsonParseError::IllegalValue) << 1;
        // The input ends inside or right after the number, which has an error code of its own. The
        // next row ends after a string and gets the code for an open object.
        QTest::newRow("unterminated object")
            << QByteArray("{\"a\":1") << qt(QJsonParseError::TerminationByNumber) << 6;
        QTest::newRow("unterminated object after a string")
            << QByteArray("{\"a\":\"x\"") << qt(QJsonParseError::UnterminatedObject) << 8;
        QTest::newRow("unterminated array")
            << QByteArray("[true") << qt(QJsonParseError::UnterminatedArray) << 5;
        QTest::newRow("unterminated string")
            << QByteArray("{\"a\":\"x") << qt(QJsonParseError::UnterminatedString) << 7;
        QTest::newRow("key without quotes")
            << QByteArray("{a:1}") << qt(QJsonParseError::UnterminatedObject) << 1;
        QTest::newRow("single quotes")
            << QByteArray("{'a':1}") << qt(QJsonParseError::UnterminatedObject) << 1;
        QTest::newRow("no colon") << QByteArray("{\"a\" 1}")
                                  << qt(QJsonParseError::MissingNameSeparator) << 5;
        QTest::newRow("no comma in an array")
            << QByteArray("[1 2]") << qt(QJsonParseError::MissingValueSeparator) << 3;
        QTest::newRow("trailing comma in an object")
            << QByteArray("{\"a\":1,}") << qt(QJsonParseError::MissingObject) << 7;
        QTest::newRow("trailing comma in an array")
            << QByteArray("[1,]") << qt(QJsonParseError::MissingObject) << 3;
        QTest::newRow("capital literal")
            << QByteArray("[TRUE]") << qt(QJsonParseError::IllegalValue) << 1;
        QTest::newRow("short literal")
            << QByteArray("[tru]") << qt(QJsonParseError::IllegalValue) << 1;
        QTest::newRow("NaN") << QByteArray("[NaN]") << qt(QJsonParseError::IllegalValue) << 1;
        // Out of range is reported where the number ends, here at the closing bracket. This
        // differs from a malformed number, which is reported where it starts.
        QTest::newRow("overflow") << QByteArray("[1e400]") << qt(QJsonParseError::IllegalNumber)
                                  << 6;
        QTest::newRow("just past the largest double")
            << QByteArray("[1.7976931348623159e308]") << qt(QJsonParseError::IllegalNumber) << 23;
        // The exponent is small and negative, but 401 digits before it still make 1e390. The
        // number occupies offsets 1 to 405, so it ends at 406.
        QTest::newRow("overflow by its digits")
            << ("[1" + QByteArray(400, '0') + "e-10]") << qt(QJsonParseError::IllegalNumber) << 406;
        // In this and the following rows the offset is that of the first byte of the bad sequence,
        // even when a later byte is the wrong one, as in E0 9F BF.
        QTest::newRow("a byte that is no UTF-8")
            << QByteArray("{\"a\":\"\xFF\"}") << qt(QJsonParseError::IllegalUTF8String) << 6;
        QTest::newRow("overlong form")
            << QByteArray("{\"a\":\"\xC0\xAF\"}") << qt(QJsonParseError::IllegalUTF8String) << 6;
        QTest::newRow("overlong three bytes") << QByteArray("{\"a\":\"\xE0\x9F\xBF\"}")
                                              << qt(QJsonParseError::IllegalUTF8String) << 6;
        // ED A0 80 would decode to U+D800, a surrogate. The next row would decode to U+110000, one
        // past the last code point.
        QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xED\xA0\x80\"}")
                                           << qt(QJsonParseError::IllegalUTF8String) << 6;
        QTest::newRow("beyond U+10FFFF") << QByteArray("{\"a\":\"\xF4\x90\x80\x80\"}")
                                         << qt(QJsonParseError::IllegalUTF8String) << 6;
        QTest::newRow("cut-off sequence")
            << QByteArray("{\"a\":\"\xE2\x82\"}") << qt(QJsonParseError::IllegalUTF8String) << 6;
        QTest::newRow("lone continuation byte in a key")
            << QByteArray("{\"\x80\":1}") << qt(QJsonParseError::IllegalUTF8String) << 2;
        // The text before the brackets takes 5 bytes, so the 1024 opening brackets stand at
        // offsets 5 to 1028. The last of them opens level 1025 and is the one reported.
        QTest::newRow("1025 levels") << nested(1025) << qt(QJsonParseError::DeepNesting) << 1028;
    }

    void refusesWhatQtRefuses()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, problem);
        QFETCH(int, offset);
        QVERIFY2(!qtRead(json), "Qt reads the case itself");
        try {
            Json::Document::parse(json);
            QFAIL("read");
        } catch (const Json::DecodeError &e) {
            // A grammar error concerns the document as a whole, so its path is empty and the place
            // is given by the offset in the message.
            QCOMPARE(e.path(), QString());
            QCOMPARE(e.problem(),
                QStringLiteral("not valid JSON (%1 at offset %2)").arg(problem).arg(offset));
        }
    }

    // Random damage to real documents: whatever the strict reader reads, Qt reads to the same
    // value; whatever Qt reads and the strict reader refuses is one of JSON's refusals.
    void damagedDocumentsStayAsStrictAsQt()
    {
        QFile fixture(QFINDTESTDATA("fixtures/session.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QList<QByteArray> seeds { fixture.readAll().left(1500),
            "{\"a\":\"x\\u00e9\\ud83d\\ude00\\n\\/"
            "\\\"\\\\\",\"b\":[0,-1,1.5,-0.25e+3,2E-7,10,1e5,true,false,null],\"c\":{\"\":[]}}",
            "[\"caf\xC3\xA9\",\"\xF0\x9F\x98\x80\",{\"k\":\"\xE2\x82\xAC\"}]" };
        // The letters are the ones that matter to a JSON reader: quotes, escapes, signs, digits,
        // brackets, control characters and the bytes at the limits of UTF-8. The byte BB is not
        // among them, so no edit can write in a whole byte order mark, on which the two readers
        // differ inside strings.
        static const char alphabet[] = "\"\\/ud8Dc0123456789eE.+-{}[],: \t\n\r\f\x01\x1f\x7f"
                                       "\x80\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xfftnfabl";
        // Leaves out the terminating NUL, so no edit inserts one.
        const int letters = int(sizeof alphabet) - 1;
        // A fixed seed gives the same damage on every run, so a failure can be repeated.
        QRandomGenerator random(20260301);
        int read = 0, refusedAlike = 0, refusedAlone = 0;
        for (int round = 0; round < 6000; ++round) {
            QByteArray bytes = seeds[round % seeds.size()];
            // One to three edits for each document. More would leave hardly any document readable,
            // and the counts at the end need some of each kind.
            for (int n = 1 + random.bounded(3); n > 0; --n) {
                // The position may equal the length, so that an insertion can append. A
                // replacement there has no byte to change and is skipped, and a removal takes
                // nothing.
                const int at = random.bounded(int(bytes.size()) + 1);
                const char letter = alphabet[random.bounded(letters)];
                switch (random.bounded(3)) {
                case 0:
                    if (at < bytes.size())
                        bytes[at] = letter;
                    break;
                case 1:
                    bytes.insert(at, letter);
                    break;
                default:
                    bytes.remove(at, 1 + random.bounded(3));
                }
            }
            QJsonValue ours;
            const std::optional<QString> refusal = strictRead(bytes, &ours);
            const std::optional<QJsonValue> qt = qtRead(bytes);
            // Four outcomes are possible. If both read, the values must be equal; if both refuse,
            // nothing more is compared. If only Qt refuses, the reason must be a number out of
            // range, and the round is not counted. If only the strict reader refuses, its reason
            // must be in the list of leniencies.
            if (!refusal) {
                // Qt refuses a number too small for a double; the strict reader reads 0.
                if (!qt && qtError(bytes) == QJsonParseError::IllegalNumber)
                    continue;
                QVERIFY2(qt, bytes.constData());
                QVERIFY2(ours == *qt, bytes.constData());
                ++read;
            } else if (qt) {
                // The message also carries the offset, so the reason is searched for inside it and
                // not compared whole.
                const bool lenient = std::any_of(leniencies.begin(), leniencies.end(),
                    [&](const QString &what) { return refusal->contains(what); });
                QVERIFY2(lenient, qPrintable(*refusal + ": " + QString::fromLatin1(bytes)));
                ++refusedAlone;
            } else {
                ++refusedAlike;
            }
        }
        // The damage must leave all three kinds, or the test proves little.
        QVERIFY(read > 100 && refusedAlike > 100 && refusedAlone > 100);
    }

    // Qt refuses these too; JSON allows them, and a double rounds them to 0.
    void tooSmallNumbersReadAsZero_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<double>("value");
        QTest::newRow("1e-400") << QByteArray("1e-400") << 0.0;
        QTest::newRow("negative") << QByteArray("-2.5E-999") << 0.0;
        // Half of the smallest subnormal is about 2.47e-324. This lies below it, so the nearest
        // double is 0, while 3e-324 in the earlier table rounds up.
        QTest::newRow("half the smallest subnormal") << QByteArray("2e-324") << 0.0;
        // The exponent itself is larger than a 64-bit integer can hold, so it must not wrap around
        // while it is being read.
        QTest::newRow("a huge exponent") << QByteArray("7e-99999999999999999999") << 0.0;
        // This is 1e-401 written without an exponent, so a check of the exponent alone would miss
        // it.
        QTest::newRow("small by its digits") << ("0." + QByteArray(400, '0') + "1") << 0.0;
        QTest::newRow("the smallest subnormal") << QByteArray("5e-324") << 5e-324;
    }

    void tooSmallNumbersReadAsZero()
    {
        QFETCH(QByteArray, number);
        QFETCH(double, value);
        const Json::Document document = Json::Document::parse("{\"n\":" + number + "}");
        const double d = Json::Object(document.root()).required<double>(u"n");
        QCOMPARE(d, value);
        // -0.0 and 0.0 compare equal, so the sign needs its own check. It matters for -2.5E-999,
        // which must read as plain 0.
        QVERIFY(!std::signbit(d));
    }

    // Integers and doubles come out of the codecs exactly as they do of Qt's values: a fraction
    // or a number beyond 64 bits is no integer, -0.0 reads as 0.
    void numbersReadAsQtReadsThem_data()
    {
        // The numbers lie around the points where integer and double part ways.
        // 9223372036854775807 is the largest 64-bit integer, but with .0 behind it the text is
        // read as a double and rounds to 2^63, which is beyond the range. 1e2 counts as the
        // integer 100, while 25e-1 is 2.5 and does not.
        QTest::addColumn<QByteArray>("number");
        for (const char *n : { "0", "-0", "-0.0", "0.0e5", "1", "-1", "1.0", "1.5", "1e2", "1E-2",
                 "25e-1", "9007199254740993", "9007199254740993.0", "9223372036854775807",
                 "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
                 "9223372036854775807.0", "1e19", "-1e19", "1e300", "5e-324", "123.456" })
            QTest::newRow(n) << QByteArray(n);
    }

    void numbersReadAsQtReadsThem()
    {
        QFETCH(QByteArray, number);
        const QByteArray json = "{\"n\":" + number + "}";
        const QJsonValue qt = QJsonDocument::fromJson(json).object().value("n");
        const Json::Document document = Json::Document::parse(json);
        const Json::Object object(document.root());

        const double d = object.required<double>(u"n");
        QCOMPARE(d, qt.toDouble());
        // The comparison above treats both zeros as equal, so the sign is compared as well.
        QCOMPARE(std::signbit(d), std::signbit(qt.toDouble()));
        // toInteger returns its argument when the value is no integer. Two different defaults
        // therefore agree only for a real integer: 1.5 gives 0 and 1, while 1e2 gives 100 both
        // times.
        const bool integer = qt.toInteger(0) == qt.toInteger(1);
        // Both outcomes are checked against Qt's view. A value returned for a non-integer fails
        // inside the try block, and a refusal of a real integer fails in the handler.
        try {
            QCOMPARE(object.required<qint64>(u"n"), qt.toInteger());
            QVERIFY(integer);
        } catch (const Json::DecodeError &e) {
            QVERIFY2(!integer, e.what());
            QCOMPARE(e.path(), QString("n"));
        }
    }

    // Qt's reader drops U+FEFF at the start of a string written as raw UTF-8 (taking it for a
    // byte order mark); in JSON it is a character like any other, and it reads back.
    void aLeadingFeffStaysInTheString()
    {
        // Covers one mark before a letter, a string of two marks and nothing else, the mark as an
        // escape, and the mark at the end.
        const QByteArray json(
            "[\"\xEF\xBB\xBFx\",\"\xEF\xBB\xBF\xEF\xBB\xBF\",\"\\ufeff\",\"a\xEF\xBB\xBF\"]");
        const QJsonArray read = Json::Document::parse(json).root().toQt().toArray();
        const QChar feff(0xFEFF);
        QCOMPARE(read,
            (QJsonArray {
                feff + QString("x"), QString(2, feff), QString(feff), QString("a") + feff }));
    }

    // Keys are compared by the text they stand for, so an accented letter is found whether the
    // document writes it as an escape or as raw UTF-8. "cle" without the accent must not match.
    void keysMatchWhateverTheirForm()
    {
        const Json::Document document = Json::Document::parse(
            "{\"cl\\u00e9\":\"escaped\",\"s\xC3\xBC\xC3\x9F\":\"raw\",\"twice\":1,\"twice\":2,"
            "\"m\":{\"k\":\"a\",\"\\u006b\":\"b\",\"\":\"c\"}}");
        const Json::Object object(document.root());
        QCOMPARE(object.required<QString>(u"cl\u00e9"), QString("escaped"));
        QCOMPARE(object.required<QString>(u"s\u00fc\u00df"), QString("raw"));
        QCOMPARE(object.required<qint64>(u"twice"), qint64(2));
        QCOMPARE(object.optional<QString>(u"cle"), std::nullopt);
        using Map = QMap<QString, QString>;
        QCOMPARE(object.required<Map>(u"m"), (Map { { "k", "b" }, { "", "c" } }));
    }
};

// These tests need no window system, so they run on a core application.
QTEST_GUILESS_MAIN(TestJsonDocument)
#include "tst_jsondocument.moc"
