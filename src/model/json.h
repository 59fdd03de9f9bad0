#pragma once

// Strict reading and checked writing of JSON records.
//
// Every record of the application reads through Json::Object so that a missing key, a null in
// place of a required value, a value of the wrong type or a fraction where an integer belongs
// rejects the whole record, with an error that names the first bad key path. Records are read
// straight from the bytes (see jsondocument.h) and written straight into bytes (see
// jsonencoder.h); toJson() and the Qt-typed entry points remain for callers holding Qt's JSON
// values.

#include "jsondocument.h"
#include "jsonencoder.h"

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
class Writer;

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

// A record that writes its fields itself (Writer::put() each of them, best in sorted order);
// others are written through toJson().
template <typename T>
concept WritesFields = requires(const T &value, Writer &writer)
{
    value.write(writer);
};

// How a type reads from a JSON value (throwing DecodeError naming the path), converts to Qt's
// JSON value and writes itself into an Encoder.
template <typename T> struct Codec;

template <> struct Codec<QString>
{
    static QString read(const Value &value, const QString &path);
    static QJsonValue write(const QString &value) { return value; }
    static void encode(Encoder &out, const QString &value) { out.string(value); }
};

template <> struct Codec<bool>
{
    static bool read(const Value &value, const QString &path);
    static QJsonValue write(bool value) { return value; }
    static void encode(Encoder &out, bool value) { out.boolean(value); }
};

template <> struct Codec<double>
{
    static double read(const Value &value, const QString &path);
    // JSON has no form for NaN or infinities; Qt would silently write null.
    static QJsonValue write(double value);
    static void encode(Encoder &out, double value);
};

template <> struct Codec<qint64>
{
    static qint64 read(const Value &value, const QString &path);
    static QJsonValue write(qint64 value) { return value; }
    static void encode(Encoder &out, qint64 value) { out.integer(value); }
};

// Upper-case 8-4-4-4-12 text.
template <> struct Codec<QUuid>
{
    static QUuid read(const Value &value, const QString &path);
    static QJsonValue write(const QUuid &value);
    static void encode(Encoder &out, const QUuid &value);
};

// ISO-8601 in UTC with whole seconds: YYYY-MM-DDTHH:MM:SSZ, nothing else on reading.
template <> struct Codec<QDateTime>
{
    static QDateTime read(const Value &value, const QString &path);
    static QJsonValue write(const QDateTime &value);
    static void encode(Encoder &out, const QDateTime &value);
};

template <Record T> struct Codec<T>
{
    static T read(const Value &value, const QString &path);
    static QJsonValue write(const T &value) { return value.toJson(); }
    static void encode(Encoder &out, const T &value);
};

template <typename T> struct Codec<QList<T>>
{
    static QList<T> read(const Value &value, const QString &path)
    {
        if (!value.is(Value::Type::array))
            fail(path, QStringLiteral("expected an array"));
        QList<T> result;
        result.reserve(value.size());
        qsizetype i = 0;
        for (Value::Cursor c = value.cursor(); !c.atEnd(); c.next(), ++i) {
            try {
                result.append(Codec<T>::read(c.value(), QString()));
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
    static void encode(Encoder &out, const QList<T> &list)
    {
        out.beginArray();
        for (const T &item : list)
            Codec<T>::encode(out, item);
        out.endArray();
    }
};

template <typename T> struct Codec<QMap<QString, T>>
{
    static QMap<QString, T> read(const Value &value, const QString &path)
    {
        if (!value.is(Value::Type::object))
            fail(path, QStringLiteral("expected an object"));
        QMap<QString, T> result;
        for (Value::Cursor c = value.cursor(); !c.atEnd(); c.next()) {
            const QString key = c.key().toString();
            try {
                result.insert(key, Codec<T>::read(c.value(), QString()));
            } catch (const DecodeError &error) {
                throw error.within(path, key);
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
    static void encode(Encoder &out, const QMap<QString, T> &map)
    {
        out.beginObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            out.key(QStringView(it.key()));
            Codec<T>::encode(out, it.value());
        }
        out.endObject();
    }
};

// A strict view of one JSON object and where it sits in the document.
class Object
{
public:
    explicit Object(const QJsonObject &object, const QString &path = {})
        : m_value(object)
        , m_path(path)
    { }
    // value must be an object.
    explicit Object(const Value &value, const QString &path = {})
        : m_value(value)
        , m_path(path)
    { }

    template <typename T> T required(QStringView key) const
    {
        const Value value = lookup(key);
        if (value.isUndefined())
            fail(childPath(m_path, key), QStringLiteral("missing required key"));
        if (value.is(Value::Type::null))
            fail(childPath(m_path, key), QStringLiteral("null in place of a required value"));
        return read<T>(value, key);
    }

    // Missing and null both read as absent; any other type mismatch is an error.
    template <typename T> std::optional<T> optional(QStringView key) const
    {
        const Value value = lookup(key);
        if (value.isUndefined() || value.is(Value::Type::null))
            return std::nullopt;
        return read<T>(value, key);
    }

    const QString &path() const { return m_path; }

private:
    Value lookup(QStringView key) const;

    // Values are read with an empty path, so that no path text is built for the thousands of
    // values that decode; a failure gets its full path on the way out.
    template <typename T> T read(const Value &value, QStringView key) const
    {
        try {
            return Codec<T>::read(value, QString());
        } catch (const DecodeError &error) {
            throw error.within(m_path, key);
        }
    }

    Value m_value;
    QString m_path;
};

template <Record T> T Codec<T>::read(const Value &value, const QString &path)
{
    if (!value.is(Value::Type::object))
        fail(path, QStringLiteral("expected an object"));
    return T::fromJson(Object(value, path));
}

// Builds a JSON object field by field, or writes the fields of a record into an Encoder; absent
// optionals are left out, never written as null.
class Writer
{
public:
    // Builds a QJsonObject, returned by object().
    Writer() = default;
    // Writes into out, inside an object out has begun.
    explicit Writer(Encoder &out)
        : m_out(&out)
    { }

    // The record's fields as a QJsonObject.
    template <WritesFields T> static QJsonObject object(const T &record)
    {
        Writer writer;
        record.write(writer);
        return writer.object();
    }

    template <typename T> Writer &put(const QString &key, const T &value)
    {
        if (m_out) {
            m_out->key(QStringView(key));
            Codec<T>::encode(*m_out, value);
        } else {
            m_object.insert(key, Codec<T>::write(value));
        }
        return *this;
    }
    template <typename T> Writer &put(const QString &key, const std::optional<T> &value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    // Literal keys skip a QString allocation per key.
    template <size_t N, typename T> Writer &put(const char (&key)[N], const T &value)
    {
        const QLatin1StringView name(key, N - 1);
        if (m_out) {
            m_out->key(name);
            Codec<T>::encode(*m_out, value);
        } else {
            m_object.insert(name, Codec<T>::write(value));
        }
        return *this;
    }
    template <size_t N, typename T> Writer &put(const char (&key)[N], const std::optional<T> &value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    QJsonObject object() const { return m_object; }

private:
    Encoder *m_out = nullptr;
    QJsonObject m_object;
};

template <Record T> void Codec<T>::encode(Encoder &out, const T &value)
{
    if constexpr (WritesFields<T>) {
        out.beginObject();
        Writer writer(out);
        value.write(writer);
        out.endObject();
    } else {
        out.value(value.toJson());
    }
}

// Parses text that must hold one JSON object; throws DecodeError otherwise.
QJsonObject parseObject(const QByteArray &bytes);

// Reads a record from text that must hold one JSON object; throws DecodeError otherwise.
template <Record T> T decode(const QByteArray &bytes)
{
    const Document document = Document::parse(bytes);
    if (!document.root().is(Value::Type::object))
        fail({}, QStringLiteral("expected an object"));
    return T::fromJson(Object(document.root()));
}

// The bytes of a record, the same as serialize(value.toJson(), style) gives. Throws EncodeError
// when the record holds a number JSON cannot represent.
template <Record T> QByteArray encode(const T &value, Style style)
{
    Encoder out(style);
    Codec<T>::encode(out, value);
    return out.finish();
}

// Keys come out sorted: QJsonObject keeps them in order.
QByteArray serialize(const QJsonObject &object, Style style);

} // namespace Json
