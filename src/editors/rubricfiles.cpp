/*
 * Carries a rubric between a file and memory, turning the failures it meets into one exception
 * type whose text suits the user. Reading checks opening, reading, size and encoding in that order
 * before the JSON decoder sees the bytes; writing encodes the whole rubric before it touches the
 * target path.
 */
#include "rubricfiles.h"

#include "atomicfile.h"
#include "filenames.h"
#include "json.h"
#include "rubriclibrary.h"

#include <QFile>
#include <QStringDecoder>

namespace RubricFiles {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(text.toStdString());
}

} // namespace

Rubric read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("The file could not be read: %1").arg(file.errorString()));
    // Read one byte past the limit rather than trusting size(), which special files report as 0.
    const QByteArray bytes = file.read(maxImportBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("The file could not be read: %1").arg(file.errorString()));
    // A file of exactly 4194304 bytes passes; one byte more and it is refused as larger than 4 MB.
    if (bytes.size() > maxImportBytes)
        fail(QStringLiteral("The file is larger than %1 MB.").arg(maxImportBytes / (1024 * 1024)));

    // The decoder is lazy: converting its result to a QString is what runs it, so hasError() means
    // something only after that line. The text is then dropped, as Json::decode takes the raw
    // bytes.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        fail(QStringLiteral("The file is not UTF-8 text."));
    try {
        return Json::decode<Rubric>(bytes);
    } catch (const Json::DecodeError &error) {
        fail(QString::fromStdString(error.what()));
    }
}

void write(const Rubric &rubric, const QString &path)
{
    QByteArray bytes;
    try {
        bytes = RubricLibrary::encode(rubric);
    } catch (const Json::EncodeError &error) {
        fail(QStringLiteral("The rubric could not be encoded: %1")
                 .arg(QString::fromStdString(error.what())));
    }
    QString why;
    if (!AtomicFile::write(path, bytes, &why))
        fail(QStringLiteral("%1 could not be written: %2").arg(path, why));
}

QString suggestedName(const QString &module)
{
    return FileNames::safeName(module, QStringLiteral("rubric")) + QStringLiteral(".json");
}

} // namespace RubricFiles
