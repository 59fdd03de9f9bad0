// The model store against a hub on the loopback interface: whole fetches, resumed and restarted
// files, damaged, short and misshapen files, hub errors, an unreachable or silent hub, redirects,
// cancelling, two fetches at once, another process's lock, a full disk, and a folder the user
// chose.

#include "awaittask.h"
#include "environmentvariable.h"
#include "fakehub.h"
#include "modelstore.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Fault = FakeHub::Fault;

namespace {

const QString weights = QStringLiteral("model.safetensors");

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

class TestModelStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeHub> hub;
    std::unique_ptr<ModelStore> store;
    std::unique_ptr<EnvironmentVariable> endpoint;
    std::unique_ptr<EnvironmentVariable> offline;
    std::unique_ptr<EnvironmentVariable> token;
    FakeModel whisper = FakeModel::whisper(QStringLiteral("test-whisper"));
    FakeModel voice = FakeModel::voice(QStringLiteral("test-voice"));

    QString root() const { return dir->filePath(QStringLiteral("models")); }
    QString partOf(const QString &name, const QString &file) const
    {
        return root() + u'/' + name + QStringLiteral("/.partial/") + file + QStringLiteral(".part");
    }

    // A partial file left by an earlier run of the same revision.
    void plantPartial(const QString &file, const QByteArray &bytes) const
    {
        writeFile(root() + QStringLiteral("/test-whisper/revision"),
            whisper.catalog.revision.toLatin1() + '\n');
        writeFile(partOf(QStringLiteral("test-whisper"), file), bytes);
    }

    std::unique_ptr<ModelStore> makeStore() const
    {
        auto made = std::make_unique<ModelStore>(
            root(), QList<CatalogModel> { whisper.catalog, voice.catalog });
        made->setPreparer(FakeModel::listingPreparer());
        return made;
    }

    TaskOutcome<void> fetch(const QString &name = QStringLiteral("test-whisper"))
    {
        return awaitTask(store->fetch(name), std::chrono::seconds(120));
    }

    void verifyReadyWhisper()
    {
        QVERIFY(store->isReady(whisper.catalog.name));
        const QString ready = store->readyFolder(whisper.catalog.name);
        QCOMPARE(ready, root() + QStringLiteral("/test-whisper/ready"));
        QCOMPARE(readFile(ready + QStringLiteral("/config.json")), whisper.bytes("config.json"));
        const QByteArray listing = readFile(ready + QStringLiteral("/prepared.txt"));
        QVERIFY2(listing.contains(
                     "model.safetensors " + QByteArray::number(whisper.bytes(weights).size())),
            listing.constData());
        QCOMPARE(readFile(root() + QStringLiteral("/test-whisper/hub/model.safetensors")),
            whisper.bytes(weights));
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        hub = std::make_unique<FakeHub>();
        QVERIFY(hub->start());
        hub->serve(whisper);
        hub->serve(voice);
        endpoint = std::make_unique<EnvironmentVariable>("HF_ENDPOINT", hub->url().toEncoded());
        offline = std::make_unique<EnvironmentVariable>("HF_HUB_OFFLINE", std::nullopt);
        token = std::make_unique<EnvironmentVariable>("HF_TOKEN", std::nullopt);
        store = makeStore();
    }

    void cleanup()
    {
        store.reset();
        hub.reset();
        endpoint.reset();
        offline.reset();
        token.reset();
        dir.reset();
    }

    void catalogue()
    {
        const QStringList names { "whisper-tiny", "whisper-base", "whisper-small",
            "piper-en_GB-cori-high" };
        QStringList listed;
        for (const CatalogModel &model : CatalogModel::all()) {
            listed.append(model.name);
            QCOMPARE(CatalogModel::find(model.name), &model);
            QCOMPARE(model.revision.size(), 40);
            bool sized = false;
            for (const CatalogModel::File &file : model.files) {
                // Every weights file carries its size and checksum.
                if (file.path.endsWith(".safetensors") || file.path.endsWith(".onnx")) {
                    QVERIFY2(file.size > 1000000, qPrintable(file.path));
                    QCOMPARE(file.sha256.size(), 64);
                    sized = true;
                }
            }
            QVERIFY2(sized, qPrintable(model.name));
        }
        QCOMPARE(listed, names);
        QCOMPARE(CatalogModel::find("whisper-base")->repository, QString("openai/whisper-base.en"));
        QCOMPARE(CatalogModel::find("whisper-tiny")->file(weights)->size, qint64(151060136));
        QCOMPARE(CatalogModel::find("piper-en_GB-cori-high")->kind, CatalogModel::Kind::voice);
        QCOMPARE(CatalogModel::find("nothing"), nullptr);
        QVERIFY(ModelStore::rootFolder().endsWith("/Kestova/models"));
    }

    void fetchMakesTheModelReady()
    {
        const QByteArray secret = "hf_test_secret_token";
        token.reset(); // the old value goes back first
        token = std::make_unique<EnvironmentVariable>("HF_TOKEN", secret);
        QSignalSpy progress(store.get(), &ModelStore::progressChanged);
        QSignalSpy ready(store.get(), &ModelStore::readyChanged);
        QList<ModelStore::Activity> activities;
        connect(store.get(), &ModelStore::activityChanged, this,
            [&](const QString &name) { activities.append(store->activity(name)); });
        QVERIFY(!store->isReady("test-whisper"));
        QVERIFY(store->readyFolder("test-whisper").isEmpty());

        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QVERIFY(!store->isFetching("test-whisper"));
        QCOMPARE(store->progress("test-whisper"), -1.0);
        QVERIFY(store->lastError("test-whisper").isEmpty());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().value(1).toBool(), true);
        QCOMPARE(activities.first(), ModelStore::Activity::downloading);
        QVERIFY(activities.contains(ModelStore::Activity::checking));
        QVERIFY(activities.contains(ModelStore::Activity::preparing));
        QCOMPARE(activities.last(), ModelStore::Activity::idle);

        // Progress only grows, and reaches the end.
        double last = 0;
        double highest = 0;
        for (const QList<QVariant> &signal : progress) {
            const double value = signal.at(1).toDouble();
            if (value < 0)
                continue;
            QVERIFY2(value >= last, qPrintable(QString::number(value)));
            last = value;
            highest = std::max(highest, value);
        }
        QCOMPARE(highest, 1.0);

        // One plain request per file, to the pinned revision, with the token for the hub.
        QCOMPARE(hub->requests().size(), whisper.catalog.files.size());
        for (const LoopbackServer::Request &request : hub->requests()) {
            QVERIFY2(request.target.startsWith(
                         "/test/test-whisper/resolve/" + whisper.catalog.revision.toUtf8() + '/'),
                request.target.constData());
            QVERIFY(!request.hasHeader("Range"));
            QCOMPARE(request.header("Authorization"), "Bearer " + secret);
        }

        // The marker names the revision and the checksums.
        const QJsonObject marker = readJson(root() + "/test-whisper/ready.json");
        QCOMPARE(marker.value("revision").toString(), whisper.catalog.revision);
        QCOMPARE(marker.value("source").toString(), QString("hub"));
        bool listed = false;
        for (const QJsonValue &file : marker.value("files").toArray()) {
            if (file.toObject().value("path").toString() == weights) {
                QCOMPARE(file.toObject().value("sha256").toString(), whisper.file(weights).sha256);
                listed = true;
            }
        }
        QVERIFY(listed);
        QVERIFY(!QFileInfo::exists(root() + "/test-whisper/.partial"));

        // Ready now: a second fetch, and a new store, ask the hub for nothing.
        QVERIFY(fetch().ok());
        store = makeStore();
        QVERIFY(store->isReady("test-whisper"));
        QVERIFY(fetch().ok());
        QCOMPARE(hub->requests().size(), whisper.catalog.files.size());
    }

    void voiceFetchedAndPreparedByTheDefault()
    {
        // The default preparation of a voice puts its files where the speaker reads them: the
        // model with sherpa-onnx's metadata after it, the settings and the phoneme table.
        store->setPreparer({});
        const TaskOutcome<void> outcome = fetch("test-voice");
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const QString ready = store->readyFolder("test-voice");
        QVERIFY(!ready.isEmpty());
        QVERIFY(readFile(ready + "/test-voice.onnx").startsWith(voice.bytes("test-voice.onnx")));
        QCOMPARE(readFile(ready + "/test-voice.onnx.json"), voice.bytes("test-voice.onnx.json"));
        QCOMPARE(readFile(ready + "/tokens.txt"), QByteArray("_ 0\n^ 1\n$ 2\n  3\na 4\n"));
    }

    void aCutConnectionIsResumed()
    {
        const qsizetype cut = 100000;
        hub->fail(weights, Fault::cut(cut));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->rangesFor(weights),
            (QList<QByteArray> { "", "bytes=" + QByteArray::number(cut) + "-" }));
    }

    void aDownloadCutAgainAndAgainResumesLater()
    {
        // Every try brings bytes and is cut: the store gives up after a few, keeps what came,
        // and a later fetch goes on from there.
        for (qint64 from : { 0, 50000, 100000, 150000 })
            hub->fail(weights, Fault::cut(50000, from));
        TaskOutcome<void> outcome = fetch();
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error,
            QString("The download of Test test-whisper was cut short (200 kB of 300 kB); try "
                    "again to resume it."));
        QCOMPARE(store->lastError("test-whisper"), outcome.error);
        QCOMPARE(QFileInfo(partOf("test-whisper", weights)).size(), qint64(200000));
        QVERIFY(!store->isReady("test-whisper"));
        QCOMPARE(store->downloadedBytes("test-whisper"),
            qint64(200000) + whisper.bytes("config.json").size()
                + whisper.bytes("generation_config.json").size());

        store = makeStore();
        outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->rangesFor(weights),
            (QList<QByteArray> {
                "", "bytes=50000-", "bytes=100000-", "bytes=150000-", "bytes=200000-" }));
        // The files finished before were not fetched again.
        QCOMPARE(hub->rangesFor("config.json").size(), 1);
    }

    void aHubThatIgnoresTheRangeStartsTheFileAgain()
    {
        hub->fail(weights, Fault::cut(120000));
        hub->fail(weights, Fault::of(Fault::Kind::ignoreRange, 0, 120000));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->rangesFor(weights), (QList<QByteArray> { "", "bytes=120000-" }));
    }

    void aPartialFileLargerThanTheHubsIsFetchedAfresh()
    {
        plantPartial(weights, QByteArray(400000, 'x'));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->rangesFor(weights), (QList<QByteArray> { "bytes=400000-", "" }));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");

        QTest::newRow("weights with a wrong byte")
            << weights << int(Fault::Kind::corrupt)
            << "The downloaded model.safetensors of Test test-whisper is damaged; it will be "
               "downloaded again.";
        QTest::newRow("text file unlike the hub's checksum")
            << "vocab.json" << int(Fault::Kind::wrongChecksum)
            << "The downloaded vocab.json of Test test-whisper is damaged; it will be "
               "downloaded again.";
        QTest::newRow("a sign-in page instead of the configuration")
            << "config.json" << int(Fault::Kind::htmlPage)
            << "The model hub sent a config.json for Test test-whisper that is not the expected "
               "format (not JSON).";
        QTest::newRow("a sign-in page instead of the weights")
            << weights << int(Fault::Kind::htmlPage)
            << "The model hub sent a model.safetensors for Test test-whisper that is not the "
               "expected format (not a safetensors weights file).";
        QTest::newRow("weights cut short in a complete answer")
            << weights << int(Fault::Kind::shortFile)
            << "The model hub sent only part of model.safetensors of Test test-whisper (150 kB "
               "of 300 kB); try again to resume it.";
    }

    void damagedFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, message);
        hub->fail(file, Fault::of(Fault::Kind(kind), 150000));
        QSignalSpy failed(store.get(), &ModelStore::fetchFailed);

        TaskOutcome<void> outcome = fetch();
        QVERIFY(!outcome.ok());
        QVERIFY(outcome.errorAs<ModelError>().has_value());
        QCOMPARE(outcome.error, message);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().value(1).toString(), message);
        QVERIFY(!store->isReady("test-whisper"));
        QVERIFY(!QFileInfo::exists(root() + "/test-whisper/hub/" + file));

        // The next fetch gets it whole: from the start, or after the part that came whole.
        hub->clearFaults();
        outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->requestsFor(file).last().header("Range"),
            Fault::Kind(kind) == Fault::Kind::shortFile ? QByteArray("bytes=150000-")
                                                        : QByteArray());
        QVERIFY(store->lastError("test-whisper").isEmpty());
    }

    void aResumedFileThatFailsItsChecksumIsFetchedOnceMoreAtOnce()
    {
        // A partial file from some other download: resumed, wrong, then fetched whole.
        QByteArray stale = whisper.bytes(weights).left(100000);
        stale[5000] = char(stale.at(5000) ^ 1);
        plantPartial(weights, stale);
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->rangesFor(weights), (QList<QByteArray> { "bytes=100000-", "" }));
    }

    void hubErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        QTest::newRow("404") << 404
                             << "The model hub has no merges.txt for Test test-whisper (HTTP 404).";
        QTest::newRow("403") << 403
                             << "The model hub refused the download of Test test-whisper (HTTP "
                                "403).";
        QTest::newRow("429") << 429
                             << "The model hub is busy (HTTP 429); try again in a few minutes.";
        QTest::newRow("500") << 500 << "The model hub had a problem (HTTP 500); try again later.";
        QTest::newRow("503") << 503 << "The model hub had a problem (HTTP 503); try again later.";
    }

    void hubErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        token.reset();
        token = std::make_unique<EnvironmentVariable>("HF_TOKEN", "hf_never_shown");
        hub->fail("merges.txt", Fault::withStatus(code));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error, message);
        QVERIFY(!store->lastError("test-whisper").contains("hf_never_shown"));
        QVERIFY(!store->isReady("test-whisper"));
        QVERIFY(!store->isFetching("test-whisper"));
        // What came before the failure stays for the next try.
        QVERIFY(QFileInfo::exists(root() + "/test-whisper/hub/config.json"));
    }

    void aFileTheHubDoesNotHave()
    {
        FakeModel other = FakeModel::whisper("test-missing");
        store = std::make_unique<ModelStore>(root(), QList<CatalogModel> { other.catalog });
        const TaskOutcome<void> outcome = fetch("test-missing");
        QCOMPARE(outcome.error,
            QString("The model hub has no config.json for Test test-missing (HTTP 404)."));
    }

    void anUnreachableHub()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        endpoint.reset(); // the old value goes back first
        endpoint = std::make_unique<EnvironmentVariable>(
            "HF_ENDPOINT", "http://127.0.0.1:" + QByteArray::number(port));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error,
            QString("Could not reach the model hub (127.0.0.1): Connection refused. Check the "
                    "internet connection and try again."));
        QVERIFY(!store->isReady("test-whisper"));
    }

    void aSilentHub()
    {
        // Accepts the connection and says nothing.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        endpoint.reset(); // the old value goes back first
        endpoint = std::make_unique<EnvironmentVariable>(
            "HF_ENDPOINT", "http://127.0.0.1:" + QByteArray::number(silent.serverPort()));
        const EnvironmentVariable wait("HF_HUB_ETAG_TIMEOUT", "0.5");
        const TaskOutcome<void> outcome = fetch();
        QCOMPARE(outcome.error,
            QString("The model hub (127.0.0.1) did not answer in time. Check the internet "
                    "connection and try again."));
    }

    void aStalledFileIsResumed()
    {
        const EnvironmentVariable wait("HF_HUB_DOWNLOAD_TIMEOUT", "0.5");
        hub->fail(weights, Fault::stall(80000));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->rangesFor(weights), (QList<QByteArray> { "", "bytes=80000-" }));
    }

    void redirects()
    {
        // Large files go to the hub's storage, which carries the Range on; the checksum is the
        // one the hub named, not the storage's tag.
        hub->setRedirectLargeFiles(true);
        hub->fail(weights, Fault::cut(70000));
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QList<QByteArray> storage;
        for (const LoopbackServer::Request &request : hub->requestsFor(weights)) {
            if (request.target.startsWith("/storage/"))
                storage.append(request.header("Range"));
            else
                QVERIFY(request.target.startsWith("/test/test-whisper/resolve/"));
        }
        QCOMPARE(storage.first(), QByteArray());
        QCOMPARE(storage.last(), QByteArray("bytes=70000-"));
    }

    void anInsecureRedirectIsRefused()
    {
        hub->fail("config.json",
            { Fault::Kind::redirect, 0, 0, "http://files.example.invalid/config.json", 0 });
        const TaskOutcome<void> outcome = fetch();
        QCOMPARE(outcome.error,
            QString("The model hub sent the download of Test test-whisper to an address that is "
                    "not secure (files.example.invalid)."));
    }

    void endpointAndOffline_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("message");

        QTest::newRow("plain http elsewhere")
            << QByteArray("HF_ENDPOINT") << QByteArray("http://hub.example.com")
            << "The model hub address in HF_ENDPOINT must be an https address.";
        QTest::newRow("not an address") << QByteArray("HF_ENDPOINT") << QByteArray("hub here")
                                        << "The model hub address in HF_ENDPOINT must be an "
                                           "https address.";
        QTest::newRow("a password in it")
            << QByteArray("HF_ENDPOINT") << QByteArray("https://me:secret@hub.example.com")
            << "The model hub address in HF_ENDPOINT must be an https address.";
        QTest::newRow("offline") << QByteArray("HF_HUB_OFFLINE") << QByteArray("1")
                                 << "Downloads are switched off (HF_HUB_OFFLINE is set), so Test "
                                    "test-whisper cannot be downloaded.";
    }

    void endpointAndOffline()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, message);
        const EnvironmentVariable set(variable.constData(), value);
        const TaskOutcome<void> outcome = fetch();
        QCOMPARE(outcome.error, message);
        QVERIFY(hub->requests().isEmpty());
        QVERIFY(!QFileInfo::exists(root() + "/test-whisper/hub"));
    }

    void anUnknownName()
    {
        const TaskOutcome<void> outcome = fetch("whisper-huge");
        QCOMPARE(outcome.error, QString("Kestova has no model called \u201cwhisper-huge\u201d."));
        QVERIFY(!store->isReady("whisper-huge"));
    }

    void cancelKeepsWhatCameForLater()
    {
        hub->setPace(4096, 2);
        QSignalSpy failed(store.get(), &ModelStore::fetchFailed);
        QCoro::Task<> running = store->fetch("test-whisper");
        QVERIFY(store->isFetching("test-whisper"));
        QTRY_VERIFY_WITH_TIMEOUT(store->progress("test-whisper") > 0.1, 60000);
        store->cancel("test-whisper");
        const TaskOutcome<void> outcome = awaitTask(std::move(running));
        QVERIFY(outcome.errorAs<ModelCancelled>().has_value());
        QCOMPARE(outcome.error, QString("The download of Test test-whisper was cancelled."));
        QVERIFY(!store->isFetching("test-whisper"));
        QCOMPARE(store->activity("test-whisper"), ModelStore::Activity::idle);
        // A cancel is no failure to show.
        QVERIFY(store->lastError("test-whisper").isEmpty());
        QCOMPARE(failed.count(), 0);
        const qint64 kept = QFileInfo(partOf("test-whisper", weights)).size();
        QVERIFY(kept > 0);

        hub->setPace(0, 0);
        const TaskOutcome<void> again = fetch();
        QVERIFY2(again.ok(), qPrintable(again.error));
        verifyReadyWhisper();
        QCOMPARE(hub->requestsFor(weights).last().header("Range"),
            "bytes=" + QByteArray::number(kept) + "-");
    }

    void twoFetchesAtOnceShareOneDownload()
    {
        hub->setPace(16384, 1);
        QCoro::Task<> first = store->fetch("test-whisper");
        QCoro::Task<> second = store->fetch("test-whisper");
        const TaskOutcome<void> a = awaitTask(std::move(first));
        const TaskOutcome<void> b = awaitTask(std::move(second));
        QVERIFY2(a.ok() && b.ok(), qPrintable(a.error + b.error));
        QCOMPARE(hub->requests().size(), whisper.catalog.files.size());

        // And the second shares a failure too.
        QVERIFY(QDir(root() + "/test-voice").removeRecursively());
        hub->fail("test-voice.onnx", Fault::withStatus(500));
        QCoro::Task<> third = store->fetch("test-voice");
        QCoro::Task<> fourth = store->fetch("test-voice");
        QCOMPARE(awaitTask(std::move(third)).error,
            QString("The model hub had a problem (HTTP 500); try again later."));
        QCOMPARE(awaitTask(std::move(fourth)).error,
            QString("The model hub had a problem (HTTP 500); try again later."));
    }

    void anotherProcessFetchingIsWaitedFor()
    {
        QVERIFY(QDir().mkpath(root() + "/test-whisper"));
        // Held as another Kestova would hold it (this process's lock counts as alive).
        QLockFile other(root() + "/test-whisper/.lock");
        QVERIFY(other.tryLock(0));
        QCoro::Task<> running = store->fetch("test-whisper");
        QTRY_COMPARE(store->activity("test-whisper"), ModelStore::Activity::waiting);
        QVERIFY(hub->requests().isEmpty());
        other.unlock();
        const TaskOutcome<void> outcome = awaitTask(std::move(running));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
    }

    void aFailedPreparationKeepsTheDownload()
    {
        store->setPreparer([](const CatalogModel &, const QString &, const QString &) {
            throw ModelError("The Whisper model cannot be prepared yet.");
        });
        TaskOutcome<void> outcome = fetch();
        QCOMPARE(outcome.error, QString("The Whisper model cannot be prepared yet."));
        QVERIFY(!store->isReady("test-whisper"));
        QVERIFY(!QFileInfo::exists(root() + "/test-whisper/ready.json"));
        QVERIFY(!QFileInfo::exists(root() + "/test-whisper/.preparing"));

        store->setPreparer(FakeModel::listingPreparer());
        outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QCOMPARE(hub->requests().size(), whisper.catalog.files.size()); // nothing fetched again
    }

    void readinessFollowsTheFiles()
    {
        QVERIFY(fetch().ok());
        const QString ready = store->readyFolder("test-whisper");
        // A prepared file cut or gone: not ready any more.
        writeFile(ready + "/config.json", "{}");
        QVERIFY(!store->isReady("test-whisper"));
        QVERIFY(QFile::remove(ready + "/config.json"));
        QVERIFY(!store->isReady("test-whisper"));

        // A marker of another revision is not this model's.
        QVERIFY(fetch().ok());
        QVERIFY(store->isReady("test-whisper"));
        FakeModel newer = whisper;
        newer.catalog.revision = QString(40, u'e');
        ModelStore later(root(), { newer.catalog });
        QVERIFY(!later.isReady("test-whisper"));
    }

    // A model that would not load is downloaded again, but only the files that are not whole.
    void anUnusableModelIsFetchedAgainWhereDamaged_data()
    {
        QTest::addColumn<bool>("damageWeights");
        QTest::newRow("the files are whole") << false;
        QTest::newRow("the weights changed on disk") << true;
    }

    void anUnusableModelIsFetchedAgainWhereDamaged()
    {
        QFETCH(bool, damageWeights);
        QVERIFY(fetch().ok());
        const qsizetype fetched = hub->requests().size();
        QSignalSpy ready(store.get(), &ModelStore::readyChanged);
        const QString why = "The Test tiny model could not be loaded: it is damaged.";
        store->setUnusable("test-whisper", why);
        QVERIFY(!store->isReady("test-whisper"));
        QCOMPARE(store->lastError("test-whisper"), why);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().at(1).toBool(), false);
        // Said again, nothing changes.
        store->setUnusable("test-whisper", why);
        QCOMPARE(ready.size(), 1);
        // It stays so in the next run of the application.
        QVERIFY(!makeStore()->isReady("test-whisper"));

        const QString weightsFile = root() + "/test-whisper/hub/model.safetensors";
        if (damageWeights) {
            QByteArray bytes = readFile(weightsFile);
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
            writeFile(weightsFile, bytes);
        }
        const TaskOutcome<void> outcome = fetch();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        verifyReadyWhisper();
        QVERIFY(store->lastError("test-whisper").isEmpty());
        QList<QByteArray> again;
        for (qsizetype i = fetched; i < hub->requests().size(); ++i)
            again << hub->requests().at(i).target;
        QCOMPARE(again.size(), damageWeights ? 1 : 0);
        if (damageWeights)
            QVERIFY2(again.first().endsWith("/model.safetensors"), again.first().constData());
    }

    void downloadsOfAnotherRevisionAreDropped()
    {
        hub->fail(weights, Fault::withStatus(500));
        QVERIFY(!fetch().ok());
        QVERIFY(QFileInfo::exists(root() + "/test-whisper/hub/config.json"));
        FakeModel newer = FakeModel::whisper("test-whisper", 310000);
        newer.catalog.revision = QString(40, u'f');
        hub->serve(newer);
        store = std::make_unique<ModelStore>(root(), QList<CatalogModel> { newer.catalog });
        store->setPreparer(FakeModel::listingPreparer());
        QVERIFY(fetch().ok());
        QCOMPARE(hub->rangesFor("config.json").size(), 1);
        QCOMPARE(hub->requestsFor("config.json").last().target,
            "/test/test-whisper/resolve/" + newer.catalog.revision.toUtf8() + "/config.json");
        QCOMPARE(readFile(root() + "/test-whisper/hub/model.safetensors"), newer.bytes(weights));
    }

    void useFolder_data()
    {
        QTest::addColumn<bool>("repositoryLayout");
        QTest::addColumn<QString>("name");
        QTest::newRow("whisper, side by side") << false << "test-whisper";
        QTest::newRow("voice, side by side") << false << "test-voice";
        QTest::newRow("voice, as in the repository") << true << "test-voice";
    }

    void useFolder()
    {
        QFETCH(bool, repositoryLayout);
        QFETCH(QString, name);
        const FakeModel &model = name == "test-voice" ? voice : whisper;
        const QString chosen = dir->filePath("chosen");
        model.writeTo(chosen, repositoryLayout);
        store->setPreparer({}); // the voice's own preparation; Whisper's listing below
        if (name == "test-whisper")
            store->setPreparer(FakeModel::listingPreparer());
        QSignalSpy ready(store.get(), &ModelStore::readyChanged);

        const TaskOutcome<void> outcome
            = awaitTask(store->useFolder(name, chosen), std::chrono::seconds(60));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(store->isReady(name));
        QCOMPARE(ready.count(), 1);
        QVERIFY(hub->requests().isEmpty());
        const QJsonObject marker = readJson(root() + u'/' + name + "/ready.json");
        QCOMPARE(marker.value("source").toString(), QString("folder"));
        QCOMPARE(marker.value("folder").toString(), QDir(chosen).absolutePath());
        QVERIFY(!QFileInfo::exists(root() + u'/' + name + "/.source"));
        // The prepared files stand without the chosen folder.
        QVERIFY(QDir(chosen).removeRecursively());
        QVERIFY(store->isReady(name));
        const QString first = model.catalog.files.first().fileName();
        QVERIFY(readFile(store->readyFolder(name) + u'/' + first).startsWith(model.bytes(first)));
    }

    void unusableFolders_data()
    {
        QTest::addColumn<QString>("spoil"); // what is done to the good folder
        QTest::addColumn<QString>("message");

        QTest::newRow("missing files")
            << "remove"
            << "The folder %1 does not hold the files of Test test-whisper: vocab.json, "
               "merges.txt missing.";
        QTest::newRow("other weights")
            << "weights"
            << "model.safetensors in that folder is not the file Test test-whisper needs: its "
               "size or checksum differs.";
        QTest::newRow("another model's configuration")
            << "config"
            << "config.json in that folder is not the expected format (not the configuration of "
               "a Whisper model).";
        QTest::newRow("no such folder") << "gone"
                                        << "The folder %1 does not exist.";
    }

    void unusableFolders()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, message);
        const QString chosen = dir->filePath("chosen");
        whisper.writeTo(chosen);
        if (spoil == "remove") {
            QVERIFY(QFile::remove(chosen + "/vocab.json"));
            QVERIFY(QFile::remove(chosen + "/merges.txt"));
        } else if (spoil == "weights") {
            QByteArray other = whisper.bytes(weights);
            other[other.size() - 1] = char(other.back() ^ 1);
            writeFile(chosen + "/model.safetensors", other);
        } else if (spoil == "config") {
            writeFile(chosen + "/config.json", R"({"model_type": "wav2vec2"})");
        } else if (spoil == "gone") {
            QVERIFY(QDir(chosen).removeRecursively());
        }
        const TaskOutcome<void> outcome = awaitTask(store->useFolder("test-whisper", chosen));
        QCOMPARE(outcome.error, message.contains("%1") ? message.arg(chosen) : message);
        QCOMPARE(store->lastError("test-whisper"), outcome.error);
        QVERIFY(!store->isReady("test-whisper"));
        QVERIFY(!QFileInfo::exists(root() + "/test-whisper/.source"));
    }

    void aFolderReplacesADownloadedModel()
    {
        QVERIFY(fetch().ok());
        const QString chosen = dir->filePath("chosen");
        whisper.writeTo(chosen);
        QVERIFY(awaitTask(store->useFolder("test-whisper", chosen)).ok());
        QVERIFY(store->isReady("test-whisper"));
        QCOMPARE(readJson(root() + "/test-whisper/ready.json").value("source").toString(),
            QString("folder"));
    }

    void aFolderIsRefusedWhileDownloading()
    {
        hub->setPace(4096, 5);
        QCoro::Task<> running = store->fetch("test-whisper");
        const QString chosen = dir->filePath("chosen");
        whisper.writeTo(chosen);
        const TaskOutcome<void> refused = awaitTask(store->useFolder("test-whisper", chosen));
        QCOMPARE(refused.error,
            QString("Test test-whisper is being downloaded; cancel the download first."));
        store->cancel("test-whisper");
        QVERIFY(awaitTask(std::move(running)).errorAs<ModelCancelled>().has_value());
    }

    void notEnoughRoomIsSaidBeforeDownloading()
    {
        FakeModel huge = whisper;
        huge.catalog.name = "test-huge";
        // Sized beyond any disk: refused before a byte is fetched.
        for (CatalogModel::File &file : huge.catalog.files) {
            if (file.fileName() == weights)
                file.size = qint64(1) << 60;
        }
        store = std::make_unique<ModelStore>(root(), QList<CatalogModel> { huge.catalog });
        const TaskOutcome<void> outcome = fetch("test-huge");
        QVERIFY2(outcome.error.startsWith("There is not enough free disk space for Test "
                                          "test-whisper: it needs "),
            qPrintable(outcome.error));
        QVERIFY(hub->requests().isEmpty());
    }

    // The disk fills while a file arrives: a small filesystem in a private user and mount
    // namespace, filled by the download itself.
    void aFullDisk()
    {
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (unshare.isEmpty())
            QSKIP("needs unshare (util-linux)");
        // A text file far larger than the filesystem, so only the write can find out.
        FakeModel big = FakeModel::whisper("test-big");
        QByteArray vocabulary = "{\n";
        for (int i = 0; i < 2000000; ++i)
            vocabulary
                += "  \"token" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ",\n";
        vocabulary += "  \"last\": 0\n}\n";
        big.contents["vocab.json"] = vocabulary;
        QVERIFY(vocabulary.size() > 40 * 1000 * 1000);
        hub->serve(big);

        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HF_ENDPOINT", hub->url().toString());
        child.setProcessEnvironment(environment);
        child.start(unshare,
            { "--user", "--map-root-user", "--mount", "sh", "-c",
                "mount -t tmpfs -o size=32m tmpfs \"$1\" || exit 77; exec \"$2\" \"$1\"", "sh",
                mountPoint.path(), QStringLiteral(FULL_DISK_CHILD) });
        QSignalSpy finished(&child, &QProcess::finished);
        // The hub answers from this process's event loop while the child downloads.
        QVERIFY(finished.wait(120000));
        if (child.exitCode() == 77)
            QSKIP(qPrintable("no private mount namespace here: "
                + QString::fromLocal8Bit(child.readAllStandardError())));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.value(0),
            QString("The disk is full: Test test-big could not be saved in %1/models. Free some "
                    "space and try again.")
                .arg(mountPoint.path()));
        // The partial file went, so the disk is not left full; the finished files stay.
        QCOMPARE(lines.value(1), QString("partial: none"));
        QCOMPARE(lines.value(2), QString("ready: no"));
    }
};

QTEST_GUILESS_MAIN(TestModelStore)
#include "tst_modelstore.moc"
