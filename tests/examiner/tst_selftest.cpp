/*
 * Runs the built program as a child process and checks the exit code and the lines of its
 * --selftest mode. In the successful runs the examiner is scripted as one question, one closing
 * turn and one scorecard, served either by a loopback server or by a fake claude command linked
 * into the child's home. A test fills a throwaway Home with settings and data, takes its
 * environment, adds a key and URL where needed, and only then starts the child. The server lives
 * in this process, so the event loop must keep turning while the child works.
 */
#include "examinerreplies.h"
#include "fakeclaude.h"
#include "loopbackserver.h"
#include "scorecard.h"

#include <QtTest>

namespace {

using ExaminerReplies::compact;

// The arguments change order here: callers give the flag first, ExaminerReplies::turn takes the
// question first. Reaction and question are both strings, so swapping them would still compile.
QJsonObject turn(bool endViva, const QString &reaction, const QString &question)
{
    return ExaminerReplies::turn(question, endViva, reaction);
}

// The numbers reappear in the expected output and must change together with it. With equal weights
// the marks average to (62 + 45) / 2 = 53.5. Four top actions go in while expectedMarking lists
// three, and the quotes in the first one exercise the escaping of the printed list.
QJsonObject scorecard()
{
    Scorecard card;
    card.overall_comment = "Clear but thin.";
    card.criteria
        = { { "problem", "Good", 62, {}, {}, {} }, { "evaluation", "Pass", 45, {}, {}, {} } };
    card.lenses = { { "depth", 6, "" } };
    card.ethics_gate = { "not_mentioned", "" };
    card.top_actions
        = { "Measure \"before\" and after", "Name prior tools", "Talk to staff", "Fourth" };
    return card.toJson();
}

// A private home for one run of the program: settings, data and runtime folders.
struct Home
{
    QTemporaryDir dir;

    QString path(const QString &relative = {}) const { return dir.filePath(relative); }

    // The argument holds whole key=value lines, each with its line feed. The file is flushed and
    // closed when it goes out of scope, before the child starts. QVERIFY leaves only this helper
    // on failure, so the calling test still runs on.
    void writeSettings(const QByteArray &general) const
    {
        QDir().mkpath(path("config/Kestova"));
        QFile file(path("config/Kestova/Kestova.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + general);
    }

    // Starts from this process's environment and moves the home and XDG folders into dir. A key or
    // base URL inherited from the shell is dropped, so tests that need them must insert their own
    // after this call.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path());
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        QDir().mkpath(path("run"));
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // which is mode 0700.
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Headless and away from any keyring: the key comes from the environment.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("ANTHROPIC_API_KEY");
        env.remove("ANTHROPIC_BASE_URL");
        return env;
    }
};

struct Run
{
    // Stays -1 when the program did not start; runSelfTest sets -2 when it crashed.
    int exitCode = -1;
    QStringList lines;
};

Run runSelfTest(const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTOVA_EXECUTABLE), { "--selftest" });
    Run run;
    if (!process.waitForStarted())
        return run;
    // Keep this event loop running: the loopback server lives in this process.
    QElapsedTimer timer;
    timer.start();
    // qWait handles events between the checks. waitForFinished would block them, and the child
    // would wait for replies that the server could not send.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 60000)
        QTest::qWait(20);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // Output that ends in a line feed splits into one empty last element: "a\nb\n" gives three,
    // cut here to two. Even empty output splits into one element, so last() has something to
    // return.
    if (run.lines.last().isEmpty())
        run.lines.removeLast();
    return run;
}

// The last four of the eight lines of a full run, compared from index 4 on in both backend tests.
const QStringList expectedMarking = {
    "  problem: Good 62",
    "  evaluation: Pass 45",
    "  lens depth: 6",
    "Top actions: [\"Measure \\\"before\\\" and after\", \"Name prior tools\", \"Talk to staff\"]",
};

} // namespace

class TestSelfTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The replies are queued in the order the program asks for them: a question, the closing turn,
    // then the scorecard.
    void messagesApi()
    {
        LoopbackServer server;
        QVERIFY(server.start());
        server.enqueue(
            LoopbackServer::textReply(compact(turn(false, "Thanks.", "Who are the users?")), true));
        server.enqueue(LoopbackServer::textReply(compact(turn(true, "That is all.", ""))));
        server.enqueue(LoopbackServer::textReply(compact(scorecard())));

        Home home;
        home.writeSettings("backend=api\n");
        QProcessEnvironment env = home.environment();
        env.insert("ANTHROPIC_API_KEY", "test-key");
        env.insert("ANTHROPIC_BASE_URL", server.url().toString());
        const Run run = runSelfTest(env);

        QCOMPARE(run.exitCode, 0);
        // The count comes first because the indexed reads below need these lines to exist; a
        // mismatch leaves the test here.
        QCOMPARE(run.lines.size(), 8);
        QCOMPARE(run.lines[0], QString("Backend: api  KB chars: 0"));
        QVERIFY2(QRegularExpression("^Q1 \\(\\d+s\\): \\[probe/evaluation\\] Thanks\\. \\| Who are "
                                    "the users\\?$")
                     .match(run.lines[1])
                     .hasMatch(),
            qPrintable(run.lines[1]));
        QCOMPARE(run.lines[2], QString("Close: end=true That is all."));
        // The built-in rubric weighs the two scored criteria 0.15 and 0.15.
        QVERIFY2(QRegularExpression("^Marked in \\d+s\\. Weighted 53\\.5; criteria 2, lenses 1$")
                     .match(run.lines[3])
                     .hasMatch(),
            qPrintable(run.lines[3]));
        QCOMPARE(run.lines.mid(4), expectedMarking);

        QCOMPARE(server.requests().size(), 3);
        const QJsonObject second = server.requests()[1].json();
        // The second request repeats the conversation so far. Index 1 is the examiner's first
        // reply, whose signature has to come back in its first content block, and index 2 is the
        // new user message with the note about the limit.
        QCOMPARE(second["messages"].toArray().size(), 3);
        QCOMPARE(second["messages"][1]["content"][0]["signature"].toString(), QString("sig-1"));
        QVERIFY(second["messages"][2]["content"][0]["text"].toString().contains(
            "The question limit is reached."));
        const QJsonObject first = server.requests()[0].json();
        QCOMPARE(first["output_config"]["effort"].toString(), QString("low"));
        // A self test must not leave a saved session in the data folder.
        QVERIFY(!QFileInfo::exists(home.path("data/Kestova/Sessions")));
    }

    void claudeCode()
    {
        FakeClaude fake;
        QVERIFY(fake.isValid());
        for (int i = 1; i <= 3; ++i) {
            const QJsonObject output = i == 1 ? turn(false, "Right.", "What did you measure?")
                : i == 2                      ? turn(true, "Thank you.", "")
                                              : scorecard();
            QFile file(fake.folder() + QString("/out%1").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject { { "type", "result" }, { "is_error", false },
                                         { "structured_output", output } })
                           .toJson(QJsonDocument::Compact)
                + "\n");
        }
        // The fake prints the file whose number equals the count of lines in its runs record. This
        // needs the run to be recorded before the action counts: the first run then finds one line
        // and prints out1.
        fake.setAction(
            "n=$(wc -l < \"$rec/runs\"); cat \"" + fake.folder().toUtf8() + "/out$n\"\n");

        Home home;
        home.writeSettings("backend=claudeCode\n");
        QDir().mkpath(home.path(".local/bin"));
        QVERIFY(QFile::link(fake.path(), home.path(".local/bin/claude")));
        QDir().mkpath(home.path("data/Kestova/KnowledgeBase"));
        QFile notes(home.path("data/Kestova/KnowledgeBase/notes.md"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("caf\xc3\xa9");
        // Closing flushes the note to disk before the child reads the folder.
        notes.close();

        const Run run = runSelfTest(home.environment());
        QCOMPARE(run.exitCode, 0);
        // value() gives an empty string past the end, so short output fails with the printed lines
        // as the message instead of on a bad index.
        QVERIFY2(run.lines.value(0).startsWith("Backend: claudeCode  KB chars: "),
            qPrintable(run.lines.join('\n')));
        // The note is four characters in five bytes, so a result above 4 rules out a bare count of
        // its characters.
        QVERIFY(run.lines.value(0).section(' ', -1).toInt() > 4);
        QVERIFY(run.lines.value(1).endsWith("[probe/evaluation] Right. | What did you measure?"));
        QCOMPARE(run.lines.value(2), QString("Close: end=true Thank you."));
        QCOMPARE(run.lines.mid(4), expectedMarking);
        QCOMPARE(fake.runs(), 3);
        QVERIFY(!QFileInfo::exists(home.path("data/Kestova/Sessions")));
    }

    // No key is inserted after environment() has removed any inherited one. The failure text is
    // expected on standard output, the only channel that runSelfTest reads.
    void withoutAKeyItFailsAtOnce()
    {
        Home home;
        home.writeSettings("backend=api\n");
        const Run run = runSelfTest(home.environment());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines,
            QStringList({ "Backend: api  KB chars: 0",
                "SELFTEST FAILED: No Anthropic API key. Add one in "
                "Settings (Ctrl+,)." }));
    }

    // The setting names the rubric file without its ending. Its only criterion weighs 0, which
    // leaves nothing to average. Key and server are both supplied, so a missing key cannot be the
    // cause, and the empty request list shows that the refusal comes before sending.
    void activeRubricWithoutWeightsFailsBeforeSending()
    {
        LoopbackServer server;
        QVERIFY(server.start());
        Home home;
        home.writeSettings("backend=api\nactiveRubric=gates\n");
        QDir().mkpath(home.path("data/Kestova/Rubrics"));
        QFile rubric(home.path("data/Kestova/Rubrics/gates.json"));
        QVERIFY(rubric.open(QIODevice::WriteOnly));
        rubric.write(R"({"module":"Gates only","bandMarks":{},"thresholds":[],"criteria":[
            {"id":"ethics","name":"Ethics form","weight":0,"descriptor":"signed","bands":{}}]})");
        rubric.close();
        QProcessEnvironment env = home.environment();
        env.insert("ANTHROPIC_API_KEY", "test-key");
        env.insert("ANTHROPIC_BASE_URL", server.url().toString());
        const Run run = runSelfTest(env);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines,
            QStringList({ "Backend: api  KB chars: 0",
                "SELFTEST FAILED: The marking rubric has no weighted criteria." }));
        QCOMPARE(server.requests().size(), 0);
    }

    // Without the exact option the program goes on to its window instead of the self test.
    void otherArgumentsDoNotRunIt()
    {
        Home home;
        QProcessEnvironment env = home.environment();
        // environment() removed the display variables, so the program needs a platform that works
        // without a screen.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(env);
        // The argument begins with the real option, so a match by prefix would be caught.
        process.start(QStringLiteral(KESTOVA_EXECUTABLE), { "--selftest-please" });
        QVERIFY(process.waitForStarted(10000));
        // The self test would have printed its first line at once and ended.
        QVERIFY(!process.waitForFinished(3000));
        QVERIFY(!process.readAllStandardOutput().contains("Backend:"));
        // The child is still running here. Waiting after the kill lets it end before Home deletes
        // its folder.
        process.kill();
        process.waitForFinished(10000);
    }
};

// Only the child has a window. A core application is enough for the event loop that the server and
// QProcess use.
QTEST_GUILESS_MAIN(TestSelfTest)
#include "tst_selftest.moc"
