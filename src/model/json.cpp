#include "json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace Json {

DecodeError::DecodeError(const QString &path, const QString &problem)
    : std::runtime_error(
        ((path.isEmpty() ? QStringLiteral("(root)") : path) + QStringLiteral(": ") + problem)
            .toStdString())
    , m_path(path)
{ }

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

bool Codec<QString>::tryRead(const QJsonValue &value, QString &out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool Codec<bool>::tryRead(const QJsonValue &value, bool &out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool Codec<double>::tryRead(const QJsonValue &value, double &out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool Codec<qint64>::tryRead(const QJsonValue &value, qint64 &out)
{
    if (!value.isDouble())
        return false;
    // toInteger() falls back to its default for fractions and out-of-range values;
    // two different defaults tell a real integer from a fallback.
    const qint64 a = value.toInteger(0);
    if (a != value.toInteger(1))
        return false;
    out = a;
    return true;
}

namespace {
bool isUuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')
                       || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}
} // namespace

bool Codec<QUuid>::tryRead(const QJsonValue &value, QUuid &out)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    if (!isUuidText(text))
        return false;
    out = QUuid::fromString(text);
    return true;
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
    qint64 out = 0;
    if (!tryRead(value, out))
        fail(path, QStringLiteral("expected an integer"));
    return out;
}

QUuid Codec<QUuid>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        fail(path, QStringLiteral("expected a UUID string"));
    QUuid out;
    if (!tryRead(value, out))
        fail(path,
            QStringLiteral("expected a UUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"));
    return out;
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
    if (form.match(text).hasMatch())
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

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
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
