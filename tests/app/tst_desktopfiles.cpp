// What a desktop and its software centre read: the .desktop entry and the AppStream metainfo,
// installed with `cmake --install` into a fresh prefix and checked there by the freedesktop
// validators (appstreamcli validate-tree, desktop-file-validate).

#include <QDomDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The outcome of one external program. A status of -1 stands for no usable exit code: not started,
// timed out or crashed.
struct Run
{
    int status = -1;
    QString output;
};

// Blocks for up to two minutes. If the program cannot start or does not end in time, the result
// keeps status -1 and an empty output, so callers need only compare the status with 0.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The validators' messages land in `output` whichever stream they use; the tests search it and
    // print it on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000))
        return result;
    // After a crash exitCode() means nothing, so it is read only after a normal exit.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace

// Installs once in initTestCase; the tests after it only read the shared prefix, so they do not
// depend on each other's order.
class TestDesktopFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir prefix;

    QString installed(const QString &path) const { return QDir(prefix.path()).filePath(path); }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked first, so a missing tool is reported by what to install and not as a status of
        // -1 with no output.
        for (const char *tool : { "appstreamcli", "desktop-file-validate" })
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                "missing validator: run scripts/setup (appstream, desktop-file-utils)");
        // `--prefix` replaces the prefix configured for the build, which puts the files into the
        // temporary directory.
        const Run install
            = run(KESTOVA_CMAKE, { "--install", KESTOVA_BUILD_DIR, "--prefix", prefix.path() });
        QVERIFY2(install.status == 0, qPrintable(install.output));
    }

    void filesLandWhereDesktopsLook_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "bin/kestova";
        QTest::newRow("desktop entry") << "share/applications/app.kestova.Kestova.desktop";
        QTest::newRow("metainfo") << "share/metainfo/app.kestova.Kestova.metainfo.xml";
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/app.kestova.Kestova.svg";
    }
    void filesLandWhereDesktopsLook()
    {
        QFETCH(QString, path);
        // False for a missing path and for a directory of that name.
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    void desktopEntryIsValid()
    {
        const Run check = run("desktop-file-validate",
            { installed("share/applications/app.kestova.Kestova.desktop") });
        // The output must be empty as well, because the validator can print warnings and hints and
        // still exit with 0.
        QVERIFY2(check.status == 0 && check.output.trimmed().isEmpty(), qPrintable(check.output));
    }

    // The metainfo, its desktop entry and its icon, as a software centre finds them together.
    void metainfoTreeIsValid()
    {
        // Without network access the result does not depend on whether the linked pages can be
        // reached.
        const Run check = run("appstreamcli", { "validate-tree", "--no-net", prefix.path() });
        QVERIFY2(check.status == 0, qPrintable(check.output));
        // Looks for the tags of warnings and errors in the text too, so that one of them fails the
        // test even beside a status of 0.
        QVERIFY2(
            !check.output.contains("W:") && !check.output.contains("E:"), qPrintable(check.output));
        const Run strict = run("appstreamcli",
            { "validate", "--no-net",
                installed("share/metainfo/app.kestova.Kestova.metainfo.xml") });
        QVERIFY2(strict.status == 0, qPrintable(strict.output));
    }

    void metainfoDescribesThisBuild()
    {
        QFile file(installed("share/metainfo/app.kestova.Kestova.metainfo.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&file));
        const QDomElement component = document.documentElement();
        QCOMPARE(component.firstChildElement("id").text(), QString("app.kestova.Kestova"));
        QCOMPARE(component.firstChildElement("launchable").text(),
            QString("app.kestova.Kestova.desktop"));
        QCOMPARE(
            component.firstChildElement("project_license").text(), QString("GPL-3.0-or-later"));
        // Takes the first release in document order, so the entry for the version being built has
        // to stand at the top of the list.
        const QDomElement release
            = component.firstChildElement("releases").firstChildElement("release");
        QCOMPARE(release.attribute("version"), QString(KESTOVA_TEST_VERSION));
        // A missing or impossible date, such as 2024-02-30, gives an invalid QDate.
        QVERIFY(QDate::fromString(release.attribute("date"), Qt::ISODate).isValid());
        // Only its presence is required; the element may be empty.
        QVERIFY(!component.firstChildElement("content_rating").isNull());
        QVERIFY(!component.firstChildElement("summary").text().isEmpty());
        // If the parent element is missing, the search runs on a null element and finds nothing,
        // so the check fails with a size of 0.
        QVERIFY(component.firstChildElement("description").elementsByTagName("p").size() >= 2);
        QVERIFY(component.firstChildElement("screenshots").elementsByTagName("image").size() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopFiles)
#include "tst_desktopfiles.moc"
