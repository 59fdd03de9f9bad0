/*
 * Maps a weights file into memory, checks its JSON header against the file's size and builds an
 * index from tensor name to shape and data pointer. The constructor does this checking and throws
 * on the first entry that does not fit; get() then only looks a name up and tests type and rank.
 * The data pointers lead into the mapping held by m_file, so a Tensor's data must not be read once
 * the SafeTensors it came from is gone.
 */
#include "safetensors.h"

#include "modelerror.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

std::int64_t SafeTensors::Tensor::count() const
{
    // Starting at 1 makes a scalar, whose shape is empty, count as one element; a dimension of 0
    // gives 0.
    std::int64_t n = 1;
    for (std::int64_t d : shape)
        n *= d;
    return n;
}

SafeTensors::SafeTensors(const QString &path)
    : m_file(path)
{
    const QString name = QFileInfo(path).fileName();
    auto damaged = [&name](const char *why) {
        return ModelError(QStringLiteral("The model file %1 is damaged (%2).")
                              .arg(name, QString::fromLatin1(why))
                              .toStdString());
    };
    if (!m_file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("The model file %1 cannot be read: %2")
                             .arg(name, m_file.errorString())
                             .toStdString());
    const qint64 size = m_file.size();
    if (size < 8)
        throw damaged("too short");
    const uchar *base = m_file.map(0, size);
    if (!base)
        throw ModelError(QStringLiteral("The model file %1 cannot be read: %2")
                             .arg(name, m_file.errorString())
                             .toStdString());
    std::uint64_t headerLength = 0;
    std::memcpy(&headerLength, base, 8);
    // The length is read from the file, so it is bounded before any pointer is built from it. The
    // size check above keeps size - 8 from going negative.
    if (headerLength > std::uint64_t(size - 8) || headerLength > 100 * 1024 * 1024)
        throw damaged("bad header");
    QJsonParseError error;
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(base + 8), qsizetype(headerLength)),
        &error);
    if (error.error != QJsonParseError::NoError || !header.isObject())
        throw damaged("bad header");
    const uchar *data = base + 8 + headerLength;
    const std::uint64_t dataSize = std::uint64_t(size) - 8 - headerLength;
    const QJsonObject entries = header.object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__"))
            continue;
        const QJsonObject entry = it.value().toObject();
        const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
        if (offsets.size() != 2)
            throw damaged("bad tensor entry");
        // An offset that is not a number reads as -1 and is refused below. Offsets count from the
        // end of the header, not from the start of the file.
        const double begin = offsets.at(0).toDouble(-1);
        const double end = offsets.at(1).toDouble(-1);
        if (begin < 0 || end < begin || end > double(dataSize))
            throw damaged("a tensor lies outside the file");
        Tensor tensor;
        for (const QJsonValue &d : entry.value(QLatin1String("shape")).toArray()) {
            if (d.toDouble(-1) < 0)
                throw damaged("bad tensor shape");
            tensor.shape.push_back(std::int64_t(d.toDouble()));
        }
        if (entry.value(QLatin1String("dtype")).toString() == QLatin1String("F32")) {
            // A float takes four bytes: a shape of [2, 3] has 6 elements and needs a range of
            // exactly 24 bytes.
            if (double(tensor.count()) * 4 != end - begin || std::uint64_t(begin) % 4 != 0)
                throw damaged("a tensor's size does not match its shape");
            tensor.data = reinterpret_cast<const float *>(data + std::uint64_t(begin));
        }
        // A tensor of another type goes in with null data: contains() finds it, but get() refuses
        // it.
        m_tensors.insert(it.key(), tensor);
    }
}

SafeTensors::Tensor SafeTensors::get(const QString &name, int rank) const
{
    const auto it = m_tensors.constFind(name);
    if (it == m_tensors.constEnd() || !it->data || (rank && int(it->shape.size()) != rank))
        throw ModelError(QStringLiteral("The model file lacks the weights %1: it is not a model "
                                        "of the expected kind.")
                             .arg(name)
                             .toStdString());
    return *it;
}
