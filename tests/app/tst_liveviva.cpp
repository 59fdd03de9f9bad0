// The live viva frame and its set-up screen on the controller rig: which screen each stage
// shows, the set-up screen's life (its title kept among idle, starting and error, a fresh one
// after any other stage or a trip to another page), its appearance work, and its form.

#include "liveframe.h"
#include "screens.h"

#include "doneview.h"
#include "markingview.h"
#include "presentingview.h"
#include "questionview.h"
#include "setupview.h"
#include "stepperrow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using Kind = VivaStage::Kind;
using Screen = LiveVivaView::Screen;

// Both enums are columns in the data tables below, and Qt Test keeps the cells as QMetaType
// values. The macros must stand at global scope.
Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(Roles::Color)

namespace {

// Holds a start in "starting" until the test lets the camera's recording begin.
void holdStart(LiveFrame &frame)
{
    // Whoever closes the gate must open it again, or the stage stays at starting. The gate's
    // waiting() count tells when the start has reached it.
    frame.rig.camera->startGate.close();
}

// Brings the viva to the error stage by way of a refused examiner turn, after a complete
// presentation. Unlike a failed start, this leaves the camera recording, which
// appearanceLeavesARecordingCameraAlone relies on.
bool failExaminerTurn(LiveFrame &frame)
{
    if (!frame.rig.startViva())
        return false;
    frame.rig.pendingEnd = frame.rig.controller->endPresentation();
    if (!ControllerRig::until([&] { return frame.rig.exam->turns.size() == 1; }))
        return false;
    // The request must have arrived before it can be refused, hence the wait above.
    frame.rig.exam->turns.last()->fail(QStringLiteral("the examiner is away"));
    return ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::error); });
}

} // namespace

// Screens are found by their type and compared by pointer: the same pointer means the widget, and
// what was typed into it, has been kept. Each test that shows a frame builds its own, with its own
// fakes, settings and log.
class TestLiveViva : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Eight stages map onto five screens. Idle, starting and error share the set-up screen, and
    // thinking and answering share the question screen.
    void stageTable_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Screen>("screen");
        QTest::newRow("idle") << Kind::idle << Screen::setup;
        QTest::newRow("starting") << Kind::starting << Screen::setup;
        QTest::newRow("error") << Kind::error << Screen::setup;
        QTest::newRow("presenting") << Kind::presenting << Screen::presenting;
        QTest::newRow("examinerThinking") << Kind::examinerThinking << Screen::question;
        QTest::newRow("answering") << Kind::answering << Screen::question;
        QTest::newRow("marking") << Kind::marking << Screen::marking;
        QTest::newRow("done") << Kind::done << Screen::done;
    }
    // The mapping is a static function of the stage's kind, so it can be checked for stages that
    // are hard to reach in a real run.
    void stageTable()
    {
        QFETCH(Kind, kind);
        QFETCH(Screen, screen);
        QCOMPARE(LiveVivaView::screenFor(VivaStage(kind)), screen);
    }

    // The real stages of one viva, each showing its screen; thinking and answering share one.
    void stagesShowTheirScreens()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(frame.screen<SetupView>());
        QCOMPARE(frame.view->windowTitle(), QString("Mock viva"));
        QVERIFY(frame.rig.startViva());
        QVERIFY(frame.screen<PresentingView>());
        frame.rig.pendingEnd = frame.rig.controller->endPresentation();
        QVERIFY(ControllerRig::until(
            [&] { return frame.rig.controller->stage().is(Kind::examinerThinking); }));
        // The pointer is kept for the comparison after the examiner's reply, where the same widget
        // must still be on show.
        QuestionView *question = frame.screen<QuestionView>();
        QVERIFY(question);
        // The stage turns to thinking before the request is made, so the request needs a wait of
        // its own before turns.last() is used.
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->turns.size() == 1; }));
        frame.rig.exam->turns.last()->succeed(
            FakeExaminer::turn(FakeExaminer::question("Thanks.", "Why?")));
        QVERIFY(ControllerRig::until(
            [&] { return frame.rig.controller->stage().is(Kind::answering); }));
        // Not merely a question screen again but the same object, so nothing in it is lost between
        // thinking and answering.
        QCOMPARE(frame.screen<QuestionView>(), question);
        QCoro::Task<> end = frame.rig.controller->endViva();
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::marking); }));
        QVERIFY(frame.screen<MarkingView>());
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->grades.size() == 1; }));
        // An empty scorecard is enough to finish the marking, and with no earlier marked session
        // the done stage follows directly.
        frame.rig.exam->grades.last()->succeed(Scorecard {});
        QVERIFY(ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::done); }));
        QVERIFY(frame.screen<DoneView>());
        // The done screen stays through a trip elsewhere, until "New viva".
        frame.roundTrip();
        QVERIFY(frame.screen<DoneView>());
        frame.rig.controller->reset();
        QVERIFY(frame.screen<SetupView>());
    }

    // One start is held, then made to fail, and the same set-up widget must live through all three
    // stages with its title.
    void titleKeptAmongIdleStartingAndError()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        FIND_NAMED(QLineEdit, title, setup, "setup.title");
        QTest::keyClicks(title, "Dress rehearsal");
        // Two arrangements work together: the closed camera gate keeps the stage at starting for
        // as long as the checks need, and the transcriber's failure then turns the start into an
        // error once the gate opens.
        frame.rig.transcriber->startFailure = QStringLiteral("no model");
        holdStart(frame);
        FIND_NAMED(QPushButton, start, setup, "setup.start");
        start->click();
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::starting); }));
        // The start has really arrived at the camera, so the checks that follow see a settled
        // starting state.
        QVERIFY(ControllerRig::until([&] { return frame.rig.camera->startGate.waiting() == 1; }));
        QCOMPARE(frame.screen<SetupView>(), setup);
        FIND_NAMED(QWidget, starting, setup, "setup.starting");
        QVERIFY(starting->isVisible());
        // The start button gives way to the progress notice, so a second start cannot be clicked.
        QVERIFY(!start->isVisible());
        Screens::save(&frame.window, "setup-starting");

        frame.rig.camera->startGate.open();
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::error); }));
        QCOMPARE(frame.screen<SetupView>(), setup);
        QCOMPARE(title->text(), QString("Dress rehearsal"));
        FIND_NAMED(QLabel, error, setup, "setup.errorText");
        QVERIFY(error->isVisible());
        // The label shows the stage's own message, and the plain format on the next line keeps any
        // tags in it as characters.
        QCOMPARE(error->text(), frame.rig.controller->stage().message);
        QCOMPARE(error->textFormat(), Qt::PlainText);
        // After a failure the viva can be started again from the same screen.
        QVERIFY(start->isVisible() && start->isEnabled());
        Screens::save(&frame.window, "setup-error");
    }

    // While the system's sharing dialog is open the start cannot go on, and the set-up screen has
    // to say what it is waiting for.
    void theSharingDialogIsSaidWhileItWaits()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        // The gate takes the place of the user's choice, so it must be closed before the start is
        // clicked.
        frame.rig.screen->choiceGate.close();
        FIND_NAMED(QPushButton, start, setup, "setup.start");
        start->click();
        QVERIFY(ControllerRig::until([&] { return frame.rig.screen->choiceGate.waiting() == 1; }));
        FIND_NAMED(QWidget, starting, setup, "setup.starting");
        QVERIFY(starting->isVisible());
        QVERIFY(ControllerRig::until([&] {
            return frame.rig.controller->statusLine() == "Choose a screen or window to share…";
        }));
        // Guards the search below, which would have nothing to look through without labels.
        QVERIFY(!setup->findChildren<QLabel *>().isEmpty());
        bool shown = false;
        // The test does not depend on which label carries the line. It must be visible, though,
        // since a hidden label with the right text would not help the user.
        for (const QLabel *label : setup->findChildren<QLabel *>())
            shown = shown
                || (label->isVisible() && label->text() == frame.rig.controller->statusLine());
        QVERIFY(shown);
        Screens::save(&frame.window, "setup-sharing-dialog");
        // Opening the gate lets the start run through to presenting, which shows that the wait
        // held it up and did not break it.
        frame.rig.screen->choiceGate.open();
        QVERIFY(ControllerRig::until(
            [&] { return frame.rig.controller->stage().is(Kind::presenting); }));
    }

    void freshSetupAfterAViva()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QTest::keyClicks(frame.view->findChild<QLineEdit *>("setup.title"), "First");
        QVERIFY(frame.rig.startViva());
        // The stage has been through presenting, so the title typed before must not come back when
        // the viva returns to idle.
        QCoro::Task<> abandon = frame.rig.controller->abandon();
        QVERIFY(ControllerRig::finish(abandon));
        SetupView *setup = frame.screen<SetupView>();
        QVERIFY(setup);
        FIND_NAMED(QLineEdit, title, setup, "setup.title");
        QCOMPARE(title->text(), QString());
    }

    void freshSetupAfterARoundTrip()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        SetupView *before = frame.screen<SetupView>();
        QTest::keyClicks(before->findChild<QLineEdit *>("setup.title"), "Typed");
        // The first screen's two camera calls must be in the log before the trip. Only then do
        // four entries mean that the new screen made two more.
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.log->matching("camera.").size() == 2; }));
        frame.roundTrip();
        SetupView *after = frame.screen<SetupView>();
        QVERIFY(after && after != before);
        QCOMPARE(after->typedTitle(), QString());
        // Its appearance work runs again.
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.log->matching("camera.").size() == 4; }));
    }

    // Building the frame must not touch the camera; only showing the screen does. Access is asked
    // for before the start, and the log keeps that order.
    void appearanceAsksThenStartsTheCamera()
    {
        LiveFrame frame;
        QCOMPARE(frame.rig.log->matching("camera."), QStringList());
        QVERIFY(frame.show());
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.log->matching("camera.").size() == 2; }));
        QCOMPARE(frame.rig.log->matching("camera."),
            QStringList({ "camera.requestAccess", "camera.start" }));
    }

    // A failed examiner turn leaves the recording running; the set-up screen that follows must
    // not rebuild the camera's inputs under it.
    void appearanceLeavesARecordingCameraAlone()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(failExaminerTurn(frame));
        // Confirms the situation the test is about. If the camera were not recording, a missing
        // start would say nothing.
        QVERIFY(frame.rig.camera->recording);
        QVERIFY(frame.screen<SetupView>());
        // The log is emptied so that the calls from the first set-up screen and the viva do not
        // count.
        frame.rig.log->clear();
        frame.roundTrip();
        QVERIFY(ControllerRig::until(
            [&] { return frame.rig.log->matching("camera.requestAccess").size() == 1; }));
        // The request has come, and a start would follow it. The short wait gives such a start the
        // chance to show up before the log is compared.
        QTest::qWait(20);
        QCOMPARE(frame.rig.log->matching("camera."), QStringList({ "camera.requestAccess" }));
    }

    // The number starts at the count of sessions plus one and goes up until the title is free.
    // Gaps below the start are not filled.
    void placeholderSkipsTitlesInUse_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("none") << QStringList() << "Mock viva #1";
        QTest::newRow("count plus one") << QStringList { "Old", "Older" } << "Mock viva #3";
        // #2 was deleted: two sessions left, and #3 is taken.
        QTest::newRow("after a deletion")
            << QStringList { "Mock viva #1", "Mock viva #3" } << "Mock viva #4";
        // Three sessions give #4, which is taken, and #5 is free. The title #6 plays no part.
        QTest::newRow("several taken")
            << QStringList { "Mock viva #3", "Mock viva #4", "Mock viva #6" } << "Mock viva #5";
        // Titles are compared exactly: a blank at the end or a small first letter makes a
        // different title, so #3 can still be used.
        QTest::newRow("similar titles are free")
            << QStringList { "Mock viva #3 ", "mock viva #3" } << "Mock viva #3";
    }
    void placeholderSkipsTitlesInUse()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, placeholder);
        QList<VivaSession> stored;
        for (const QString &title : titles) {
            VivaSession session;
            session.title = title;
            stored.append(session);
        }
        QCOMPARE(SetupView::placeholderTitle(stored), placeholder);
    }

    // Only a truly empty field takes the placeholder. Blanks count as a title, and nothing is
    // trimmed.
    void placeholderAndTitlePassedOn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty: the placeholder") << QString() << "Mock viva #5";
        QTest::newRow("blanks: as typed") << "   "
                                          << "   ";
        QTest::newRow("untrimmed") << " Final run "
                                   << " Final run ";
    }
    void placeholderAndTitlePassedOn()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        LiveFrame frame;
        // Four stored sessions whose titles do not clash make the placeholder #5. They must be
        // saved before the frame is shown and the field is filled.
        for (int i = 0; i < 4; ++i) {
            VivaSession session;
            session.title = QStringLiteral("Old %1").arg(i);
            QVERIFY(frame.rig.store->save(session));
        }
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        FIND_NAMED(QLineEdit, title, setup, "setup.title");
        QCOMPARE(title->placeholderText(), QString("Mock viva #5"));
        // For the first row this types nothing, so the field keeps showing its placeholder.
        QTest::keyClicks(title, typed);
        // Return in the title field starts nothing.
        QTest::keyClick(title, Qt::Key_Return);
        QVERIFY(frame.rig.controller->stage().is(Kind::idle));
        setup->findChild<QPushButton *>("setup.start")->click();
        QVERIFY(ControllerRig::until(
            [&] { return frame.rig.controller->stage().is(Kind::presenting); }));
        // The session's title is read after the start, so the whole way from the field through the
        // button to the controller is covered.
        QCOMPARE(frame.rig.controller->session()->title, stored);
    }

    // The text depends on both the state and the backend, the colour on the state alone: secondary
    // when ready, orange when something has to be done.
    void readinessLine_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Roles::Color>("role");
        QTest::newRow("claude code ready")
            << true << "claudeCode"
            << "Examiner runs through Claude Code (your subscription)." << Roles::Color::secondary;
        QTest::newRow("api ready")
            << true << "api"
            << "Examiner runs through the Anthropic API." << Roles::Color::secondary;
        QTest::newRow("claude code missing")
            << false << "claudeCode"
            << "Claude Code CLI not found — check Settings (Ctrl+,)." << Roles::Color::orange;
        QTest::newRow("no key") << false << "api"
                                << "Add your Anthropic API key in Settings (Ctrl+,) to start."
                                << Roles::Color::orange;
    }
    void readinessLine()
    {
        QFETCH(bool, ready);
        QFETCH(QString, backend);
        QFETCH(QString, text);
        QFETCH(Roles::Color, role);
        QCOMPARE(SetupView::readinessText(ready, backend), text);
        QCOMPARE(SetupView::readinessRole(ready), role);
    }

    // Readiness can change while the screen is open. A change in the settings is taken up at once,
    // while a change on the disk is seen only when the window is activated.
    void startFollowsReadiness()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        FIND_NAMED(QPushButton, start, setup, "setup.start");
        FIND_NAMED(QLabel, readiness, setup, "setup.readiness");
        QVERIFY(start->isEnabled());
        frame.rig.makeReady(false);
        QVERIFY(!start->isEnabled());
        // The rig runs with the API backend until the test changes it, so this is the message
        // about the key.
        QCOMPARE(readiness->text(), SetupView::readinessText(false, "api"));
        Screens::save(&frame.window, "setup-not-ready");

        // Installing the command-line tool is noticed when the window is activated again.
        QTemporaryDir home;
        // HOME is kept here and put back below, because the variable belongs to the whole process
        // and later tests would see the change.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const QString tool = home.filePath("bin/claude");
        // The path is set before the file exists, so choosing the command-line backend leaves the
        // start disabled.
        frame.rig.settings->setCliPath(tool);
        frame.rig.settings->setBackend("claudeCode");
        QVERIFY(!start->isEnabled());
        QVERIFY(QDir().mkpath(home.filePath("bin")));
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        // The file has to be executable to count as a tool, and owner rights are enough.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The tool is complete by now, yet nothing has looked again, so the button stays disabled
        // until the event below.
        QVERIFY(!start->isEnabled());
        QEvent activate(QEvent::WindowActivate);
        // sendEvent delivers the event before it returns, so the screen has already checked again
        // when HOME is put back and the button is read.
        QCoreApplication::sendEvent(&frame.window, &activate);
        qputenv("HOME", oldHome);
        QVERIFY(start->isEnabled());
        QCOMPARE(readiness->text(), SetupView::readinessText(true, "claudeCode"));
    }

    // Each control writes straight to its setting and also follows a change made elsewhere. Where
    // both directions are tested, the setting is changed first and the control is used afterwards.
    void formatWritesItsSettings()
    {
        LiveFrame frame;
        // Half a minute cannot be seen in the row, which shows whole minutes and cuts the rest.
        // Merely showing 14 must not write 14 back, so the setting is checked as well.
        frame.rig.settings->setTargetMinutes(14.5);
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        FIND_NAMED(StepperRow, target, setup, "setup.targetMinutes");
        QCOMPARE(target->text(), QString("Presentation target: 14 min"));
        QCOMPARE(frame.rig.settings->targetMinutes(), 14.5);
        // The last button steps up and the first steps down. The step is added to the stored 14.5
        // and not to the 14 on display, which gives 15.5.
        target->findChildren<QToolButton *>().last()->click();
        QCOMPARE(frame.rig.settings->targetMinutes(), 15.5);
        QCOMPARE(target->text(), QString("Presentation target: 15 min"));
        QCOMPARE(StepperRow::stepped(39.5, 1, 3, 40), 40.0);
        QCOMPARE(StepperRow::stepped(3, -1, 3, 40), 3.0);

        FIND_NAMED(StepperRow, questions, setup, "setup.maxQuestions");
        frame.rig.settings->setMaxQuestions(8);
        QCOMPARE(questions->text(), QString("Maximum questions: 8"));
        questions->findChildren<QToolButton *>().first()->click();
        QCOMPARE(frame.rig.settings->maxQuestions(), 7);

        FIND_NAMED(QComboBox, style, setup, "setup.panelStyle");
        QCOMPARE(style->count(), 3);
        style->setCurrentIndex(style->findText("Technical specialist"));
        // QComboBox emits activated only when the user picks an entry, so after setCurrentIndex
        // the test has to emit it. The setting is written in answer to that signal.
        Q_EMIT style->activated(style->currentIndex());
        QCOMPARE(frame.rig.settings->panelStyle(), QString("technical"));

        FIND_NAMED(QCheckBox, speak, setup, "setup.speakQuestions");
        // The value before the click is kept, so the test does not depend on the default.
        const bool before = frame.rig.settings->speakQuestions();
        speak->click();
        QCOMPARE(frame.rig.settings->speakQuestions(), !before);
        FIND_NAMED(QCheckBox, interject, setup, "setup.allowInterjections");
        frame.rig.settings->setAllowInterjections(false);
        QVERIFY(!interject->isChecked());
        interject->click();
        QVERIFY(frame.rig.settings->allowInterjections());
    }

    // Thousands of tokens are cut and not rounded: 48900 gives 48k and 999 gives 0k. Only a count
    // of one takes the singular; zero is written with the plural.
    void knowledgeLine_data()
    {
        QTest::addColumn<qsizetype>("files");
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<QString>("text");
        // Cells must have exactly the column's type, which Qt Test checks when the row is filled.
        // A plain 12 would be an int, hence the conversions.
        QTest::newRow("12 files") << qsizetype(12) << qint64(48900) << "12 documents (≈48k tokens)";
        QTest::newRow("999 tokens") << qsizetype(1) << qint64(999) << "1 document (≈0k tokens)";
        QTest::newRow("1000 tokens") << qsizetype(1) << qint64(1000) << "1 document (≈1k tokens)";
        QTest::newRow("none") << qsizetype(0) << qint64(0) << "0 documents (≈0k tokens)";
    }
    void knowledgeLine()
    {
        QFETCH(qsizetype, files);
        QFETCH(qint64, tokens);
        QFETCH(QString, text);
        QCOMPARE(SetupView::knowledgeLine(files, tokens), text);
    }

    // The picker holds the rubric's id as item data and its module name as text. The tags in the
    // name show that it is passed on unchanged.
    void rubricPickerAndSettingsLink()
    {
        LiveFrame frame;
        Rubric own = RubricLibrary::blank();
        own.module = QStringLiteral("My module <b>bold</b>");
        frame.rig.rubrics->save(own, "mine");
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        FIND_NAMED(QComboBox, rubric, setup, "setup.rubric");
        // The built-in rubric comes first, followed by the one saved above.
        QCOMPARE(rubric->count(), 2);
        QCOMPARE(rubric->itemData(0).toString(), QString("builtin"));
        QCOMPARE(rubric->currentIndex(), rubric->findData(frame.rig.rubrics->activeID()));
        const int mine = rubric->findData("mine");
        QCOMPARE(rubric->itemText(mine), own.module);
        rubric->setCurrentIndex(mine);
        // As with the panel style, the choice takes effect through activated, which a change of
        // index in code does not emit.
        Q_EMIT rubric->activated(mine);
        QCOMPARE(frame.rig.rubrics->activeID(), QString("mine"));

        // The set-up screen's link comes out as a signal of the live view, so the spy sits on the
        // view and not on the button.
        QSignalSpy settings(frame.view, &LiveVivaView::settingsRequested);
        FIND_NAMED(QPushButton, link, setup, "setup.settingsLink");
        link->click();
        QCOMPARE(settings.size(), 1);
        Screens::save(&frame.window, "setup-idle");
    }
};

// As the class with Q_OBJECT lives in this source file, its moc output is included after it.
KESTOVA_OFFSCREEN_TEST_MAIN(TestLiveViva)
#include "tst_liveviva.moc"
