#pragma once

// Writes JSON straight into bytes, exactly as QJsonDocument::toJson() writes the same values:
// keys sorted (by UTF-16 code units), four spaces of indentation, integers and integral doubles
// up to 2^53 as plain digits, other doubles in the shortest form that reads back the same,
// strings escaped the same way. Optionally every "/" is escaped as "\/" too. One difference: a
// lone surrogate in a string, which has no UTF-8 form, is written as U+FFFD, where Qt writes an
// escape that a strict reader refuses.

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QStringView>

#include <vector>

namespace Json {

struct Style
{
    bool indented = true;
    bool escapeSlashes = false;
};

class Encoder
{
public:
    explicit Encoder(Style style);

    void null();
    void boolean(bool value);
    void integer(qint64 value);
    // NaN and the infinities, which JSON cannot hold, come out as null (as Qt writes them).
    void number(double value);
    void string(QStringView text);
    // Text known to be ASCII and in no need of escapes (ids, dates, key names).
    void ascii(QLatin1StringView text);

    void beginObject();
    // The next member's key; its value follows. Keys may come in any order: an object whose
    // keys did not come sorted is put in order when it ends (the last of equal keys stays).
    void key(QLatin1StringView name);
    void key(QStringView name);
    void endObject();
    void beginArray();
    void endArray();

    // Anything Qt's JSON types hold, written as Qt would.
    void value(const QJsonValue &value);

    // The document, with the line break QJsonDocument ends an indented one with.
    QByteArray finish();

private:
    struct Member
    {
        QAnyStringView key;
        qsizetype start; // where the member's text begins (at its comma, if any)
    };
    struct Level
    {
        bool object = false;
        qsizetype count = 0;
        bool sorted = true;
        std::vector<Member> members;
    };

    char *reserve(qsizetype n);
    void put(char c)
    {
        *reserve(1) = c;
        ++m_size;
    }
    void put(const char *text, qsizetype n);
    void indent(qsizetype depth);
    void beforeValue();
    void beforeMember(QAnyStringView key);
    void escaped(QStringView text);
    void escapedLatin1(QLatin1StringView text);
    // One UTF-16 unit below 0x80, escaped where it must be; returns the end of what it wrote.
    char *ascii(char *out, char16_t u) const;
    void begin(char open);
    void end(char close);
    void reorder(Level &level);

    Style m_style;
    QByteArray m_bytes;
    qsizetype m_size = 0;
    std::vector<Level> m_levels;
    qsizetype m_depth = 0;
};

} // namespace Json
