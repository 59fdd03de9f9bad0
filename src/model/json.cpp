#include "json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace Json {

namespace {

std::string describe(const QString &path, const QString &problem)
{
    return ((path.isEmpty() ? QStringLiteral("(root)") : path) + QStringLiteral(": ") + problem)
        .toStdString();
}

// The value of a hexadecimal digit, or -1.
constexpr auto hexDigits = [] {
    std::array<qint8, 128> table {};
    table.fill(-1);
    for (int i = 0; i < 10; ++i)
        table['0' + i] = qint8(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = qint8(10 + i);
        table['A' + i] = qint8(10 + i);
    }
    return table;
}();

inline int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    return u < hexDigits.size() ? hexDigits[u] : -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    return uchar(c) < hexDigits.size() ? hexDigits[uchar(c)] : -1;
}

// The four hexadecimal digits at `at`, or -1.
int escapedUnit(const char *data, qsizetype size, qsizetype at)
{
    if (at + 4 > size)
        return -1;
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = hexValue(data[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

struct Leniency
{
    const char *what = nullptr;
    qsizetype offset = 0;
};

// What Qt's parser accepts but the JSON grammar (RFC 8259) does not: raw control characters
// in strings, unknown escapes, lone surrogate escapes, and numbers without a digit before or
// after their point. Read as they are, such files would be written back with other bytes.
// One pass; the structure itself is left to the parser.
std::optional<Leniency> leniency(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < size && isDigit(data[i]))
            ++i;
        return i > start;
    };
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            for (++i;; ++i) {
                if (i >= size)
                    return std::nullopt; // unterminated: the parser says so
                const uchar u = uchar(data[i]);
                if (u == '"')
                    break;
                if (u < 0x20)
                    return Leniency { "a control character in a string", i };
                if (u != '\\')
                    continue;
                const qsizetype escape = i;
                if (++i >= size)
                    return std::nullopt;
                switch (data[i]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    continue;
                case 'u':
                    break;
                default:
                    return Leniency { "an unknown escape", escape };
                }
                const int unit = escapedUnit(data, size, i + 1);
                if (unit < 0)
                    return Leniency { "an incomplete \\u escape", escape };
                i += 4;
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return Leniency { "a lone surrogate escape", escape };
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const bool paired = i + 2 < size && data[i + 1] == '\\' && data[i + 2] == 'u';
                    const int low = paired ? escapedUnit(data, size, i + 3) : -1;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return Leniency { "a lone surrogate escape", escape };
                    i += 6;
                }
            }
            ++i;
        } else if (c == '-' || isDigit(c)) {
            const qsizetype start = i;
            if (c == '-')
                ++i;
            bool valid = i < size && data[i] == '0' ? (++i, true) : digits();
            if (valid && i < size && data[i] == '.') {
                ++i;
                valid = digits();
            }
            if (valid && i < size && (data[i] == 'e' || data[i] == 'E')) {
                ++i;
                if (i < size && (data[i] == '+' || data[i] == '-'))
                    ++i;
                valid = digits();
            }
            if (valid && i < size
                && (isDigit(data[i]) || data[i] == '.' || data[i] == 'e' || data[i] == 'E'
                    || data[i] == '+' || data[i] == '-'))
                valid = false;
            if (!valid)
                return Leniency { "a malformed number", start };
        } else if (c == '.' || c == '+') {
            return Leniency { "a malformed number", i };
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// Qt's parser refuses a number that underflows to zero ("1e-400"), which JSON allows: a copy
// with each such number written as the 0 it reads as, or nothing when there is none. Called only
// after Qt refused a number, so valid files pay nothing for it.
std::optional<QByteArray> withUnderflowsAsZero(const QByteArray &bytes)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < size;) {
        if (data[i] == '"') {
            for (++i; i < size && data[i] != '"'; ++i) {
                if (data[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (data[i] != '-' && !isDigit(data[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool nonZeroDigit = false;
        bool exponent = false;
        const auto inNumber = [](char ch) {
            return isDigit(ch) || ch == '+' || ch == '-' || ch == '.' || ch == 'e' || ch == 'E';
        };
        for (; i < size && inNumber(data[i]); ++i) {
            exponent = exponent || data[i] == 'e' || data[i] == 'E';
            nonZeroDigit = nonZeroDigit || (!exponent && data[i] >= '1' && data[i] <= '9');
        }
        if (!nonZeroDigit || !exponent)
            continue;
        const std::string number(data + start, size_t(i - start));
        if (strtod_l(number.c_str(), nullptr, c) != 0)
            continue;
        out += QByteArrayView(data + copied, start - copied);
        out += '0';
        copied = i;
    }
    if (copied == 0)
        return std::nullopt;
    out += QByteArrayView(data + copied, size - copied);
    return out;
}

} // namespace

DecodeError::DecodeError(const QString &path, const QString &problem)
    : std::runtime_error(describe(path, problem))
    , m_tail(path)
    , m_problem(problem)
    , m_path(path)
{ }

DecodeError::DecodeError(QList<Step> steps, const QString &tail, const QString &problem)
    : DecodeError(joined(steps, tail), problem)
{
    m_steps = std::move(steps);
    m_tail = tail;
}

QString DecodeError::joined(const QList<Step> &steps, const QString &tail)
{
    QString path;
    for (const Step &step : steps)
        path = step.index >= 0 ? indexPath(path, step.index) : childPath(path, step.key);
    return tail.isEmpty() ? path : childPath(path, tail);
}

DecodeError DecodeError::prefixed(const QString &base, Step step) const
{
    QList<Step> steps;
    if (!base.isEmpty())
        steps.append({ base, -1 });
    steps.append(std::move(step));
    steps.append(m_steps);
    return DecodeError(std::move(steps), m_tail, m_problem);
}

DecodeError DecodeError::within(const QString &base, QStringView key) const
{
    return prefixed(base, { key.toString(), -1 });
}

DecodeError DecodeError::within(const QString &base, qsizetype index) const
{
    return prefixed(base, { QString(), index });
}

QString childPath(const QString &parent, QStringView key)
{
    return parent.isEmpty() ? key.toString() : parent + u'.' + key.toString();
}

QString indexPath(const QString &parent, qsizetype index)
{
    return parent + u'[' + QString::number(index) + u']';
}

void fail(const QString &path, const QString &problem)
{
    throw DecodeError(path, problem);
}

QString Codec<QString>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        fail(path, QStringLiteral("expected a string"));
    return value.toString();
}

bool Codec<bool>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isBool())
        fail(path, QStringLiteral("expected a boolean"));
    return value.toBool();
}

double Codec<double>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        fail(path, QStringLiteral("expected a number"));
    return value.toDouble();
}

QJsonValue Codec<double>::write(double value)
{
    if (!std::isfinite(value))
        throw EncodeError("a number that is not finite cannot be written as JSON");
    return value;
}

qint64 Codec<qint64>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        fail(path, QStringLiteral("expected an integer"));
    // toInteger() falls back to its default for fractions and out-of-range values;
    // two different defaults tell a real integer from a fallback.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        fail(path, QStringLiteral("expected an integer"));
    return a;
}

QUuid Codec<QUuid>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        fail(path, QStringLiteral("expected a UUID string"));
    // Checked and read by hand: sessions hold thousands of ids, and a regular expression per id
    // was most of the cost of loading them.
    const QString text = value.toString();
    const QChar *chars = text.constData();
    quint8 bytes[16];
    bool valid = text.size() == 36;
    for (qsizetype i = 0, n = 0; valid && i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            valid = chars[i] == u'-';
            continue;
        }
        const int digit = hexValue(chars[i]);
        valid = digit >= 0;
        if (n % 2 == 0)
            bytes[n / 2] = quint8(digit << 4);
        else
            bytes[n / 2] |= quint8(digit);
        ++n;
    }
    if (!valid)
        fail(path,
            QStringLiteral("expected a UUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"));
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes));
}

QJsonValue Codec<QUuid>::write(const QUuid &value)
{
    return value.toString(QUuid::WithoutBraces).toUpper();
}

QDateTime Codec<QDateTime>::read(const QJsonValue &value, const QString &path)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!value.isString())
        fail(path, QStringLiteral("expected a date string"));
    const QString text = value.toString();
    QDateTime date;
    // Qt reads hour 24 as midnight of the next day; an internet date-time has no hour 24.
    if (form.match(text).hasMatch() && QStringView(text).sliced(11, 2) < u"24")
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        fail(path, QStringLiteral("expected a date of the form YYYY-MM-DDTHH:MM:SSZ"));
    return date.toUTC();
}

QJsonValue Codec<QDateTime>::write(const QDateTime &value)
{
    if (!value.isValid())
        throw EncodeError("an invalid date cannot be written as JSON");
    QDateTime utc = value.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

QJsonValue Object::lookup(QStringView key) const
{
    // Record keys are ASCII, and Qt finds a Latin-1 key a third faster than a UTF-16 one.
    char latin1[64];
    if (key.size() > qsizetype(sizeof latin1))
        return m_object.value(key);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c >= 0x80)
            return m_object.value(key);
        latin1[i] = char(c);
    }
    return m_object.value(QLatin1StringView(latin1, key.size()));
}

QJsonObject parseObject(const QByteArray &bytes)
{
    if (const std::optional<Leniency> found = leniency(bytes))
        fail({},
            QStringLiteral("not valid JSON (%1 at offset %2)")
                .arg(QLatin1StringView(found->what))
                .arg(found->offset));
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::IllegalNumber) {
        if (const std::optional<QByteArray> zeroed = withUnderflowsAsZero(bytes))
            document = QJsonDocument::fromJson(*zeroed, &error);
    }
    if (error.error != QJsonParseError::NoError)
        fail({},
            QStringLiteral("not valid JSON (%1 at offset %2)")
                .arg(error.errorString())
                .arg(error.offset));
    if (!document.isObject())
        fail({}, QStringLiteral("expected an object"));
    return document.object();
}

QByteArray serialize(const QJsonObject &object, Style style)
{
    QByteArray bytes = QJsonDocument(object).toJson(
        style.indented ? QJsonDocument::Indented : QJsonDocument::Compact);
    // Outside strings JSON has no "/", so every one found belongs to a string.
    if (!style.escapeSlashes)
        return bytes;
    const qsizetype slashes = bytes.count('/');
    if (slashes == 0)
        return bytes;
    QByteArray escaped(bytes.size() + slashes, Qt::Uninitialized);
    char *out = escaped.data();
    for (const char c : std::as_const(bytes)) {
        if (c == '/')
            *out++ = '\\';
        *out++ = c;
    }
    return escaped;
}

} // namespace Json
