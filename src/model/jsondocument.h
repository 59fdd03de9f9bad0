#pragma once

// The strict JSON reader behind Json::decode, reading straight from the bytes without Qt's JSON
// classes in between.
//
// It reads RFC 8259 exactly: no raw control characters in strings, no unknown or lone surrogate
// escapes, no number without a digit before or after its point; strings must be valid UTF-8, the
// document an object or an array at most 1024 levels deep, and a byte order mark may lead. A
// number reads as QJsonDocument reads it: an integral value that fits in 64 bits is an integer
// (so -0 reads as 0), and one beyond the largest double is refused; unlike QJsonDocument, one
// too small for a double ("1e-400") reads as 0. Of duplicate keys the last one counts.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Json {

class Document;

// The value of a hexadecimal digit, or -1.
int hexDigitValue(char c);

// One value of a Document. Cheap to copy; it reads from a document that must outlive it, except
// when made from one of Qt's JSON values, which it converts into a document of its own.
class Value
{
public:
    enum class Type : quint8 { null, boolean, number, string, array, object };

    // No value at all, as a missing key reads.
    Value() = default;
    Value(const QJsonValue &value);
    Value(const QJsonObject &object);
    Value(const QJsonArray &array);

    bool isUndefined() const { return !m_doc; }
    Type type() const;
    bool is(Type t) const { return m_doc && type() == t; }

    bool toBool() const;
    double toDouble() const;
    // The number when it is an integer (integral and within 64 bits).
    std::optional<qint64> toInteger() const;
    // A string's UTF-8 bytes, valid as long as the document.
    QByteArrayView utf8() const;
    QString toString() const;

    // Elements of an array, members of an object.
    qsizetype size() const;

    // Walks the elements of an array or the members of an object, in document order.
    class Cursor
    {
    public:
        bool atEnd() const { return m_at >= m_end; }
        // The key of the member at the cursor (objects only).
        Value key() const;
        Value value() const;
        void next();

    private:
        friend class Value;
        Cursor(const Value &container, qsizetype at, qsizetype end, bool members);
        const Value *m_container;
        qsizetype m_at;
        qsizetype m_end;
        bool m_members;
    };
    Cursor cursor() const;

    // The last member named key (UTF-8) of an object; undefined when there is none.
    Value member(QByteArrayView key) const;

    // The same value in Qt's JSON types.
    QJsonValue toQt() const;

private:
    friend class Document;
    Value(const Document *doc, qsizetype index, std::shared_ptr<const Document> keep = {})
        : m_doc(doc)
        , m_index(index)
        , m_keep(std::move(keep))
    { }
    static Value adopt(std::shared_ptr<const Document> doc);

    const Document *m_doc = nullptr;
    qsizetype m_index = 0;
    std::shared_ptr<const Document> m_keep; // set when the value owns its document
};

class Document
{
public:
    // Throws DecodeError "(root): not valid JSON (what at offset N)" for anything the grammar
    // above refuses.
    static Document parse(const QByteArray &bytes);
    static Document fromQt(const QJsonValue &value);

    Value root() const { return Value(this, 0); }

private:
    friend class Value;
    friend class Parser;
    friend class QtReader;

    struct Node
    {
        Value::Type type = Value::Type::null;
        bool integer = false; // a number held as an integer
        bool inSource = false; // a string whose bytes are in the source
        qsizetype size = 0; // string: bytes; array: elements; object: members
        qsizetype next = 0; // the index after this value and all it holds
        union {
            double number;
            qint64 whole;
            qsizetype offset; // a string's first byte
            bool boolean;
        };
        Node()
            : offset(0)
        { }
    };

    const char *bytesOf(const Node &node) const
    {
        return (node.inSource ? m_source.constData() : m_strings.data()) + node.offset;
    }

    QByteArray m_source; // shared with the caller
    std::vector<char> m_strings; // strings that had escapes, unescaped
    std::vector<Node> m_nodes;
};

} // namespace Json
