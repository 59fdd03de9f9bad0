// The Claude Code account picker in the settings window: the accounts found in a home folder,
// the custom folder, and the login line with a fake `claude` run as a real child process,
// checked only once typing settles and never overwritten by an older answer.

#include "accountpicker.h"
#include "appsettings.h"
#include "examinertab.h"
#include "fakeclaude.h"
#include "knowledgebase.h"
#include "screens.h"
#include "settingsrig.h"
#include "settingsview.h"
#include "testfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Shown while a check is pending. Tests compare against it to see that a check has begun, and wait
// for any other text to know that an answer has arrived.
const QString checking = QStringLiteral("Checking login\u2026");

} // namespace

// Runs the real settings window against a fake command-line tool. Qt Test calls init before and
// cleanup after each test function and each data row, so settings, run counts and folders start
// fresh. The answer comes from a child process, so checks on it wait with the QTRY macros, while
// plain QCOMPARE is kept for what must change at once.
class TestAccountPicker : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsRig> rig;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<FakeClaude> fake;
    // Stays empty until a test calls open(), which leaves room to arrange folders, settings and
    // the fake's answer first.
    std::unique_ptr<SettingsView> view;

    QString home() const { return rig->home(); }

    // Showing the window starts the first login check, so whatever that check should see has to be
    // in place before this call.
    void open()
    {
        view = std::make_unique<SettingsView>(settings.get(), rig->kb.get());
        view->show();
    }

    QLabel *status() const { return view->findChild<QLabel *>("accounts.status"); }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<SettingsRig>();
        QVERIFY(rig->isValid());
        settings = std::make_unique<AppSettings>(rig->store.get(), QString());
        fake = std::make_unique<FakeClaude>();
        QVERIFY(fake->isValid());
        // The default answer. A test that needs another one calls respond() again before the check
        // it is meant for.
        fake->respond(
            R"({"loggedIn": true, "email": "ada@example.org", "subscriptionType": "max"})");
        settings->setCliPath(fake->path());
    }

    void cleanup()
    {
        // Users go before what they use: the view holds plain pointers to the settings and the
        // rig's knowledge base, and the settings were built on the rig's store.
        view.reset();
        fake.reset();
        settings.reset();
        rig.reset();
    }

    void discoveredAccounts()
    {
        QVERIFY(QDir(home()).mkpath(".claude-work"));
        QVERIFY(QDir(home()).mkpath(".claude-uni"));
        QVERIFY(QDir(home()).mkpath(".claude")); // the default account's own folder
        // Matches the name pattern but is a plain file, so it must not turn up in the list below.
        writeFile(home() + "/.claude-file", "not a folder");
        // The alias gives its folder a name: this account is listed as "claude-work", while
        // .claude-uni, which has no alias, keeps its folder name.
        writeFile(
            home() + "/.bashrc", "alias claude-work='CLAUDE_CONFIG_DIR=~/.claude-work claude'\n");
        open();
        FIND_NAMED(QComboBox, picker, view, "accounts.picker");
        FIND_NAMED(QLineEdit, folder, view, "settings.claudeConfigDir");
        QCOMPARE(Screens::itemTexts(picker),
            (QStringList { "claude (default)", ".claude-uni (~/.claude-uni)",
                "claude-work (~/.claude-work)" }));
        QCOMPARE(picker->currentIndex(), 0); // an empty folder is the default account
        QVERIFY(folder->text().isEmpty());

        // Choosing an account fills the folder field.
        picker->setCurrentIndex(2);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
        // sends it by hand.
        Q_EMIT picker->activated(2);
        QCOMPARE(settings->claudeConfigDir(), home() + "/.claude-work");
        QCOMPARE(folder->text(), home() + "/.claude-work");

        // A folder typed by hand shows as a custom choice; typing an account's folder picks it.
        folder->clear();
        QTest::keyClicks(folder, "/srv/claude");
        QCOMPARE(picker->currentText(), QStringLiteral("Custom: /srv/claude"));
        // Three found accounts plus one custom entry. The entry goes away again once the text
        // matches a found account, which brings the count back to 3.
        QCOMPARE(picker->count(), 4);
        folder->clear();
        QTest::keyClicks(folder, home() + "/.claude-uni");
        QCOMPARE(picker->currentText(), QStringLiteral(".claude-uni (~/.claude-uni)"));
        QCOMPARE(picker->count(), 3);

        // A folder made while the window is open shows after the next check.
        QVERIFY(QDir(home()).mkpath(".claude-new"));
        FIND_NAMED(QPushButton, check, view, "accounts.check");
        // The folders are read again within the click itself, as the next line looks for the new
        // entry without waiting.
        check->click();
        QVERIFY(Screens::itemTexts(picker).contains(".claude-new (~/.claude-new)"));
    }

    // One row for each kind of outcome. With "tool" false the settings point to a path where no
    // program was put, so "output" plays no part.
    void loginLine_data()
    {
        QTest::addColumn<bool>("tool");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("line");

        QTest::newRow("logged in")
            << true << QByteArray(R"({"loggedIn": true, "email": "ada@example.org",
                                          "subscriptionType": "max"})")
            << "ada@example.org \u00B7 max";
        QTest::newRow("logged out")
            << true << QByteArray(R"({"loggedIn": false})")
            << "Not logged in \u2014 run that command in a terminal and use /login";
        // Output that isn't JSON gets a line of its own and is not taken for a logged-out account.
        QTest::newRow("unreadable")
            << true << QByteArray("Error: unknown command") << "Could not read login status";
        QTest::newRow("not found") << false << QByteArray() << "Claude Code CLI not found";
    }

    void loginLine()
    {
        QFETCH(bool, tool);
        QFETCH(QByteArray, output);
        QFETCH(QString, line);
        fake->respond(output);
        if (!tool)
            settings->setCliPath(rig->filePath("missing/claude"));
        open();
        QTRY_COMPARE(status()->text(), line);
        if (tool) {
            QCOMPARE(fake->arguments(), (QStringList { "auth", "status" }));
            // With no folder set, the variable must be absent from the child's environment. This
            // is asked only when the fake has run and has an environment to report.
            QVERIFY(!fake->environment().contains("CLAUDE_CONFIG_DIR"));
        }
    }

    // Follows the run count through four causes: opening is run 1, returning to the tab 2, the
    // button 3, and switching the backend away and back 4.
    void checksOnAppearingAndOnTheButton()
    {
        open();
        QTRY_COMPARE(status()->text(), QStringLiteral("ada@example.org \u00B7 max"));
        const int afterOpening = fake->runs();
        QCOMPARE(afterOpening, 1);

        view->tabs()->setCurrentIndex(1);
        view->tabs()->setCurrentIndex(0);
        QTRY_COMPARE(fake->runs(), 2);

        // Neither email nor subscription is given, so the line falls back to a bare "logged in".
        fake->respond(R"({"loggedIn": true})");
        FIND_NAMED(QPushButton, check, view, "accounts.check");
        check->click();
        // No waiting here: the click must replace the old account's line before the event loop
        // runs again.
        QCOMPARE(status()->text(), checking);
        QTRY_COMPARE(status()->text(), QStringLiteral("logged in"));

        // Away to the API and back: a fresh picker state and a new check.
        settings->setBackend("api");
        settings->setBackend("claudeCode");
        QTRY_COMPARE(fake->runs(), 4);
    }

    void typingChecksOnceItSettles()
    {
        open();
        QTRY_COMPARE(fake->runs(), 1);
        // Lets the opening check finish first, so that the pending text seen after typing can only
        // come from the typing.
        QTRY_VERIFY(status()->text() != checking);
        FIND_NAMED(QLineEdit, folder, view, "settings.claudeConfigDir");
        const QString typed = rig->filePath("typed");
        QTest::keyClicks(folder, typed);
        QCOMPARE(settings->claudeConfigDir(), typed); // written at once, keystroke by keystroke
        QCOMPARE(status()->text(), checking);
        // Waits past the settling time with 600 ms to spare. Had each keystroke started its own
        // check, the extra runs would show in the count below.
        QTest::qWait(int(AccountPicker::settleTime.count()) + 600);
        QTRY_VERIFY(status()->text() != checking);
        QCOMPARE(fake->runs(), 2); // one check for the whole folder, not one per keystroke
        QCOMPARE(fake->environment().value("CLAUDE_CONFIG_DIR"), typed);

        // The tool path counts as well.
        FIND_NAMED(QLineEdit, cliPath, view, "settings.cliPath");
        // The cursor goes to the end so that the "x" is appended and Backspace removes just that
        // letter. The path then names the fake again, and the settled check reaches it as run 3.
        QTest::keyClick(cliPath, Qt::Key_End);
        QTest::keyClicks(cliPath, "x");
        QTest::keyClick(cliPath, Qt::Key_Backspace);
        QTRY_COMPARE(fake->runs(), 3);
    }

    void slowAnswerIsOvertaken()
    {
        const QString slow = rig->filePath("slow");
        // The script answers by folder: for the slow one it sleeps two seconds and reports
        // stale@x, for any other, or none, it reports new@x at once.
        fake->setAction("if [ \"$CLAUDE_CONFIG_DIR\" = '" + slow.toUtf8()
            + "' ]; then sleep 2; echo '{\"loggedIn\": true, \"email\": \"stale@x\"}'; exit; fi\n"
              "echo '{\"loggedIn\": true, \"email\": \"new@x\"}'\n");
        // Set before opening, so that the window's first check is the slow one.
        settings->setClaudeConfigDir(slow);
        open();
        FIND_NAMED(QPushButton, check, view, "accounts.check");
        QTRY_COMPARE(fake->runs(), 1); // the slow check is under way
        settings->setClaudeConfigDir(QString());
        check->click();
        QTRY_COMPARE(status()->text(), QStringLiteral("new@x"));
        // Longer than the script's two-second sleep, so a late stale@x would have had time to
        // replace the line.
        QTest::qWait(2500);
        QCOMPARE(status()->text(), QStringLiteral("new@x"));
    }
};

int main(int argc, char **argv)
{
    // Qt reads this when the application object is created, so it has to be set before that. The
    // offscreen platform lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestAccountPicker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accountpicker.moc"
