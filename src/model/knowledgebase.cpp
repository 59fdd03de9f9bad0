#include "knowledgebase.h"

#include "filenames.h"
#include "trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QString utf8Text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    // Stateless, so that a sequence cut off at the end counts as the error it is instead of
    // waiting for bytes that never come.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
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
    for (const QString &path : files) {
        const QString name = QFileInfo(path).fileName();
        const QString extension = FileNames::extension(name).toLower();
        const QString text = extension == u"pdf" ? pdfText(path)
            : extension == u"pptx"               ? pptxText(path)
                                                 : utf8Text(path);
        if (text.isEmpty())
            continue;
        blocks.append(QStringLiteral("<document name=\"") + name + QStringLiteral("\">\n") + text
            + QStringLiteral("\n</document>"));
    }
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
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdUnzip))
        return {};

    // The entries are walked rather than looked up by name: a lookup cuts long names short.
    struct Slide
    {
        QString name;
        QString text;
    };
    static const QRegularExpression textRun(QStringLiteral("<a:t>([^<]*)</a:t>"));
    QList<Slide> slides;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            continue;
        if (!info.name.startsWith(QStringLiteral("ppt/slides/slide"))
            || !info.name.endsWith(u".xml"))
            continue;
        // The declared size is checked before reading, and the reading is bounded too, since
        // the declaration may lie: a small archive can unpack to gigabytes.
        QByteArray xml;
        if (info.uncompressedSize <= quint64(maxSlideBytes)) {
            QuaZipFile entry(&zip);
            if (entry.open(QIODevice::ReadOnly)) {
                while (xml.size() <= maxSlideBytes) {
                    const QByteArray chunk = entry.read(1 << 20);
                    if (chunk.isEmpty())
                        break;
                    xml += chunk;
                }
                if (xml.size() > maxSlideBytes)
                    xml.clear();
            }
        }
        QStringList runs;
        for (const QRegularExpressionMatch &match : textRun.globalMatch(QString::fromUtf8(xml)))
            runs.append(match.captured(1));
        slides.append({ info.name, runs.join(u'\n') });
    }
    std::stable_sort(slides.begin(), slides.end(),
        [](const Slide &a, const Slide &b) { return slideNumber(a.name) < slideNumber(b.name); });

    QStringList blocks;
    for (qsizetype i = 0; i < slides.size(); ++i)
        blocks.append(
            QStringLiteral("## Slide ") + QString::number(i + 1) + u'\n' + slides.at(i).text);

    QString result = blocks.join(QStringLiteral("\n\n"));
    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    result.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    result.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return result;
}

QString KnowledgeBase::pdfText(const QString &file)
{
    silencePoppler();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(file);
    if (!document || document->isLocked())
        return {};
    QStringList pages;
    bool anyText = false;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        pages.append(page ? page->text(QRectF()) : QString());
        anyText = anyText || !pages.last().isEmpty();
    }
    // A document without any text gives none, not a run of page breaks.
    return anyText ? pages.join(u'\n') : QString();
}
