#pragma once

#include "catalogmodel.h"
#include "modelerror.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A fetch or a folder check that was cancelled; callers that show errors may ignore it.
class ModelCancelled : public ModelError
{
public:
    using ModelError::ModelError;
};

// The models on this computer, under ~/.local/share/Kestova/models/<name>/ (or a folder the user
// chose for a name). A model is ready once every file is whole and checked and its preparation
// for the recogniser or voice is done; nothing half-fetched is ever used.
//
// Inside a model's folder: .partial/<file>.part while downloading, hub/ with the checked files
// as the hub publishes them, ready/ with the prepared files, and ready.json, written last.
class ModelStore : public QObject
{
    Q_OBJECT

public:
    enum class Activity {
        idle,
        waiting, // another Kestova is fetching the same model
        downloading,
        checking,
        preparing,
    };

    // Turns the checked hub files of `model` (all in hubFolder, by file name) into what the
    // recogniser or voice loads, in readyFolder (empty, made). Runs on a worker thread; throws
    // ModelError.
    using Preparer = std::function<void(
        const CatalogModel &model, const QString &hubFolder, const QString &readyFolder)>;

    // The catalogue's models under rootFolder().
    explicit ModelStore(QObject *parent = nullptr);
    // The given models under `root`.
    ModelStore(const QString &root, QList<CatalogModel> catalogue, QObject *parent = nullptr);
    ~ModelStore() override;

    // The one store of the application.
    static ModelStore &shared();
    // ~/.local/share/Kestova/models (under the data root of the tests).
    static QString rootFolder();
    // The preparer the store uses unless told otherwise: exportWhisper for recognisers,
    // preparePiperVoice for voices.
    static void prepare(
        const CatalogModel &model, const QString &hubFolder, const QString &readyFolder);

    QString root() const;
    const QList<CatalogModel> &catalogue() const;
    const CatalogModel *model(const QString &name) const;
    void setPreparer(Preparer preparer);

    // True when `name` can be used now, without any download.
    bool isReady(const QString &name) const;
    // The folder holding the ready files of `name` (the prepared files the recogniser or voice
    // loads); empty when not ready.
    QString readyFolder(const QString &name) const;
    // Bytes of `name` already on disk from downloads, finished or not.
    qint64 downloadedBytes(const QString &name) const;

    // Downloads what is missing of `name` from the hub (HF_ENDPOINT, else https://huggingface.co),
    // resuming partial files, checks sizes and checksums, then prepares it. Progress goes to
    // progress() and the progressChanged signal. Throws ModelError with a clear sentence: no
    // network, a hub error, a partial or corrupt file, a wrong format, a full disk;
    // ModelCancelled when cancelled. A second call while one runs waits for the same outcome.
    QCoro::Task<> fetch(QString name);
    // fetch() and useFolder() for screens, which follow the outcome through the signals and
    // lastError() rather than wait for it.
    void startFetch(const QString &name);
    void startUseFolder(const QString &name, const QString &folder);
    // Stops a running fetch or folder check of `name`; what was downloaded stays for a later
    // resume.
    void cancel(const QString &name);
    // True while a fetch or a folder check of `name` runs.
    bool isFetching(const QString &name) const;
    Activity activity(const QString &name) const;
    // 0..1 of the running download of `name`, or -1.
    double progress(const QString &name) const;
    // The message of the last failed fetch or folder check of `name`; empty after a success,
    // a cancel, or when a new one starts.
    QString lastError(const QString &name) const;

    // The ready files of `name` would not load (the recogniser or voice said `reason`): it is no
    // longer ready, and lastError() says why, until a fetch or folder check. A fetch then checks
    // again the hub files already here and downloads only those that are not whole.
    void setUnusable(const QString &name, const QString &reason);

    // Uses a folder the user chose for `name` (the hub's files of that model, as downloaded,
    // either side by side or in the repository's subfolders). The files are checked as a
    // download is, then prepared; the folder itself is only read. Throws ModelError when the
    // folder does not hold a usable model.
    QCoro::Task<> useFolder(QString name, QString folder);

Q_SIGNALS:
    void progressChanged(const QString &name, double progress);
    void activityChanged(const QString &name);
    void readyChanged(const QString &name, bool ready);
    void fetchFailed(const QString &name, const QString &message);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
