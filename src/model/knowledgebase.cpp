#include "knowledgebase.h"

#include "filenames.h"
#include "trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <poppler-qt6.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

const QString seedFolder = QStringLiteral(":/KnowledgeBase");

bool isUsable(const QString &name)
{
    static const QStringList extensions = { QStringLiteral("md"), QStringLiteral("txt"),
        QStringLiteral("pdf"), QStringLiteral("pptx"), QStringLiteral("markdown") };
    return extensions.contains(FileNames::extension(name).toLower());
}

// Only regular files have a size worth counting.
qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

// Resource files are read-only; their copies must stay editable and removable.
void copyItem(const QString &from, const QString &to)
{
    if (QFileInfo(from).isDir()) {
        if (!QDir().mkpath(to))
            return;
        for (const QString &name : FileNames::list(from))
            copyItem(from + u'/' + name, to + u'/' + name);
        return;
    }
    if (QFile::copy(from, to))
        QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner | QFile::WriteUser);
}

// Writes the copy beside the old file and renames it over, so a failed copy leaves the old file
// as it was; a file copied onto itself is left alone.
void replaceWithCopy(const QString &source, const QString &destination)
{
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QSaveFile out(destination);
    // Unbuffered, so that a failed write is seen here and not lost inside commit().
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (in.error() != QFileDevice::NoError || chunk.isEmpty()
            || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    out.commit();
}

// The text of one document as the examiner is given it, and whether it was cut at the limit.
struct DocumentText
{
    QString text;
    bool cut = false;
};

// Cuts text to at most limit UTF-16 units, never inside a surrogate pair; true when it cut.
bool cutTo(QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return false;
    qsizetype at = limit;
    if (at > 0 && text.at(at - 1).isHighSurrogate())
        --at;
    text.truncate(at);
    return true;
}

// A sequence whose first bytes end `bytes` is dropped: the rest of it was not read.
void dropCutSequence(QByteArray &bytes)
{
    qsizetype lead = bytes.size() - 1;
    while (lead > 0 && (uchar(bytes[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead < 0)
        return;
    const uchar c = uchar(bytes[lead]);
    const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (lead + length > bytes.size())
        bytes.truncate(lead);
}

DocumentText utf8Text(const QString &path, qsizetype limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A UTF-16 unit never takes more than three bytes, so these hold the first `limit`
    // characters in any script; the rest of a longer file is not read.
    QByteArray bytes = file.read(3 * limit + 3);
    if (file.error() != QFileDevice::NoError)
        return {};
    const bool more = !file.atEnd();
    if (more)
        dropCutSequence(bytes);
    // Stateless, so that a sequence cut off at the end counts as the error it is instead of
    // waiting for bytes that never come.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    const bool cut = cutTo(text, limit) || more;
    return { text, cut };
}

// The numeric characters of the whole entry name read as one decimal number; 0 when they do not
// form one (none, non-ASCII digits, too many digits).
qint64 slideNumber(const QString &name)
{
    QList<uint> digits;
    for (const uint c : name.toUcs4()) {
        if (QChar::isNumber(c))
            digits.append(c);
    }
    if (digits.isEmpty())
        return 0;
    qint64 number = 0;
    for (const uint c : std::as_const(digits)) {
        if (c < '0' || c > '9')
            return 0;
        const int digit = int(c - '0');
        if (number > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    return number;
}

void silencePoppler()
{
    static const bool once = [] {
        // Damaged documents make poppler print to standard error; they simply give no text here.
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    Q_UNUSED(once);
}

// Appends UTF-8 text to out (broken sequences read as replacement characters), decoding no
// more of it than out needs to reach limit, a little at a time; true once out is full.
bool appendUpTo(QString &out, QByteArrayView bytes, qsizetype limit)
{
    constexpr qsizetype step = qsizetype(256) << 10;
    if (bytes.size() >= step)
        out.reserve(std::min(limit, out.size() + bytes.size()));
    while (!bytes.isEmpty() && out.size() < limit) {
        qsizetype take = std::min({ bytes.size(), limit - out.size(), step });
        // Never inside a sequence: each piece decodes as it would within the whole.
        while (take < bytes.size() && take > 0 && (uchar(bytes[take]) & 0xC0) == 0x80)
            --take;
        if (take == 0)
            take = std::min<qsizetype>(bytes.size(), 4);
        out += QString::fromUtf8(bytes.first(take));
        bytes = bytes.sliced(take);
    }
    return cutTo(out, limit) || out.size() >= limit;
}

enum class SlideRead { whole, tooLarge, full };

// Appends the text runs ("<a:t>...</a:t>") of the zip's current entry to out, one per line,
// reading the entry in pieces, until out holds `limit` characters (full). An entry whose XML
// passes maxSlideBytes adds nothing (tooLarge): the size an archive declares may lie.
SlideRead readRuns(QuaZip &zip, QString &out, qsizetype limit, qint64 maxSlideBytes)
{
    static const QByteArray open = "<a:t>";
    static const QByteArray close = "</a:t>";
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return SlideRead::whole;
    const qsizetype start = out.size();
    bool first = true;
    const auto append = [&](QByteArrayView run) {
        if (!std::exchange(first, false))
            out += u'\n';
        return appendUpTo(out, run, limit);
    };
    QByteArray buffer;
    qint64 read = 0;
    for (;;) {
        const QByteArray chunk = entry.read(1 << 20);
        read += chunk.size();
        if (read > maxSlideBytes) {
            out.truncate(start);
            return SlideRead::tooLarge;
        }
        const bool atEnd = chunk.isEmpty();
        buffer += chunk;
        qsizetype at = 0;
        for (;;) {
            const qsizetype opening = buffer.indexOf(open, at);
            if (opening < 0) {
                // "<a:t" may be cut at the end of this piece.
                at = std::max(at, buffer.size() - (open.size() - 1));
                break;
            }
            const qsizetype text = opening + open.size();
            const qsizetype next = buffer.indexOf('<', text);
            if (next < 0 || (!atEnd && buffer.size() - next < close.size())) {
                // A run this long fills the document whether or not it is ever closed.
                if (!atEnd && 3 * (limit - out.size()) + 3 < buffer.size() - text) {
                    append(QByteArrayView(buffer).sliced(text));
                    return SlideRead::full;
                }
                at = opening;
                break;
            }
            // Like the pattern <a:t>([^<]*)</a:t>: a "<" that is not the closing tag means no
            // run here, and none can start before that "<".
            if (QByteArrayView(buffer).sliced(next).startsWith(close)) {
                if (append(QByteArrayView(buffer).sliced(text, next - text)))
                    return SlideRead::full;
                at = next + close.size();
            } else {
                at = next;
            }
        }
        if (atEnd)
            return SlideRead::whole;
        buffer.remove(0, std::max<qsizetype>(at, 0));
    }
}

DocumentText pptxDocument(const QString &file, qsizetype limit, qint64 maxSlideBytes)
{
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdUnzip))
        return {};

    // The entries are walked rather than looked up by name: a lookup cuts long names short.
    // Listed first, then read in slide order, so that a cut keeps the first slides.
    struct Slide
    {
        QString name;
        int position = 0; // in the archive's listing
        quint64 declaredSize = 0;
    };
    QList<Slide> slides;
    int position = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++position) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            continue;
        if (info.name.startsWith(QStringLiteral("ppt/slides/slide")) && info.name.endsWith(u".xml"))
            slides.append({ info.name, position, info.uncompressedSize });
    }
    std::stable_sort(slides.begin(), slides.end(),
        [](const Slide &a, const Slide &b) { return slideNumber(a.name) < slideNumber(b.name); });

    QString text;
    bool cut = false;
    int at = -1; // the position of the zip's current entry
    for (qsizetype i = 0; i < slides.size() && !cut; ++i) {
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += QStringLiteral("## Slide ") + QString::number(i + 1) + u'\n';
        const bool over = cutTo(text, limit);
        if (over || text.size() >= limit) {
            cut = over || i + 1 < slides.size();
            break;
        }
        const Slide &slide = slides.at(i);
        // The declared size is checked before reading, and the reading is bounded too.
        if (slide.declaredSize > quint64(maxSlideBytes))
            continue;
        if (slide.position < at || at < 0) {
            zip.goToFirstFile();
            at = 0;
        }
        while (at < slide.position && zip.goToNextFile())
            ++at;
        cut = readRuns(zip, text, limit, maxSlideBytes) == SlideRead::full;
    }
    if (slides.isEmpty())
        return {};
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return { text, cut };
}

DocumentText pdfDocument(const QString &file, qsizetype limit)
{
    silencePoppler();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(file);
    if (!document || document->isLocked())
        return {};
    QString text;
    bool anyText = false;
    bool cut = false;
    for (int i = 0; i < document->numPages(); ++i) {
        if (text.size() >= limit) {
            cut = true;
            break;
        }
        if (i > 0)
            text += u'\n';
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        const QString pageText = page ? page->text(QRectF()) : QString();
        anyText = anyText || !pageText.isEmpty();
        text += pageText;
    }
    // A document without any text gives none, not a run of page breaks.
    if (!anyText)
        return {};
    cut = cutTo(text, limit) || cut;
    return { text, cut };
}

DocumentText documentText(const QString &path, qsizetype limit)
{
    const QString extension = FileNames::extension(QFileInfo(path).fileName()).toLower();
    if (extension == u"pdf")
        return pdfDocument(path, limit);
    if (extension == u"pptx")
        return pptxDocument(path, limit, KnowledgeBase::maxSlideBytes);
    return utf8Text(path, limit);
}

QString characters(qsizetype count)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count)
        + QStringLiteral(" characters");
}

} // namespace

const QStringList KnowledgeBase::nameFilters = {
    QStringLiteral("Materials (*.md *.markdown *.txt *.pdf *.pptx)"),
};

KnowledgeBase::KnowledgeBase(const QString &root, QObject *parent)
    : QObject(parent)
    , m_folder(root + QStringLiteral("/KnowledgeBase"))
{
    if (!QFileInfo::exists(m_folder)) {
        QDir().mkpath(m_folder);
        if (QFileInfo(seedFolder).isDir()) {
            for (const QString &name : FileNames::list(seedFolder))
                copyItem(seedFolder + u'/' + name, m_folder + u'/' + name);
        }
    }
    reload();
}

void KnowledgeBase::reload()
{
    QStringList names;
    for (const QString &name : FileNames::list(m_folder)) {
        if (isUsable(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), FileNames::less);

    QStringList files;
    qint64 total = 0;
    for (const QString &name : std::as_const(names)) {
        files.append(m_folder + u'/' + name);
        total += sizeOf(files.last());
    }

    m_files = std::move(files);
    Q_EMIT filesChanged();
    m_approxTokens = total / 4;
    Q_EMIT approxTokensChanged();
}

void KnowledgeBase::addFilesInteractively()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen = m_chooser(nameFilters);
    if (!chosen)
        return;
    for (const QString &source : *chosen) {
        const QString name = QFileInfo(source).fileName();
        if (!name.isEmpty())
            replaceWithCopy(source, m_folder + u'/' + name);
    }
    reload();
}

void KnowledgeBase::remove(const QString &file)
{
    Trash::move(file);
    reload();
}

QString KnowledgeBase::combinedText() const
{
    return combinedText(m_files);
}

QString KnowledgeBase::combinedText(const QStringList &files)
{
    QStringList blocks;
    QStringList leftOut;
    qsizetype room = maxMaterialsCharacters;
    for (const QString &path : files) {
        const QString name = QFileInfo(path).fileName();
        if (room <= 0) {
            leftOut.append(name);
            continue;
        }
        const qsizetype limit = std::min(maxDocumentCharacters, room);
        DocumentText document = documentText(path, limit);
        if (document.text.isEmpty())
            continue;
        room -= document.text.size();
        QString text = std::move(document.text);
        // Said where it happens, so the examiner knows the rest exists and was not read.
        if (document.cut)
            text += limit < maxDocumentCharacters
                ? QStringLiteral("\n\n[Cut here by Kestova: the materials given to the examiner "
                                 "stop at %1.]")
                      .arg(characters(maxMaterialsCharacters))
                : QStringLiteral("\n\n[Cut here by Kestova: only the first %1 of each document "
                                 "are given to the examiner.]")
                      .arg(characters(maxDocumentCharacters));
        blocks.append(QStringLiteral("<document name=\"") + name + QStringLiteral("\">\n") + text
            + QStringLiteral("\n</document>"));
    }
    if (!leftOut.isEmpty())
        blocks.append(
            QStringLiteral("[Left out by Kestova, as the materials given to the examiner "
                           "stop at %1: %2.]")
                .arg(characters(maxMaterialsCharacters), leftOut.join(QStringLiteral(", "))));
    return blocks.join(QStringLiteral("\n\n"));
}

QString KnowledgeBase::sizeLabel(const QString &file)
{
    return formatByteCount(sizeOf(file));
}

QString KnowledgeBase::formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    char text[64];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
        return QString::fromLatin1(text);
    }

    // Fewer decimals for the smaller units, as file managers show them; a value that rounds up
    // to 1000 moves on to the next unit.
    struct Unit
    {
        const char *name;
        int decimals;
    };
    static constexpr Unit units[]
        = { { "KB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 }, { "EB", 2 } };
    double value = static_cast<double>(bytes) / 1000;
    for (const Unit &unit : units) {
        std::snprintf(text, sizeof text, "%.*f", unit.decimals, value);
        if (std::strtod(text, nullptr) < 1000 || &unit == &units[std::size(units) - 1]) {
            QString number = QString::fromLatin1(text);
            if (number.contains(u'.')) {
                while (number.endsWith(u'0'))
                    number.chop(1);
                if (number.endsWith(u'.'))
                    number.chop(1);
            }
            return number + u' ' + QLatin1StringView(unit.name);
        }
        value /= 1000;
    }
    Q_UNREACHABLE();
}

QString KnowledgeBase::pptxText(const QString &file)
{
    return pptxDocument(file, maxDocumentCharacters, maxSlideBytes).text;
}

QString KnowledgeBase::pdfText(const QString &file)
{
    return pdfDocument(file, maxDocumentCharacters).text;
}
