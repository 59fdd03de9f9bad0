#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The folder of the student's submitted materials (report, slides, notes) that the examiner reads
// beside the viva: "KnowledgeBase" inside the data root.
class KnowledgeBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
    Q_PROPERTY(qint64 approxTokens READ approxTokens NOTIFY approxTokensChanged)

public:
    // Asks the student for several existing files, offering the given name filters; returns their
    // paths in the order chosen, or nothing when the student cancels. The screens install one
    // that shows a file dialog; without one, adding files does nothing.
    using FileChooser = std::function<std::optional<QStringList>(const QStringList &nameFilters)>;

    // Creates and seeds the folder from the ":/KnowledgeBase" resources when nothing is at its
    // path yet, then reloads.
    explicit KnowledgeBase(const QString &root, QObject *parent = nullptr);

    QString folder() const { return m_folder; }
    // Absolute paths of the usable files (extensions md, markdown, txt, pdf, pptx in any case),
    // sorted by file name.
    QStringList files() const { return m_files; }
    // The total size of files() in bytes, divided by 4.
    qint64 approxTokens() const { return m_approxTokens; }

    void reload();
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // Copies the chosen files in, each replacing a file of the same name, then reloads.
    void addFilesInteractively();
    // Moves the file to the Trash (a failure is ignored), then reloads.
    void remove(const QString &file);

    // Every material as <document name="..."> blocks, read afresh from disk. A document gives
    // at most maxDocumentCharacters and all of them together maxMaterialsCharacters: what is
    // cut is said with a note where the cut falls, and documents left out entirely are named in
    // a note after the blocks. Only what is kept is read.
    QString combinedText() const;
    // The same for the given files. It touches no knowledge base, so it may run on any thread:
    // reading many documents takes seconds.
    static QString combinedText(const QStringList &files);
    // About 500 pages of text, a long thesis; the whole about a million tokens, the most any
    // examiner model reads at once.
    static constexpr qsizetype maxDocumentCharacters = 2'000'000;
    static constexpr qsizetype maxMaterialsCharacters = 4'000'000;

    // The file's size as a file manager writes it ("12 KB"); an unreadable size counts as 0.
    static QString sizeLabel(const QString &file);
    // 1000-based byte counts: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.5 MB", "2.25 GB".
    static QString formatByteCount(qint64 bytes);
    // The text runs of every slide, in slide order, under "## Slide N" headings, up to
    // maxDocumentCharacters. A slide larger than maxSlideBytes is not read and keeps only its
    // heading.
    static QString pptxText(const QString &file);
    static constexpr qint64 maxSlideBytes = qint64(64) << 20;
    // The plain text of every page, up to maxDocumentCharacters; empty when the document
    // cannot be opened.
    static QString pdfText(const QString &file);

    static const QStringList nameFilters;

Q_SIGNALS:
    void filesChanged();
    void approxTokensChanged();

private:
    QString m_folder;
    QStringList m_files;
    qint64 m_approxTokens = 0;
    FileChooser m_chooser;
};
