#include "knowledgebase.h"
#include "tempdataroot.h"
#include "testfiles.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// A zip archive with the entries in the order given.
void writeZip(const QString &path, const QStringList &names, const QStringList &contents)
{
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (qsizetype i = 0; i < names.size(); ++i) {
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(names.at(i))));
        entry.write(contents.at(i).toUtf8());
        entry.close();
    }
    zip.close();
    QCOMPARE(zip.getZipError(), 0);
}

QString slideXml(const QStringList &runs)
{
    QString xml = "<?xml version=\"1.0\"?><p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:txBody><a:p>";
    for (const QString &run : runs)
        xml += "<a:r><a:rPr lang=\"en-GB\"/><a:t>" + run + "</a:t></a:r>";
    return xml + "</a:p></p:txBody></p:sld>";
}

// One line of text per page.
void writePdf(const QString &path, const QList<QStringList> &pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    QFont font("DejaVu Sans");
    font.setPointSize(12);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        for (qsizetype line = 0; line < pages.at(i).size(); ++line)
            painter.drawText(QPointF(300, 400 + 400 * line), pages.at(i).at(line));
    }
}

QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

QStringList folderContents(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A data root whose knowledge-base folder already exists, so nothing is seeded into it.
struct Fixture
{
    TempDataRoot root;
    QString folder = root.dataRoot() + "/KnowledgeBase";
    QString outside = root.path() + "/outside";

    Fixture()
    {
        QDir().mkpath(folder);
        QDir().mkpath(outside);
    }
};

} // namespace

class TestKnowledgeBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshRootIsSeededOnce()
    {
        TempDataRoot root;
        const QString folder = root.dataRoot() + "/KnowledgeBase";
        {
            KnowledgeBase kb(root.dataRoot());
            QCOMPARE(kb.folder(), folder);
            QCOMPARE(readFile(folder + "/welcome.md"), readFile(":/KnowledgeBase/welcome.md"));
            QCOMPARE(readFile(folder + "/guides/outline.txt"),
                readFile(":/KnowledgeBase/guides/outline.txt"));
            QCOMPARE(folderContents(folder), folderContents(":/KnowledgeBase"));
            for (const QString &copy : { folder + "/welcome.md", folder + "/guides/outline.txt" })
                QVERIFY2(QFileInfo(copy).permissions() & QFile::WriteOwner, qPrintable(copy));
            QVERIFY(kb.files().contains(folder + "/welcome.md"));
            kb.remove(folder + "/welcome.md");
            QVERIFY(!kb.files().contains(folder + "/welcome.md"));
        }
        for (const QString &name : folderContents(folder)) {
            const QString path = folder + '/' + name;
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        }
        QVERIFY(folderContents(folder).isEmpty());

        KnowledgeBase again(root.dataRoot());
        QVERIFY(folderContents(folder).isEmpty());
        QVERIFY(again.files().isEmpty());
        QCOMPARE(again.approxTokens(), 0);
    }

    void fileAtTheFolderPathPreventsSeeding()
    {
        TempDataRoot root;
        writeFile(root.dataRoot() + "/KnowledgeBase", "a file, not a folder");
        KnowledgeBase kb(root.dataRoot());
        QVERIFY(kb.files().isEmpty());
        QCOMPARE(readFile(root.dataRoot() + "/KnowledgeBase"), QByteArray("a file, not a folder"));
    }

    void listsUsableFilesByName()
    {
        Fixture f;
        for (const char *name : { "Report.PDF", "notes.md", "deck.pptx", "data.csv", "UPPER.TXT",
                 "long.Markdown", ".hidden.md", "README", "archive.md.zip" })
            writeFile(f.folder + '/' + name, "x");
        QDir().mkpath(f.folder + "/old.txt");
        KnowledgeBase kb(f.root.dataRoot());
        QCOMPARE(names(kb.files()),
            QStringList({ ".hidden.md", "Report.PDF", "UPPER.TXT", "deck.pptx", "long.Markdown",
                "notes.md", "old.txt" }));
        QCOMPARE(kb.files().first(), f.folder + "/.hidden.md");
        QVERIFY(QFileInfo::exists(f.folder + "/data.csv"));
    }

    void approxTokensIsATotalQuarter()
    {
        Fixture f;
        writeFile(f.folder + "/a.md", QByteArray(1000, 'a'));
        writeFile(f.folder + "/b.txt", QByteArray(1001, 'b'));
        writeFile(f.folder + "/c.pdf", QByteArray(3, 'c'));
        writeFile(f.folder + "/ignored.csv", QByteArray(4000, 'd'));
        QDir().mkpath(f.folder + "/folder.md");
        KnowledgeBase kb(f.root.dataRoot());
        QCOMPARE(kb.approxTokens(), 501);

        QSignalSpy tokens(&kb, &KnowledgeBase::approxTokensChanged);
        QSignalSpy files(&kb, &KnowledgeBase::filesChanged);
        writeFile(f.folder + "/d.md", QByteArray(4, 'e'));
        kb.reload();
        QCOMPARE(kb.approxTokens(), 502);
        QCOMPARE(tokens.count(), 1);
        QCOMPARE(files.count(), 1);
    }

    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("two") << qint64(2) << "2 bytes";
        QTest::newRow("999") << qint64(999) << "999 bytes";
        QTest::newRow("1000") << qint64(1000) << "1 KB";
        QTest::newRow("1024 is not a kibibyte") << qint64(1024) << "1 KB";
        QTest::newRow("half rounds to even, down") << qint64(2500) << "2 KB";
        QTest::newRow("half rounds to even, up") << qint64(1500) << "2 KB";
        QTest::newRow("12 KB") << qint64(12345) << "12 KB";
        QTest::newRow("999.4 KB") << qint64(999400) << "999 KB";
        QTest::newRow("rounds up into MB") << qint64(999999) << "1 MB";
        QTest::newRow("whole MB") << qint64(1000000) << "1 MB";
        QTest::newRow("MB one decimal") << qint64(1234567) << "1.2 MB";
        QTest::newRow("GB two decimals") << qint64(1234567890) << "1.23 GB";
        QTest::newRow("GB trailing zero dropped") << qint64(1500000000) << "1.5 GB";
        QTest::newRow("TB") << qint64(2000000000000) << "2 TB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(KnowledgeBase::formatByteCount(bytes), label);
    }

    void sizeLabelsOfRealFiles()
    {
        Fixture f;
        writeFile(f.folder + "/empty.md", {});
        writeFile(f.folder + "/report.md", QByteArray(12345, 'r'));
        QDir().mkpath(f.folder + "/folder.md");
        QCOMPARE(KnowledgeBase::sizeLabel(f.folder + "/empty.md"), QString("Zero KB"));
        QCOMPARE(KnowledgeBase::sizeLabel(f.folder + "/report.md"), QString("12 KB"));
        QCOMPARE(KnowledgeBase::sizeLabel(f.folder + "/missing.md"), QString("Zero KB"));
        QCOMPARE(KnowledgeBase::sizeLabel(f.folder + "/folder.md"), QString("Zero KB"));
    }

    void pptxText_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QString>("text");

        QTest::newRow("slides in number order, numbered by position")
            << QStringList { "[Content_Types].xml", "ppt/slides/slide10.xml",
                   "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide2.xml",
                   "ppt/slideLayouts/slideLayout1.xml", "ppt/notesSlides/notesSlide1.xml",
                   "ppt/slides/slide1.xml" }
            << QStringList { "<Types/>", slideXml({ "Ten" }), slideXml({ "rels" }),
                   slideXml({ "Two" }), slideXml({ "layout" }), slideXml({ "notes" }),
                   slideXml({ "One", "Cell biology" }) }
            << "## Slide 1\nOne\nCell biology\n\n## Slide 2\nTwo\n\n## Slide 3\nTen";
        QTest::newRow("entities, amp first")
            << QStringList { "ppt/slides/slide1.xml" }
            << QStringList { slideXml({ "R&amp;D &lt;beta&gt;", "a &amp;lt; b &quot;q&quot;" }) }
            << "## Slide 1\nR&D <beta>\na < b &quot;q&quot;";
        QTest::newRow("slide without text runs keeps its heading")
            << QStringList { "ppt/slides/slide1.xml", "ppt/slides/slide2.xml" }
            << QStringList { slideXml({}), slideXml({ "Last" }) }
            << "## Slide 1\n\n\n## Slide 2\nLast";
        QTest::newRow("equal numbers keep archive order")
            << QStringList { "ppt/slides/slide02.xml", "ppt/slides/slide1.xml",
                   "ppt/slides/slide2.xml" }
            << QStringList { slideXml({ "zero-two" }), slideXml({ "one" }), slideXml({ "two" }) }
            << "## Slide 1\none\n\n## Slide 2\nzero-two\n\n## Slide 3\ntwo";
        QTest::newRow("numbers that do not parse count as 0")
            << QStringList { "ppt/slides/slide1.xml", "ppt/slides/slide\u0663.xml",
                   "ppt/slides/slide99999999999999999999.xml", "ppt/slides/slideX.xml" }
            << QStringList { slideXml({ "one" }), slideXml({ "arabic" }), slideXml({ "huge" }),
                   slideXml({ "none" }) }
            << "## Slide 1\narabic\n\n## Slide 2\nhuge\n\n## Slide 3\nnone\n\n## Slide 4\none";
        QTest::newRow("runs across lines, other tags ignored")
            << QStringList { "ppt/slides/slide1.xml" }
            << QStringList { "<a:t>first\nline</a:t><a:t x=\"1\">attr</a:t><a:t></a:t>"
                             "<a:t>caf\u00e9</a:t>" }
            << "## Slide 1\nfirst\nline\n\ncaf\u00e9";
        QTest::newRow("a name longer than 255 bytes")
            << QStringList { "ppt/slides/slide2.xml",
                   "ppt/slides/slide1" + QString(300, u'x') + ".xml" }
            << QStringList { slideXml({ "two" }), slideXml({ "long" }) }
            << "## Slide 1\nlong\n\n## Slide 2\ntwo";
        QTest::newRow("no slides")
            << QStringList { "ppt/presentation.xml" } << QStringList { slideXml({ "x" }) } << "";
    }
    void pptxText()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, contents);
        QFETCH(QString, text);
        Fixture f;
        const QString path = f.outside + "/deck.pptx";
        writeZip(path, entries, contents);
        QCOMPARE(KnowledgeBase::pptxText(path), text);
    }

    // A small archive that unpacks to one slide larger than any real one.
    void pptxBombSlideIsNotRead()
    {
        Fixture f;
        const QString path = f.outside + "/bomb.pptx";
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdCreate));
        const auto add = [&zip](const QString &name, const QByteArray &head, qint64 size) {
            QuaZipFile entry(&zip);
            QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            entry.write(head);
            const QByteArray filler(1 << 20, ' ');
            for (qint64 left = size - head.size(); left > 0; left -= filler.size())
                entry.write(filler.constData(), std::min<qint64>(left, filler.size()));
            entry.close();
        };
        add("ppt/slides/slide1.xml", slideXml({ "Intro" }).toUtf8(), 0);
        add("ppt/slides/slide2.xml", "<a:t>boom</a:t>", KnowledgeBase::maxSlideBytes + 1);
        add("ppt/slides/slide3.xml", slideXml({ "End" }).toUtf8(), 0);
        zip.close();
        QCOMPARE(zip.getZipError(), 0);
        QVERIFY(QFileInfo(path).size() < KnowledgeBase::maxSlideBytes / 100);

        QCOMPARE(
            KnowledgeBase::pptxText(path), "## Slide 1\nIntro\n\n## Slide 2\n\n\n## Slide 3\nEnd");
    }

    void textMaterials_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        QTest::newRow("whole sequence at the end") << QByteArray("caf\xc3\xa9") << true;
        QTest::newRow("cut inside a two-byte sequence") << QByteArray("caf\xc3") << false;
        QTest::newRow("cut inside a four-byte sequence") << QByteArray("ok \xf0\x9f\x91") << false;
        QTest::newRow("broken in the middle") << QByteArray("a\xff" "b") << false;
    }

    void textMaterials()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        Fixture f;
        writeFile(f.folder + "/notes.md", bytes);
        const QString text = KnowledgeBase::combinedText({ f.folder + "/notes.md" });
        QCOMPARE(text,
            read ? "<document name=\"notes.md\">\n" + QString::fromUtf8(bytes) + "\n</document>"
                 : QString());
    }

    void pptxTextOfWhatIsNoArchive()
    {
        Fixture f;
        writeFile(f.outside + "/fake.pptx", "PK but not really a zip file");
        QCOMPARE(KnowledgeBase::pptxText(f.outside + "/fake.pptx"), QString());
        QCOMPARE(KnowledgeBase::pptxText(f.outside + "/missing.pptx"), QString());
        QDir().mkpath(f.outside + "/folder.pptx");
        QCOMPARE(KnowledgeBase::pptxText(f.outside + "/folder.pptx"), QString());
    }

    void pdfTextOfEveryPage()
    {
        Fixture f;
        const QString path = f.outside + "/deck.pdf";
        writePdf(path, { { "Viva deck page one", "Caf\u00e9 & <tags>" }, { "Second page" } });
        const QString text = KnowledgeBase::pdfText(path);
        QCOMPARE(text.split('\n', Qt::SkipEmptyParts),
            QStringList({ "Viva deck page one", "Caf\u00e9 & <tags>", "Second page" }));

        writeFile(f.outside + "/broken.pdf", "%PDF-1.4 truncated");
        QCOMPARE(KnowledgeBase::pdfText(f.outside + "/broken.pdf"), QString());
        writePdf(f.outside + "/blank.pdf", { {}, {} });
        QCOMPARE(KnowledgeBase::pdfText(f.outside + "/blank.pdf"), QString());
    }

    void combinedTextFraming()
    {
        Fixture f;
        writeFile(f.folder + "/a.md", "Alpha \"quoted\" <b>\n");
        writeFile(f.folder + "/b.txt", "   ");
        writeFile(f.folder + "/c.md", "");
        writeFile(f.folder + "/d.txt", "valid start \xff\xfe invalid");
        writeZip(
            f.folder + "/deck.pptx", { "ppt/slides/slide1.xml" }, { slideXml({ "Slide one" }) });
        writePdf(f.folder + "/e.PDF", { { "PDF body" } });
        writeFile(f.folder + "/broken.pdf", "not a pdf");
        writeFile(f.folder + "/z.pptx", "not a zip");
        writeFile(f.folder + "/\u00e9 & \"odd\".txt", "Accented name");
        writeFile(f.folder + "/skipped.csv", "a,b");
        QDir().mkpath(f.folder + "/old.txt");
        KnowledgeBase kb(f.root.dataRoot());

        const QString pdf = KnowledgeBase::pdfText(f.folder + "/e.PDF");
        QVERIFY(pdf.contains("PDF body"));
        const QString expected = "<document name=\"a.md\">\nAlpha \"quoted\" <b>\n\n</document>"
                                 "\n\n"
                                 "<document name=\"b.txt\">\n   \n</document>"
                                 "\n\n"
                                 "<document name=\"deck.pptx\">\n## Slide 1\nSlide one\n</document>"
                                 "\n\n"
                                 "<document name=\"e.PDF\">\n"
            + pdf
            + "\n</document>"
              "\n\n"
              "<document name=\"\u00e9 & \"odd\".txt\">\nAccented name\n</document>";
        QCOMPARE(kb.combinedText(), expected);

        // Read afresh each time, from the files of the last reload.
        writeFile(f.folder + "/b.txt", "changed");
        writeFile(f.folder + "/new.md", "not yet listed");
        QVERIFY(kb.combinedText().contains("<document name=\"b.txt\">\nchanged\n</document>"));
        QVERIFY(!kb.combinedText().contains("not yet listed"));
    }

    void aLongDocumentIsCutWithANote_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept"); // the document's text as the examiner gets it
        const qsizetype limit = KnowledgeBase::maxDocumentCharacters;
        QTest::newRow("text") << "long.txt" << QString(limit, u'x');
        QTest::newRow("two-byte characters") << "accents.txt" << QString(limit, u'\u00e9');
        QTest::newRow("a surrogate pair at the limit")
            << "emoji.txt" << QString(limit - 1, u'a');
        const QString slide1 = "## Slide 1\n" + QString(1'500'000, u'y');
        const QString slide2 = "\n\n## Slide 2\n";
        QTest::newRow("slides")
            << "deck.pptx" << slide1 + slide2 + QString(limit - slide1.size() - slide2.size(), u'y');
    }

    // The first maxDocumentCharacters are kept, the rest is not read, and the note says so.
    void aLongDocumentIsCutWithANote()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        Fixture f;
        const qsizetype limit = KnowledgeBase::maxDocumentCharacters;
        const QString path = f.folder + "/" + name;
        if (name == u"long.txt")
            writeFile(path, QByteArray(limit + 500'000, 'x'));
        else if (name == u"accents.txt")
            writeFile(path, QString(limit + 10, u'\u00e9').toUtf8());
        else if (name == u"emoji.txt")
            writeFile(path, QByteArray(limit - 1, 'a') + "\xf0\x9f\x98\x80 and more");
        else
            writeZip(path,
                { "ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml" },
                { slideXml({ QString(1'500'000, u'y') }), slideXml({ QString(1'500'000, u'y') }),
                    slideXml({ "never read" }) });
        KnowledgeBase kb(f.root.dataRoot());
        QCOMPARE(kb.combinedText(),
            "<document name=\"" + name + "\">\n" + kept
                + "\n\n[Cut here by Kestova: only the first 2,000,000 characters of each document"
                  " are given to the examiner.]\n</document>");
    }

    // Past maxMaterialsCharacters in all, a document is cut where the materials stop and the
    // ones after it are named as left out.
    void materialsAreCutWhereTheyStop()
    {
        Fixture f;
        writeFile(f.folder + "/a.txt", QByteArray(3'000'000, 'a'));
        writeFile(f.folder + "/b.txt", QByteArray(1'500'000, 'b'));
        writeFile(f.folder + "/c.txt", QByteArray(1'000'000, 'c'));
        writeFile(f.folder + "/d.md", "Small notes");
        writeZip(f.folder + "/e.pptx", { "ppt/slides/slide1.xml" }, { slideXml({ "Slide" }) });
        KnowledgeBase kb(f.root.dataRoot());
        const QString text = kb.combinedText();
        const QString expected = "<document name=\"a.txt\">\n" + QString(2'000'000, u'a')
            + "\n\n[Cut here by Kestova: only the first 2,000,000 characters of each document"
              " are given to the examiner.]\n</document>\n\n"
              "<document name=\"b.txt\">\n"
            + QString(1'500'000, u'b')
            + "\n</document>\n\n"
              "<document name=\"c.txt\">\n"
            + QString(500'000, u'c')
            + "\n\n[Cut here by Kestova: the materials given to the examiner stop at 4,000,000"
              " characters.]\n</document>\n\n"
              "[Left out by Kestova, as the materials given to the examiner stop at 4,000,000"
              " characters: d.md, e.pptx.]";
        QCOMPARE(text.size(), expected.size());
        QVERIFY(text == expected);
    }

    void combinedTextOfNothingIsEmpty()
    {
        Fixture f;
        writeFile(f.folder + "/empty.md", "");
        KnowledgeBase kb(f.root.dataRoot());
        QCOMPARE(kb.combinedText(), QString());
    }

    void addingCopiesAndReplaces()
    {
        Fixture f;
        writeFile(f.folder + "/notes.md", "old notes");
        writeFile(f.outside + "/notes.md", "new notes");
        writeFile(f.outside + "/report.pdf", "%PDF");
        writeFile(f.outside + "/table.csv", "a,b");
        KnowledgeBase kb(f.root.dataRoot());
        QStringList offered;
        kb.setFileChooser([&](const QStringList &filters) -> std::optional<QStringList> {
            offered = filters;
            return QStringList { f.outside + "/report.pdf", f.outside + "/notes.md",
                f.outside + "/table.csv" };
        });
        QSignalSpy filesChanged(&kb, &KnowledgeBase::filesChanged);
        kb.addFilesInteractively();

        QCOMPARE(offered, KnowledgeBase::nameFilters);
        QCOMPARE(filesChanged.count(), 1);
        QCOMPARE(names(kb.files()), QStringList({ "notes.md", "report.pdf" }));
        QCOMPARE(readFile(f.folder + "/notes.md"), QByteArray("new notes"));
        QCOMPARE(readFile(f.folder + "/report.pdf"), QByteArray("%PDF"));
        QCOMPARE(readFile(f.folder + "/table.csv"), QByteArray("a,b"));
        QCOMPARE(readFile(f.outside + "/notes.md"), QByteArray("new notes"));
        QCOMPARE(folderContents(f.folder), QStringList({ "notes.md", "report.pdf", "table.csv" }));
    }

    void cancellingChangesNothing()
    {
        Fixture f;
        writeFile(f.folder + "/notes.md", "notes");
        KnowledgeBase kb(f.root.dataRoot());
        writeFile(f.folder + "/later.md", "added behind the store's back");
        QSignalSpy filesChanged(&kb, &KnowledgeBase::filesChanged);

        kb.setFileChooser([](const QStringList &) { return std::optional<QStringList>(); });
        kb.addFilesInteractively();
        kb.setFileChooser({});
        kb.addFilesInteractively();

        QCOMPARE(filesChanged.count(), 0);
        QCOMPARE(names(kb.files()), QStringList { "notes.md" });
    }

    void choosingASubmittedFileKeepsIt_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("same path") << "KnowledgeBase/notes.md";
        QTest::newRow("path with dot segments") << "KnowledgeBase/../KnowledgeBase/./notes.md";
        QTest::newRow("symbolic link to it") << "link/notes.md";
    }
    void choosingASubmittedFileKeepsIt()
    {
        QFETCH(QString, chosen);
        Fixture f;
        const QByteArray content(300000, 'n');
        writeFile(f.folder + "/notes.md", content);
        QVERIFY(QFile::link(f.folder, f.root.dataRoot() + "/link"));
        KnowledgeBase kb(f.root.dataRoot());
        kb.setFileChooser([&](const QStringList &) -> std::optional<QStringList> {
            return QStringList { f.root.dataRoot() + '/' + chosen };
        });
        kb.addFilesInteractively();
        QCOMPARE(readFile(f.folder + "/notes.md"), content);
        QCOMPARE(folderContents(f.folder), QStringList { "notes.md" });
        QCOMPARE(names(kb.files()), QStringList { "notes.md" });
    }

    void failedCopyKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("missing source") << "missing/notes.md";
        QTest::newRow("folder as source") << "folder/notes.md";
    }
    void failedCopyKeepsTheOldFile()
    {
        QFETCH(QString, chosen);
        Fixture f;
        writeFile(f.folder + "/notes.md", "precious");
        QDir().mkpath(f.outside + "/folder/notes.md/inside");
        KnowledgeBase kb(f.root.dataRoot());
        kb.setFileChooser([&](const QStringList &) -> std::optional<QStringList> {
            return QStringList { f.outside + '/' + chosen };
        });
        kb.addFilesInteractively();
        QCOMPARE(readFile(f.folder + "/notes.md"), QByteArray("precious"));
        QCOMPARE(folderContents(f.folder), QStringList { "notes.md" });
    }

    void removeMovesToTheTrash()
    {
        Fixture f;
        writeFile(f.folder + "/a.md", "a");
        writeFile(f.folder + "/b.md", "b");
        KnowledgeBase kb(f.root.dataRoot());
        kb.remove(f.folder + "/a.md");
        QCOMPARE(names(kb.files()), QStringList { "b.md" });
        QCOMPARE(readFile(f.root.path() + "/Trash/files/a.md"), QByteArray("a"));

        kb.remove(f.folder + "/missing.md");
        QCOMPARE(names(kb.files()), QStringList { "b.md" });

        // Without a usable Trash the file stays where it is.
        QDir(f.root.path() + "/Trash").removeRecursively();
        writeFile(f.root.path() + "/Trash", "blocked");
        kb.remove(f.folder + "/b.md");
        QCOMPARE(names(kb.files()), QStringList { "b.md" });
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/files/b.md"));
    }
};

int main(int argc, char **argv)
{
    // PDF fixtures need fonts, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestKnowledgeBase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_knowledgebase.moc"
