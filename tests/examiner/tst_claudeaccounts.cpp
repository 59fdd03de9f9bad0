#include "awaittask.h"
#include "claudeaccounts.h"
#include "claudeloginstatus.h"
#include "fakeclaude.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool standardPlacesHoldClaude()
{
    return QFileInfo::exists("/opt/homebrew/bin/claude")
        || QFileInfo::exists("/usr/local/bin/claude");
}

} // namespace

class TestClaudeAccounts : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeClaude> fake;
    QByteArray savedHome;
    QByteArray savedRuntime;

    QString home() const { return dir->filePath("home"); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir(dir->path()).mkpath("home"));
        QVERIFY(QDir(dir->path()).mkpath("run"));
        savedHome = qgetenv("HOME");
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir->filePath("run").toUtf8());
        fake = std::make_unique<FakeClaude>();
        QVERIFY(fake->isValid());
    }

    void cleanup()
    {
        qputenv("HOME", savedHome);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        fake.reset();
        dir.reset();
    }

    void discover_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<QByteArray>>("startupFiles"); // name, content, name, content...
        QTest::addColumn<QStringList>("expected"); // "folder|label", "@" for the home folder

        const QString fallback = "|claude (default)";
        QTest::newRow("nothing") << QStringList {} << QStringList {} << QList<QByteArray> {}
                                 << QStringList { fallback };
        QTest::newRow("only .claude- folders count")
            << QStringList { ".claude-work", ".claude", "claude-x" }
            << QStringList { ".claude-old" } << QList<QByteArray> {}
            << QStringList { fallback, "@/.claude-work|.claude-work (~/.claude-work)" };
        QTest::newRow("alias with ~")
            << QStringList { ".claude-work" } << QStringList {}
            << QList<QByteArray> { ".zshrc",
                   "export X=1\nalias cw='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n" }
            << QStringList { fallback, "@/.claude-work|cw (~/.claude-work)" };
        QTest::newRow("alias with $HOME and double quotes")
            << QStringList { ".claude-work" } << QStringList {}
            << QList<QByteArray> { ".bash_profile",
                   "alias work-claude=\"CLAUDE_CONFIG_DIR=$HOME/.claude-work claude\"" }
            << QStringList { fallback, "@/.claude-work|work-claude (~/.claude-work)" };
        QTest::newRow("a trailing slash does not match")
            << QStringList { ".claude-work" } << QStringList {}
            << QList<QByteArray> { ".zshrc", "alias cw='CLAUDE_CONFIG_DIR=~/.claude-work/ claude'" }
            << QStringList { fallback, "@/.claude-work|.claude-work (~/.claude-work)" };
        QTest::newRow("the last alias wins, commented lines count")
            << QStringList { ".claude-work" } << QStringList {}
            << QList<QByteArray> { ".zshrc", "alias a='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n",
                   ".bashrc",
                   "alias b='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n# alias "
                   "c=CLAUDE_CONFIG_DIR=~/.claude-work claude\n",
                   ".zprofile", "alias z='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n" }
            << QStringList { fallback, "@/.claude-work|c (~/.claude-work)" };
        QTest::newRow(".bashrc after .zshrc")
            << QStringList { ".claude-work" } << QStringList {}
            << QList<QByteArray> { ".bashrc", "alias b='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n",
                   ".zshrc", "alias z='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n" }
            << QStringList { fallback, "@/.claude-work|b (~/.claude-work)" };
        QTest::newRow("name order, case-sensitive")
            << QStringList { ".claude-b", ".claude-a", ".claude-Z" } << QStringList {}
            << QList<QByteArray> {}
            << QStringList { fallback, "@/.claude-Z|.claude-Z (~/.claude-Z)",
                   "@/.claude-a|.claude-a (~/.claude-a)", "@/.claude-b|.claude-b (~/.claude-b)" };
        QTest::newRow("invalid UTF-8 and unreadable start-up files are skipped")
            << QStringList { ".claude-work", ".zprofile" } << QStringList {}
            << QList<QByteArray> { ".zshrc",
                   "alias bad='CLAUDE_CONFIG_DIR=~/.claude-work claude' \xff\xfe\n", ".bashrc",
                   "alias g\xc3\xa4st='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n" }
            << QStringList { fallback, "@/.claude-work|g\u00e4st (~/.claude-work)" };
    }

    void discover()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QList<QByteArray>, startupFiles);
        QFETCH(QStringList, expected);
        for (const QString &folder : folders)
            QVERIFY(QDir(home()).mkpath(folder));
        for (const QString &file : files)
            QVERIFY(writeFile(home() + '/' + file, "plain"));
        for (qsizetype i = 0; i + 1 < startupFiles.size(); i += 2)
            QVERIFY(writeFile(
                home() + '/' + QString::fromUtf8(startupFiles.at(i)), startupFiles.at(i + 1)));

        QStringList found;
        for (const ClaudeAccount &account : ClaudeAccounts::discover())
            found.append(account.dir + '|' + account.label);
        QCOMPARE(found, expected.replaceInStrings("@", home()));
    }

    void discoverFollowsLinks()
    {
        QVERIFY(QDir(dir->path()).mkpath("elsewhere"));
        QVERIFY(QFile::link(dir->filePath("elsewhere"), home() + "/.claude-linked"));
        QVERIFY(QFile::link(dir->filePath("missing"), home() + "/.claude-broken"));
        const QList<ClaudeAccount> accounts = ClaudeAccounts::discover();
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts.at(1),
            (ClaudeAccount { home() + "/.claude-linked", ".claude-linked (~/.claude-linked)" }));
        QCOMPARE(qHash(accounts.at(1)),
            qHash(ClaudeAccount { accounts.at(1).dir, accounts.at(1).label }));
        QVERIFY(qHash(accounts.at(0)) != qHash(accounts.at(1)));
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");

        QTest::newRow("email and subscription") << QByteArray(
            R"({"loggedIn": true, "email": "s@uni.example", "subscriptionType": "max", "authMethod": "claude.ai"})")
                                                << 0 << "s@uni.example \u00B7 max";
        QTest::newRow("method in place of the subscription") << QByteArray(
            R"({"loggedIn": true, "email": "s@uni.example", "authMethod": "console"})")
                                                             << 0 << "s@uni.example \u00B7 console";
        QTest::newRow("email alone")
            << QByteArray(R"({"loggedIn": true, "email": "s@uni.example"})") << 0
            << "s@uni.example";
        QTest::newRow("no email") << QByteArray(R"({"loggedIn": true, "subscriptionType": "pro"})")
                                  << 0 << "logged in \u00B7 pro";
        const QString loggedOut
            = "Not logged in \u2014 run that command in a terminal and use /login";
        QTest::newRow("logged out, exit 1")
            << QByteArray("{\"loggedIn\": false, \"authMethod\": \"none\"}\n") << 1 << loggedOut;
        QTest::newRow("empty object") << QByteArray("{}") << 0 << loggedOut;
        QTest::newRow("loggedIn as text")
            << QByteArray(R"({"loggedIn": "true"})") << 0 << loggedOut;
        QTest::newRow("a list") << QByteArray("[]") << 0 << "Could not read login status";
        QTest::newRow("not JSON") << QByteArray("Logged in as s@uni.example") << 0
                                  << "Could not read login status";
        QTest::newRow("nothing") << QByteArray() << 0 << "Could not read login status";
    }

    void status()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        fake->respond(output, "some warning", exitCode);
        const auto outcome
            = awaitTask(ClaudeAccounts::status(home() + "/.claude-work", fake->path()));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(*outcome.value, expected);

        QCOMPARE(fake->arguments(), (QStringList { "auth", "status" }));
        QCOMPARE(fake->input(), QByteArray());
        QCOMPARE(fake->workingDirectory(), dir->filePath("run") + "/kestova-cli");
        QCOMPARE(fake->environment().value("CLAUDE_CONFIG_DIR"), home() + "/.claude-work");
    }

    void statusOfTheDefaultAccount()
    {
        qputenv("CLAUDE_CONFIG_DIR", "/inherited");
        fake->respond(R"({"loggedIn": true})");
        const auto outcome = awaitTask(ClaudeAccounts::status(QString(), fake->path()));
        qunsetenv("CLAUDE_CONFIG_DIR");
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("logged in"));
        QVERIFY(!fake->environment().contains("CLAUDE_CONFIG_DIR"));
    }

    void statusWithoutTool()
    {
        if (standardPlacesHoldClaude())
            QSKIP("this computer has claude in /usr/local/bin or /opt/homebrew/bin");
        const auto outcome
            = awaitTask(ClaudeAccounts::status(QString(), dir->filePath("nowhere/claude")));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("Claude Code CLI not found"));
        QCOMPARE(fake->runs(), 0);
    }

    void statusWhenLaunchFails()
    {
        const QString broken = dir->filePath("broken");
        QVERIFY(writeFile(broken, "#!/nonexistent/interpreter\n"));
        QVERIFY(QFile::setPermissions(broken, QFile::ReadOwner | QFile::ExeOwner));
        const auto outcome = awaitTask(ClaudeAccounts::status(QString(), broken));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("Could not read login status"));
    }

    void repeatedRefreshesShowOnlyTheNewestAnswer()
    {
        const QByteArray pidFile = QFile::encodeName(dir->filePath("slow.pid"));
        fake->setAction("if [ \"$CLAUDE_CONFIG_DIR\" = /slow ]; then echo $$ > '" + pidFile
            + "'; echo '{\"loggedIn\": true, \"email\": \"stale@x\"}'; exec sleep 30; fi\n"
              "echo '{\"loggedIn\": true, \"email\": \"new@x\"}'\n");
        ClaudeLoginStatus status;
        QSignalSpy texts(&status, &ClaudeLoginStatus::textChanged);

        status.refresh("/slow", fake->path());
        QVERIFY(status.isChecking());
        QTRY_VERIFY(QFileInfo::exists(dir->filePath("slow.pid")));
        status.refresh(QString(), fake->path());
        QTRY_VERIFY(!status.isChecking());
        QCOMPARE(status.text(), QStringLiteral("new@x"));
        QCOMPARE(texts.count(), 1);

        // The superseded check's child was ended, not left to run for its 30 seconds.
        QFile file(dir->filePath("slow.pid"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(file.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
        QCOMPARE(texts.count(), 1);
        QCOMPARE(status.text(), QStringLiteral("new@x"));
    }
};

QTEST_GUILESS_MAIN(TestClaudeAccounts)
#include "tst_claudeaccounts.moc"
