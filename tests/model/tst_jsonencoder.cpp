// The encoder against QJsonDocument::toJson(), the writer it replaces: the same bytes for the same
// values, numbers, strings and key order included, indented or compact, with or without "\/".

#include "json.h"
#include "sessionfile.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// UTF-16 text of every kind Qt writes: escapes, "/", Latin-1, the rest of the BMP, surrogate
// pairs; lone surrogates only when asked for.
QString randomText(QRandomGenerator &random, bool loneSurrogates = false)
{
    static const char16_t special[] = { u'"', u'\\', u'/', 0x7F, 0x2028, 0xFEFF, 0xFFFE, 0xFFFF };
    QString text;
    for (int n = random.bounded(12); n > 0; --n) {
        switch (random.bounded(loneSurrogates ? 8 : 7)) {
        case 0:
            text += QChar(char16_t(random.bounded(0x20)));
            break;
        case 1:
            text += QChar(special[random.bounded(int(std::size(special)))]);
            break;
        case 2:
            text += QChar(char16_t(0x80 + random.bounded(0x780)));
            break;
        case 3:
            text += QChar(char16_t(0x800 + random.bounded(0xD800 - 0x800)));
            break;
        case 4: {
            const char32_t c = char32_t(0x10000 + random.bounded(0x100000));
            text += QString::fromUcs4(&c, 1);
            break;
        }
        case 5:
            text += QChar(char16_t(0xE000 + random.bounded(0x2000)));
            break;
        case 6:
            text += QChar(char16_t(0x20 + random.bounded(0x5F)));
            break;
        default:
            text += QChar(char16_t(0xD800 + random.bounded(0x800)));
        }
    }
    return text;
}

// Doubles of every magnitude and form: raw bit patterns, short decimals at every exponent, the
// integers around 2^53 and 2^63, the smallest and largest.
double randomDouble(QRandomGenerator &random)
{
    switch (random.bounded(6)) {
    case 0: {
        double d = 0;
        do
            d = std::bit_cast<double>(random.generate64());
        while (!std::isfinite(d));
        return d;
    }
    case 1:
        return double(1 + random.bounded(99999)) * std::pow(10.0, random.bounded(-330, 304));
    case 2:
        return std::ldexp(1.0, random.bounded(-1074, 1024)) * (random.bounded(2) ? 1 : -1);
    case 3:
        return 9007199254740992.0 + double(random.bounded(-50, 50)) * 2;
    case 4:
        return double(qint64(random.generate64()) >> random.bounded(64));
    default: {
        static const double edges[] = { 0.0, -0.0, 0.1, 0.5, 1e-5, 1e-4, 1e-3, 1e15, 1e16, 1e17,
            1e21, 1e22, 123456.0, 9223372036854775808.0, -9223372036854775808.0,
            std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max() };
        return edges[random.bounded(int(std::size(edges)))];
    }
    }
}

QJsonValue randomValue(QRandomGenerator &random, int depth)
{
    switch (random.bounded(depth > 3 ? 5 : 7)) {
    case 0:
        return QJsonValue::Null;
    case 1:
        return random.bounded(2) == 1;
    case 2:
        return qint64(random.generate64()) >> random.bounded(64);
    case 3:
        return randomDouble(random);
    case 4:
        return randomText(random);
    case 5: {
        QJsonArray array;
        for (int n = random.bounded(5); n > 0; --n)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        for (int n = random.bounded(5); n > 0; --n)
            object.insert(randomText(random), randomValue(random, depth + 1));
        return object;
    }
    }
}

QByteArray qtBytes(const QJsonObject &object, Json::Style style)
{
    return Json::serialize(object, style);
}

QByteArray encoded(const QJsonObject &object, Json::Style style)
{
    Json::Encoder out(style);
    out.value(object);
    return out.finish();
}

const Json::Style styles[] = { { true, false }, { true, true }, { false, false }, { false, true } };

VivaSession randomSession(QRandomGenerator &random)
{
    VivaSession s;
    s.title = randomText(random);
    s.createdAt = QDateTime::fromSecsSinceEpoch(qint64(random.bounded(4000000000u)), Qt::UTC);
    s.model = randomText(random);
    s.targetPresentationMinutes = randomDouble(random);
    s.maxQuestions = qint64(random.generate64());
    if (random.bounded(2))
        s.presentationEndedAt = randomDouble(random);
    if (random.bounded(2))
        s.cameraFile = randomText(random);
    s.screenOffset = randomDouble(random);
    for (int i = random.bounded(6); i > 0; --i) {
        s.transcript.append({ QUuid::createUuid(), randomDouble(random), randomDouble(random),
            randomText(random), randomText(random),
            random.bounded(2) ? std::optional<qint64>(random.bounded(20)) : std::nullopt });
    }
    for (int i = random.bounded(3); i > 0; --i)
        s.notes.append({ QUuid::createUuid(), randomDouble(random), randomText(random) });
    if (random.bounded(2)) {
        DeliveryStats d;
        d.wordsPerMinute = randomDouble(random);
        for (int i = random.bounded(4); i > 0; --i)
            d.fillerBreakdown.insert(randomText(random), qint64(random.generate64()));
        s.delivery = d;
    }
    if (random.bounded(2)) {
        Rubric r = Rubric::builtin();
        r.module = randomText(random);
        r.bandMarks.insert(randomText(random), randomText(random));
        s.rubric = r;
    }
    if (random.bounded(2)) {
        Scorecard card;
        card.overall_comment = randomText(random);
        card.strengths = { randomText(random), randomText(random) };
        card.weightedMark = randomDouble(random);
        card.question_review = { { 1, -2, randomText(random), randomText(random) } };
        s.scorecard = card;
    }
    if (random.bounded(2))
        s.errorMessage = randomText(random);
    return s;
}

} // namespace

class TestJsonEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesWhatQtWrites()
    {
        QRandomGenerator random(7);
        for (int round = 0; round < 400; ++round) {
            const QJsonObject object = randomValue(random, 4).toObject();
            for (const Json::Style &style : styles)
                QCOMPARE(encoded(object, style), qtBytes(object, style));
        }
    }

    void emptyContainers()
    {
        const QJsonObject object { { "a", QJsonArray {} }, { "o", QJsonObject {} },
            { "n", QJsonArray { 1, QJsonArray {}, QJsonObject { { "x", QJsonObject {} } } } } };
        for (const Json::Style &style : styles)
            QCOMPARE(encoded(object, style), qtBytes(object, style));
        QCOMPARE(encoded({}, styles[0]), QByteArray("{\n}\n"));
    }

    // Every double as a C++ double field writes it (not through QJsonValue), in both forms Qt
    // chooses between, integral ones up to 2^53 as integers.
    void numbersAsQtWritesThem()
    {
        QRandomGenerator random(11);
        for (int round = 0; round < 20; ++round) {
            QJsonArray expected;
            Json::Encoder out({ false, false });
            out.beginObject();
            out.key(QLatin1StringView("v"));
            out.beginArray();
            for (int i = 0; i < 5000; ++i) {
                const double d = randomDouble(random);
                expected.append(d);
                out.number(d);
            }
            out.endArray();
            out.endObject();
            QCOMPARE(out.finish(), qtBytes({ { "v", expected } }, { false, false }));
        }
    }

    // Keys put in any order come out sorted as QJsonObject sorts them, nested values moving with
    // their keys; of a key put twice the last value stays.
    void keysInAnyOrderComeOutSorted()
    {
        QRandomGenerator random(13);
        for (int round = 0; round < 300; ++round) {
            const Json::Style style = styles[round % 4];
            QStringList keys;
            for (int n = random.bounded(8); n > 0; --n)
                keys.append(random.bounded(4) == 0 && !keys.isEmpty()
                        ? keys[random.bounded(int(keys.size()))]
                        : randomText(random));
            QJsonObject expected;
            Json::Encoder out(style);
            out.beginObject();
            for (const QString &key : std::as_const(keys)) {
                const QJsonValue value = randomValue(random, 2);
                expected.insert(key, value);
                out.key(QStringView(key));
                out.value(value);
            }
            out.endObject();
            QCOMPARE(out.finish(), qtBytes(expected, style));
        }
    }

    void recordsAsTheirQtForm()
    {
        QRandomGenerator random(17);
        for (int round = 0; round < 300; ++round) {
            const VivaSession s = randomSession(random);
            for (const Json::Style &style : styles)
                QCOMPARE(Json::encode(s, style), qtBytes(s.toJson(), style));
            QCOMPARE(SessionFile::decode(SessionFile::encode(s)), s);
        }
    }

    // A lone surrogate has no UTF-8 form, and a file with its escape would not read back: it is
    // written as U+FFFD instead, and the rest of the record stays as it was.
    void loneSurrogatesBecomeReplacementCharacters()
    {
        VivaSession s;
        s.title = QStringLiteral("ab") + QChar(0xD83D);
        s.model = QChar(0xDE00) + QStringLiteral("x") + QChar(0xD800) + QChar(0xD800);
        const VivaSession read = SessionFile::decode(SessionFile::encode(s));
        QCOMPARE(read.title, QStringLiteral("ab\uFFFD"));
        QCOMPARE(read.model, QStringLiteral("\uFFFDx\uFFFD\uFFFD"));
        QCOMPARE(read.id, s.id);
    }
};

QTEST_GUILESS_MAIN(TestJsonEncoder)
#include "tst_jsonencoder.moc"
