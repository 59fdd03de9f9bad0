#pragma once

#include <QList>
#include <QString>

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

        // The name of the file in a model's folder: the last part of its path.
        QString fileName() const;
        bool operator==(const File &) const = default;
    };

    QString name; // as in the settings and on the command line: "whisper-base"
    QString title; // for people, in sentences: "Whisper base", "Cori voice"
    Kind kind = Kind::recogniser;
    QString repository; // "openai/whisper-base.en"
    QString revision; // a commit of the repository
    QList<File> files;

    // The bytes of the files whose size is known: what a download costs, near enough.
    qint64 downloadSize() const;
    const File *file(const QString &fileName) const;

    bool operator==(const CatalogModel &) const = default;

    // "291 MB", "35 kB": sizes as people read them (1 MB = 1,000,000 bytes).
    static QString sizeText(qint64 bytes);

    static const QList<CatalogModel> &all();
    static const CatalogModel *find(const QString &name);
};
