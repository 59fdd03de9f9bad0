/*
 * Builds small deterministic models and serves them over HTTP from lookup tables keyed by request
 * target. A model is assembled file by file, each with its catalogue entry, and serving it fills
 * parallel tables of bytes, checksums and size class. Each request goes through answer(), which
 * resolves the target, picks the fault for its starting byte and either replies itself or passes
 * on to fileReply(). Large files can take two requests, a redirect and then a storage path that
 * maps back to the same table key. Files must be served before a fault can be attached to them,
 * and the rig at the end fixes the order of hub, environment and store.
 */
#include "fakehub.h"

#include "modelerror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

// The same seed gives the same bytes, so sizes and checksums can be compared between two builds of
// one model. The buffer may start uninitialised because the loop writes every byte.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Git's object id for a file: SHA-1 over "blob ", the decimal size, a NUL and then the content. A
// 12-byte file is hashed as "blob 12", NUL, its 12 bytes, so the result differs from a plain SHA-1
// of the file.
QByteArray gitBlob(const QByteArray &bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData("blob " + QByteArray::number(bytes.size()) + '\0');
    hash.addData(bytes);
    return hash.result().toHex();
}

// A safetensors file starts with the header's length as 8 little-endian bytes, then the JSON
// header. Here that is 8 + 32 = 40 bytes, so a size of 300000 gets 299960 bytes of noise. A size
// below 40 still yields the 40 bytes.
QByteArray safetensors(qsizetype size, quint32 seed)
{
    const QByteArray header = R"({"__metadata__":{"format":"pt"}})";
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint64>(quint64(header.size()), bytes.data());
    bytes += header;
    bytes += noise(std::max<qsizetype>(size - bytes.size(), 0), seed);
    return bytes;
}

// The fixed start is 11 bytes long and noise fills the rest; a smaller size gives just the start.
QByteArray onnx(qsizetype size, quint32 seed)
{
    QByteArray bytes = QByteArray::fromHex("0808120a6b6573746f7661");
    bytes += noise(std::max<qsizetype>(size - bytes.size(), 0), seed);
    return bytes;
}

void add(FakeModel &model, const QString &path, const QByteArray &bytes, bool large)
{
    // A size of -1 with no checksum marks a small file, and serve() later reads that sign to
    // decide between the two kinds. Large files carry their true size and SHA-256.
    model.catalog.files.append(large ? CatalogModel::File { path, bytes.size(), sha256(bytes) }
                                     : CatalogModel::File { path, -1, {} });
    model.contents.insert(path, bytes);
}

LoopbackServer::Reply plain(int status, const QByteArray &contentType, const QByteArray &body)
{
    LoopbackServer::Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    reply.chunked = false;
    return reply;
}

} // namespace

FakeModel FakeModel::whisper(const QString &name, qsizetype weightsSize)
{
    FakeModel model;
    model.catalog.name = name;
    model.catalog.title = QStringLiteral("Test ") + name;
    model.catalog.kind = CatalogModel::Kind::recogniser;
    model.catalog.repository = QStringLiteral("test/") + name;
    // Hashing the name gives 40 hex digits, the form of a commit id, which stays the same for a
    // given name.
    model.catalog.revision = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    const quint32 seed = qHash(name);
    // The order of the add() calls matters: listingPreparer() copies the first file of the list,
    // which is config.json here.
    add(model, QStringLiteral("config.json"),
        json({ { "model_type", "whisper" }, { "d_model", 64 }, { "vocab_size", 51864 } }), false);
    add(model, QStringLiteral("generation_config.json"),
        json({ { "max_length", 448 }, { "no_timestamps_token_id", 50362 } }), false);
    add(model, QStringLiteral("model.safetensors"), safetensors(weightsSize, seed), true);
    add(model, QStringLiteral("vocab.json"), json({ { "!", 0 }, { "\"", 1 }, { "hello", 2 } }),
        false);
    add(model, QStringLiteral("merges.txt"), "#version: 0.2\nĠ t\nĠ a\nh e\n", false);
    add(model, QStringLiteral("added_tokens.json"), json({ { "<|endoftext|>", 50256 } }), false);
    return model;
}

FakeModel FakeModel::voice(const QString &name, qsizetype weightsSize)
{
    FakeModel model;
    model.catalog.name = name;
    model.catalog.title = QStringLiteral("Test ") + name;
    model.catalog.kind = CatalogModel::Kind::voice;
    // Voices share one repository, so their targets differ by the revision and the path, both made
    // from the name.
    model.catalog.repository = QStringLiteral("test/voices");
    model.catalog.revision = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    const QString base = QStringLiteral("en/en_GB/test/high/") + name;
    add(model, base + QStringLiteral(".onnx"), onnx(weightsSize, qHash(name)), true);
    add(model, base + QStringLiteral(".onnx.json"),
        json({ { "audio", QJsonObject { { "sample_rate", 22050 } } },
            { "phoneme_id_map", QJsonObject { { "a", 1 } } } }),
        false);
    return model;
}

// Repository, revision and files stay as they were, so the copy is served under the same targets
// as the original. The name given must exist in the real catalogue.
FakeModel FakeModel::catalogued(const char *catalogueName) const
{
    const CatalogModel *real = CatalogModel::find(QLatin1String(catalogueName));
    Q_ASSERT(real);
    FakeModel renamed = *this;
    renamed.catalog.name = real->name;
    renamed.catalog.title = real->title;
    return renamed;
}

QByteArray FakeModel::bytes(const QString &fileName) const
{
    // Contents are keyed by the full repository path, so the short name is first looked up in the
    // catalogue entry.
    return contents.value(file(fileName).path);
}

const CatalogModel::File &FakeModel::file(const QString &fileName) const
{
    const CatalogModel::File *found = catalog.file(fileName);
    Q_ASSERT(found);
    return *found;
}

void FakeModel::writeTo(const QString &folder, bool repositoryLayout) const
{
    for (const CatalogModel::File &f : catalog.files) {
        // For a voice the two layouts give "en/en_GB/test/high/x.onnx" or just "x.onnx". The
        // parent folder is created first because opening a file does not create it.
        const QString path = QDir(folder).filePath(repositoryLayout ? f.path : f.fileName());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(contents.value(f.path));
    }
}

ModelStore::Preparer FakeModel::listingPreparer()
{
    return [](const CatalogModel &model, const QString &hubFolder, const QString &readyFolder) {
        QByteArray listing;
        for (const CatalogModel::File &f : model.files) {
            // Files are expected side by side under their last path part, and the size listed is
            // the one on disk, since small files have no size in the catalogue.
            const QFileInfo info(QDir(hubFolder).filePath(f.fileName()));
            if (!info.isFile())
                throw ModelError("a file is missing from the folder given to the preparation");
            listing += f.fileName().toUtf8() + ' ' + QByteArray::number(info.size()) + '\n';
        }
        QFile out(QDir(readyFolder).filePath(QStringLiteral("prepared.txt")));
        if (!out.open(QIODevice::WriteOnly) || out.write(listing) != listing.size())
            throw ModelError("prepared.txt could not be written");
        const QString first = model.files.first().fileName();
        // QFile::copy does not overwrite, so a ready folder that already holds this file makes the
        // preparation throw.
        if (!QFile::copy(QDir(hubFolder).filePath(first), QDir(readyFolder).filePath(first)))
            throw ModelError("the first file could not be copied");
    };
}

FakeHub::FakeHub(QObject *parent)
    : QObject(parent)
{
    m_server.setHandler([this](const LoopbackServer::Request &request) { return answer(request); });
}

bool FakeHub::start()
{
    return m_server.start();
}

void FakeHub::serve(const FakeModel &model)
{
    for (const CatalogModel::File &f : model.catalog.files) {
        // The key is the exact request path, such as "/test/tiny/resolve/<revision>/config.json"
        // for a model named "tiny".
        const QByteArray target = '/' + model.catalog.repository.toUtf8() + "/resolve/"
            + model.catalog.revision.toUtf8() + '/' + f.path.toUtf8();
        const QByteArray bytes = model.contents.value(f.path);
        const bool large = f.size >= 0;
        m_files.insert(target, bytes);
        m_large.insert(target, large);
        // The hub identifies large files by SHA-256 and small ones by their git blob id, so the
        // two kinds need different checksums.
        m_checksums.insert(target, large ? sha256(bytes).toLatin1() : gitBlob(bytes));
    }
}

void FakeHub::fail(const QString &path, const Fault &fault, const QString &repository)
{
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        // The leading slash keeps "config.json" from matching "generation_config.json".
        if (it.key().endsWith('/' + path.toUtf8())
            && (repository.isEmpty() || it.key().startsWith('/' + repository.toUtf8() + '/'))) {
            // A second fault for the same starting byte replaces the first. The search stops at
            // one file, and hash order decides which, so a path found in several repositories
            // needs the repository argument.
            m_faults[it.key()].insert(fault.from, fault);
            return;
        }
    }
    qWarning("FakeHub: no file %s to fail", qPrintable(path));
}

void FakeHub::setPace(qsizetype piece, int pauseMs)
{
    m_piece = piece;
    m_pauseMs = pauseMs;
}

QList<LoopbackServer::Request> FakeHub::requestsFor(const QString &path) const
{
    QList<LoopbackServer::Request> found;
    for (const LoopbackServer::Request &request : m_server.requests()) {
        // A redirected large file appears twice here, since its storage target ends with the same
        // path.
        if (request.target.endsWith('/' + path.toUtf8()))
            found.append(request);
    }
    return found;
}

QList<QByteArray> FakeHub::rangesFor(const QString &path) const
{
    QList<QByteArray> ranges;
    for (const LoopbackServer::Request &request : requestsFor(path)) {
        const QByteArray range = request.header("Range");
        // Equal neighbours collapse into one, which covers both a repeated request and a redirect
        // followed with the same Range. A download cut at 1000 and resumed gives "" and then
        // "bytes=1000-".
        if (ranges.isEmpty() || ranges.constLast() != range)
            ranges.append(range);
    }
    return ranges;
}

LoopbackServer::Reply FakeHub::answer(const LoopbackServer::Request &request)
{
    QByteArray target = request.target;
    // The storage the hub redirects large files to: /storage<resolve target>.
    const bool storage = target.startsWith("/storage/");
    // Removes 8 characters and leaves the slash after them, so "/storage/test/x" becomes
    // "/test/x", the key used by the tables.
    if (storage)
        target = target.mid(qsizetype(sizeof("/storage") - 1));
    if (!m_files.contains(target)) {
        LoopbackServer::Reply missing
            = plain(404, "application/json", R"({"error":"Entry not found"})");
        missing.headers.append({ QByteArray("X-Error-Code"), "EntryNotFound" });
        return missing;
    }
    // "bytes=1000-" gives 1000, and a request without a Range counts as starting at 0. This number
    // selects the fault, so a fault set for byte 0 does not meet a resumed download.
    const QByteArray range = request.header("Range");
    const qint64 from
        = range.startsWith("bytes=") ? range.mid(6).split('-').value(0).toLongLong() : 0;
    const QHash<qint64, Fault> faults = m_faults.value(target);
    const std::optional<Fault> fault
        = faults.contains(from) ? std::optional<Fault>(faults.value(from)) : std::nullopt;

    if (fault && fault->kind == Fault::Kind::status && !storage) {
        return plain(fault->status, "application/json",
            R"({"error":"scripted failure )" + QByteArray::number(fault->status) + "\"}");
    }
    if (fault && fault->kind == Fault::Kind::redirect) {
        LoopbackServer::Reply moved = plain(302, "text/plain", {});
        moved.headers.append({ QByteArray("Location"), fault->location });
        return moved;
    }
    // Status and redirect faults are handled above, so they replace this redirect. Those that
    // alter the bytes pass through it and take effect when the storage path is requested.
    if (!storage && m_redirectLarge && m_large.value(target)) {
        // Faults of the bytes meet the storage's answer.
        LoopbackServer::Reply moved = plain(302, "text/plain", {});
        moved.headers.append({ QByteArray("Location"), "/storage" + target });
        // The redirect has an empty body, so the real file's checksum and size travel in these two
        // headers.
        moved.headers.append(
            { QByteArray("X-Linked-Etag"), '"' + m_checksums.value(target) + '"' });
        moved.headers.append(
            { QByteArray("X-Linked-Size"), QByteArray::number(m_files.value(target).size()) });
        return moved;
    }
    // The storage's own tag is not the file's checksum.
    const QByteArray checksum = storage ? QByteArray("0-storage-tag") : m_checksums.value(target);
    return fileReply(m_files.value(target), checksum, request, fault ? &*fault : nullptr);
}

LoopbackServer::Reply FakeHub::fileReply(const QByteArray &original, const QByteArray &checksum,
    const LoopbackServer::Request &request, const Fault *fault)
{
    using Kind = Fault::Kind;
    QByteArray content = original;
    QByteArray tag = checksum;
    // XOR with a non-zero value always changes the byte while the length stays the same. The
    // position is counted in the whole file: with 300000 bytes it is 150000, so an answer starting
    // at 200000 carries no damage. The file must not be empty.
    if (fault && fault->kind == Kind::corrupt)
        content[content.size() / 2] = char(content.at(content.size() / 2) ^ 0x5a);
    // Keeps the tag's length, so it still looks like a checksum and fails by comparison, not by
    // form.
    if (fault && fault->kind == Kind::wrongChecksum)
        tag = QByteArray(tag.size(), 'a');
    if (fault && fault->kind == Kind::htmlPage) {
        return plain(
            200, "text/html", "<!doctype html><html><body>Sign in to the network</body></html>");
    }

    qint64 from = 0;
    const QByteArray range = request.header("Range");
    const bool honoursRange = !(fault && fault->kind == Kind::ignoreRange);
    // Accepts open-ended ranges: "bytes=1000-" has 11 characters, and 11 - 7 leaves the 4 digits.
    // Other forms, such as "bytes=0-99", get the whole file with 200.
    if (range.startsWith("bytes=") && range.endsWith('-') && honoursRange)
        from = range.mid(6, range.size() - 7).toLongLong();

    LoopbackServer::Reply reply;
    reply.contentType = "application/octet-stream";
    reply.chunked = false;
    reply.chunkSize = m_piece;
    reply.pauseMs = m_pauseMs;
    reply.headers.append({ QByteArray("Accept-Ranges"), "bytes" });
    reply.headers.append({ QByteArray("ETag"), '"' + tag + '"' });
    if (from > 0) {
        // A start equal to the size is already past the last byte, as when a complete file is
        // resumed; the 416 answer then tells the client the full length.
        if (from >= content.size()) {
            LoopbackServer::Reply refused = plain(416, "text/plain", {});
            refused.headers.append(
                { QByteArray("Content-Range"), "bytes */" + QByteArray::number(content.size()) });
            return refused;
        }
        reply.status = 206;
        // The last position is inclusive: 1000 bytes from 400 give "bytes 400-999/1000" and a body
        // of 600.
        reply.headers.append({ QByteArray("Content-Range"),
            "bytes " + QByteArray::number(from) + '-' + QByteArray::number(content.size() - 1) + '/'
                + QByteArray::number(content.size()) });
        reply.body = content.mid(from);
    } else {
        reply.status = 200;
        reply.body = content;
    }
    // Applied after the range, so the limit counts bytes of this answer, not of the file.
    if (fault && fault->kind == Kind::shortFile)
        reply.body = reply.body.left(fault->at);
    // The body stays whole and the server stops part way. The count starts at the answer's first
    // byte: from 1000 with a limit of 500, the client ends up with the file's first 1500 bytes.
    if (fault && (fault->kind == Kind::cut || fault->kind == Kind::stall)) {
        reply.ending = fault->kind == Kind::cut ? LoopbackServer::Ending::cut
                                                : LoopbackServer::Ending::stall;
        reply.cutAfter = fault->at;
        reply.closeDelayMs = 30;
    }
    return reply;
}

HubRig::HubRig(const QString &root, const QList<FakeModel> &models)
{
    // The hub starts before its address is read for HF_ENDPOINT, and the variable is set before
    // the store exists. A failed start does not stop construction, so tests check isValid() first.
    started = hub.start();
    QList<CatalogModel> catalogue;
    for (const FakeModel &model : models) {
        hub.serve(model);
        catalogue.append(model.catalog);
    }
    endpoint = std::make_unique<EnvironmentVariable>("HF_ENDPOINT", hub.url().toEncoded());
    store = std::make_unique<ModelStore>(root, catalogue);
    store->setPreparer(FakeModel::listingPreparer());
}

HubRig::~HubRig()
{
    // The store goes first, while HF_ENDPOINT still points at the hub; the hub itself, a member,
    // is destroyed after both.
    store.reset();
    endpoint.reset();
}
