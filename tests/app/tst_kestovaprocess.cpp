// The kestova program in its own process under Xvfb: it starts with 500 stored sessions and
// quits through its window's close; with the examiner's voice playing into PulseAudio it still
// ends with status 0, run after run. Ended in the middle of an answer (its window closed, a
// signal, the desktop session's end), it keeps what the student said and finishes the movies.
// A second start on the same data folder brings the first to the front and ends; a start
// never repairs a movie that another process records.

#include "examinerreplies.h"
#include "fixturesessions.h"
#include "loopbackserver.h"
#include "mediaprobe.h"
#include "movierepair.h"
#include "screens.h"
#include "sessionfile.h"
#include "sessionmanagerrig.h"
#include "speechsamples.h"
#include "testservices.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <sys/stat.h>

#include <optional>

#include <csignal>

namespace {

// The child's standard output, line by line as it arrives.
struct ChildLines
{
    // Holds only a reference, so the process must outlive this object. Nothing else may read the
    // process's standard output, or lines would be missing here.
    explicit ChildLines(QProcess &process)
        : process(process)
    { }

    // Waits until a line satisfies `match` (or the child ends); true when one did.
    template <typename F> bool waitFor(F match, int timeoutMs)
    {
        bool matched = false;
        // The wait also ends when the child does, so its result does not tell whether a line
        // matched; `matched` keeps that apart.
        const bool ended = QTest::qWaitFor(
            [&] {
                matched = scan(match);
                return matched || process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        // One more scan picks up output that arrived between the last read and the child's end.
        return matched || (ended && scan(match));
    }
    // Reads what arrived; true when one of the lines not looked at yet satisfies `match`.
    template <typename F> bool scan(F match)
    {
        // An incomplete last line stays in the buffer until its newline comes: "stage ans"
        // followed by "wering\n" becomes one line.
        buffer += process.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(buffer.left(end)));
            buffer.remove(0, end + 1);
        }
        while (seen < lines.size()) {
            // `seen` moves on before the result is looked at, so a matching line is used up and
            // the next wait begins after it. Waits must therefore follow the order in which the
            // child prints.
            if (match(lines.at(seen++)))
                return true;
        }
        return false;
    }
    bool waitForLine(const QString &line, int timeoutMs)
    {
        return waitFor([&](const QString &l) { return l == line; }, timeoutMs);
    }
    // Includes the lines already looked at, so a failure message shows everything the child has
    // said so far.
    QString all() const { return lines.join('\n'); }

    QProcess &process;
    QByteArray buffer;
    QStringList lines;
    // Index of the first line not yet offered to a match.
    qsizetype seen = 0;
};

// The one session a child recorded, as stored in its folder.
std::optional<VivaSession> storedSession(const QString &dataHome, QString *folder = nullptr)
{
    const QDir sessions(dataHome + "/Kestova/Sessions");
    const QStringList ids = sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // No session and more than one both give nothing, so a stray second session fails the caller's
    // check.
    if (ids.size() != 1)
        return std::nullopt;
    // Set before the file is opened, so the caller learns the folder even if session.json cannot
    // be read.
    if (folder)
        *folder = sessions.filePath(ids.first());
    QFile file(sessions.filePath(ids.first() + "/session.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SessionFile::decode(file.readAll());
}

// Qt's own connection, which must not be closed here. It is null when Qt does not run on X11;
// initTestCase checks that once, and the functions below rely on it.
xcb_connection_t *x11()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = x11();
    // The 0 asks the server to create the atom if it does not exist yet. This waits for the
    // server's answer; a failure gives XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb replies are allocated with malloc and belong to the caller; free() accepts the null of a
    // failed request.
    free(reply);
    return a;
}

// Gives an empty value when the window is gone, lacks the property or holds it with another type.
// The length of 1024 counts units of four bytes, so anything beyond 4096 bytes is cut off.
QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_connection_t *c = x11();
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
    QByteArray value;
    // The value lies inside the reply, so it is copied before the reply is freed.
    if (reply)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// The process's mapped main window, if it has one yet: titled "Kestova", or the shown page's
// title followed by " — Kestova".
std::optional<xcb_window_t> mainWindowOf(qint64 pid)
{
    xcb_connection_t *c = x11();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    // Looks only at direct children of the root, so it counts on no window manager having put the
    // window inside a frame of its own.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const QByteArray pidBytes = property(children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        // The property is one 32-bit number. The size is checked before the bytes are read as one,
        // which also passes over windows that do not state their process.
        if (pidBytes.size() != 4 || *reinterpret_cast<const quint32 *>(pidBytes.data()) != pid)
            continue;
        const QString title
            = QString::fromUtf8(property(children[i], atom("_NET_WM_NAME"), atom("UTF8_STRING")));
        // The same process may have other windows, such as the settings; the title singles out the
        // main one.
        if (title != u"Kestova" && !title.endsWith(QStringLiteral(" — Kestova")))
            continue;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, children[i]), nullptr);
        // A window exists before it is shown, and only a viewable one counts. The reply is null if
        // the window went away in the meantime.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found = children[i];
        free(attributes);
    }
    free(tree);
    return found;
}

// The window's place in the stacking order of the root's children, bottom first; -1 if absent.
int stackingPlace(xcb_window_t window)
{
    xcb_connection_t *c = x11();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return -1;
    int place = -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // Places are only good for comparing: with the cover at 3 and the program at 5, the
        // program is on top.
        if (children[i] == window)
            place = i;
    }
    free(tree);
    return place;
}

// Tells whether a path still leads to the same file: a new file moved into its place has another
// inode. Gives 0 if the path cannot be read.
ino_t inode(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// What a window manager's close button sends.
void closeWindow(xcb_window_t window)
{
    // Zeroed first, so the fields not set below carry no stray bytes.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    // WM_PROTOCOLS with WM_DELETE_WINDOW asks the program to close the window itself. It can still
    // put a question to the user, which the tests of Quit and Cancel depend on.
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(
        x11(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // xcb collects requests in a buffer. Without the flush the message could stay there while the
    // test waits for the program to react.
    xcb_flush(x11());
}

} // namespace

// Runs the real program and helper programs as child processes and judges them from outside: by
// their windows on the X server, their output, their exit status and the files they leave. Each
// test gives its children data and configuration folders of their own in a temporary directory.
class TestKestovaProcess : public QObject
{
    Q_OBJECT

    void startIn(QProcess &process, const QString &program, const QTemporaryDir &dir,
        const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Moves the child's data and settings into the test's directory, away from those of the
        // user who runs the tests. Calls with the same `dir` share them, which the tests of a
        // second start rely on.
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("KESTOVA_TTS_ENGINE", "flite");
        env.insert("KESTOVA_CHILD_SAY", "The examiner would like to ask about your baseline.");
        // The child shall choose its platform itself, even if the test runs with one set.
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
    }

    std::optional<xcb_window_t> waitForWindow(const QProcess &process)
    {
        std::optional<xcb_window_t> window;
        // The assignment inside the condition keeps the window that was found; after 20 s without
        // one the result is empty.
        if (!QTest::qWaitFor(
                [&] { return (window = mainWindowOf(process.processId())).has_value(); }, 20000))
            return std::nullopt;
        return window;
    }

    // A recorder in a child process writing into path until it is killed.
    void startRecorder(QProcess &recorder, const QString &path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTOVA_CAMERA_SOURCE",
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1");
        env.insert("KESTOVA_MIC_SOURCE", "audiotestsrc is-live=true");
        recorder.setProcessEnvironment(env);
        // Errors go straight to the test's own error stream, which leaves standard output to the
        // "recording" line read below.
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(RECORD_CHILD, { "camera", path });
        // Returns only once the child has reported that it records. A failed check leaves just
        // this helper, so callers have to ask currentTestFailed() before they go on.
        QVERIFY(recorder.waitForReadyRead(15000));
        QCOMPARE(recorder.readLine().trimmed(), QByteArray("recording"));
    }

    // Waits for the window, then closes it and expects the program to end with status 0.
    void closeAndExpectSuccess(QProcess &process, const QString &screenshot = {})
    {
        const std::optional<xcb_window_t> window = waitForWindow(process);
        QVERIFY2(window, "the main window did not appear");
        if (!screenshot.isEmpty()) {
            QTest::qWait(500); // the first paint
            // Takes a native window id, which is how a window of another process can be pictured.
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(*window);
            QVERIFY(shot.save(QDir(Screens::screenshotDir()).filePath(screenshot + ".png")));
        }
        closeWindow(*window);
        // The window must be closed before this wait, as nothing else here makes the program end.
        QVERIFY2(process.waitForFinished(30000), "kestova did not quit");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails rather than skips, so a run without the services cannot pass for a successful one.
        if (!testServiceUp("x11") || !testServiceUp("pulse"))
            QFAIL("needs Xvfb and PulseAudio: run under scripts/with-test-services");
        QVERIFY(x11());
    }

    void endingMidAnswerKeepsIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SIGTERM") << "sigterm";
        QTest::newRow("window closed, Quit chosen") << "quit";
        QTest::newRow("window closed, Cancel chosen, then SIGTERM") << "cancel";
        QTest::newRow("logout") << "logout";
    }
    void endingMidAnswerKeepsIt()
    {
        QFETCH(QString, how);
        const QString answer = "we measured the latency with twelve users";
        QTemporaryDir dir;
        const QString wav = SpeechSamples::synthesisePadded(dir.path(), "answer", answer).path;
        LoopbackServer server;
        QVERIFY(server.start());
        // One reply is enough, since the viva ends during the first answer; the request count at
        // the end confirms it.
        server.enqueue(LoopbackServer::textReply(
            ExaminerReplies::compact(ExaminerReplies::turn("How did you measure it?"))));
        QSettings settings(dir.filePath("config/Kestova/Kestova.conf"), QSettings::IniFormat);
        settings.setValue("backend", "api");
        settings.setValue("speakQuestions", false);
        // Writes the file now: the child reads its settings in another process.
        settings.sync();
        SessionManagerRig manager;
        // The manager has to listen before the child starts, because its address goes into the
        // child's environment.
        if (how == "logout")
            QVERIFY2(manager.listen(), qPrintable(manager.error()));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("ANTHROPIC_BASE_URL", server.url().toString());
        env.insert("ANTHROPIC_API_KEY", "test-key");
        env.insert("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");
        // Decides what the child chooses when asked whether to end the viva; only the Cancel row
        // needs "cancel".
        env.insert("KESTOVA_CHILD_QUIT", how == "cancel" ? "cancel" : "quit");
        env.remove("QT_QPA_PLATFORM");
        // Keeps the child away from the session manager of the desktop on which the tests may run;
        // only the logout row sets one, its own.
        env.remove("SESSION_MANAGER");
        if (how == "logout") {
            env.insert("SESSION_MANAGER", manager.address());
            env.insert("ICEAUTHORITY", dir.filePath("no-ice-authority"));
        }
        child.setProcessEnvironment(env);
        child.setProgram(KESTOVA_VIVA_CHILD);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        ChildLines out(child);
        QVERIFY2(out.waitForLine("stage answering", 120000), qPrintable(out.all()));
        // The logout request below reaches only a client that has registered, so the test waits
        // for it first.
        if (how == "logout")
            QTRY_VERIFY_WITH_TIMEOUT(manager.hasClient(), 20000);

        // The student answers; the program hears at least part of it.
        QVERIFY(SpeechSamples::play(wav));
        QVERIFY2(out.waitFor(
                     [&](const QString &line) {
                         // mid(6) removes "heard ", so "heard we measured" is compared as "we
                         // measured". Half of the answer is enough, as recognition is not exact.
                         return line.startsWith("heard ")
                             && SpeechSamples::overlapShare(answer, line.mid(6)) >= 0.5;
                     },
                     30000),
            qPrintable(out.all()));

        if (how == "sigterm") {
            // A result of 0 only means the signal was sent. That the program handles it shows
            // further down: an unhandled SIGTERM would not count as a normal exit.
            QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        } else if (how == "quit" || how == "cancel") {
            const std::optional<xcb_window_t> window = mainWindowOf(child.processId());
            QVERIFY(window);
            closeWindow(*window);
            QVERIFY2(out.waitForLine("asked End the viva and quit?", 20000), qPrintable(out.all()));
            if (how == "cancel") {
                // After Cancel the viva continues with its window open. The signal then ends it,
                // so the checks after the branches hold for this row too.
                QVERIFY2(out.waitForLine("goes on answering", 20000), qPrintable(out.all()));
                QVERIFY(mainWindowOf(child.processId()));
                QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
            }
        } else {
            // Logout has two steps: the program is asked to save and reports that it has, and only
            // then is it told to end.
            manager.saveYourselfForLogout();
            QTRY_VERIFY_WITH_TIMEOUT(manager.saveDone(), 20000);
            QVERIFY(manager.saveSucceeded());
            // Stored before the session manager may stop the program.
            const std::optional<VivaSession> saved = storedSession(dir.filePath("data"));
            QVERIFY(saved && saved->turns.size() == 1);
            QVERIFY2(SpeechSamples::overlapShare(answer, saved->turns.first().answer) >= 0.5,
                qPrintable(saved->turns.first().answer));
            // Saving alone must not end the program, for a logout can still be called off.
            QVERIFY(child.state() == QProcess::Running);
            manager.die();
        }

        // From here on all four ways of ending meet the same demands.
        QVERIFY2(child.waitForFinished(60000), "kestova did not end");
        // A crash or an unhandled signal would show up as CrashExit.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QString folder;
        const std::optional<VivaSession> session = storedSession(dir.filePath("data"), &folder);
        QVERIFY(session);
        // The viva was broken off, not finished, so the stored phase has to remain the one it was
        // in.
        QCOMPARE(toString(session->phase), QString("questioning"));
        QCOMPARE(session->turns.size(), 1);
        const QATurn &turn = session->turns.first();
        QCOMPARE(turn.question, QString("How did you measure it?"));
        QVERIFY2(SpeechSamples::overlapShare(answer, turn.answer) >= 0.5, qPrintable(turn.answer));
        QVERIFY(!turn.answeredAt); // still open, to be resumed
        // Both movies are finished: their players see their whole length.
        QCOMPARE(session->cameraFile, std::optional<QString>("camera.mov"));
        for (const std::optional<QString> &movie : { session->cameraFile, session->screenFile }) {
            // The screen movie may be missing, and is then passed over; the camera movie was
            // required above.
            if (!movie)
                continue;
            const MediaProbe::Info info = MediaProbe::probe(QDir(folder).filePath(*movie));
            QVERIFY2(info.error.isEmpty(), qPrintable(*movie + ": " + info.error));
            // A movie cut off while recording might open and still show no usable length, so the
            // duration is checked too.
            QVERIFY2(info.duration > 1.0, qPrintable(*movie));
        }
        // Ending the program asked the examiner for nothing more.
        QCOMPARE(server.requests().size(), 1);
    }

    void startsWith500Sessions()
    {
        QTemporaryDir dir;
        // Writes below "data", which startIn() passes to the child as its data home.
        QVERIFY(FixtureSessions::writeMany(dir.filePath("data/Kestova"), 500));
        QProcess kestova;
        startIn(kestova, KESTOVA_EXE, dir);
        closeAndExpectSuccess(kestova, "kestova-500-sessions");
    }

    void quitsCleanlyAfterSpeech_data()
    {
        QTest::addColumn<bool>("whileSpeaking");
        // Each case runs three times, because a failure during shutdown can depend on timing and
        // miss a single run.
        for (int run = 1; run <= 3; ++run) {
            QTest::addRow("after speech, run %d", run) << false;
            QTest::addRow("while speaking, run %d", run) << true;
        }
    }
    void quitsCleanlyAfterSpeech()
    {
        QFETCH(bool, whileSpeaking);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("config/Kestova/Kestova.conf"), QSettings::IniFormat);
        settings.setValue("speakQuestions", true);
        settings.sync();
        QProcess child;
        startIn(child, KESTOVA_CHILD, dir);
        QByteArray out;
        // Searches all output collected so far, so a line that came together with an earlier one
        // is still found. The child's end stops the wait, and the second search then decides.
        auto said = [&](const char *line) {
            return QTest::qWaitFor(
                       [&] {
                           out += child.readAllStandardOutput();
                           return out.contains(line) || child.state() == QProcess::NotRunning;
                       },
                       30000)
                && out.contains(line);
        };
        // The settings window is open too: it does not keep the program running.
        QVERIFY2(said("speaking"), out.constData());
        // In the other rows the window is closed while the voice is still playing.
        if (!whileSpeaking)
            QVERIFY2(said("silent"), out.constData());
        closeAndExpectSuccess(child);
    }

    void aSecondStartBringsTheFirstForward_data()
    {
        QTest::addColumn<bool>("sameDataFolder");
        QTest::newRow("same data folder") << true;
        QTest::newRow("another data folder") << false;
    }

    void aSecondStartBringsTheFirstForward()
    {
        QFETCH(bool, sameDataFolder);
        QTemporaryDir dir, other;
        QProcess first;
        startIn(first, KESTOVA_EXE, dir);
        const std::optional<xcb_window_t> window = waitForWindow(first);
        QVERIFY2(window, "the main window did not appear");
        // Another window on top, as the student's slides would be.
        QWidget cover;
        cover.setGeometry(0, 0, 1920, 1080);
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        // Makes sure the cover really lies on top; otherwise the later check that the window came
        // forward would prove nothing.
        QTRY_VERIFY(stackingPlace(*window) < stackingPlace(xcb_window_t(cover.winId())));

        QProcess second;
        // The folder is the only difference between the two rows, so it alone decides whether the
        // second start gives way to the first.
        startIn(second, KESTOVA_EXE, sameDataFolder ? dir : other);
        if (!sameDataFolder) {
            // Its own folder, its own instance: both run.
            QVERIFY2(waitForWindow(second), "the second window did not appear");
            QCOMPARE(first.state(), QProcess::Running);
            closeAndExpectSuccess(second);
            closeAndExpectSuccess(first);
            return;
        }
        QVERIFY2(second.waitForFinished(30000), "the second start did not end");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // Giving way to the running instance counts as success, not as an error.
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardError().contains("Kestova is already running"));
        QVERIFY(!mainWindowOf(second.processId()));
        // Polled, since the first process raises its window in its own time.
        QTRY_VERIFY(stackingPlace(*window) > stackingPlace(xcb_window_t(cover.winId())));
        QCOMPARE(first.state(), QProcess::Running);

        // The self test needs no window: it runs beside the instance (and fails here, having
        // no examiner).
        QProcess selfTest;
        startIn(selfTest, KESTOVA_EXE, dir, { "--selftest" });
        QVERIFY(selfTest.waitForFinished(60000));
        const QByteArray said = selfTest.readAllStandardOutput() + selfTest.readAllStandardError();
        // The failure is the expected outcome: it shows that the self test ran its course and did
        // not hand over to the running instance.
        QVERIFY2(said.contains("SELFTEST FAILED"), said.constData());
        QVERIFY(!said.contains("already running"));
        cover.hide();
        closeAndExpectSuccess(first);
    }

    // A movie that another process records (an instance on another bus, say) is left as it is
    // by the start-up repair, which repairs the killed movie beside it; once its recorder has
    // been killed, the next start repairs it too.
    void startUpRepairLeavesARecordedMovieAlone()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("data/Kestova");
        VivaSession recording = FixtureSessions::make("Being recorded", 1, VivaPhase::presenting);
        recording.cameraFile = "camera.mov";
        VivaSession killed = FixtureSessions::make("Killed", 60, VivaPhase::presenting);
        killed.cameraFile = "camera.mov";
        QVERIFY(FixtureSessions::write(root, recording));
        QVERIFY(FixtureSessions::write(root, killed));
        // Rebuilds the path of the stored movie: the folder is named by the id in upper case
        // without braces, and the file system may tell cases apart.
        auto movieOf = [&root](const VivaSession &session) {
            return root + "/Sessions/" + session.id.toString(QUuid::WithoutBraces).toUpper()
                + "/camera.mov";
        };
        const QString held = movieOf(recording);
        const QString left = movieOf(killed);

        QProcess recorder;
        startRecorder(recorder, left);
        // The checks inside startRecorder() end only that function, so a failure there has to be
        // asked for here.
        if (QTest::currentTestFailed())
            return;
        // Killing the recorder earlier could leave a file with nothing in it to repair.
        QTRY_VERIFY_WITH_TIMEOUT(MovieRepair::state(left) == MovieRepair::State::Unfinished, 20000);
        recorder.kill();
        QVERIFY(recorder.waitForFinished());
        startRecorder(recorder, held);
        if (QTest::currentTestFailed())
            return;
        // Declared after `recorder`, so it runs before that is destroyed, and also when a failed
        // check returns early. Killing a recorder that has already ended does nothing.
        const auto killRecorder = qScopeGuard([&recorder] {
            recorder.kill();
            recorder.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(MovieRepair::state(held) == MovieRepair::State::Unfinished, 20000);
        // Remembered to find out later whether the file was replaced.
        const ino_t written = inode(held);

        QProcess kestova;
        startIn(kestova, KESTOVA_EXE, dir);
        // The newest session's movie comes first, so once the older one is repaired the held
        // one has had its turn.
        QTRY_VERIFY_WITH_TIMEOUT(MovieRepair::state(left) == MovieRepair::State::Finished, 60000);
        // Three signs that the movie was left alone: it is still unfinished, it is still the same
        // file, and, checked below, it still grows.
        QCOMPARE(MovieRepair::state(held), MovieRepair::State::Unfinished);
        QCOMPARE(inode(held), written);
        const qint64 size = QFileInfo(held).size();
        // Growth at this path shows that the recorder is alive and still writes to the file that
        // bears the name.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(held).size() > size, 20000);
        closeAndExpectSuccess(kestova);

        // Nobody writes to the movie any more, so it is now in the state the other one was in at
        // the first start.
        recorder.kill();
        QVERIFY(recorder.waitForFinished());
        // The same QProcess can be started again because closeAndExpectSuccess() has waited for
        // its end.
        startIn(kestova, KESTOVA_EXE, dir);
        QTRY_VERIFY_WITH_TIMEOUT(MovieRepair::state(held) == MovieRepair::State::Finished, 60000);
        closeAndExpectSuccess(kestova);
    }
};

// QWidget and the X11 connection taken from qGuiApp need a full QApplication.
QTEST_MAIN(TestKestovaProcess)
#include "tst_kestovaprocess.moc"
