/*
 * Brings speech models from the hub or a user's folder into a prepared form, in one folder per
 * model. fetch() and useFolder() are coroutines that open a run with begin(), take the folder's
 * lock, gather and check the files, have them prepared, and close the run with end(), which sends
 * the signals. Downloads are awaited on the store's thread, while checks and the preparation run
 * on worker threads. The run object carries progress, cancellation and the lock through these
 * steps. A model is ready when ready.json matches the catalogue and the prepared files it lists
 * are there.
 */
#include "modelstore.h"

#include "datapaths.h"
#include "hubdownload.h"
#include "hubendpoint.h"
#include "modelcheck.h"
#include "piperprepare.h"
#include "whisperexport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSaveFile>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Room left on the disk beyond what a model needs, so a download never fills it to the last
// byte.
constexpr qint64 spareBytes = 16 << 20;
// A connection that drops after bringing bytes is resumed this many times before giving up.
constexpr int maxResumes = 3;
// The pause between tries for a lock held elsewhere, and so about how long a cancel may go
// unnoticed during that wait.
constexpr auto lockPoll = 500ms;
constexpr qint64 maxMarkerSize = 1 << 20;

QString sizeText(qint64 bytes)
{
    return CatalogModel::sizeText(bytes);
}

// The exceptions carry UTF-8, which fetch() and useFolder() read back from what() with fromUtf8().
std::string text(const QString &sentence)
{
    return sentence.toStdString();
}

QString markerPath(const QString &folder)
{
    return folder + QStringLiteral("/ready.json");
}

// Every file under `folder`, by path relative to it, with its size.
QJsonArray listing(const QString &folder)
{
    // Hidden files count too, and sorting makes the list independent of the order in which the
    // disk returns them. Sizes are stored as doubles, which hold whole numbers exactly up to 2^53.
    QJsonArray files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir base(folder);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString &path : std::as_const(paths)) {
        files.append(QJsonObject { { QStringLiteral("path"), base.relativeFilePath(path) },
            { QStringLiteral("size"), double(QFileInfo(path).size()) } });
    }
    return files;
}

// Says once that a run ended, for those who wait on it. (Awaiting a signal that fires more than
// once is not safe with QCoro 0.8: each firing is delivered queued, after the waiter is gone.)
class RunEnd : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // Sent by end() as its last step, so a waiter in join() finds the outcome already recorded.
    void ended();
};

// The state of one running fetch or folder check.
struct Run
{
    RunEnd end;
    CatalogModel model;
    ModelStore::Activity activity = ModelStore::Activity::downloading;
    // For the coroutines on the store's thread; the stop flag below tells the worker threads the
    // same.
    bool cancelled = false;
    // Shared, because a check on a worker thread holds a copy and may outlast the run.
    std::shared_ptr<std::atomic_bool> stop = std::make_shared<std::atomic_bool>(false);
    // downloadFile() owns the download; cancel() reaches it through this pointer.
    QPointer<HubDownload> download;
    // Lives as long as the run object, and destroying it releases the lock.
    std::unique_ptr<QLockFile> lock;
    // Progress: bytes of files finished and of the file under way, over the catalogue's sizes
    // plus the sizes of files the catalogue does not size, as they become known.
    qint64 finished = 0;
    // Bytes of the file being downloaded; zero between downloads, when its partial copy is counted
    // in finished instead.
    qint64 current = 0;
    qint64 unsized = 0;
    qint64 currentUnsized = 0;
    // Minus 1 means not known yet, which is also what progress() gives when nothing runs.
    double progress = -1;
    // The last value sent. Starting at -2 puts even a first progress of 0 far enough away to be
    // sent.
    double shown = -2;
};

} // namespace

struct ModelStore::Private
{
    ModelStore *q;
    QString root;
    QList<CatalogModel> catalogue;
    Preparer preparer = &ModelStore::prepare;
    std::unique_ptr<QNetworkAccessManager> network;
    // A name is in here from begin() to end(); whether a fetch starts a run or joins one depends
    // on it.
    QHash<QString, std::shared_ptr<Run>> runs;
    // The last failure of a model, until its next run begins. A cancelled run leaves none.
    QHash<QString, QString> errors;

    // Beside hub, .partial and ready, a model's folder may hold .preparing and .source while work
    // goes on, and the files .lock, revision and ready.json.
    QString folder(const QString &name) const { return root + u'/' + name; }
    QString hubFolder(const QString &name) const { return folder(name) + QStringLiteral("/hub"); }
    QString partialFolder(const QString &name) const
    {
        return folder(name) + QStringLiteral("/.partial");
    }
    QString readyFolder(const QString &name) const
    {
        return folder(name) + QStringLiteral("/ready");
    }

    QNetworkAccessManager *net()
    {
        if (!network)
            network = std::make_unique<QNetworkAccessManager>();
        return network.get();
    }

    // The run is entered before the signal goes out, so a listener that asks isFetching() or
    // activity() gets the new state.
    std::shared_ptr<Run> begin(const CatalogModel &model, Activity activity)
    {
        auto run = std::make_shared<Run>();
        run->model = model;
        run->activity = activity;
        runs.insert(model.name, run);
        errors.remove(model.name);
        Q_EMIT q->activityChanged(model.name);
        return run;
    }

    // Ends the run of `name`; a message means it failed.
    void end(const QString &name, const QString &message, bool cancelled)
    {
        // Taken out before the signals, so listeners find the model idle and can start another run
        // at once. The local pointer keeps the run alive until its waiters have been told.
        const std::shared_ptr<Run> run = runs.take(name);
        if (!cancelled && !message.isEmpty())
            errors.insert(name, message);
        Q_EMIT q->progressChanged(name, -1);
        Q_EMIT q->activityChanged(name);
        if (!cancelled && !message.isEmpty())
            Q_EMIT q->fetchFailed(name, message);
        else if (message.isEmpty())
            Q_EMIT q->readyChanged(name, q->isReady(name));
        if (run)
            Q_EMIT run->end.ended();
    }

    void setActivity(Run &run, Activity activity)
    {
        if (run.activity == activity)
            return;
        run.activity = activity;
        Q_EMIT q->activityChanged(run.model.name);
    }

    void showProgress(Run &run)
    {
        // Suppose the catalogue's sizes sum to 100 MB and an unsized file turns out to have 20 MB.
        // With 50 MB finished and 10 MB of the current file received, the fraction is 60 / 120 =
        // 0.5.
        const qint64 total = run.model.downloadSize() + run.unsized + run.currentUnsized;
        if (total <= 0)
            return;
        // Clamped because a partial copy whose full size is not known yet adds to the bytes but
        // not to the total.
        run.progress = std::clamp(double(run.finished + run.current) / double(total), 0.0, 1.0);
        // A tenth of a percent is the finest step a progress bar shows.
        if (std::abs(run.progress - run.shown) < 0.001 && run.progress < 1.0)
            return;
        run.shown = run.progress;
        Q_EMIT q->progressChanged(run.model.name, run.progress);
    }

    void throwIfCancelled(const Run &run) const
    {
        if (run.cancelled)
            throw ModelCancelled(
                text(QStringLiteral("The download of %1 was cancelled.").arg(run.model.title)));
    }

    // A disk that cannot be queried does not stop the run. With the spare room added, a model that
    // needs 100 MiB is refused below 116 MiB free.
    void checkSpace(const CatalogModel &model, qint64 needed) const
    {
        QStorageInfo storage(root);
        if (!storage.isValid() || !storage.isReady())
            return;
        const qint64 free = storage.bytesAvailable();
        if (free >= needed + spareBytes)
            return;
        throw ModelError(
            text(QStringLiteral("There is not enough free disk space for %1: it needs %2 and %3 "
                                "are free in %4.")
                     .arg(model.title, sizeText(needed + spareBytes),
                         sizeText(std::max<qint64>(free, 0)), QDir::toNativeSeparators(root))));
    }

    // The marker of a ready model, when it is one for this catalogue entry.
    std::optional<QJsonObject> marker(const CatalogModel &model) const
    {
        // A missing file, broken JSON and another revision all come out as no marker; broken JSON
        // gives an empty object, whose name does not match. When the catalogue moves to a new
        // revision, the model prepared from the old one is therefore no longer ready.
        QFile file(markerPath(folder(model.name)));
        if (file.size() > maxMarkerSize || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        const QJsonObject object = document.object();
        if (object.value(u"name").toString() != model.name
            || object.value(u"repository").toString() != model.repository
            || object.value(u"revision").toString() != model.revision)
            return std::nullopt;
        return object;
    }

    // These coroutines take their arguments by value, since a caller's variables may be gone when
    // they resume. The shared pointer keeps the run alive across each suspension.
    QCoro::Task<> lock(std::shared_ptr<Run> run);
    QCoro::Task<> downloadAll(std::shared_ptr<Run> run);
    QCoro::Task<> downloadFile(std::shared_ptr<Run> run, CatalogModel::File file);
    QCoro::Task<> prepare(std::shared_ptr<Run> run, QString source, QJsonObject origin);
    QCoro::Task<> join(QString name);
};

namespace {

QString httpProblem(int status, const QString &file, const QString &title)
{
    if (status == 404)
        return QStringLiteral("The model hub has no %1 for %2 (HTTP 404).").arg(file, title);
    if (status == 401 || status == 403)
        return QStringLiteral("The model hub refused the download of %1 (HTTP %2).")
            .arg(title)
            .arg(status);
    if (status == 429)
        return QStringLiteral("The model hub is busy (HTTP 429); try again in a few minutes.");
    if (status >= 500)
        return QStringLiteral("The model hub had a problem (HTTP %1); try again later.")
            .arg(status);
    return QStringLiteral("The model hub answered HTTP %1 for %2 of %3.")
        .arg(status)
        .arg(file, title);
}

// A fresh store's first task: drop downloads of another revision, whose files would not match.
void forgetOtherRevision(const QString &folder, const CatalogModel &model)
{
    const QString stamp = folder + QStringLiteral("/revision");
    QFile file(stamp);
    if (file.open(QIODevice::ReadOnly)) {
        if (file.readAll().trimmed() == model.revision.toLatin1())
            return;
        file.close();
    }
    // The new stamp is written after the folders are removed. If the program ends in between, the
    // old stamp, or its absence, makes the next fetch remove them again. The ready folder is not
    // touched, so a model prepared earlier stays until a new one replaces it.
    QDir(folder + QStringLiteral("/hub")).removeRecursively();
    QDir(folder + QStringLiteral("/.partial")).removeRecursively();
    QSaveFile out(stamp);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(model.revision.toLatin1() + '\n');
        out.commit();
    }
}

} // namespace

// Keeps two processes from working in one model's folder at the same time. Two runs of the same
// model within this store do not meet here, as runs holds one per name.
QCoro::Task<> ModelStore::Private::lock(std::shared_ptr<Run> run)
{
    const QString folder = this->folder(run->model.name);
    if (!QDir().mkpath(folder))
        throw ModelError(text(QStringLiteral("The folder for models, %1, could not be made.")
                                  .arg(QDir::toNativeSeparators(folder))));
    run->lock = std::make_unique<QLockFile>(folder + QStringLiteral("/.lock"));
    // Only a lock whose process is gone is stale: a download may well take an hour.
    run->lock->setStaleLockTime(0);
    if (run->lock->tryLock(0))
        co_return;
    // LockFailedError means that someone else holds the lock. Other errors would not pass with
    // waiting, so they are reported at once.
    if (run->lock->error() != QLockFile::LockFailedError)
        throw ModelError(text(QStringLiteral("The folder for models, %1, cannot be written.")
                                  .arg(QDir::toNativeSeparators(folder))));
    const Activity before = run->activity;
    setActivity(*run, Activity::waiting);
    const QPointer<ModelStore> self(q);
    // The event loop runs during the sleep, so the store may be destroyed there. That is why self
    // is asked before the next try uses the store's members.
    while (!run->lock->tryLock(0)) {
        throwIfCancelled(*run);
        co_await QCoro::sleepFor(lockPoll);
        if (!self)
            throw ModelCancelled("The model store was closed.");
    }
    // Catches a cancel that came during the last sleep, when the lock was free on the next try.
    throwIfCancelled(*run);
    setActivity(*run, before);
}

// Leaves each file of the model in the hub folder, checked, or throws. Files already there and
// partial copies are used again, so a fetch after a failure goes on from what the last one left.
QCoro::Task<> ModelStore::Private::downloadAll(std::shared_ptr<Run> run)
{
    const CatalogModel &model = run->model;
    if (HubEndpoint::offline())
        throw ModelError(text(QStringLiteral("Downloads are switched off (HF_HUB_OFFLINE is set), "
                                             "so %1 cannot be downloaded.")
                                  .arg(model.title)));
    HubEndpoint::base(); // a bad HF_ENDPOINT is named before anything is written

    const QString folder = this->folder(model.name);
    forgetOtherRevision(folder, model);
    const QString hub = hubFolder(model.name);
    const QString partial = partialFolder(model.name);
    if (!QDir().mkpath(hub) || !QDir().mkpath(partial))
        throw ModelError(text(QStringLiteral("The folder for models, %1, could not be made.")
                                  .arg(QDir::toNativeSeparators(folder))));

    // Files kept from an earlier fetch are checked again: the model they made may have been found
    // unusable, or they may have changed on disk since.
    const QPointer<ModelStore> self(q);
    for (const CatalogModel::File &file : model.files) {
        const QString kept = hub + u'/' + file.fileName();
        if (!QFileInfo(kept).isFile())
            continue;
        setActivity(*run, Activity::checking);
        const std::shared_ptr<std::atomic_bool> stop = run->stop;
        // The worker gets copies, the stop flag among them, because it may still be running when
        // the store is gone.
        QFuture<ModelCheck::Result> checking = QtConcurrent::run(
            [file, kept, stop] { return ModelCheck::check(file, kept, {}, stop.get()); });
        const ModelCheck::Result result = co_await checking;
        if (!self)
            throw ModelCancelled("The model store was closed.");
        if (result.verdict == ModelCheck::Verdict::stopped)
            run->cancelled = true;
        throwIfCancelled(*run);
        // Once deleted, the file is missing for the loops below, which count it and download it
        // anew.
        if (!result.ok())
            QFile::remove(kept);
    }
    setActivity(*run, Activity::downloading);

    // Sets the starting progress and adds up what is still to come. A 100 MB file with a 30 MB
    // partial copy adds 30 MB to finished and 70 MB to remaining. A partial copy longer than the
    // file adds 0 to remaining, where a negative number would hide the need of other files. A file
    // without a catalogue size cannot be counted in remaining.
    qint64 remaining = 0;
    for (const CatalogModel::File &file : model.files) {
        const QFileInfo done(hub + u'/' + file.fileName());
        if (done.isFile()) {
            run->finished += done.size();
            if (file.size < 0)
                run->unsized += done.size();
            continue;
        }
        const qint64 part
            = QFileInfo(partial + u'/' + file.fileName() + QStringLiteral(".part")).size();
        run->finished += part;
        if (file.size >= 0)
            remaining += std::max<qint64>(file.size - part, 0);
    }
    // The preparation writes about as much again as the model's files.
    checkSpace(model, remaining + model.downloadSize());
    showProgress(*run);

    for (const CatalogModel::File &file : model.files) {
        if (QFileInfo(hub + u'/' + file.fileName()).isFile())
            continue;
        co_await downloadFile(run, file);
        if (!self)
            throw ModelCancelled("The model store was closed.");
    }
    // By now each file is in the hub folder, so the partial copies have no further use.
    QDir(partial).removeRecursively();
}

// Downloads one file into its partial copy, checks it and moves it to the hub folder. Each pass of
// the loop is one request, and continue begins another one on whatever partial copy is left.
// resumes and startedAgain live outside the loop to bound the number of passes.
QCoro::Task<> ModelStore::Private::downloadFile(std::shared_ptr<Run> run, CatalogModel::File file)
{
    const CatalogModel &model = run->model;
    const QString name = file.fileName();
    const QString part = partialFolder(model.name) + u'/' + name + QStringLiteral(".part");
    const QString target = hubFolder(model.name) + u'/' + name;
    const QUrl url = HubEndpoint::fileUrl(model.repository, model.revision, file.path);
    const QPointer<ModelStore> self(q);
    int resumes = 0;
    bool startedAgain = false;

    for (;;) {
        // What was counted of this file's partial copy is counted again as it arrives.
        run->finished -= QFileInfo(part).size();
        // With 30 MB of the file on disk, finished has just dropped by 30 MB. current takes over
        // as the download reports what it has received, which includes those 30 MB, so no byte is
        // counted twice.
        run->current = 0;
        auto download = std::make_unique<HubDownload>(net(), url, part);
        HubDownload *live = download.get();
        run->download = live;
        QObject::connect(live, &HubDownload::progressed, q, [this, run, live, file] {
            run->current = live->received();
            // Raised to at least 0, so that a size reported as negative cannot shrink the total.
            run->currentUnsized = file.size < 0 ? std::max<qint64>(live->expectedSize(), 0) : 0;
            showProgress(*run);
        });
        setActivity(*run, Activity::downloading);
        live->start();
        // The store may be destroyed during this wait, so self is asked before its members are
        // used again.
        co_await qCoro(live, &HubDownload::finished);
        if (!self)
            throw ModelCancelled("The model store was closed.");
        run->download = nullptr;
        run->current = 0;
        run->currentUnsized = 0;
        run->finished += QFileInfo(part).size();
        // Comes before the failure is looked at, so that a cancelled download is reported as
        // cancelled and not as a lost connection.
        throwIfCancelled(*run);

        const qint64 got = live->received();
        const qint64 expected = file.size >= 0 ? file.size : live->expectedSize();
        const QString progressText = expected > 0
            ? QStringLiteral(" (%1 of %2)").arg(sizeText(got), sizeText(expected))
            : QString();
        switch (live->failure()) {
        case HubDownload::Failure::none:
            break;
        case HubDownload::Failure::cutShort:
            // Goes on only if this pass brought new bytes: a copy that grew from 30 to 40 MB is
            // resumed, one still at 30 MB is not. The count is not reset, so cut-offs and stalls
            // together get three resumes per file in one fetch. The partial copy is kept on
            // failure for the next fetch to resume.
            if (got > live->resumedFrom() && resumes < maxResumes) {
                ++resumes;
                continue;
            }
            throw ModelError(
                text(QStringLiteral("The download of %1 was cut short%2; try again to resume it.")
                         .arg(model.title, progressText)));
        case HubDownload::Failure::timedOut:
            // A status shows that the hub had begun to answer before it stalled, which makes
            // resuming worthwhile. Without one there was no answer, and the fetch ends.
            if (live->status() != 0) {
                if (got > live->resumedFrom() && resumes < maxResumes) {
                    ++resumes;
                    continue;
                }
                throw ModelError(
                    text(QStringLiteral("The download of %1 stalled%2; try again to resume it.")
                             .arg(model.title, progressText)));
            }
            throw ModelError(text(QStringLiteral("The model hub (%1) did not answer in time. "
                                                 "Check the internet connection and try again.")
                                      .arg(HubEndpoint::hostName())));
        case HubDownload::Failure::rangeRefused:
            // The partial copy does not fit the hub's file: once more from the start.
            QFile::remove(part);
            run->finished -= got;
            // Shared with the damaged case further down, so one call begins the file anew at most
            // once.
            if (!startedAgain) {
                startedAgain = true;
                continue;
            }
            throw ModelError(
                text(QStringLiteral("The model hub would not resume the download of %1; try again.")
                         .arg(model.title)));
        case HubDownload::Failure::unreachable:
            throw ModelError(text(QStringLiteral("Could not reach the model hub (%1): %2. "
                                                 "Check the internet connection and try again.")
                                      .arg(HubEndpoint::hostName(), live->detail())));
        case HubDownload::Failure::http:
            throw ModelError(text(httpProblem(live->status(), name, model.title)));
        case HubDownload::Failure::tooLong:
            QFile::remove(part);
            run->finished -= got;
            throw ModelError(
                text(QStringLiteral("The downloaded %1 of %2 is damaged; it will be downloaded "
                                    "again.")
                         .arg(name, model.title)));
        case HubDownload::Failure::redirect:
            throw ModelError(text(QStringLiteral("The model hub sent the download of %1 to an "
                                                 "address that is not secure (%2).")
                                      .arg(model.title, live->detail())));
        case HubDownload::Failure::diskFull:
            // The partial copy goes too, so the disk is not left full.
            QFile::remove(part);
            run->finished -= got;
            throw ModelError(text(QStringLiteral("The disk is full: %1 could not be saved in %2. "
                                                 "Free some space and try again.")
                                      .arg(model.title, QDir::toNativeSeparators(root))));
        case HubDownload::Failure::writeFailed:
            throw ModelError(
                text(QStringLiteral("%1 could not be saved in %2 (%3).")
                         .arg(model.title, QDir::toNativeSeparators(root), live->detail())));
        case HubDownload::Failure::cancelled:
            run->cancelled = true;
            throwIfCancelled(*run);
            break;
        }

        setActivity(*run, Activity::checking);
        // Both values are read before reset(), which destroys the object that live points to.
        const QByteArray hubChecksum = live->hubChecksum();
        const bool resumed = live->resumedFrom() > 0;
        download.reset();
        const std::shared_ptr<std::atomic_bool> stop = run->stop;
        QFuture<ModelCheck::Result> checking = QtConcurrent::run([file, part, hubChecksum, stop] {
            return ModelCheck::check(file, part, hubChecksum, stop.get());
        });
        const ModelCheck::Result result = co_await checking;
        if (!self)
            throw ModelCancelled("The model store was closed.");
        throwIfCancelled(*run);
        switch (result.verdict) {
        case ModelCheck::Verdict::fine: {
            // QFile::rename() does not overwrite, so an older copy has to go first. A file is
            // moved into the hub folder only here, after passing its check.
            QFile::remove(target);
            if (!QFile::rename(part, target))
                throw ModelError(text(QStringLiteral("%1 could not be saved in %2.")
                                          .arg(model.title, QDir::toNativeSeparators(root))));
            // currentUnsized was cleared when the download ended, so the size joins the total here
            // for good. finished already counts the bytes.
            if (file.size < 0)
                run->unsized += QFileInfo(target).size();
            showProgress(*run);
            co_return;
        }
        // The partial copy stays, because a short file with the right beginning can be resumed.
        case ModelCheck::Verdict::short_:
            throw ModelError(text(
                QStringLiteral("The model hub sent only part of %1 of %2%3; try again to resume "
                               "it.")
                    .arg(name, model.title, progressText)));
        case ModelCheck::Verdict::damaged:
            QFile::remove(part);
            run->finished -= got;
            // A resumed copy may have started from bytes of another file: one fresh try.
            if (resumed && !startedAgain) {
                startedAgain = true;
                continue;
            }
            throw ModelError(
                text(QStringLiteral("The downloaded %1 of %2 is damaged; it will be downloaded "
                                    "again.")
                         .arg(name, model.title)));
        case ModelCheck::Verdict::wrongFormat:
            // Deleted, since the next fetch would otherwise try to resume a file of the wrong
            // kind.
            QFile::remove(part);
            run->finished -= got;
            throw ModelError(text(QStringLiteral("The model hub sent a %1 for %2 that is not the "
                                                 "expected format (%3).")
                                      .arg(name, model.title, result.detail)));
        case ModelCheck::Verdict::unreadable:
            throw ModelError(text(QStringLiteral("The downloaded %1 of %2 cannot be read (%3).")
                                      .arg(name, model.title, result.detail)));
        case ModelCheck::Verdict::stopped:
            run->cancelled = true;
            throwIfCancelled(*run);
            break;
        }
    }
}

// Turns the files in source into the ready folder and writes the marker. fetch() passes the hub
// folder and useFolder() its folder of links; origin says which it was and becomes part of the
// marker.
QCoro::Task<> ModelStore::Private::prepare(
    std::shared_ptr<Run> run, QString source, QJsonObject origin)
{
    const CatalogModel model = run->model;
    setActivity(*run, Activity::preparing);
    const QString folder = this->folder(model.name);
    const QString preparing = folder + QStringLiteral("/.preparing");
    // Leftovers of a run that was broken off would otherwise be listed as part of the new model.
    QDir(preparing).removeRecursively();
    if (!QDir().mkpath(preparing))
        throw ModelError(text(QStringLiteral("The folder for models, %1, could not be made.")
                                  .arg(QDir::toNativeSeparators(folder))));

    // Copied, so that a call of setPreparer() during the work does not change the function in use.
    const Preparer work = preparer;
    QFuture<QString> working = QtConcurrent::run([work, model, source, preparing]() -> QString {
        // A failure crosses back to the store's thread as its text; an empty text stands for
        // success.
        try {
            work(model, source, preparing);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    });
    const QString error = co_await working;
    // The preparer gets no stop flag, so a cancel takes effect when it returns, and its result is
    // then thrown away.
    if (run->cancelled || !error.isEmpty())
        QDir(preparing).removeRecursively();
    throwIfCancelled(*run);
    if (!error.isEmpty())
        throw ModelError(text(error));
    // The paths are relative to the folder, so the list still holds after the rename. isReady()
    // compares the ready folder with it.
    const QJsonArray prepared = listing(preparing);
    if (prepared.isEmpty())
        throw ModelError(text(QStringLiteral("%1 could not be prepared.").arg(model.title)));

    // The old model, if any, goes only once the new one is whole; the marker comes last.
    QFile::remove(markerPath(folder));
    // From here until commit() there is no marker, so whatever an interruption leaves behind is
    // not mistaken for a whole model.
    const QString ready = readyFolder(model.name);
    QDir(ready).removeRecursively();
    if (!QDir().rename(preparing, ready))
        throw ModelError(text(QStringLiteral("%1 could not be prepared in %2.")
                                  .arg(model.title, QDir::toNativeSeparators(folder))));

    // Records what the catalogue says of the source files, with a size or checksum only where it
    // has one. isReady() does not go by this list but by the one under "prepared".
    QJsonArray files;
    for (const CatalogModel::File &file : model.files) {
        QJsonObject entry { { QStringLiteral("path"), file.path } };
        if (file.size >= 0)
            entry.insert(QStringLiteral("size"), double(file.size));
        if (!file.sha256.isEmpty())
            entry.insert(QStringLiteral("sha256"), file.sha256);
        files.append(entry);
    }
    QJsonObject marker = origin;
    marker.insert(QStringLiteral("name"), model.name);
    marker.insert(QStringLiteral("repository"), model.repository);
    marker.insert(QStringLiteral("revision"), model.revision);
    marker.insert(QStringLiteral("files"), files);
    marker.insert(QStringLiteral("prepared"), prepared);
    marker.insert(
        QStringLiteral("preparedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // QSaveFile puts the file in place on commit(), so a failed write leaves no half-written
    // marker.
    QSaveFile out(markerPath(folder));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(marker).toJson()) < 0
        || !out.commit())
        throw ModelError(
            text(QStringLiteral("%1 could not be saved in %2 (%3).")
                     .arg(model.title, QDir::toNativeSeparators(folder), out.errorString())));
}

// Lets a second fetch() wait for the run already under way, be it a download or a folder check,
// and share its outcome.
QCoro::Task<> ModelStore::Private::join(QString name)
{
    const QPointer<ModelStore> self(q);
    // Kept alive here until the news of its end arrives.
    const std::shared_ptr<Run> run = runs.value(name);
    if (run)
        co_await qCoro(&run->end, &RunEnd::ended);
    if (!self)
        throw ModelCancelled("The model store was closed.");
    // end() has recorded the outcome by now: the model is ready, an error is stored, or neither,
    // which is taken as a cancel.
    if (q->isReady(name))
        co_return;
    const QString error = errors.value(name);
    if (!error.isEmpty())
        throw ModelError(text(error));
    const CatalogModel *model = q->model(name);
    throw ModelCancelled(
        text(QStringLiteral("The download of %1 was cancelled.").arg(model ? model->title : name)));
}

ModelStore::ModelStore(QObject *parent)
    : ModelStore(rootFolder(), CatalogModel::all(), parent)
{ }

ModelStore::ModelStore(const QString &root, QList<CatalogModel> catalogue, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->root = root;
    d->catalogue = std::move(catalogue);
}

ModelStore::~ModelStore()
{
    // Coroutines may still be suspended and checks still running on other threads. The flags tell
    // both to end; nothing here waits for them.
    for (const std::shared_ptr<Run> &run : std::as_const(d->runs)) {
        run->cancelled = true;
        run->stop->store(true);
    }
}

ModelStore &ModelStore::shared()
{
    // The application owns the store and deletes it with its other children, and the QPointer then
    // turns null instead of dangling. Call this on the application's thread, where a child of it
    // has to be made.
    static QPointer<ModelStore> store;
    if (!store)
        store = new ModelStore(QCoreApplication::instance());
    return *store;
}

QString ModelStore::rootFolder()
{
    return DataPaths::root() + QStringLiteral("/models");
}

// The default preparer. It runs on a worker thread and, being static, works from its arguments
// without the store's state.
void ModelStore::prepare(
    const CatalogModel &model, const QString &hubFolder, const QString &readyFolder)
{
    switch (model.kind) {
    case CatalogModel::Kind::recogniser:
        exportWhisper(hubFolder, readyFolder);
        return;
    case CatalogModel::Kind::voice:
        preparePiperVoice(hubFolder, readyFolder);
        return;
    }
}

QString ModelStore::root() const
{
    return d->root;
}

const QList<CatalogModel> &ModelStore::catalogue() const
{
    return d->catalogue;
}

const CatalogModel *ModelStore::model(const QString &name) const
{
    for (const CatalogModel &entry : d->catalogue) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

void ModelStore::setPreparer(Preparer preparer)
{
    // An empty function brings the default back.
    d->preparer = preparer ? std::move(preparer) : Preparer(&ModelStore::prepare);
}

bool ModelStore::isReady(const QString &name) const
{
    const CatalogModel *entry = model(name);
    if (!entry)
        return false;
    const std::optional<QJsonObject> marker = d->marker(*entry);
    if (!marker)
        return false;
    const QJsonArray prepared = marker->value(u"prepared").toArray();
    if (prepared.isEmpty())
        return false;
    const QDir ready(d->readyFolder(name));
    // Cheap enough to ask at every start: a file deleted or cut since shows at once.
    for (const QJsonValue &value : prepared) {
        const QJsonObject file = value.toObject();
        const QFileInfo info(ready.filePath(file.value(u"path").toString()));
        // An entry without a size reads as -1, which no file has, so an incomplete marker counts
        // as not ready.
        if (!info.isFile() || info.size() != qint64(file.value(u"size").toDouble(-1)))
            return false;
    }
    return true;
}

QString ModelStore::readyFolder(const QString &name) const
{
    return isReady(name) ? d->readyFolder(name) : QString();
}

qint64 ModelStore::downloadedBytes(const QString &name) const
{
    const CatalogModel *entry = model(name);
    if (!entry)
        return 0;
    // A finished file counts instead of its partial copy, not in addition to it; a file with
    // neither adds 0.
    qint64 total = 0;
    for (const CatalogModel::File &file : entry->files) {
        const QFileInfo done(d->hubFolder(name) + u'/' + file.fileName());
        total += done.isFile()
            ? done.size()
            : QFileInfo(d->partialFolder(name) + u'/' + file.fileName() + QStringLiteral(".part"))
                  .size();
    }
    return total;
}

// Returns at once for a ready model and joins a run that is already under way. A run started here
// passes through end() on failure before the exception goes on to the caller, so the signals and
// lastError() tell the same story.
QCoro::Task<> ModelStore::fetch(QString name)
{
    const CatalogModel *entry = model(name);
    if (!entry)
        throw ModelError(
            text(QStringLiteral("Kestova has no model called \u201c%1\u201d.").arg(name)));
    if (isReady(name))
        co_return;
    if (d->runs.contains(name)) {
        co_await d->join(name);
        co_return;
    }
    const std::shared_ptr<Run> run = d->begin(*entry, Activity::downloading);
    const QPointer<ModelStore> self(this);
    try {
        co_await d->lock(run);
        // Another Kestova may have finished it while this one waited.
        if (!isReady(name)) {
            co_await d->downloadAll(run);
            QJsonObject origin;
            origin.insert(QStringLiteral("source"), QStringLiteral("hub"));
            co_await d->prepare(run, d->hubFolder(name), origin);
        }
    } catch (const ModelCancelled &error) {
        // The store may be gone when the exception arrives, and end() works on its members. The
        // last argument marks a cancel, for which no error is stored.
        if (self)
            d->end(name, QString::fromUtf8(error.what()), true);
        throw;
    } catch (const std::exception &error) {
        if (self)
            d->end(name, QString::fromUtf8(error.what()), false);
        throw;
    }
    // Also reached when another process finished the model during the wait for the lock;
    // readyChanged then tells the listeners.
    d->end(name, {}, false);
}

namespace {

// The outcome is published through the store's signals and lastError().
QCoro::Task<> quietly(QCoro::Task<> task)
{
    // Holds the task until it ends, so its exception is caught here although the caller keeps
    // nothing.
    try {
        co_await std::move(task);
    } catch (const ModelError &) { }
}

} // namespace

void ModelStore::startFetch(const QString &name)
{
    // A QCoro task starts running when it is called and goes on after its handle is dropped.
    quietly(fetch(name));
}

void ModelStore::startUseFolder(const QString &name, const QString &folder)
{
    quietly(useFolder(name, folder));
}

void ModelStore::cancel(const QString &name)
{
    const std::shared_ptr<Run> run = d->runs.value(name);
    if (!run || run->cancelled)
        return;
    // The flags are raised before the download is cancelled, so the coroutine finds them set
    // however soon it resumes.
    run->cancelled = true;
    run->stop->store(true);
    if (run->download)
        run->download->cancel();
}

bool ModelStore::isFetching(const QString &name) const
{
    return d->runs.contains(name);
}

ModelStore::Activity ModelStore::activity(const QString &name) const
{
    const std::shared_ptr<Run> run = d->runs.value(name);
    return run ? run->activity : Activity::idle;
}

double ModelStore::progress(const QString &name) const
{
    const std::shared_ptr<Run> run = d->runs.value(name);
    return run ? run->progress : -1;
}

QString ModelStore::lastError(const QString &name) const
{
    return d->errors.value(name);
}

void ModelStore::setUnusable(const QString &name, const QString &reason)
{
    const CatalogModel *entry = model(name);
    // A run under way settles the model's state itself, so nothing is changed while there is one.
    if (!entry || d->runs.contains(name))
        return;
    const bool wasReady = isReady(name);
    // Without the marker the model is not ready, but the files in the hub folder stay. The next
    // fetch checks them again and downloads those that are missing or fail.
    QFile::remove(markerPath(d->folder(name)));
    d->errors.insert(name, reason);
    Q_EMIT activityChanged(name);
    if (wasReady)
        Q_EMIT readyChanged(name, false);
}

// Prepares a model from files the user already has, without the network. Each file has to be
// present and pass its check before anything is prepared, and the user's files are read but not
// changed or deleted.
QCoro::Task<> ModelStore::useFolder(QString name, QString folder)
{
    const CatalogModel *entry = model(name);
    if (!entry)
        throw ModelError(
            text(QStringLiteral("Kestova has no model called \u201c%1\u201d.").arg(name)));
    // Joining, as fetch() does, would end with a model made from another source than this folder.
    if (d->runs.contains(name))
        throw ModelError(text(QStringLiteral("%1 is being downloaded; cancel the download first.")
                                  .arg(entry->title)));
    const CatalogModel model = *entry;
    const std::shared_ptr<Run> run = d->begin(model, Activity::checking);
    const QPointer<ModelStore> self(this);
    const QString source = d->folder(name) + QStringLiteral("/.source");
    try {
        co_await d->lock(run);
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            throw ModelError(text(QStringLiteral("The folder %1 does not exist.")
                                      .arg(QDir::toNativeSeparators(folder))));
        QStringList paths;
        QStringList missing;
        for (const CatalogModel::File &file : model.files) {
            QString found;
            // A file lying directly in the folder is preferred; the second candidate fits a folder
            // laid out like the repository.
            const QStringList candidates { file.fileName(), file.path };
            for (const QString &candidate : candidates) {
                if (QFileInfo(dir.filePath(candidate)).isFile()) {
                    // Absolute, because a relative target of a symbolic link is resolved from the
                    // folder that holds the link.
                    found = QFileInfo(dir.filePath(candidate)).absoluteFilePath();
                    break;
                }
            }
            // Added even when empty, so that paths and model.files share their indexes, which the
            // loops below rely on. An empty entry does not reach them, as missing then leads to
            // the throw.
            paths.append(found);
            if (found.isEmpty())
                missing.append(file.fileName());
        }
        if (!missing.isEmpty())
            throw ModelError(text(QStringLiteral("The folder %1 does not hold the files of %2: "
                                                 "%3 missing.")
                                      .arg(QDir::toNativeSeparators(folder), model.title,
                                          missing.join(QStringLiteral(", ")))));
        // Asks for room for the prepared files alone, since the user's files are linked and not
        // copied.
        d->checkSpace(model, model.downloadSize());

        for (qsizetype i = 0; i < model.files.size(); ++i) {
            const CatalogModel::File file = model.files.at(i);
            const QString path = paths.at(i);
            const std::shared_ptr<std::atomic_bool> stop = run->stop;
            QFuture<ModelCheck::Result> checking = QtConcurrent::run(
                [file, path, stop] { return ModelCheck::check(file, path, {}, stop.get()); });
            const ModelCheck::Result result = co_await checking;
            if (!self)
                throw ModelCancelled("The model store was closed.");
            d->throwIfCancelled(*run);
            switch (result.verdict) {
            case ModelCheck::Verdict::fine:
                break;
            case ModelCheck::Verdict::short_:
            case ModelCheck::Verdict::damaged:
                throw ModelError(text(QStringLiteral("%1 in that folder is not the file %2 "
                                                     "needs: its size or checksum differs.")
                                          .arg(file.fileName(), model.title)));
            case ModelCheck::Verdict::wrongFormat:
                throw ModelError(text(QStringLiteral("%1 in that folder is not the expected "
                                                     "format (%2).")
                                          .arg(file.fileName(), result.detail)));
            case ModelCheck::Verdict::unreadable:
                throw ModelError(text(QStringLiteral("%1 in that folder cannot be read (%2).")
                                          .arg(file.fileName(), result.detail)));
            case ModelCheck::Verdict::stopped:
                run->cancelled = true;
                d->throwIfCancelled(*run);
                break;
            }
        }

        // The preparation reads one flat folder, whatever the layout of the user's.
        QDir(source).removeRecursively();
        if (!QDir().mkpath(source))
            throw ModelError(text(QStringLiteral("The folder for models, %1, could not be made.")
                                      .arg(QDir::toNativeSeparators(d->folder(name)))));
        for (qsizetype i = 0; i < model.files.size(); ++i) {
            if (!QFile::link(paths.at(i), source + u'/' + model.files.at(i).fileName()))
                throw ModelError(text(QStringLiteral("The folder for models, %1, cannot be "
                                                     "written.")
                                          .arg(QDir::toNativeSeparators(d->folder(name)))));
        }
        // The marker remembers the folder, though the prepared model no longer needs the links
        // once this is done.
        QJsonObject origin;
        origin.insert(QStringLiteral("source"), QStringLiteral("folder"));
        origin.insert(QStringLiteral("folder"), dir.absolutePath());
        co_await d->prepare(run, source, origin);
        // Removes the links, which leaves the files they point to in place.
        QDir(source).removeRecursively();
    } catch (const ModelCancelled &error) {
        QDir(source).removeRecursively();
        if (self)
            d->end(name, QString::fromUtf8(error.what()), true);
        throw;
    } catch (const std::exception &error) {
        QDir(source).removeRecursively();
        if (self)
            d->end(name, QString::fromUtf8(error.what()), false);
        throw;
    }
    d->end(name, {}, false);
}

#include "modelstore.moc"
