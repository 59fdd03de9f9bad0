// A whole viva without the mouse, under Xvfb: every step is a real key press on the X server
// (XTEST), from the set-up screen to the results, with the real capture and speech objects
// (camera and microphone from test sources, speech through flite into the null sink) and the
// examiner played by a loopback Messages API server. Then the session's menu, the main menu,
// Settings, Keyboard Shortcuts, Help and Quit, by their keys.

#include "liveapp.h"
#include "screens.h"
#include "xkeyboard.h"

#include "focusstyle.h"
#include "sessiondetailview.h"
#include "sidebar.h"
#include "sidebaritem.h"
#include "speechsamples.h"
#include "testservices.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace {

xcb_connection_t *x11()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

class TestKeyboardViva : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    std::unique_ptr<XKeyboard> keys;

    // One real key press, then the event loop until the focus or `until` says it arrived.
    bool press(const QKeySequence &sequence) { return keys->press(sequence); }

    // Tab, as often as it takes, until the widget named `name` has the focus.
    bool tabTo(const QString &name, int limit = 80)
    {
        for (int i = 0; i < limit && focusName() != name; ++i) {
            QWidget *before = QApplication::focusWidget();
            if (!press(QKeySequence(Qt::Key_Tab)))
                return false;
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 5000))
                return false;
        }
        return focusName() == name;
    }

    // What the screen shows once every window has painted its latest state.
    static void shot(QWidget *window, const QString &name)
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                top->repaint();
        }
        QCoreApplication::processEvents();
        Screens::saveFromScreen(window, name);
    }

    // Without a window manager nobody gives the keyboard back to the main window when another
    // window closes: this does what the window manager would.
    bool backTo(QWidget *window)
    {
        if (QApplication::activeWindow() != window)
            window->activateWindow();
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = missingForAWholeViva();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(work.isValid());
        keys = std::make_unique<XKeyboard>(x11());
        QVERIFY2(keys->isReady(), "the X server offers no XTEST");
        // As the program does it.
        FocusStyle::install();
    }

    void wholeVivaFromTheKeyboard()
    {
        const StudentSpeech speech(work.path());
        const QString &presentation = speech.presentation;
        const QString &answer = speech.answer;

        VivaWorld world(work.path(), false);
        QVERIFY(world.started);
        world.enqueueTwoQuestionsAndMarking();
        LiveApp app(world);
        CaptureDevices &devices = app.devices;
        VivaController &controller = app.controller;
        MainWindow &window = *app.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(backTo(&window));
        LiveVivaView *view = app.view();
        QVERIFY(view);
        QSignalSpy closed(&window, &MainWindow::closed);
        QTRY_VERIFY_WITH_TIMEOUT(devices.camera.isRunning(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!devices.screen.displays().isEmpty(), 10000);

        // Set-up: the title, then Start viva.
        QVERIFY2(tabTo("setup.title"), qPrintable(focusName()));
        QVERIFY(keys->type("Keyboard viva"));
        auto *title = view->findChild<QLineEdit *>("setup.title");
        QTRY_COMPARE(title->text(), QString("Keyboard viva"));
        QVERIFY2(tabTo("setup.start"), qPrintable(focusName()));
        shot(&window, "keyboard-setup");
        QVERIFY(press(QKeySequence(Qt::Key_Space)));
        QTRY_VERIFY2_WITH_TIMEOUT(controller.stage().is(VivaStage::Kind::presenting),
            qPrintable(controller.statusLine()), 20000);
        QCOMPARE(controller.session()->title, QString("Keyboard viva"));

        // The presentation, ended with Ctrl+Enter.
        QTest::qWait(1500); // the recogniser settles
        QVERIFY(SpeechSamples::play(speech.presentationWav));
        auto *transcript = view->findChild<QTextEdit *>("presenting.transcriptText");
        QVERIFY(transcript);
        QTRY_VERIFY_WITH_TIMEOUT(
            SpeechSamples::overlapShare(presentation, transcript->toPlainText()) >= 0.6, 15000);
        QVERIFY(backTo(&window)); // the floating panel takes no focus: this changes nothing
        QVERIFY(press(QKeySequence("Ctrl+Return")));
        QTRY_VERIFY2_WITH_TIMEOUT(controller.stage().is(VivaStage::Kind::answering),
            qPrintable(controller.statusLine()), 30000);

        // The answer, finished with Ctrl+Enter.
        QTest::qWait(600);
        QVERIFY(SpeechSamples::play(speech.answerWav));
        auto *heard = view->findChild<QLabel *>("question.answer");
        QTRY_VERIFY_WITH_TIMEOUT(SpeechSamples::overlapShare(answer, heard->text()) >= 0.5, 15000);
        shot(&window, "keyboard-answering");
        QVERIFY(press(QKeySequence("Ctrl+Return")));
        QTRY_VERIFY_WITH_TIMEOUT(controller.currentTurn() && controller.currentTurn()->index == 1
                && controller.stage().is(VivaStage::Kind::answering),
            30000);

        // End viva now, confirmed in its dialog: the focus starts on Cancel, Tab reaches the
        // action.
        QVERIFY2(tabTo("question.endViva"), qPrintable(focusName()));
        QVERIFY(press(QKeySequence(Qt::Key_Space)));
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = window.findChild<QMessageBox *>()) && box->isVisible()
                && QApplication::focusWidget() == box->button(QMessageBox::Cancel),
            10000);
        QVERIFY(press(QKeySequence(Qt::Key_Tab)));
        QTRY_VERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget())
            && static_cast<QPushButton *>(QApplication::focusWidget())->text() == "End and mark");
        shot(&window, "keyboard-end-question");
        QVERIFY(press(QKeySequence(Qt::Key_Space)));
        QTRY_VERIFY2_WITH_TIMEOUT(controller.stage().is(VivaStage::Kind::done),
            qPrintable(controller.statusLine()), 60000);
        QVERIFY(backTo(&window));

        // The results, and the session's tabs by the arrow keys.
        QVERIFY2(tabTo("done.openResults"), qPrintable(focusName()));
        QVERIFY(press(QKeySequence(Qt::Key_Space)));
        const QUuid id = controller.session()->id;
        QTRY_COMPARE(window.selection(), SidebarItem::session(id));
        auto *detail = qobject_cast<SessionDetailView *>(window.detailPage());
        QVERIFY(detail);
        QVERIFY2(tabTo("detail.tab:results"), qPrintable(focusName()));
        QVERIFY(press(QKeySequence(Qt::Key_Right)));
        QTRY_COMPARE(detail->currentTab(), QString("qa"));
        shot(&window, "keyboard-session-qa");

        // The session's menu from the Menu key.
        QVERIFY2(tabTo("sidebar"), qPrintable(focusName()));
        QVERIFY(press(QKeySequence(Qt::Key_Menu)));
        QPointer<QMenu> menu;
        QTRY_VERIFY_WITH_TIMEOUT(
            (menu = window.findChild<QMenu *>("sidebar.menu")) && menu->isVisible(), 5000);
        QVERIFY(press(QKeySequence(Qt::Key_Escape)));
        // Closed, the menu goes away (it is made anew for each session).
        QTRY_VERIFY(!menu);
        QVERIFY(backTo(&window));

        // The main menu (F10), Keyboard Shortcuts from it, closed with Ctrl+W.
        QVERIFY(press(QKeySequence(Qt::Key_F10)));
        QTRY_VERIFY(window.mainMenu()->isVisible());
        QVERIFY(press(QKeySequence(Qt::Key_Down)));
        QVERIFY(press(QKeySequence(Qt::Key_Return)));
        QTRY_VERIFY(window.shortcutsWindow() && window.shortcutsWindow()->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), window.shortcutsWindow());
        QVERIFY(press(QKeySequence("Ctrl+W")));
        QTRY_VERIFY(!window.shortcutsWindow()->isVisible());
        QVERIFY(backTo(&window));

        // Settings (Ctrl+,), closed with Esc; Keyboard Shortcuts (Ctrl+?); Help (F1).
        const QList<std::pair<QKeySequence, std::function<QWidget *()>>> windows {
            { QKeySequence("Ctrl+,"), [&] { return window.settingsWindow(); } },
            { QKeySequence("Ctrl+?"), [&] { return window.shortcutsWindow(); } },
            { QKeySequence(Qt::Key_F1), [&] { return window.helpWindow(); } },
        };
        for (const auto &[key, opened] : windows) {
            QVERIFY(press(key));
            QTRY_VERIFY2(opened() && opened()->isVisible(), qPrintable(key.toString()));
            QTRY_COMPARE(QApplication::activeWindow(), opened());
            QVERIFY(press(QKeySequence(Qt::Key_Escape)));
            QTRY_VERIFY2(!opened()->isVisible(), qPrintable(key.toString()));
            QVERIFY(backTo(&window));
        }

        // Quit with Ctrl+Q: no viva runs, so nothing is asked.
        QVERIFY(press(QKeySequence("Ctrl+Q")));
        QTRY_COMPARE(closed.size(), 1);

        QCOMPARE(world.store.session(id)->turns.size(), 2);
        QVERIFY(
            SpeechSamples::overlapShare(answer, world.store.session(id)->turns[0].answer) >= 0.5);
        QCOMPARE(world.server.requests().size(), 3);
    }
};

QTEST_MAIN(TestKeyboardViva)
#include "tst_keyboardviva.moc"
