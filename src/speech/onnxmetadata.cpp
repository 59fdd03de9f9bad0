/*
 * Walks the top-level fields of a serialized ONNX model and gathers its metadata entries, without
 * loading the graph. One takeVarint() reads keys and lengths straight from the file, the other
 * does so inside an entry already in memory, where entry() picks out key and value. The file
 * position carries the state of the walk: each turn of the loop must leave it exactly at the start
 * of the next field.
 */
#include "onnxmetadata.h"

#include "modelerror.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <optional>

namespace {

// ModelProto's fields: 7 is the graph, 14 a metadata entry (key 1, value 2).
constexpr int graphField = 7;
constexpr int metadataField = 14;
constexpr int lastKnownField = 20;
// Metadata is text of a few hundred bytes at most; anything near this is not metadata.
constexpr std::uint64_t metadataLimit = 1 << 20;

enum Wire { varint = 0, bytes = 2 };

// Gives nothing when the file ends inside a number or when the tenth byte still announces another,
// the most a 64-bit value can take. The bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
std::optional<std::uint64_t> takeVarint(QFile &file)
{
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        char c = 0;
        if (!file.getChar(&c))
            return std::nullopt;
        value |= std::uint64_t(static_cast<unsigned char>(c) & 0x7f) << shift;
        if (!(static_cast<unsigned char>(c) & 0x80))
            return value;
    }
    return std::nullopt;
}

// Moves at past the bytes it reads, so the caller goes on from there; running out of data gives
// nothing.
std::optional<std::uint64_t> takeVarint(const QByteArray &data, qsizetype &at)
{
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && at < data.size(); shift += 7) {
        const auto c = static_cast<unsigned char>(data.at(at++));
        value |= std::uint64_t(c & 0x7f) << shift;
        if (!(c & 0x80))
            return value;
    }
    return std::nullopt;
}

// The key and value of one StringStringEntryProto.
std::optional<std::pair<std::string, std::string>> entry(const QByteArray &data)
{
    std::string key;
    std::string value;
    qsizetype at = 0;
    while (at < data.size()) {
        const std::optional<std::uint64_t> tag = takeVarint(data, at);
        if (!tag || (*tag & 7) != bytes)
            return std::nullopt;
        const std::optional<std::uint64_t> length = takeVarint(data, at);
        // Comparing with what is left, rather than adding the length to at, keeps a huge length
        // from overflowing.
        if (!length || *length > std::uint64_t(data.size() - at))
            return std::nullopt;
        const std::string text(data.constData() + at, std::size_t(*length));
        at += qsizetype(*length);
        // Other field numbers are passed over. A key or value that is absent stays empty, and one
        // given twice keeps the last.
        if ((*tag >> 3) == 1)
            key = text;
        else if ((*tag >> 3) == 2)
            value = text;
    }
    return std::make_pair(key, value);
}

} // namespace

std::map<std::string, std::string> readOnnxMetadata(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(
            QStringLiteral("The model file %1 cannot be read.").arg(name).toStdString());
    const auto damaged = [&] {
        return ModelError(QStringLiteral("The model file %1 is damaged.").arg(name).toStdString());
    };
    const qint64 size = file.size();
    std::map<std::string, std::string> metadata;
    bool graph = false;
    while (file.pos() < size) {
        const std::optional<std::uint64_t> tag = takeVarint(file);
        if (!tag)
            throw damaged();
        const std::uint64_t field = *tag >> 3;
        const std::uint64_t wire = *tag & 7;
        // Protobuf has no field number 0, so a file that starts with a zero byte is refused at
        // once.
        if (field == 0 || field > lastKnownField)
            throw damaged();
        if (wire == varint) {
            if (!takeVarint(file))
                throw damaged();
            continue;
        }
        if (wire != bytes)
            throw damaged();
        const std::optional<std::uint64_t> length = takeVarint(file);
        // This must come before the seek below: QFile can seek beyond the end without failing, and
        // a graph cut short would go unnoticed.
        if (!length || *length > std::uint64_t(size - file.pos()))
            throw damaged();
        if (field == metadataField) {
            // Checked before reading, so that a false length cannot make the read allocate a huge
            // buffer.
            if (*length > metadataLimit)
                throw damaged();
            const QByteArray data = file.read(qint64(*length));
            const auto keyValue = entry(data);
            if (data.size() != qsizetype(*length) || !keyValue)
                throw damaged();
            metadata[keyValue->first] = keyValue->second;
            continue;
        }
        graph = graph || field == graphField;
        if (!file.seek(file.pos() + qint64(*length)))
            throw damaged();
    }
    // An empty file never enters the loop and is refused here, as is one whose fields include no
    // graph.
    if (!graph)
        throw damaged();
    return metadata;
}
