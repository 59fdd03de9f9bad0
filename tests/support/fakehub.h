#pragma once

#include "catalogmodel.h"
#include "environmentvariable.h"
#include "loopbackserver.h"
#include "modelstore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// A small model in the hub's form: its catalogue entry and the bytes of each file, made up but
// shaped like the real thing (a Whisper configuration, a safetensors header, an ONNX start), so
// the store's format checks pass and its checksums are the files' own.
struct FakeModel
{
    CatalogModel catalog;
    QHash<QString, QByteArray> contents; // by path in the repository

    static FakeModel whisper(const QString &name, qsizetype weightsSize = 300 * 1000);
    static FakeModel voice(const QString &name, qsizetype weightsSize = 200 * 1000);
    // The same files under the name and title of a model of the real catalogue, so screens show
    // it as they would that one.
    FakeModel catalogued(const char *catalogueName) const;

    // The bytes of the file named `fileName` (the last part of its path).
    QByteArray bytes(const QString &fileName) const;
    const CatalogModel::File &file(const QString &fileName) const;
    // Writes the files into `folder`, side by side or in the repository's subfolders, as a user
    // who downloaded them would have them.
    void writeTo(const QString &folder, bool repositoryLayout = false) const;

    // A preparation that writes "prepared.txt" listing the files it was given with their sizes,
    // and copies the first one, so tests see what the store handed over.
    static ModelStore::Preparer listingPreparer();
};

// The Hugging Face hub's file service on 127.0.0.1: GET <repo>/resolve/<revision>/<path> with
// Range requests, the hub's checksum headers and scripted faults, one per request.
class FakeHub : public QObject
{
    Q_OBJECT

public:
    struct Fault
    {
        enum class Kind {
            cut, // the connection closes after `at` bytes of the body
            stall, // `at` bytes, then silence
            status, // an error answer with `status`
            corrupt, // one byte of the file changed
            shortFile, // a complete answer of only the first `at` bytes
            ignoreRange, // the whole file with 200, whatever the Range
            htmlPage, // 200 with a web page instead of the file
            wrongChecksum, // the hub's checksum header names other bytes
            redirect, // 302 to `location`
        };
        Kind kind = Kind::cut;
        qsizetype at = 0;
        int status = 0;
        QByteArray location;
        // The fault meets every request for the file that starts at this byte (its Range), until
        // cleared: Qt may send a request again by itself when a connection closes early, and
        // the copy must meet the same fault.
        qint64 from = 0;

        // The answer to a request from byte `from` closes, or goes silent, after `at` bytes.
        static Fault cut(qsizetype at, qint64 from = 0) { return { Kind::cut, at, 0, {}, from }; }
        static Fault stall(qsizetype at, qint64 from = 0)
        {
            return { Kind::stall, at, 0, {}, from };
        }
        static Fault of(Kind kind, qsizetype at = 0, qint64 from = 0)
        {
            return { kind, at, 0, {}, from };
        }
        static Fault withStatus(int code) { return { Kind::status, 0, code, {}, 0 }; }
    };

    explicit FakeHub(QObject *parent = nullptr);

    bool start();
    // What HF_ENDPOINT points at.
    QUrl url() const { return m_server.url(); }

    void serve(const FakeModel &model);
    // Large files (a known size in the catalogue) are answered by a redirect to the hub's own
    // storage path with X-Linked-Etag, as the real hub does; else directly.
    void setRedirectLargeFiles(bool redirect) { m_redirectLarge = redirect; }
    // Requests for the file (path in the repository; of the given repository when several
    // served models have that path) meet the fault from now on; one fault for each starting byte.
    void fail(const QString &path, const Fault &fault, const QString &repository = {});
    void clearFaults() { m_faults.clear(); }
    // Bodies in pieces of `piece` bytes with `pauseMs` between them (0: at once).
    void setPace(qsizetype piece, int pauseMs);

    const QList<LoopbackServer::Request> &requests() const { return m_server.requests(); }
    // The requests whose target ends with the path.
    QList<LoopbackServer::Request> requestsFor(const QString &path) const;
    // Their Range headers in order, a request sent again by Qt counted once ("" for none).
    QList<QByteArray> rangesFor(const QString &path) const;

private:
    LoopbackServer::Reply answer(const LoopbackServer::Request &request);
    LoopbackServer::Reply fileReply(const QByteArray &content, const QByteArray &checksum,
        const LoopbackServer::Request &request, const Fault *fault);

    LoopbackServer m_server;
    QHash<QByteArray, QByteArray> m_files; // by target
    QHash<QByteArray, QByteArray> m_checksums; // the ETag or X-Linked-Etag, by target
    QHash<QByteArray, bool> m_large;
    QHash<QByteArray, QHash<qint64, Fault>> m_faults; // by target, then starting byte
    qsizetype m_piece = 0;
    int m_pauseMs = 0;
    bool m_redirectLarge = false;
};

// What a test of the model store or its screens stands on: a fake hub serving the models,
// HF_ENDPOINT pointed at it for the rig's life, and a store of those models under `root` whose
// preparation is FakeModel::listingPreparer.
struct HubRig
{
    HubRig(const QString &root, const QList<FakeModel> &models);
    ~HubRig();

    bool isValid() const { return started; }

    FakeHub hub;
    bool started = false;
    std::unique_ptr<EnvironmentVariable> endpoint;
    std::unique_ptr<ModelStore> store;
};
