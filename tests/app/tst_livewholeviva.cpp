// One whole viva through the live screens, with the real capture and speech objects: camera
// and microphone from test sources, speech synthesised with flite into the null sink and heard
// from its monitor, the questions read aloud, and the examiner played by a loopback Messages
// API server. The test drives the screens only: Start, Ctrl+Enter, Finish answer, End viva now.

#include "liveapp.h"
#include "screens.h"

#include "appsettings.h"
#include "dialogs.h"
#include "knowledgebase.h"
#include "livevivaview.h"
#include "loopbackserver.h"
#include "mainwindow.h"
#include "rubriclibrary.h"
#include "sessionstore.h"
#include "sidebaritem.h"
#include "speechsamples.h"
#include "tempdataroot.h"
#include "testservices.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

template <typename T> T *named(QWidget *root, const char *name)
{
    return root->findChild<T *>(QLatin1String(name));
}

} // namespace

// There is one long test because each step starts from the stage the step before it left:
// presenting, two questions, marking, results. The speech samples and the app's world are both
// given paths in the same temporary directory, which lives as long as the test object.
class TestLiveWholeViva : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

private Q_SLOTS:
    // A failed check here makes Qt Test skip the whole viva, so a machine lacking a needed tool
    // reports what is missing at once instead of running into a long time-out later.
    void initTestCase()
    {
        const QString missing = missingForAWholeViva();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(work.isValid());
    }

    void wholeVivaThroughTheScreens()
    {
        const StudentSpeech speech(work.path());
        const QString &presentation = speech.presentation;
        const QString &answer = speech.answer;

        VivaWorld world(work.path(), true);
        QVERIFY(world.started);
        // The names bind to the members of the world by position, so reordering or adding members
        // there means changing this line too.
        auto &[root, server, serverUp, settingsFile, settings, store, kb, rubrics] = world;
        // The replies are queued before the app exists, so the server has them ready when the
        // first request arrives.
        world.enqueueTwoQuestionsAndMarking();

        LiveApp app(world);
        CaptureDevices &devices = app.devices;
        VivaController &controller = app.controller;
        MainWindow &window = *app.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.selection(), SidebarItem::newViva());
        LiveVivaView *view = app.view();
        QVERIFY(view);
        QSignalSpy opened(view, &LiveVivaView::openSessionRequested);
        // Whatever is asked through Dialogs is accepted at once, so no question can hold up the
        // run.
        Dialogs::setResponder([](const Dialogs::Request &) {
            return Dialogs::Answer { true, {} };
        });

        QTRY_VERIFY_WITH_TIMEOUT(devices.camera.isRunning(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!devices.screen.displays().isEmpty(), 10000);
        QTest::keyClicks(named<QLineEdit>(view, "setup.title"), "Whole viva");
        named<QPushButton>(view, "setup.start")->click();
        QTRY_VERIFY2_WITH_TIMEOUT(controller.stage().is(VivaStage::Kind::presenting),
            qPrintable(controller.statusLine()), 20000);
        QTest::qWait(1500); // the recogniser settles
        QVERIFY(SpeechSamples::play(speech.presentationWav));
        auto *transcript = named<QTextEdit>(view, "presenting.transcriptText");
        QVERIFY(transcript);
        // Recognised speech rarely matches the script word for word, so a share of the words is
        // enough: 0.6 for the presentation, 0.5 for the shorter check on the answer.
        QTRY_VERIFY_WITH_TIMEOUT(
            SpeechSamples::overlapShare(presentation, transcript->toPlainText()) >= 0.6, 15000);
        Screens::saveFromScreen(&window, "whole-presenting");

        // Key shortcuts are delivered to the active window, so it has to be active before
        // Ctrl+Enter is sent.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY2_WITH_TIMEOUT(controller.stage().is(VivaStage::Kind::answering),
            qPrintable(controller.statusLine()), 30000);
        auto *question = named<QLabel>(view, "question.text");
        QVERIFY(question);
        QCOMPARE(question->text(), QString("How did you measure it?"));
        // The question is read aloud first; the microphone is muted meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!devices.speaker.isSpeaking(), 30000);
        QTest::qWait(600);
        QVERIFY(SpeechSamples::play(speech.answerWav));
        auto *heard = named<QLabel>(view, "question.answer");
        QTRY_VERIFY_WITH_TIMEOUT(SpeechSamples::overlapShare(answer, heard->text()) >= 0.5, 15000);
        Screens::saveFromScreen(&window, "whole-answering");
        named<QPushButton>(view, "question.finish")->click();
        // The stage was already answering before the click, so it can't show progress alone. Turn
        // indexes count from 0, so index 1 is the second question.
        QTRY_VERIFY_WITH_TIMEOUT(controller.currentTurn() && controller.currentTurn()->index == 1
                && controller.stage().is(VivaStage::Kind::answering),
            30000);
        QCOMPARE(named<QLabel>(view, "question.text")->text(), QString("What did you find?"));

        // The viva ends with the second question still open; the stored session is expected to
        // hold both turns all the same.
        named<QPushButton>(view, "question.endViva")->click();
        QTRY_VERIFY2_WITH_TIMEOUT(controller.stage().is(VivaStage::Kind::done),
            qPrintable(controller.statusLine()), 60000);
        auto *mark = named<QLabel>(view, "done.mark");
        QVERIFY(mark);
        QCOMPARE(mark->text(), QString("64"));
        Screens::saveFromScreen(&window, "whole-done");

        named<QPushButton>(view, "done.openResults")->click();
        // There is no wait here: the signal has to be emitted within the click itself.
        QCOMPARE(opened.size(), 1);
        const QUuid id = opened[0][0].toUuid();
        QCOMPARE(id, controller.session()->id);
        QCOMPARE(window.selection(), SidebarItem::session(id));
        QVERIFY(store.session(id).has_value());
        QCOMPARE(store.session(id)->turns.size(), 2);
        QVERIFY(SpeechSamples::overlapShare(answer, store.session(id)->turns[0].answer) >= 0.5);
        // One request for each of the two questions and one for the marking; a repeated request
        // would make it four.
        QCOMPARE(server.requests().size(), 3);
        Dialogs::setResponder({});
    }
};

QTEST_MAIN(TestLiveWholeViva)
#include "tst_livewholeviva.moc"
