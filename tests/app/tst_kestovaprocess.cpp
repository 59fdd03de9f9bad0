// The kestova program in its own process under Xvfb: it starts with 500 stored sessions and
// quits through its window's close; with the examiner's voice playing into PulseAudio it still
// ends with status 0, run after run.

#include "fixturesessions.h"
#include "neuralmodel.h"
#include "screens.h"
#include "testservices.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <optional>

namespace {

xcb_connection_t *x11()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = x11();
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_connection_t *c = x11();
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
    QByteArray value;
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
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const QByteArray pidBytes = property(children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (pidBytes.size() != 4 || *reinterpret_cast<const quint32 *>(pidBytes.data()) != pid)
            continue;
        const QString title
            = QString::fromUtf8(property(children[i], atom("_NET_WM_NAME"), atom("UTF8_STRING")));
        if (title != u"Kestova" && !title.endsWith(QStringLiteral(" — Kestova")))
            continue;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found = children[i];
        free(attributes);
    }
    free(tree);
    return found;
}

// What a window manager's close button sends.
void closeWindow(xcb_window_t window)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(
        x11(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(x11());
}

// Waits until the child has printed `line` (all it printed gathers in out), or has ended.
bool printed(QProcess &child, QByteArray &out, const char *line, int limitMs)
{
    return QTest::qWaitFor(
               [&] {
                   out += child.readAllStandardOutput();
                   return out.contains(line) || child.state() == QProcess::NotRunning;
               },
               limitMs)
        && out.contains(line);
}

} // namespace

class TestKestovaProcess : public QObject
{
    Q_OBJECT

    void startIn(QProcess &process, const QString &program, const QTemporaryDir &dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("KESTOVA_TTS_ENGINE", "flite");
        env.insert("KESTOVA_CHILD_SAY", "The examiner would like to ask about your baseline.");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.start();
    }

    // Waits for the window, then closes it and expects the program to end with status 0.
    void closeAndExpectSuccess(QProcess &process, const QString &screenshot = {})
    {
        std::optional<xcb_window_t> window;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (window = mainWindowOf(process.processId())).has_value(); }, 20000),
            "the main window did not appear");
        if (!screenshot.isEmpty()) {
            QTest::qWait(500); // the first paint
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(*window);
            QVERIFY(shot.save(QDir(Screens::screenshotDir()).filePath(screenshot + ".png")));
        }
        closeWindow(*window);
        QVERIFY2(process.waitForFinished(30000), "kestova did not quit");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("x11") || !testServiceUp("pulse"))
            QFAIL("needs Xvfb and PulseAudio: run under scripts/with-test-services");
        QVERIFY(x11());
    }

    void startsWith500Sessions()
    {
        QTemporaryDir dir;
        QVERIFY(FixtureSessions::writeMany(dir.filePath("data/Kestova"), 500));
        QProcess kestova;
        startIn(kestova, KESTOVA_EXE, dir);
        closeAndExpectSuccess(kestova, "kestova-500-sessions");
    }

    // The neural voice synthesises on a thread of its own and plays through GStreamer: a quit
    // while it speaks, or while it loads, ends as cleanly.
    void quitsCleanlyWithTheNeuralVoice_data()
    {
        QTest::addColumn<bool>("whileSpeaking");
        QTest::newRow("after speech") << false;
        QTest::newRow("while speaking") << true;
    }
    void quitsCleanlyWithTheNeuralVoice()
    {
        QFETCH(bool, whileSpeaking);
        QString voice;
        try {
            voice = NeuralModel::preparedVoice();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QTemporaryDir dir;
        // The model store of the program's data finds the voice ready.
        QVERIFY(QDir().mkpath(dir.filePath("data/Kestova/models")));
        QVERIFY(QFile::link(QFileInfo(voice).absolutePath(),
            dir.filePath("data/Kestova/models/piper-en_GB-cori-high")));
        QSettings settings(dir.filePath("config/Kestova/Kestova.conf"), QSettings::IniFormat);
        settings.setValue("speakQuestions", true);
        settings.setValue("examinerVoice", "piper-en_GB-cori-high");
        settings.sync();
        QProcess child;
        startIn(child, KESTOVA_CHILD, dir);
        QByteArray out;
        auto said = [&](const char *line) { return printed(child, out, line, 60000); };
        QVERIFY2(said("voice: piper"), out.constData());
        QVERIFY2(said("speaking"), out.constData());
        if (!whileSpeaking)
            QVERIFY2(said("silent"), out.constData());
        closeAndExpectSuccess(child);
    }

    void quitsCleanlyAfterSpeech_data()
    {
        QTest::addColumn<bool>("whileSpeaking");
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
        auto said = [&](const char *line) { return printed(child, out, line, 30000); };
        // The settings window is open too: it does not keep the program running.
        QVERIFY2(said("speaking"), out.constData());
        if (!whileSpeaking)
            QVERIFY2(said("silent"), out.constData());
        closeAndExpectSuccess(child);
    }
};

QTEST_MAIN(TestKestovaProcess)
#include "tst_kestovaprocess.moc"
