#pragma once

#include "modelerror.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A model Kestova can fetch from the Hugging Face hub by name: the files of one repository at a
// pinned revision, each with its size and SHA-256 where the hub publishes them (large files).
struct CatalogModel
{
    enum class Kind { recogniser, voice };
    struct File
    {
        QString path; // inside the repository
        qint64 size = -1; // -1: unknown (small text files)
        QString sha256; // lower-case hex, empty: unknown
    };

    QString name; // as in the settings and on the command line: "whisper-base"
    QString title; // for people: "Whisper base (English, 290 MB)"
    Kind kind = Kind::recogniser;
    QString repository; // "openai/whisper-base.en"
    QString revision; // a commit of the repository
    QList<File> files;

    static const QList<CatalogModel> &all();
    static const CatalogModel *find(const QString &name);
};

// The models on this computer, under ~/.local/share/Kestova/models/<name>/ (or a folder the user
// chose for a name). A model is ready once every file is whole and checked and its conversion
// for the recogniser or voice is done; nothing half-fetched is ever used.
class ModelStore : public QObject
{
    Q_OBJECT

public:
    explicit ModelStore(QObject *parent = nullptr);
    ~ModelStore() override;

    // The one store of the application.
    static ModelStore &shared();

    // ~/.local/share/Kestova/models (under the data root of the tests).
    static QString rootFolder();

    // True when `name` can be used now, without any download.
    bool isReady(const QString &name) const;
    // The folder holding the ready files of `name` (the prepared files the recogniser or voice
    // loads); empty when not ready.
    QString readyFolder(const QString &name) const;

    // Downloads what is missing of `name` from the hub (HF_ENDPOINT, else https://huggingface.co),
    // resuming partial files, checks sizes and checksums, then prepares it. Progress goes to
    // progress() and the progressChanged signal. Throws ModelError with a clear sentence: no
    // network, a hub error, a partial or corrupt file, a wrong format, a full disk, cancelled.
    QCoro::Task<> fetch(QString name);
    // Stops a running fetch of `name`; what was downloaded stays for a later resume.
    void cancel(const QString &name);
    bool isFetching(const QString &name) const;
    // 0..1 of the running fetch of `name`, or -1.
    double progress(const QString &name) const;

    // Uses a folder the user chose for `name` (the hub's files of that model, as downloaded).
    // Throws ModelError when the folder does not hold a usable model.
    QCoro::Task<> useFolder(QString name, QString folder);

Q_SIGNALS:
    void progressChanged(const QString &name, double progress);
    void readyChanged(const QString &name, bool ready);
    void fetchFailed(const QString &name, const QString &message);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
