/*
 * Collects the inputs, outputs, constants and nodes of a neural network graph in memory, then
 * encodes them by hand as an ONNX protobuf message. Nodes and values are tied together by name
 * alone: node() returns the name of its first output, which callers pass as an input of later
 * nodes. serialize() turns the collected vectors into bytes through the small put functions,
 * building inner messages first because a nested message is preceded by its length. Callers keep
 * value names unique and add a node after those that feed it.
 */
#include "onnxgraph.h"

#include <cstring>

namespace {

// Protobuf wire format: each field is a key (number << 3 | wire type) and its value.
enum Wire { varint = 0, fixed32 = 5, bytes = 2 };

// Seven bits go out at a time, lowest first, with the top bit set while more bytes follow: 300
// becomes 0xAC 0x02. Zero still gives one byte, from the line after the loop.
void putVarint(QByteArray &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// Keys for fields up to 15 take one byte. Field 20 as a varint gives 160, which takes two: 0xA0
// 0x01.
void putKey(QByteArray &out, int field, Wire wire)
{
    putVarint(out, (std::uint64_t(field) << 3) | wire);
}

// The cast keeps the bit pattern, so a negative number takes ten bytes, as protobuf's int64
// expects.
void putInt(QByteArray &out, int field, std::int64_t value)
{
    putKey(out, field, varint);
    putVarint(out, std::uint64_t(value));
}

// The length in front is what lets a reader such as readOnnxMetadata() step over the graph without
// parsing it.
void putBytes(QByteArray &out, int field, const QByteArray &value)
{
    putKey(out, field, bytes);
    putVarint(out, std::uint64_t(value.size()));
    out.append(value);
}

void putString(QByteArray &out, int field, const std::string &value)
{
    putBytes(out, field, QByteArray(value.data(), qsizetype(value.size())));
}

void putFloat(QByteArray &out, int field, float value)
{
    putKey(out, field, fixed32);
    char raw[4];
    std::memcpy(raw, &value, 4); // little-endian on every machine we build for
    out.append(raw, 4);
}

} // namespace

OnnxGraph::Attribute OnnxGraph::Attribute::integer(std::string name, std::int64_t value)
{
    Attribute a;
    a.kind = Kind::integer;
    a.name = std::move(name);
    a.i = value;
    return a;
}

OnnxGraph::Attribute OnnxGraph::Attribute::real(std::string name, float value)
{
    Attribute a;
    a.kind = Kind::real;
    a.name = std::move(name);
    a.f = value;
    return a;
}

OnnxGraph::Attribute OnnxGraph::Attribute::list(std::string name, std::vector<std::int64_t> values)
{
    Attribute a;
    a.kind = Kind::ints;
    a.name = std::move(name);
    a.ints = std::move(values);
    return a;
}

OnnxGraph::Attribute OnnxGraph::Attribute::text(std::string name, std::string value)
{
    Attribute a;
    a.kind = Kind::string;
    a.name = std::move(name);
    a.s = std::move(value);
    return a;
}

void OnnxGraph::addInput(const std::string &name, Type type, const std::vector<Dim> &shape)
{
    m_inputs.push_back({ name, type, shape });
}

void OnnxGraph::addOutput(const std::string &name, Type type, const std::vector<Dim> &shape)
{
    m_outputs.push_back({ name, type, shape });
}

std::string OnnxGraph::addWeight(
    const std::string &name, const std::vector<std::int64_t> &shape, const float *data)
{
    // An empty shape leaves the count at 1, which is a scalar. For shape {2, 3} the count is 6, so
    // 24 bytes are copied and data must point to at least six floats.
    std::int64_t count = 1;
    for (std::int64_t d : shape)
        count *= d;
    Initializer init { name, Type::float32, shape,
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(count * 4)) };
    m_initializers.push_back(std::move(init));
    return name;
}

std::string OnnxGraph::addInt64s(const std::string &name, const std::vector<std::int64_t> &shape,
    const std::vector<std::int64_t> &values)
{
    // The byte count comes from values, not from shape, so the caller must make the two agree:
    // shape {2} needs two values, which take 16 bytes.
    Initializer init { name, Type::int64, shape,
        QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * 8)) };
    m_initializers.push_back(std::move(init));
    return name;
}

std::string OnnxGraph::addScalar(const std::string &name, float value)
{
    Initializer init { name, Type::float32, {},
        QByteArray(reinterpret_cast<const char *>(&value), 4) };
    m_initializers.push_back(std::move(init));
    return name;
}

std::string OnnxGraph::fresh(const std::string &stem)
{
    // A new stem starts at 0, because the map creates a missing counter as zero: "Add" gives
    // Add_0, then Add_1. node() draws on the same counters, so the two do not hand out the same
    // name for one stem.
    return stem + "_" + std::to_string(m_counters[stem]++);
}

std::string OnnxGraph::node(const std::string &op, const std::vector<std::string> &inputs,
    std::vector<std::string> outputs, const std::vector<Attribute> &attributes)
{
    const std::string name = fresh(op);
    // When the caller names the outputs, the generated name labels only the node, and the caller's
    // first output is what comes back.
    if (outputs.empty())
        outputs.push_back(name);
    // The order of calls is the order in the file, and ONNX requires a node to come after those
    // whose outputs it reads.
    m_nodes.push_back({ op, name, inputs, outputs, attributes });
    return outputs.front();
}

// Key "a" with value "b" makes a six-byte entry, and the outer key and length bring the result to
// eight bytes. serialize() uses the same function, so entries appended later have the same form.
QByteArray OnnxGraph::metadataEntry(const std::string &key, const std::string &value)
{
    QByteArray entry;
    putString(entry, 1, key);
    putString(entry, 2, value);
    QByteArray field;
    putBytes(field, 14, entry); // ModelProto.metadata_props
    return field;
}

QByteArray OnnxGraph::serialize() const
{
    // An empty shape is still written, as a field of length zero: that tells a scalar from a
    // tensor whose rank is unknown.
    auto valueInfo = [](const ValueInfo &info) {
        QByteArray shape;
        for (const Dim &d : info.shape) {
            QByteArray dim;
            // Size and name are alternatives in ONNX, so just one is written, and a name wins over
            // the number.
            if (d.param.empty())
                putInt(dim, 1, d.value);
            else
                putString(dim, 2, d.param);
            putBytes(shape, 1, dim);
        }
        QByteArray tensor;
        putInt(tensor, 1, int(info.type));
        putBytes(tensor, 2, shape);
        QByteArray type;
        putBytes(type, 1, tensor);
        QByteArray out;
        putString(out, 1, info.name);
        putBytes(out, 2, type);
        return out;
    };

    QByteArray graph;
    for (const Node &n : m_nodes) {
        QByteArray node;
        for (const std::string &in : n.inputs)
            putString(node, 1, in);
        for (const std::string &out : n.outputs)
            putString(node, 2, out);
        putString(node, 3, n.name);
        putString(node, 4, n.op);
        for (const Attribute &a : n.attributes) {
            QByteArray attr;
            putString(attr, 1, a.name);
            // Field 20 states the attribute's type and must match the field that holds the value:
            // 2 for an integer, 1 for a float, 7 for a list, 3 for a string. A new Kind needs both
            // writes.
            switch (a.kind) {
            case Attribute::Kind::integer:
                putInt(attr, 3, a.i);
                putInt(attr, 20, 2);
                break;
            case Attribute::Kind::real:
                putFloat(attr, 2, a.f);
                putInt(attr, 20, 1);
                break;
            case Attribute::Kind::ints:
                // An empty list writes no elements, which leaves the type below as the sign that
                // the attribute is a list.
                for (std::int64_t v : a.ints)
                    putInt(attr, 8, v);
                putInt(attr, 20, 7);
                break;
            case Attribute::Kind::string:
                putString(attr, 4, a.s);
                putInt(attr, 20, 3);
                break;
            }
            putBytes(node, 5, attr);
        }
        putBytes(graph, 1, node);
    }
    putString(graph, 2, "main");
    for (const Initializer &init : m_initializers) {
        QByteArray tensor;
        for (std::int64_t d : init.dims)
            putInt(tensor, 1, d);
        putInt(tensor, 2, int(init.type));
        putString(tensor, 8, init.name);
        putBytes(tensor, 9, init.raw);
        putBytes(graph, 5, tensor);
    }
    for (const ValueInfo &in : m_inputs)
        putBytes(graph, 11, valueInfo(in));
    for (const ValueInfo &out : m_outputs)
        putBytes(graph, 12, valueInfo(out));

    QByteArray model;
    putInt(model, 1, 8); // IR version 8: opset 17
    putString(model, 2, "Kestova");
    putBytes(model, 7, graph);
    QByteArray opset;
    putString(opset, 1, "");
    putInt(opset, 2, 17);
    putBytes(model, 8, opset);
    // The map yields its keys in sorted order, so the same metadata comes out in the same order
    // each time.
    for (const auto &[key, value] : m_metadata)
        model.append(metadataEntry(key, value));
    return model;
}
