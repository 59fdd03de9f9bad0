#pragma once

// Strict reading and checked writing of JSON records.
//
// Every record of the application reads through Json::Object so that a missing key, a null in
// place of a required value, a value of the wrong type or a fraction where an integer belongs
// rejects the whole record, with an error that names the first bad key path.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <concepts>
#include <optional>
#include <stdexcept>

namespace Json {

class DecodeError : public std::runtime_error
{
public:
    DecodeError(const QString &path, const QString &problem);
    QString path() const { return m_path; }
    QString problem() const { return m_problem; }

    // The same error seen from the value holding the failed one under key (or at index), that
    // value itself sitting at base. Paths are only built once something fails.
    DecodeError within(const QString &base, QStringView key) const;
    DecodeError within(const QString &base, qsizetype index) const;

private:
    struct Step
    {
        QString key;
        qsizetype index = -1; // an array element when not negative
    };
    DecodeError(QList<Step> steps, const QString &tail, const QString &problem);
    DecodeError prefixed(const QString &base, Step step) const;
    static QString joined(const QList<Step> &steps, const QString &tail);

    QList<Step> m_steps; // outermost first
    QString m_tail; // the path the innermost failure named
    QString m_problem;
    QString m_path;
};

class EncodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString childPath(const QString &parent, QStringView key);
QString indexPath(const QString &parent, qsizetype index);
[[noreturn]] void fail(const QString &path, const QString &problem);

class Object;

// A record readable and writable as a JSON object.
template <typename T>
concept Record = requires(const Object &object, const T &value)
{
    {
        T::fromJson(object)
        } -> std::same_as<T>;
    {
        value.toJson()
        } -> std::same_as<QJsonObject>;
};

template <typename T> struct Codec;

template <> struct Codec<QString>
{
    static QString read(const QJsonValue &value, const QString &path);
    static QJsonValue write(const QString &value) { return value; }
};

template <> struct Codec<bool>
{
    static bool read(const QJsonValue &value, const QString &path);
    static QJsonValue write(bool value) { return value; }
};

template <> struct Codec<double>
{
    static double read(const QJsonValue &value, const QString &path);
    // JSON has no form for NaN or infinities; Qt would silently write null.
    static QJsonValue write(double value);
};

template <> struct Codec<qint64>
{
    static qint64 read(const QJsonValue &value, const QString &path);
    static QJsonValue write(qint64 value) { return value; }
};

// Upper-case 8-4-4-4-12 text.
template <> struct Codec<QUuid>
{
    static QUuid read(const QJsonValue &value, const QString &path);
    static QJsonValue write(const QUuid &value);
};

// ISO-8601 in UTC with whole seconds: YYYY-MM-DDTHH:MM:SSZ, nothing else on reading.
template <> struct Codec<QDateTime>
{
    static QDateTime read(const QJsonValue &value, const QString &path);
    static QJsonValue write(const QDateTime &value);
};

template <Record T> struct Codec<T>
{
    static T read(const QJsonValue &value, const QString &path);
    static QJsonValue write(const T &value) { return value.toJson(); }
};

template <typename T> struct Codec<QList<T>>
{
    static QList<T> read(const QJsonValue &value, const QString &path)
    {
        if (!value.isArray())
            fail(path, QStringLiteral("expected an array"));
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                result.append(Codec<T>::read(array.at(i), QString()));
            } catch (const DecodeError &error) {
                throw error.within(path, i);
            }
        }
        return result;
    }
    static QJsonValue write(const QList<T> &list)
    {
        QJsonArray array;
        for (const T &item : list)
            array.append(Codec<T>::write(item));
        return array;
    }
};

template <typename T> struct Codec<QMap<QString, T>>
{
    static QMap<QString, T> read(const QJsonValue &value, const QString &path)
    {
        if (!value.isObject())
            fail(path, QStringLiteral("expected an object"));
        const QJsonObject object = value.toObject();
        QMap<QString, T> result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                result.insert(it.key(), Codec<T>::read(it.value(), QString()));
            } catch (const DecodeError &error) {
                throw error.within(path, it.key());
            }
        }
        return result;
    }
    static QJsonValue write(const QMap<QString, T> &map)
    {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), Codec<T>::write(it.value()));
        return object;
    }
};

// A strict view of one JSON object and where it sits in the document.
class Object
{
public:
    explicit Object(const QJsonObject &object, const QString &path = {})
        : m_object(object)
        , m_path(path)
    { }
    explicit Object(QJsonObject &&object, const QString &path = {})
        : m_object(std::move(object))
        , m_path(path)
    { }

    template <typename T> T required(QStringView key) const
    {
        const QJsonValue value = lookup(key);
        if (value.isUndefined())
            fail(childPath(m_path, key), QStringLiteral("missing required key"));
        if (value.isNull())
            fail(childPath(m_path, key), QStringLiteral("null in place of a required value"));
        return read<T>(value, key);
    }

    // Missing and null both read as absent; any other type mismatch is an error.
    template <typename T> std::optional<T> optional(QStringView key) const
    {
        const QJsonValue value = lookup(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return read<T>(value, key);
    }

    const QJsonObject &raw() const { return m_object; }
    const QString &path() const { return m_path; }

private:
    QJsonValue lookup(QStringView key) const;

    // Values are read with an empty path, so that no path text is built for the thousands of
    // values that decode; a failure gets its full path on the way out.
    template <typename T> T read(const QJsonValue &value, QStringView key) const
    {
        try {
            return Codec<T>::read(value, QString());
        } catch (const DecodeError &error) {
            throw error.within(m_path, key);
        }
    }

    QJsonObject m_object;
    QString m_path;
};

template <Record T> T Codec<T>::read(const QJsonValue &value, const QString &path)
{
    if (!value.isObject())
        fail(path, QStringLiteral("expected an object"));
    return T::fromJson(Object(value.toObject(), path));
}

// Builds a JSON object field by field; absent optionals are left out, never written as null.
class Writer
{
public:
    template <typename T> Writer &put(const QString &key, const T &value)
    {
        m_object.insert(key, Codec<T>::write(value));
        return *this;
    }
    template <typename T> Writer &put(const QString &key, const std::optional<T> &value)
    {
        if (value)
            m_object.insert(key, Codec<T>::write(*value));
        return *this;
    }
    // Literal keys skip a QString allocation per key.
    template <size_t N, typename T> Writer &put(const char (&key)[N], const T &value)
    {
        m_object.insert(QLatin1StringView(key, N - 1), Codec<T>::write(value));
        return *this;
    }
    template <size_t N, typename T> Writer &put(const char (&key)[N], const std::optional<T> &value)
    {
        if (value)
            m_object.insert(QLatin1StringView(key, N - 1), Codec<T>::write(*value));
        return *this;
    }
    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

// Parses text that must hold one JSON object; throws DecodeError otherwise.
QJsonObject parseObject(const QByteArray &bytes);

template <Record T> T decode(const QByteArray &bytes)
{
    return T::fromJson(Object(parseObject(bytes)));
}

struct Style
{
    bool indented = true;
    bool escapeSlashes = false;
};

// Keys come out sorted: QJsonObject keeps them in order.
QByteArray serialize(const QJsonObject &object, Style style);

} // namespace Json
