/*
 * Holds the fixed table of models that can be fetched and answers questions about it. The table is
 * built once, on the first call of all(), and find() returns pointers into that same list, so they
 * stay usable until the program's statics are destroyed. Only the weights have a size and a
 * SHA-256; the text files carry -1 and an empty checksum, which the size sum has to allow for.
 */
#include "catalogmodel.h"

#include <cstdio>

namespace {

CatalogModel::File textFile(const char *path)
{
    return { QLatin1String(path), -1, {} };
}

// The text files every Whisper repository has beside its weights; the hub gives their git blob
// ids when they are fetched, and each is checked for its format.
QList<CatalogModel::File> whisperFiles(qint64 weightsSize, const char *weightsSha256)
{
    return {
        textFile("config.json"),
        textFile("generation_config.json"),
        { QStringLiteral("model.safetensors"), weightsSize, QLatin1String(weightsSha256) },
        textFile("vocab.json"),
        textFile("merges.txt"),
        textFile("added_tokens.json"),
    };
}

QList<CatalogModel> makeCatalogue()
{
    using Kind = CatalogModel::Kind;
    // Revisions are pinned so that the checksums below stay true whatever the hub's main
    // branch becomes.
    return {
        { QStringLiteral("whisper-tiny"), QStringLiteral("Whisper tiny"), Kind::recogniser,
            QStringLiteral("openai/whisper-tiny.en"),
            QStringLiteral("0b98603c7cf25f53e675766463be015d77897aa8"),
            whisperFiles(
                151060136, "db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad") },
        { QStringLiteral("whisper-base"), QStringLiteral("Whisper base"), Kind::recogniser,
            QStringLiteral("openai/whisper-base.en"),
            QStringLiteral("33f7acc907c8d306e3c14724cec3995ea5423b8d"),
            whisperFiles(
                290401888, "d4dd5542fd6a1d35639e21384238f3bfe6c557c849d392b5905d33ee29e71db5") },
        { QStringLiteral("whisper-small"), QStringLiteral("Whisper small"), Kind::recogniser,
            QStringLiteral("openai/whisper-small.en"),
            QStringLiteral("3e010d03efc4f337f9bd857b4136b9339cbf3059"),
            whisperFiles(
                966992008, "6014ac49b506df900f66f4aca6b0801eed7245594ace97bcaf73e0ae5b863066") },
        { QStringLiteral("piper-en_GB-cori-high"), QStringLiteral("Cori voice"), Kind::voice,
            QStringLiteral("rhasspy/piper-voices"),
            QStringLiteral("787e2bde51f316fdd6727dbe37b765f37c766413"),
            {
                { QStringLiteral("en/en_GB/cori/high/en_GB-cori-high.onnx"), 114219352,
                    QStringLiteral(
                        "470b4dd634c98f8a4850d7626ffc3dfc90774628eeef6605a6dd8f88f30a5903") },
                textFile("en/en_GB/cori/high/en_GB-cori-high.onnx.json"),
            } },
    };
}

} // namespace

QString CatalogModel::File::fileName() const
{
    // Section -1 is the last one: "en/en_GB/cori/high/en_GB-cori-high.onnx" gives
    // "en_GB-cori-high.onnx", and a path without a slash comes back whole.
    return path.section(u'/', -1);
}

qint64 CatalogModel::downloadSize() const
{
    qint64 total = 0;
    // Raising -1 to 0 keeps an unknown size from taking a byte off the total: whisper-tiny, with
    // its five text files, gives exactly 151060136.
    for (const File &f : files)
        total += std::max<qint64>(f.size, 0);
    return total;
}

const CatalogModel::File *CatalogModel::file(const QString &fileName) const
{
    // Compares the last part of each path, so the first match wins if two directories hold the
    // same name. The pointer leads into this model's own list and is good only while that list
    // lives unchanged.
    for (const File &f : files) {
        if (f.fileName() == fileName)
            return &f;
    }
    return nullptr;
}

QString CatalogModel::sizeText(qint64 bytes)
{
    char text[32];
    // Below 1,000,000 bytes the text is in kB and never less than "1 kB", even for 0 bytes;
    // 290401888 gives "290 MB".
    if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.0f kB", std::max(1.0, double(bytes) / 1e3));
    else
        std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1e6);
    return QString::fromLatin1(text);
}

const QList<CatalogModel> &CatalogModel::all()
{
    static const QList<CatalogModel> catalogue = makeCatalogue();
    return catalogue;
}

// The name must match exactly, including case; an unknown one gives null, which callers have to
// test for.
const CatalogModel *CatalogModel::find(const QString &name)
{
    for (const CatalogModel &model : all()) {
        if (model.name == name)
            return &model;
    }
    return nullptr;
}
