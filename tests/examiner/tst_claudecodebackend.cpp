#include "claudecodebackend.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

bool standardPlacesHoldClaude()
{
    return QFileInfo::exists("/opt/homebrew/bin/claude")
        || QFileInfo::exists("/usr/local/bin/claude");
}

bool makeFile(const QString &path, bool executable)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexit 0\n") < 0)
        return false;
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return file.setPermissions(permissions);
}

} // namespace

class TestClaudeCodeBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QByteArray savedHome;
    QString savedWorkingDirectory;

    QString home() const { return dir->filePath("home"); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir(dir->path()).mkpath("home"));
        savedHome = qgetenv("HOME");
        qputenv("HOME", home().toUtf8());
        savedWorkingDirectory = QDir::currentPath();
    }

    void cleanup()
    {
        QDir::setCurrent(savedWorkingDirectory);
        qputenv("HOME", savedHome);
        dir.reset();
    }

    void locate_data()
    {
        QTest::addColumn<QStringList>("executables"); // relative to the temporary folder
        QTest::addColumn<QStringList>("plainFiles");
        QTest::addColumn<QString>("configured"); // "@/" stands for the temporary folder
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("configured wins") << QStringList { "tools/claude", "home/.local/bin/claude" }
                                         << QStringList {} << "@/tools/claude"
                                         << "@/tools/claude";
        QTest::newRow("relative configured path becomes absolute")
            << QStringList { "tools/claude" } << QStringList {} << "tools/claude"
            << "@/tools/claude";
        QTest::newRow("not executable: the usual places follow")
            << QStringList { "home/.local/bin/claude" } << QStringList { "tools/claude" }
            << "@/tools/claude"
            << "@/home/.local/bin/claude";
        QTest::newRow("a folder is not a tool")
            << QStringList { "home/.claude/local/claude" } << QStringList {} << "@/home"
            << "@/home/.claude/local/claude";
        QTest::newRow("~/.local/bin before ~/.claude/local")
            << QStringList { "home/.claude/local/claude", "home/.local/bin/claude" }
            << QStringList {} << QString() << "@/home/.local/bin/claude";
        QTest::newRow("non-executable usual place skipped")
            << QStringList { "home/.claude/local/claude" }
            << QStringList { "home/.local/bin/claude" } << QString()
            << "@/home/.claude/local/claude";
        QTest::newRow("~ is not expanded")
            << QStringList { "home/bin/claude" } << QStringList {} << "~/bin/claude" << QString();
        QTest::newRow("nothing anywhere")
            << QStringList {} << QStringList {} << QString() << QString();
    }

    void locate()
    {
        QFETCH(QStringList, executables);
        QFETCH(QStringList, plainFiles);
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        const QString base = dir->path();
        for (const QString &file : executables)
            QVERIFY(makeFile(base + '/' + file, true));
        for (const QString &file : plainFiles)
            QVERIFY(makeFile(base + '/' + file, false));
        QVERIFY(QDir::setCurrent(base));
        configured.replace("@/", base + '/');
        expected.replace("@/", base + '/');

        const std::optional<QString> found = ClaudeCodeBackend::locate(configured);
        if (expected.isEmpty() && standardPlacesHoldClaude())
            QSKIP("this computer has claude in /usr/local/bin or /opt/homebrew/bin");
        QCOMPARE(found.value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestClaudeCodeBackend)
#include "tst_claudecodebackend.moc"
