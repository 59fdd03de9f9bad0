/*
 * Converts between JSON values and the basic types records are made of, and builds the errors that
 * say where a conversion failed. Each read() checks the value's type first and throws through
 * fail(), while the write() and encode() pairs give the same text by two routes. A failure starts
 * with an empty path; as it passes outwards, each enclosing reader adds its own step with
 * within(). lookup() serves the typed reads of Object, and parseObject() and serialize() handle
 * whole objects in Qt's form.
 */
#include "json.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <optional>

namespace Json {

namespace {

std::string describe(const QString &path, const QString &problem)
{
    return ((path.isEmpty() ? QStringLiteral("(root)") : path) + QStringLiteral(": ") + problem)
        .toStdString();
}

} // namespace

DecodeError::DecodeError(const QString &path, const QString &problem)
    : std::runtime_error(describe(path, problem))
    , m_tail(path)
    , m_problem(problem)
    , m_path(path)
{ }

// Delegation builds the full path and message from steps before the body moves them. The body then
// replaces the tail the other constructor set, so that a later within() can extend the steps
// without repeating any.
DecodeError::DecodeError(QList<Step> steps, const QString &tail, const QString &problem)
    : DecodeError(joined(steps, tail), problem)
{
    m_steps = std::move(steps);
    m_tail = tail;
}

QString DecodeError::joined(const QList<Step> &steps, const QString &tail)
{
    // Steps {"marks"} and {index 2} with an empty tail give "marks", then "marks[2]".
    QString path;
    for (const Step &step : steps)
        path = step.index >= 0 ? indexPath(path, step.index) : childPath(path, step.key);
    return tail.isEmpty() ? path : childPath(path, tail);
}

DecodeError DecodeError::prefixed(const QString &base, Step step) const
{
    // New steps go in front because the error travels from the inside out. A base that is not
    // empty counts as one key step, even when it is itself a path with dots.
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

QString Codec<QString>::read(const Value &value, const QString &path)
{
    if (!value.is(Value::Type::string))
        fail(path, QStringLiteral("expected a string"));
    return value.toString();
}

bool Codec<bool>::read(const Value &value, const QString &path)
{
    if (!value.is(Value::Type::boolean))
        fail(path, QStringLiteral("expected a boolean"));
    return value.toBool();
}

double Codec<double>::read(const Value &value, const QString &path)
{
    if (!value.is(Value::Type::number))
        fail(path, QStringLiteral("expected a number"));
    // Integers are accepted too and widened to double.
    return value.toDouble();
}

QJsonValue Codec<double>::write(double value)
{
    if (!std::isfinite(value))
        throw EncodeError("a number that is not finite cannot be written as JSON");
    return value;
}

void Codec<double>::encode(Encoder &out, double value)
{
    if (!std::isfinite(value))
        throw EncodeError("a number that is not finite cannot be written as JSON");
    out.number(value);
}

qint64 Codec<qint64>::read(const Value &value, const QString &path)
{
    // Depends on how the document stored the number: 3.0 and 3e0 count as integers, 3.5 does not.
    const std::optional<qint64> n
        = value.is(Value::Type::number) ? value.toInteger() : std::nullopt;
    if (!n)
        fail(path, QStringLiteral("expected an integer"));
    return *n;
}

QUuid Codec<QUuid>::read(const Value &value, const QString &path)
{
    if (!value.is(Value::Type::string))
        fail(path, QStringLiteral("expected a UUID string"));
    // Checked and read by hand: sessions hold thousands of ids, and a regular expression per id
    // was most of the cost of loading them. Any byte that is not ASCII fails as a digit.
    const QByteArrayView text = value.utf8();
    quint8 bytes[16];
    bool valid = text.size() == 36;
    // i walks the text and n counts only the hex digits. An even n sets the high half of a byte
    // and an odd n adds the low half, so "4F" becomes 0x40, then 0x4F. A bad digit ends the loop,
    // and the bytes filled so far are never used.
    for (qsizetype i = 0, n = 0; valid && i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            valid = text[i] == '-';
            continue;
        }
        const int digit = hexDigitValue(text[i]);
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

void Codec<QUuid>::encode(Encoder &out, const QUuid &value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toRfc4122();
    char text[36];
    // The dashes come before bytes 4, 6, 8 and 10. Sixteen bytes of two digits and four dashes
    // fill the 36 characters exactly.
    for (int i = 0, at = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        // Without the cast to uchar, a byte from 0x80 up could be negative and index outside the
        // digits.
        text[at++] = digits[uchar(bytes[i]) >> 4];
        text[at++] = digits[uchar(bytes[i]) & 0xF];
    }
    out.ascii(QLatin1StringView(text, sizeof text));
}

QDateTime Codec<QDateTime>::read(const Value &value, const QString &path)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!value.is(Value::Type::string))
        fail(path, QStringLiteral("expected a date string"));
    const QString text = value.toString();
    QDateTime date;
    // Qt reads hour 24 as midnight of the next day; an internet date-time has no hour 24.
    if (form.match(text).hasMatch() && QStringView(text).sliced(11, 2) < u"24")
        date = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks only the shape; a day that does not exist, such as 30 February, leaves
    // the date invalid and fails here as well.
    if (!date.isValid())
        fail(path, QStringLiteral("expected a date of the form YYYY-MM-DDTHH:MM:SSZ"));
    return date.toUTC();
}

QJsonValue Codec<QDateTime>::write(const QDateTime &value)
{
    if (!value.isValid())
        throw EncodeError("an invalid date cannot be written as JSON");
    QDateTime utc = value.toUTC();
    // Fractions of a second are dropped, not rounded: 12:00:00.900 is written as 12:00:00.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

void Codec<QDateTime>::encode(Encoder &out, const QDateTime &value)
{
    out.string(write(value).toString());
}

Value Object::lookup(QStringView key) const
{
    // Record keys are ASCII: they compare with the document's UTF-8 keys as they are.
    char latin1[64];
    // A short ASCII key is narrowed on the stack, which spares an allocation per lookup. A longer
    // key, or one with another character, takes the UTF-8 route below with the same result.
    if (key.size() <= qsizetype(sizeof latin1)) {
        qsizetype i = 0;
        for (; i < key.size() && key[i].unicode() < 0x80; ++i)
            latin1[i] = char(key[i].unicode());
        if (i == key.size())
            return m_value.member(QByteArrayView(latin1, key.size()));
    }
    return m_value.member(key.toUtf8());
}

QJsonObject parseObject(const QByteArray &bytes)
{
    // Read by the application's own parser, not Qt's, so text is refused on the same grounds as
    // when decode() reads a record.
    const Document document = Document::parse(bytes);
    if (!document.root().is(Value::Type::object))
        fail({}, QStringLiteral("expected an object"));
    return document.root().toQt().toObject();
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
    // Sized exactly, one extra byte per slash: "a/b" with its quotes grows from 5 bytes to 6.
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
