/*
 * Turns JSON bytes or Qt's JSON values into one flat array of nodes and reads them back through
 * Value. Parser and QtReader append nodes in document order, a container before its contents and a
 * member's name before its value, and each node's next is the index just past everything beneath
 * it. Value holds a document and a node index; member() and Cursor go from child to child by
 * following next. String bytes stay in the source unless they contain an escape or come from Qt,
 * when they go to a shared buffer. Nodes hold offsets, not pointers.
 */
#include "jsondocument.h"

#include "json.h"

#include <QJsonParseError>

#include <array>
#include <charconv>
#include <cstring>

namespace Json {

namespace {

// Nesting deeper than QJsonDocument reads is refused too.
constexpr int maxDepth = 1024;

// Built at compile time, with -1 for each byte that is not a hex digit in either case.
constexpr auto hexDigits = [] {
    std::array<qint8, 256> table {};
    table.fill(-1);
    for (int i = 0; i < 10; ++i)
        table['0' + i] = qint8(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = qint8(10 + i);
        table['A' + i] = qint8(10 + i);
    }
    return table;
}();

// Bytes that end the plain run of a string: the quote, the backslash, control characters and
// the start of a multi-byte UTF-8 sequence.
constexpr auto stringStops = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

} // namespace

int hexDigitValue(char c)
{
    // The cast keeps bytes from 0x80 up from becoming a negative index.
    return hexDigits[uchar(c)];
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Whether a well-formed number that is not zero is below 1 in magnitude, from its digits and
// exponent alone (huge exponents included).
bool belowOne(const char *p, const char *end)
{
    if (*p == '-')
        ++p;
    // For 0.001 the units digit is at 0 and the 1 is at -3, so the magnitude is -3 and the number
    // is below 1. For 100e-5 the first digit is at 2, and the exponent brings it to -3.
    qint64 magnitude = 0; // the power of ten of the first significant digit
    bool seen = false;
    qint64 position = 0; // of the digit at p, 0 for the units
    const char *digits = p;
    while (p != end && *p != '.' && *p != 'e' && *p != 'E')
        ++p;
    position = p - digits - 1;
    for (const char *q = digits; q != end && *q != 'e' && *q != 'E'; ++q) {
        if (*q == '.')
            continue;
        if (*q != '0') {
            magnitude = position;
            seen = true;
            break;
        }
        --position;
    }
    // Only zeros were found, so the value is 0 whatever its exponent says.
    if (!seen)
        return true;
    while (p != end && *p != 'e' && *p != 'E')
        ++p;
    if (p != end) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        qint64 exponent = 0;
        // Stops once the value reaches a million, so an exponent of any length cannot overflow the
        // integer.
        for (; p != end && exponent < 1000000; ++p)
            exponent = exponent * 10 + (*p - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude < 0;
}

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. It does not check for
// surrogates; escape() refuses lone ones and joins pairs before calling it.
void appendUtf8(std::vector<char> &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The length of the valid UTF-8 sequence at p (its lead byte at least 0x80), or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int utf8Sequence(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    int length = 0;
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    // Leads C0 and C1 are left out because they could only begin overlong forms. The second byte's
    // range does the rest: E0 and F0 raise its lower bound against overlong forms, ED lowers the
    // upper bound to exclude surrogates, and F4 lowers it to stop at U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is compared first, so no byte past the end is read when a sequence is cut short.
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

// One pass over the bytes into the document's nodes. Everything the grammar refuses throws,
// with QJsonDocument's own wording where it has one.
class Parser
{
public:
    // Keeps pointers into bytes, which must stay alive and unchanged until run() returns.
    Parser(const QByteArray &bytes, Document &doc)
        : m_begin(bytes.constData())
        , m_p(m_begin)
        , m_end(m_begin + bytes.size())
        , m_doc(doc)
    { }

    void run()
    {
        // A byte order mark is skipped, but offsets in error messages still count from the very
        // first byte and include it.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        skipSpace();
        // The root must be an object or an array. number() relies on this: a number that reaches
        // the end of the input is inside a container that was never closed.
        if (m_p == m_end || (*m_p != '{' && *m_p != '['))
            refuse(QJsonParseError::IllegalValue, m_p);
        // A guess of one node per 16 bytes, so 160 bytes reserve 14 nodes. It only saves
        // reallocations; the vector still grows when there are more.
        m_doc.m_nodes.reserve(size_t(m_end - m_begin) / 16 + 4);
        value();
        skipSpace();
        if (m_p != m_end)
            refuse(QJsonParseError::GarbageAtEnd, m_p);
    }

private:
    using Node = Document::Node;
    using Type = Value::Type;

    // The other two overloads end here. The path is empty because a syntax error belongs to the
    // text as a whole, so the message begins with "(root)" and gives the byte offset instead.
    [[noreturn]] void refuse(const QString &what, const char *at)
    {
        fail({}, QStringLiteral("not valid JSON (%1 at offset %2)").arg(what).arg(at - m_begin));
    }
    [[noreturn]] void refuse(QJsonParseError::ParseError error, const char *at)
    {
        QJsonParseError qt;
        qt.error = error;
        refuse(qt.errorString(), at);
    }
    [[noreturn]] void refuse(const char *what, const char *at)
    {
        refuse(QString::fromLatin1(what), at);
    }

    void skipSpace()
    {
        while (m_p != m_end && isSpace(*m_p))
            ++m_p;
    }

    // The reference holds only until the next push(), which may move the whole vector. Containers
    // therefore remember their index and look the node up again once their contents are read.
    Node &push(Type type)
    {
        Node &node = m_doc.m_nodes.emplace_back();
        node.type = type;
        return node;
    }
    // Also the index the next node will get, which is why a leaf sets its next to count() right
    // after push().
    qsizetype count() const { return qsizetype(m_doc.m_nodes.size()); }

    // Reads one value at the current byte, leaving the position just after it. Callers skip space
    // beforehand; the end of input is checked here because they may have reached it.
    void value()
    {
        if (m_p == m_end)
            refuse(QJsonParseError::IllegalValue, m_p);
        switch (*m_p) {
        case '{':
            return object();
        case '[':
            return array();
        case '"':
            return string();
        case 't':
            return literal("true", Type::boolean, true);
        case 'f':
            return literal("false", Type::boolean, false);
        case 'n':
            return literal("null", Type::null, false);
        case '.':
        case '+':
            refuse("a malformed number", m_p);
        default:
            if (*m_p == '-' || isDigit(*m_p))
                return number();
            refuse(QJsonParseError::IllegalValue, m_p);
        }
    }

    void literal(const char *word, Type type, bool truth)
    {
        const size_t length = std::strlen(word);
        // The remaining length is tested before the bytes, so the comparison cannot run past the
        // end.
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            refuse(QJsonParseError::IllegalValue, m_p);
        m_p += length;
        Node &node = push(type);
        node.boolean = truth;
        node.next = count();
    }

    void enter(const char *at)
    {
        // The limit also bounds the recursion between value(), object() and array(). Depth 1024 is
        // accepted, and one level more is refused.
        if (++m_depth > maxDepth)
            refuse(QJsonParseError::DeepNesting, at);
    }

    void object()
    {
        enter(m_p);
        // For {"a":[1,2]} the nodes are 0 the object, 1 the name, 2 the array, 3 and 4 the
        // numbers. The object has size 1 and the array size 2, and next is 5 for both.
        const qsizetype index = count();
        push(Type::object);
        ++m_p;
        qsizetype members = 0;
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                // A closing brace after at least one member can only follow a comma here, so
                // {"a":1,} gets a different error from a missing name.
                if (m_p == m_end || *m_p != '"')
                    refuse(members > 0 && m_p != m_end && *m_p == '}'
                            ? QJsonParseError::MissingObject
                            : QJsonParseError::UnterminatedObject,
                        m_p);
                // The name becomes an ordinary string node directly before its value, the pairing
                // that member() and Cursor depend on.
                string();
                skipSpace();
                if (m_p == m_end || *m_p != ':')
                    refuse(QJsonParseError::MissingNameSeparator, m_p);
                ++m_p;
                skipSpace();
                value();
                ++members;
                skipSpace();
                if (m_p != m_end && *m_p == ',') {
                    ++m_p;
                    skipSpace();
                    continue;
                }
                if (m_p == m_end || *m_p != '}')
                    refuse(QJsonParseError::UnterminatedObject, m_p);
                ++m_p;
                break;
            }
        }
        // Written last, since only now are the member count and the end of the subtree known.
        Node &node = m_doc.m_nodes[size_t(index)];
        node.size = members;
        node.next = count();
        --m_depth;
    }

    void array()
    {
        enter(m_p);
        const qsizetype index = count();
        push(Type::array);
        ++m_p;
        qsizetype elements = 0;
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
        } else {
            for (;;) {
                // Reached with a closing bracket only after a comma, as an empty array was dealt
                // with above: [1,] is refused.
                if (elements > 0 && m_p != m_end && *m_p == ']')
                    refuse(QJsonParseError::MissingObject, m_p);
                value();
                ++elements;
                skipSpace();
                if (m_p != m_end && *m_p == ',') {
                    ++m_p;
                    skipSpace();
                    continue;
                }
                if (m_p == m_end)
                    refuse(QJsonParseError::UnterminatedArray, m_p);
                if (*m_p != ']')
                    refuse(QJsonParseError::MissingValueSeparator, m_p);
                ++m_p;
                break;
            }
        }
        Node &node = m_doc.m_nodes[size_t(index)];
        node.size = elements;
        node.next = count();
        --m_depth;
    }

    // At the opening quote.
    void string()
    {
        // The string stays a slice of the source for as long as no backslash appears, so plain
        // text is checked but not copied.
        const char *start = ++m_p;
        for (;;) {
            while (m_p != m_end && !stringStops[uchar(*m_p)])
                ++m_p;
            if (m_p == m_end)
                refuse(QJsonParseError::UnterminatedString, m_p);
            const uchar c = uchar(*m_p);
            if (c == '"') {
                Node &node = push(Type::string);
                // Marks the offset as counted in the source bytes and not in m_strings.
                node.inSource = true;
                node.offset = start - m_begin;
                node.size = m_p - start;
                node.next = count();
                ++m_p;
                return;
            }
            if (c == '\\')
                return escapedString(start);
            if (c < 0x20)
                refuse("a control character in a string", m_p);
            skipUtf8();
        }
    }

    void skipUtf8()
    {
        const int length = utf8Sequence(
            reinterpret_cast<const uchar *>(m_p), reinterpret_cast<const uchar *>(m_end));
        if (length == 0)
            refuse(QJsonParseError::IllegalUTF8String, m_p);
        m_p += length;
    }

    // The four hexadecimal digits at p, or -1.
    int unit(const char *p) const
    {
        // Checked before any digit is read, so an escape cut off by the end of the input gives -1.
        if (m_end - p < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(p[i]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // From the first backslash of a string that started at start: unescaped into the document's
    // own buffer.
    void escapedString(const char *start)
    {
        std::vector<char> &out = m_doc.m_strings;
        // Many strings share the buffer, so this one's start is remembered and its size is the
        // growth since then. The part already scanned before the backslash is copied first.
        const qsizetype offset = qsizetype(out.size());
        out.insert(out.end(), start, m_p);
        for (;;) {
            const char *run = m_p;
            while (m_p != m_end && !stringStops[uchar(*m_p)])
                ++m_p;
            out.insert(out.end(), run, m_p);
            if (m_p == m_end)
                refuse(QJsonParseError::UnterminatedString, m_p);
            const uchar c = uchar(*m_p);
            if (c == '"')
                break;
            if (c < 0x20)
                refuse("a control character in a string", m_p);
            if (c >= 0x80) {
                // The sequence is checked as a whole and then copied unchanged.
                const char *sequence = m_p;
                skipUtf8();
                out.insert(out.end(), sequence, m_p);
                continue;
            }
            escape(out);
        }
        Node &node = push(Type::string);
        node.offset = offset;
        node.size = qsizetype(out.size()) - offset;
        node.next = count();
        ++m_p;
    }

    // At a backslash.
    void escape(std::vector<char> &out)
    {
        const char *at = m_p;
        if (++m_p == m_end)
            refuse(QJsonParseError::UnterminatedString, m_p);
        char simple = 0;
        switch (*m_p) {
        case '"':
        case '\\':
        case '/':
            simple = *m_p;
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            refuse("an unknown escape", at);
        }
        if (simple) {
            out.push_back(simple);
            ++m_p;
            return;
        }
        const int high = unit(m_p + 1);
        if (high < 0)
            refuse("an incomplete \\u escape", at);
        // Moves past the u and its four digits, to where the second half of a pair would have to
        // begin.
        m_p += 5;
        if (high >= 0xDC00 && high <= 0xDFFF)
            refuse("a lone surrogate escape", at);
        if (high < 0xD800 || high > 0xDBFF) {
            appendUtf8(out, char32_t(high));
            return;
        }
        const bool paired = m_end - m_p >= 2 && m_p[0] == '\\' && m_p[1] == 'u';
        // Without a second escape low is -1, which the range test below refuses along with any
        // value that is not a low surrogate.
        const int low = paired ? unit(m_p + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF)
            refuse("a lone surrogate escape", at);
        m_p += 6;
        appendUtf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
    }

    // Checks the grammar by hand before converting, then stores either a 64-bit integer or a
    // double.
    void number()
    {
        const char *start = m_p;
        const auto digits = [this] {
            const char *first = m_p;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            return m_p > first;
        };
        bool whole = true;
        if (*m_p == '-')
            ++m_p;
        // A leading zero stands alone, so in 01 the 1 is left over and the check below rejects the
        // number.
        bool valid = m_p != m_end && *m_p == '0' ? (++m_p, true) : digits();
        if (valid && m_p != m_end && *m_p == '.') {
            ++m_p;
            whole = false;
            valid = digits();
        }
        if (valid && m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            whole = false;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            valid = digits();
        }
        // Leftover number characters, as in 1.2.3 or 1-2, are reported as a malformed number, not
        // as a missing separator by the container.
        if (valid && m_p != m_end
            && (isDigit(*m_p) || *m_p == '.' || *m_p == 'e' || *m_p == 'E' || *m_p == '+'
                || *m_p == '-'))
            valid = false;
        if (!valid)
            refuse("a malformed number", start);
        if (m_p == m_end)
            refuse(QJsonParseError::TerminationByNumber, m_p);

        Node &node = push(Type::number);
        node.next = count();
        if (whole) {
            qint64 n = 0;
            // Fails only when the digits exceed 64 bits; such a number is then read as a double.
            if (std::from_chars(start, m_p, n).ec == std::errc()) {
                node.integer = true;
                node.whole = n;
                return;
            }
        }
        double d = 0;
        if (std::from_chars(start, m_p, d).ec != std::errc()) {
            // Out of range: beyond the largest double there is no value to read, but a number
            // too small for a double reads as the 0 it rounds to (QJsonDocument refused it too).
            if (!belowOne(start, m_p))
                refuse(QJsonParseError::IllegalNumber, m_p);
            d = 0;
        }
        // As QJsonDocument: an integral value within 64 bits is an integer.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == double(qint64(d))) {
            // 1e3 and 1000.0 are both stored as the integer 1000, while 2.5 stays a double. The
            // upper bound is exclusive because 2^63 itself does not fit in a qint64.
            node.integer = true;
            node.whole = qint64(d);
        } else {
            node.number = d;
        }
    }

    // Must stay declared before m_p and m_end, which are initialised from it.
    const char *const m_begin;
    const char *m_p;
    const char *const m_end;
    Document &m_doc;
    int m_depth = 0;
};

// Qt's JSON values as a document of our own.
class QtReader
{
public:
    explicit QtReader(Document &doc)
        : m_doc(doc)
    { }

    // Appends the value and, recursively, its contents in the same layout that Parser produces, so
    // readers need not know which one filled the document.
    void value(const QJsonValue &value)
    {
        const qsizetype index = qsizetype(m_doc.m_nodes.size());
        // Fields are set through this reference only before the recursion, which can move the
        // vector.
        Document::Node &node = m_doc.m_nodes.emplace_back();
        switch (value.type()) {
        case QJsonValue::Bool:
            node.type = Value::Type::boolean;
            node.boolean = value.toBool();
            break;
        case QJsonValue::Double: {
            node.type = Value::Type::number;
            // toInteger() falls back to its default unless the value is an integer.
            const qint64 a = value.toInteger(0);
            // An integer such as 7 gives 7 both times, whereas 2.5 gives 0 and then 1, and the
            // difference shows that it is not one.
            if (a == value.toInteger(1)) {
                node.integer = true;
                node.whole = a;
            } else {
                node.number = value.toDouble();
            }
            break;
        }
        case QJsonValue::String: {
            const QByteArray utf8 = value.toString().toUtf8();
            node.type = Value::Type::string;
            node.offset = qsizetype(m_doc.m_strings.size());
            node.size = utf8.size();
            m_doc.m_strings.insert(m_doc.m_strings.end(), utf8.begin(), utf8.end());
            break;
        }
        case QJsonValue::Array: {
            node.type = Value::Type::array;
            const QJsonArray array = value.toArray();
            node.size = array.size();
            for (const QJsonValue &element : array)
                this->value(element);
            break;
        }
        case QJsonValue::Object: {
            node.type = Value::Type::object;
            const QJsonObject object = value.toObject();
            node.size = object.size();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // A key becomes a string node of its own, and size counts members, not nodes.
                this->value(it.key());
                this->value(it.value());
            }
            break;
        }
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            // A node has no undefined state, so Qt's undefined turns into null here.
            node.type = Value::Type::null;
            break;
        }
        // `node` may have moved with the vector meanwhile.
        m_doc.m_nodes[size_t(index)].next = qsizetype(m_doc.m_nodes.size());
    }

private:
    Document &m_doc;
};

Document Document::parse(const QByteArray &bytes)
{
    Document doc;
    // Stored before parsing so that string offsets refer to bytes the document itself holds.
    doc.m_source = bytes;
    Parser(doc.m_source, doc).run();
    return doc;
}

Document Document::fromQt(const QJsonValue &value)
{
    Document doc;
    QtReader(doc).value(value);
    return doc;
}

Value::Value(const QJsonValue &value)
    : Value(adopt(std::make_shared<const Document>(Document::fromQt(value))))
{ }

Value::Value(const QJsonObject &object)
    : Value(QJsonValue(object))
{ }

Value::Value(const QJsonArray &array)
    : Value(QJsonValue(array))
{ }

Value Value::adopt(std::shared_ptr<const Document> doc)
{
    // Taken before the pointer is moved away; the Value then shares ownership and keeps the
    // document alive.
    const Document *raw = doc.get();
    return Value(raw, 0, std::move(doc));
}

Value::Type Value::type() const
{
    return m_doc->m_nodes[size_t(m_index)].type;
}

bool Value::toBool() const
{
    const Document::Node &node = m_doc->m_nodes[size_t(m_index)];
    return node.type == Type::boolean && node.boolean;
}

double Value::toDouble() const
{
    const Document::Node &node = m_doc->m_nodes[size_t(m_index)];
    if (node.type != Type::number)
        return 0;
    return node.integer ? double(node.whole) : node.number;
}

std::optional<qint64> Value::toInteger() const
{
    // Fractions, and numbers beyond 64 bits, give no value instead of being rounded.
    const Document::Node &node = m_doc->m_nodes[size_t(m_index)];
    if (node.type != Type::number || !node.integer)
        return std::nullopt;
    return node.whole;
}

QByteArrayView Value::utf8() const
{
    const Document::Node &node = m_doc->m_nodes[size_t(m_index)];
    if (node.type != Type::string)
        return {};
    // A view into the document's bytes, valid only while the document lives.
    return QByteArrayView(m_doc->bytesOf(node), node.size);
}

QString Value::toString() const
{
    const QByteArrayView bytes = utf8();
    // fromUtf8() takes a leading U+FEFF for a byte order mark and drops it; in a JSON string it
    // is a character like any other.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + QString::fromUtf8(bytes.data(), bytes.size());
    return QString::fromUtf8(bytes.data(), bytes.size());
}

qsizetype Value::size() const
{
    const Document::Node &node = m_doc->m_nodes[size_t(m_index)];
    return node.type == Type::array || node.type == Type::object ? node.size : 0;
}

Value::Cursor Value::cursor() const
{
    const Document::Node &node = m_doc->m_nodes[size_t(m_index)];
    // For anything but an array or object, start and end coincide and the cursor has nothing to
    // visit.
    const bool container = node.type == Type::array || node.type == Type::object;
    return Cursor(
        *this, m_index + 1, container ? node.next : m_index + 1, node.type == Type::object);
}

Value::Cursor::Cursor(const Value &container, qsizetype at, qsizetype end, bool members)
    : m_container(&container)
    , m_at(at)
    , m_end(end)
    , m_members(members)
{ }

Value Value::Cursor::key() const
{
    return Value(m_container->m_doc, m_at, m_container->m_keep);
}

Value Value::Cursor::value() const
{
    return Value(m_container->m_doc, m_members ? m_at + 1 : m_at, m_container->m_keep);
}

void Value::Cursor::next()
{
    const auto &nodes = m_container->m_doc->m_nodes;
    // In an object the value's next is followed, not the name's, which would lead only to the
    // value. Either way a whole subtree is passed in one step.
    m_at = nodes[size_t(m_members ? m_at + 1 : m_at)].next;
}

Value Value::member(QByteArrayView key) const
{
    const auto &nodes = m_doc->m_nodes;
    const Document::Node &node = nodes[size_t(m_index)];
    if (node.type != Type::object)
        return {};
    // The search runs to the end without stopping at a match, so the last of several equal keys
    // wins.
    qsizetype found = -1;
    for (qsizetype at = m_index + 1; at < node.next;) {
        const Document::Node &name = nodes[size_t(at)];
        if (name.size == key.size()
            && std::memcmp(m_doc->bytesOf(name), key.data(), key.size()) == 0)
            found = at + 1;
        at = nodes[size_t(at + 1)].next;
    }
    if (found < 0)
        return {};
    return Value(m_doc, found, m_keep);
}

QJsonValue Value::toQt() const
{
    // What member() gives for a missing key stays undefined in Qt's form and does not become null.
    if (isUndefined())
        return QJsonValue(QJsonValue::Undefined);
    switch (type()) {
    case Type::null:
        return QJsonValue(QJsonValue::Null);
    case Type::boolean:
        return toBool();
    case Type::number:
        if (const std::optional<qint64> n = toInteger())
            return *n;
        return toDouble();
    case Type::string:
        return toString();
    case Type::array: {
        QJsonArray array;
        for (Cursor c = cursor(); !c.atEnd(); c.next())
            array.append(c.value().toQt());
        return array;
    }
    case Type::object: {
        QJsonObject object;
        for (Cursor c = cursor(); !c.atEnd(); c.next())
            object.insert(c.key().toString(), c.value().toQt());
        return object;
    }
    }
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace Json
