/*
 * Decides whether a model file on disk is what its catalogue entry promises, going from cheap
 * tests to dear ones. check() compares the size first, then reads the file once for whichever
 * checksums are known, and looks at the format last; the first failure settles the verdict.
 * formatProblem() picks a test by the file's name in the model and returns an empty text when it
 * finds nothing wrong. These tests parse a settings file whole but read just the beginning of the
 * others, so they recognise a wrong kind of file and not damage further in.
 */
#include "modelcheck.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QtEndian>

namespace {

constexpr qint64 block = 1 << 20;
// The largest JSON file of a model (a tokeniser's vocabulary) is under a few megabytes.
constexpr qint64 maxJsonSize = 64 << 20;
constexpr quint64 maxSafetensorsHeader = 100 << 20;

bool isHex(const QByteArray &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QString jsonProblem(const QString &path, const QString &name)
{
    QFile file(path);
    if (file.size() > maxJsonSize)
        return QStringLiteral("far too large for a settings file");
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not JSON");
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return QStringLiteral("empty");
    // A missing model_type reads as an empty text and is refused as well.
    if (name == QLatin1String("config.json")
        && object.value(u"model_type").toString() != QLatin1String("whisper"))
        return QStringLiteral("not the configuration of a Whisper model");
    if (name.endsWith(QLatin1String(".onnx.json"))
        && (!object.value(u"phoneme_id_map").isObject() || !object.value(u"audio").isObject()))
        return QStringLiteral("not the configuration of a Piper voice");
    return {};
}

QString mergesProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray head = file.read(64 * 1024);
    if (head.trimmed().isEmpty())
        return QStringLiteral("empty");
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The cut at 64 KiB may split a character: only what comes before the last line counts.
    const qsizetype lastBreak = head.lastIndexOf('\n');
    const QString text = decoder.decode(lastBreak > 0 ? head.left(lastBreak) : head);
    if (decoder.hasError())
        return QStringLiteral("not text");
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        // The first line that is neither blank nor a comment decides for the whole file: "t h"
        // splits into two parts and passes, while "the" or "a b c" does not.
        return line.trimmed().split(u' ').size() == 2 ? QString()
                                                      : QStringLiteral("not a list of merges");
    }
    return QStringLiteral("not a list of merges");
}

QString safetensorsProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray lengthBytes = file.read(8);
    if (lengthBytes.size() != 8)
        return QStringLiteral("too short for a weights file");
    const quint64 length = qFromLittleEndian<quint64>(lengthBytes.constData());
    // The number is the length of the JSON header after the first eight bytes: 02 followed by
    // seven zero bytes means 2, the length of the smallest object, {}. The cap is tested before
    // the cast to a signed number, so a huge length cannot turn negative and pass the comparison
    // with the file's size.
    if (length < 2 || length > maxSafetensorsHeader || qint64(length) > file.size() - 8)
        return QStringLiteral("not a safetensors weights file");
    QJsonParseError error;
    const QJsonDocument header = QJsonDocument::fromJson(file.read(qint64(length)), &error);
    if (error.error != QJsonParseError::NoError || !header.isObject())
        return QStringLiteral("not a safetensors weights file");
    return {};
}

QString onnxProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // A model's first field is its format version (field 1, a varint): the byte 0x08.
    const QByteArray head = file.read(16);
    if (head.size() < 16 || head.at(0) != 0x08)
        return QStringLiteral("not an ONNX model");
    return {};
}

} // namespace

namespace ModelCheck {

// A name that fits none of the cases passes as long as the file holds something. A missing file
// has size 0 and so counts as empty.
QString formatProblem(const QString &path, const QString &name)
{
    if (QFileInfo(path).size() == 0)
        return QStringLiteral("empty");
    if (name.endsWith(QLatin1String(".json")))
        return jsonProblem(path, name);
    if (name == QLatin1String("merges.txt"))
        return mergesProblem(path);
    if (name.endsWith(QLatin1String(".safetensors")))
        return safetensorsProblem(path);
    if (name.endsWith(QLatin1String(".onnx")))
        return onnxProblem(path);
    return {};
}

namespace {

struct Hashing
{
    QString sha256;
    QString gitBlob;
    bool complete = false;
};

// Computes both sums in one reading of the file. When the file cannot be opened or read, or the
// stop flag is raised, complete stays false and the sums stay empty.
Hashing hash(const QString &path, bool sha256, bool gitBlob, const std::atomic_bool *stop)
{
    Hashing out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QCryptographicHash blob(QCryptographicHash::Sha1);
    // Git hashes a header ahead of the content; for a file of 12 bytes it is "blob 12" and a zero
    // byte.
    if (gitBlob)
        blob.addData("blob " + QByteArray::number(file.size()) + '\0');
    QByteArray buffer(block, Qt::Uninitialized);
    for (;;) {
        // Asked once per block of 1 MiB, which bounds how long a cancelled check goes on.
        if (stop && stop->load())
            return out;
        const qint64 got = file.read(buffer.data(), block);
        if (got < 0)
            return out;
        if (got == 0)
            break;
        const QByteArrayView piece(buffer.constData(), got);
        if (sha256)
            sha.addData(piece);
        if (gitBlob)
            blob.addData(piece);
    }
    if (sha256)
        out.sha256 = QString::fromLatin1(sha.result().toHex());
    if (gitBlob)
        out.gitBlob = QString::fromLatin1(blob.result().toHex());
    out.complete = true;
    return out;
}

} // namespace

Result check(const CatalogModel::File &file, const QString &path, const QByteArray &hubChecksum,
    const std::atomic_bool *stop)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return { Verdict::unreadable, QStringLiteral("missing") };
    // A negative size in the catalogue means that it is not known, and skips both comparisons.
    if (file.size >= 0 && info.size() < file.size) {
        // A web page in place of the file is no shorter copy of it.
        const QString problem = formatProblem(path, file.fileName());
        return problem.isEmpty() ? Result { Verdict::short_, {} }
                                 : Result { Verdict::wrongFormat, problem };
    }
    if (file.size >= 0 && info.size() > file.size)
        return { Verdict::damaged, {} };

    const QByteArray tag = hubChecksum.trimmed().toLower();
    const bool hubBlob = isHex(tag, 40);
    // The hub's SHA-256 counts only when the catalogue has none of its own. A git blob id is
    // checked in addition to the catalogue's sum.
    const bool hubSha = isHex(tag, 64) && file.sha256.isEmpty();
    const bool wantSha = !file.sha256.isEmpty() || hubSha;
    if (wantSha || hubBlob) {
        const Hashing sums = hash(path, wantSha, hubBlob, stop);
        // The flag is asked before complete, as a stopped hash is incomplete too and would be
        // taken for an unreadable file.
        if (stop && stop->load())
            return { Verdict::stopped, {} };
        if (!sums.complete)
            return { Verdict::unreadable, QFile(path).errorString() };
        // Compared as text: toHex() gives lower-case digits, so the catalogue's have to be lower
        // case as well.
        if (!file.sha256.isEmpty() && sums.sha256 != file.sha256)
            return { Verdict::damaged, {} };
        if (hubSha && sums.sha256 != QLatin1String(tag))
            return { Verdict::damaged, {} };
        if (hubBlob && sums.gitBlob != QLatin1String(tag))
            return { Verdict::damaged, {} };
    }
    const QString problem = formatProblem(path, file.fileName());
    if (!problem.isEmpty())
        return { Verdict::wrongFormat, problem };
    return {};
}

} // namespace ModelCheck
