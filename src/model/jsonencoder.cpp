/*
 * Turns a sequence of calls, or a whole QJsonValue through value(), into UTF-8 JSON text in one
 * growing buffer. The public writers go through beforeValue() or beforeMember(), which add commas
 * and indentation from the innermost open level, then append their bytes at m_size. A caller
 * writes a key before its value inside an object, closes what it opens, and calls finish() last.
 * Object members may arrive in any order: a level notes where its members start, and end() sorts
 * them and drops duplicates when they came out of order.
 */
#include "jsonencoder.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Json {

namespace {

// Up to this magnitude a double holds integers exactly, and the cast to qint64 in number() cannot
// overflow.
constexpr double maxExactInteger = 9007199254740992.0; // 2^53

char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// The shortest digits that read back as value (not zero, finite) and the position of the
// decimal point relative to them ("15", 3 for 150), as in Qt's QLocale::FloatingPointShortest.
struct Shortest
{
    char digits[24];
    int count = 0;
    int point = 0;
    bool negative = false;
};

// Without a precision, std::to_chars gives the shortest text that reads back as the same double.
// For 0.0015 that is "1.5e-03", which becomes digits "15", exponent -3 and point -2.
Shortest shortest(double value)
{
    char text[40];
    const std::to_chars_result r
        = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    Shortest s;
    const char *p = text;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            s.digits[s.count++] = *p;
    }
    int exponent = 0;
    // std::from_chars accepts a minus sign but not a plus, so a plus is skipped by hand.
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    s.point = exponent + 1;
    while (s.count > 1 && s.digits[s.count - 1] == '0')
        --s.count;
    return s;
}

// Whether QByteArray::number(value, 'g', QLocale::FloatingPointShortest) writes the decimal
// form rather than the exponent: whichever is shorter, counting a two-digit exponent with its
// sign, the decimal form winning ties.
bool decimalForm(int count, int point)
{
    // The bias is what the exponent form costs beyond the digits. With count 1, 0.001 (point -2)
    // gives 3 <= 3 and stays decimal, while 0.0001 (point -3) gives 4 <= 3, which fails, and
    // becomes "1e-04".
    int bias = 2 + 2;
    if (count <= point && count > 1)
        ++bias;
    else if (count == 1 && point <= 0)
        --bias;
    return point <= 0 ? 1 - point <= bias : point <= count ? true : point <= count + bias;
}

} // namespace

Encoder::Encoder(Style style)
    : m_style(style)
{
    // The size of m_bytes is the room available; only the first m_size bytes are output.
    m_bytes.resize(4096);
}

// Makes room for n more bytes and returns where to write them, without advancing m_size: the
// caller does that. Growing can move the buffer, so the pointer holds only until the next
// reserve(), put() or indent().
char *Encoder::reserve(qsizetype n)
{
    if (m_size + n > m_bytes.size())
        m_bytes.resize(std::max(m_bytes.size() * 2, m_size + n));
    return m_bytes.data() + m_size;
}

void Encoder::put(const char *text, qsizetype n)
{
    std::memcpy(reserve(n), text, size_t(n));
    m_size += n;
}

// Writes a newline and four spaces per level, so depth 2 takes 9 bytes and depth 0 just the
// newline.
void Encoder::indent(qsizetype depth)
{
    const qsizetype n = 4 * depth + 1;
    char *out = reserve(n);
    out[0] = '\n';
    std::memset(out + 1, ' ', size_t(n - 1));
    m_size += n;
}

void Encoder::beforeValue()
{
    // A value at the root has no level to take a comma or indentation from.
    if (m_depth == 0)
        return;
    Level &level = m_levels[size_t(m_depth - 1)];
    if (level.object)
        return; // key() came first
    if (level.count++ > 0)
        put(',');
    if (m_style.indented)
        indent(m_depth);
}

void Encoder::beforeMember(QAnyStringView key)
{
    // Needs an open object, since it takes the innermost level without checking the depth.
    Level &level = m_levels[size_t(m_depth - 1)];
    // Comparing with the previous key alone is enough to notice any disorder. Equal keys also
    // clear the flag, because duplicates have to go through reorder() to be dropped.
    if (level.sorted && !level.members.empty()
        && QAnyStringView::compare(level.members.back().key, key) >= 0)
        level.sorted = false;
    // The start is taken before the comma is written, so a member ends exactly where the next one
    // starts. The key is kept as a view, not copied: its characters must stay alive until the
    // object ends.
    level.members.push_back({ key, m_size });
    if (level.count++ > 0)
        put(',');
    if (m_style.indented)
        indent(m_depth);
}

void Encoder::key(QLatin1StringView name)
{
    beforeMember(name);
    put('"');
    escapedLatin1(name);
    put(m_style.indented ? "\": " : "\":", m_style.indented ? 3 : 2);
}

void Encoder::key(QStringView name)
{
    beforeMember(name);
    put('"');
    escaped(name);
    put(m_style.indented ? "\": " : "\":", m_style.indented ? 3 : 2);
}

void Encoder::null()
{
    beforeValue();
    put("null", 4);
}

void Encoder::boolean(bool value)
{
    beforeValue();
    if (value)
        put("true", 4);
    else
        put("false", 5);
}

void Encoder::integer(qint64 value)
{
    beforeValue();
    char *out = reserve(24);
    m_size += std::to_chars(out, out + 24, value).ptr - out;
}

void Encoder::number(double value)
{
    // JSON has no infinity or NaN. null() and integer() do their own beforeValue(), so both
    // branches return before the call below; a second one would add a stray comma in an array.
    if (!std::isfinite(value)) {
        null();
        return;
    }
    // QJsonValue holds such a double as an integer (so -0 as 0), and writes it so.
    if (std::fabs(value) <= maxExactInteger && value == std::trunc(value)) {
        integer(qint64(value));
        return;
    }
    beforeValue();
    const Shortest s = shortest(value);
    char *const start = reserve(40);
    char *out = start;
    if (s.negative)
        *out++ = '-';
    if (decimalForm(s.count, s.point)) {
        if (s.point <= 0) {
            *out++ = '0';
            *out++ = '.';
            for (int i = s.point; i < 0; ++i)
                *out++ = '0';
            for (int i = 0; i < s.count; ++i)
                *out++ = s.digits[i];
        } else {
            // Pads with zeros when the point lies beyond the digits: 17 digits with point 20 give
            // 20 characters and no decimal point. Digits "15" with point 1 give "1.5".
            for (int i = 0; i < std::max(s.count, s.point); ++i) {
                if (i == s.point)
                    *out++ = '.';
                *out++ = i < s.count ? s.digits[i] : '0';
            }
        }
    } else {
        *out++ = s.digits[0];
        if (s.count > 1) {
            *out++ = '.';
            for (int i = 1; i < s.count; ++i)
                *out++ = s.digits[i];
        }
        const int exponent = s.point - 1;
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        // The exponent has at least two digits, as decimalForm() counts it: 0.00001 is written
        // "1e-05".
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, start + 40, magnitude).ptr;
    }
    m_size += out - start;
}

void Encoder::string(QStringView text)
{
    beforeValue();
    put('"');
    escaped(text);
    put('"');
}

// Copies the text between quotes as it is, so it must hold only ASCII that needs no escape.
void Encoder::ascii(QLatin1StringView text)
{
    beforeValue();
    char *out = reserve(text.size() + 2);
    out[0] = '"';
    std::memcpy(out + 1, text.data(), size_t(text.size()));
    out[text.size() + 1] = '"';
    m_size += text.size() + 2;
}

void Encoder::escapedLatin1(QLatin1StringView text)
{
    // At most six bytes for each character.
    char *out = reserve(6 * text.size());
    for (const char c : text) {
        const uchar u = uchar(c);
        // Latin-1 characters from 0x80 up take exactly two bytes in UTF-8: 0xE9 becomes C3 A9.
        if (u >= 0x80) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            out = ascii(out, u);
        }
    }
    m_size = out - m_bytes.data();
}

char *Encoder::ascii(char *out, char16_t u) const
{
    if (u >= 0x20 && u != '"' && u != '\\' && (u != '/' || !m_style.escapeSlashes)) {
        *out++ = char(u);
        return out;
    }
    *out++ = '\\';
    switch (u) {
    case '"':
    case '\\':
    case '/':
        *out++ = char(u);
        break;
    case '\b':
        *out++ = 'b';
        break;
    case '\f':
        *out++ = 'f';
        break;
    case '\n':
        *out++ = 'n';
        break;
    case '\r':
        *out++ = 'r';
        break;
    case '\t':
        *out++ = 't';
        break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hexDigit(u >> 4);
        *out++ = hexDigit(u & 0xF);
    }
    return out;
}

void Encoder::escaped(QStringView text)
{
    // At most six bytes for each UTF-16 unit.
    char *out = reserve(6 * text.size());
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            out = ascii(out, u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (u <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // Joins a surrogate pair and consumes its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            // A lone surrogate has no UTF-8 form. Qt writes its escape, which no strict reader
            // reads back: the replacement character keeps the file readable.
            *out++ = char(0xEF);
            *out++ = char(0xBF);
            *out++ = char(0xBD);
        }
    }
    m_size = out - m_bytes.data();
}

void Encoder::begin(char open)
{
    // Runs while the parent is still the innermost level, so that the comma and indentation are
    // the parent's.
    beforeValue();
    put(open);
    // Levels are kept for the next container as deep, with the room their members took.
    if (size_t(m_depth) == m_levels.size())
        m_levels.emplace_back();
    // Taken only after the vector may have grown, which would leave an earlier reference dangling.
    Level &level = m_levels[size_t(m_depth++)];
    level.object = open == '{';
    level.count = 0;
    level.sorted = true;
    level.members.clear();
}

void Encoder::beginObject()
{
    begin('{');
}

void Encoder::beginArray()
{
    begin('[');
}

void Encoder::end(char close)
{
    // The depth drops first so that the closing bracket lines up with the line that opened the
    // container. Reordering has to come before that indentation, since it takes everything up to
    // m_size as part of the last member.
    Level &level = m_levels[size_t(--m_depth)];
    if (level.object && !level.sorted)
        reorder(level);
    if (m_style.indented)
        indent(m_depth);
    put(close);
}

void Encoder::endObject()
{
    end('}');
}

void Encoder::endArray()
{
    end(']');
}

// Rewrites the members' bytes in key order. For {"b":1,"a":2,"b":3} the starts are 1, 6 and 12 and
// m_size is 18; the first "b" is skipped, leaving "a":2,"b":3 and m_size 12. Called only when a
// key failed to follow its predecessor, so there are at least two members.
void Encoder::reorder(Level &level)
{
    const std::vector<Member> &members = level.members;
    const qsizetype n = qsizetype(members.size());
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = i;
    // Stability keeps equal keys in the order they were written, so the last of a run is the
    // latest.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return QAnyStringView::compare(members[size_t(a)].key, members[size_t(b)].key) < 0;
    });
    const qsizetype regionStart = members.front().start;
    // The pieces are gathered in a second buffer, as moving them in place would overwrite members
    // not yet copied. The result is never longer than the region it replaces.
    QByteArray sorted;
    sorted.reserve(m_size - regionStart);
    qsizetype written = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype i = order[size_t(k)];
        // Of equal keys the last one written counts, as QJsonObject::insert() keeps it.
        if (k + 1 < n
            && QAnyStringView::compare(members[size_t(i)].key, members[size_t(order[k + 1])].key)
                == 0)
            continue;
        const qsizetype begin = members[size_t(i)].start + (i > 0 ? 1 : 0); // past its comma
        const qsizetype end = i + 1 < n ? members[size_t(i + 1)].start : m_size;
        if (written++ > 0)
            sorted.append(',');
        sorted.append(m_bytes.constData() + begin, end - begin);
    }
    std::memcpy(m_bytes.data() + regionStart, sorted.constData(), size_t(sorted.size()));
    m_size = regionStart + sorted.size();
    level.count = written;
}

void Encoder::value(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        boolean(value.toBool());
        break;
    case QJsonValue::Double:
        // Qt holds a number either as an integer or as a double, and writes each its own way.
        if (const QCborValue held = QCborValue::fromJsonValue(value); held.isInteger())
            integer(held.toInteger());
        else
            number(value.toDouble());
        break;
    case QJsonValue::String:
        string(value.toString());
        break;
    case QJsonValue::Array: {
        beginArray();
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            this->value(element);
        endArray();
        break;
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = value.toObject();
        // The keys stay alive until the object ends.
        const QStringList keys = object.keys();
        for (const QString &name : keys) {
            key(QStringView(name));
            this->value(object.value(name));
        }
        endObject();
        break;
    }
    // An undefined value is written as null too, so that a key already written still gets a value.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        null();
        break;
    }
}

// Trims the spare room and moves the buffer out to the caller. m_size is not reset, so the encoder
// is spent after this call.
QByteArray Encoder::finish()
{
    if (m_style.indented)
        put('\n');
    m_bytes.resize(m_size);
    return std::move(m_bytes);
}

} // namespace Json
