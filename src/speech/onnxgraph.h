#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Builds an ONNX model (the protobuf form ONNX Runtime loads) node by node, so that models the
// hub publishes in other formats become files the recogniser can run. Only what our graphs use:
// float and int64 tensors, string/int/float/ints attributes, one graph, ONNX opset 17.
class OnnxGraph
{
public:
    enum class Type : int { float32 = 1, int64 = 7 };

    // A dimension of a graph input or output: a fixed size, or a name for a size that varies.
    struct Dim
    {
        Dim(std::int64_t size)
            : value(size)
        { }
        Dim(const char *name)
            : param(name)
        { }
        std::int64_t value = -1;
        std::string param;
    };

    struct Attribute
    {
        enum class Kind { integer, real, ints, string } kind = Kind::integer;
        std::string name;
        std::int64_t i = 0;
        float f = 0;
        std::vector<std::int64_t> ints;
        std::string s;

        static Attribute integer(std::string name, std::int64_t value);
        static Attribute real(std::string name, float value);
        static Attribute list(std::string name, std::vector<std::int64_t> values);
        static Attribute text(std::string name, std::string value);
    };

    void addInput(const std::string &name, Type type, const std::vector<Dim> &shape);
    void addOutput(const std::string &name, Type type, const std::vector<Dim> &shape);

    // A float initializer from `count` floats (copied), in the given shape.
    std::string addWeight(const std::string &name, const std::vector<std::int64_t> &shape,
        const float *data);
    std::string addInt64s(const std::string &name, const std::vector<std::int64_t> &shape,
        const std::vector<std::int64_t> &values);
    // A float scalar (shape []) constant.
    std::string addScalar(const std::string &name, float value);

    // Adds a node; returns the name of its first output. `outputs` may be left empty for one
    // output named after the node.
    std::string node(const std::string &op, const std::vector<std::string> &inputs,
        std::vector<std::string> outputs = {}, const std::vector<Attribute> &attributes = {});

    // A fresh name for an intermediate value.
    std::string fresh(const std::string &stem);

    void setMetadata(const std::string &key, const std::string &value) { m_metadata[key] = value; }

    // The serialized ModelProto.
    QByteArray serialize() const;

    // One metadata entry as it can be appended to a serialized model: protobuf lets a repeated
    // field of the top-level message follow everything else.
    static QByteArray metadataEntry(const std::string &key, const std::string &value);

private:
    struct ValueInfo
    {
        std::string name;
        Type type;
        std::vector<Dim> shape;
    };
    struct Node
    {
        std::string op;
        std::string name;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        std::vector<Attribute> attributes;
    };
    struct Initializer
    {
        std::string name;
        Type type;
        std::vector<std::int64_t> dims;
        QByteArray raw;
    };

    std::vector<ValueInfo> m_inputs;
    std::vector<ValueInfo> m_outputs;
    std::vector<Node> m_nodes;
    std::vector<Initializer> m_initializers;
    std::map<std::string, std::string> m_metadata;
    std::map<std::string, int> m_counters;
};
