#pragma once

#include <QFile>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// Reads the tensors of a .safetensors file (the hub's weights format: a little-endian length, a
// JSON header naming each tensor's type, shape and byte range, then the data) from a mapping of
// the file, without copying it. Throws ModelError on a file that is cut short or malformed.
class SafeTensors
{
public:
    struct Tensor
    {
        std::vector<std::int64_t> shape;
        const float *data = nullptr;
        std::int64_t count() const;
    };

    explicit SafeTensors(const QString &path);

    bool contains(const QString &name) const { return m_tensors.contains(name); }
    // The float32 tensor `name`; throws ModelError when it is missing, not float32, or not of
    // `rank` dimensions (rank 0: any).
    Tensor get(const QString &name, int rank = 0) const;

private:
    QFile m_file;
    QHash<QString, Tensor> m_tensors;
};
