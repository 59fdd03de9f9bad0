#include "controllerrig.h"
#include "floatingpanel.h"
#include "floatingpanelcontrol.h"
#include "floatingpanelview.h"
#include "palette.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;
using Kind = VivaStage::Kind;

namespace {

// A rig whose controller makes the real floating panel.
struct PanelRig : ControllerRig
{
    PanelRig()
        : ControllerRig([](ControllerTiming &timing) {
            timing.notesInterval = 20ms;
            timing.interjectionShown = 300ms;
        })
    {
        controller->setPanelFactory(FloatingPanelControl::factory([this](FloatingPanelControl &c) {
            control = &c;
            ++made;
            c.setBringAppToFront([this] { ++broughtToFront; });
        }));
    }

    FloatingPanelView *view() const { return control->panel()->view(); }
    QLabel *clock() const { return view()->findChild<QLabel *>(QStringLiteral("panel.clock")); }
    QLabel *line() const { return view()->findChild<QLabel *>(QStringLiteral("panel.line")); }
    bool clockIsRed() const
    {
        return clock()->palette().color(QPalette::WindowText)
            == Roles::color(Roles::Color::red, clock()->palette());
    }

    FloatingPanelControl *control = nullptr;
    int made = 0;
    int broughtToFront = 0;
};

QString words(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append("w" + QString::number(i));
    return list.join(' ');
}

} // namespace

class TestFloatingPanelControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelFollowsTheViva()
    {
        PanelRig rig;
        rig.settings->setTargetMinutes(12);
        rig.settings->setAllowInterjections(true);
        QVERIFY(rig.startViva());
        QVERIFY(rig.control);
        QVERIFY(rig.control->panel()->isVisible());
        QCOMPARE(rig.clock()->text(), "00:00 / 12:00");
        QCOMPARE(rig.line()->text(), "Listening\u2026");

        // The transcriber's level and unfinished words, without a signal of their own.
        rig.transcriber->pendingText = "so we";
        rig.transcriber->micLevel = 0.85f;
        QVERIFY(PanelRig::until([&] { return rig.line()->text() == "so we"; }));
        QCOMPARE(rig.view()->state().level, 0.85f);
        rig.transcriber->emitFinal(1, 2, "final words");
        QVERIFY(PanelRig::until([&] { return rig.line()->text() == "final words"; }));

        // An interjection replaces the words until it is cleared.
        rig.transcriber->emitFinal(3, 4, words(40));
        QVERIFY(PanelRig::until([&] { return rig.exam->notes.size() == 1; }));
        rig.transcriber->pendingText = "still talking";
        rig.exam->notes.first()->answer("notes", "What is the <b>baseline</b>?");
        QVERIFY(
            PanelRig::until([&] { return rig.line()->text() == "What is the <b>baseline</b>?"; }));
        QCOMPARE(rig.line()->textFormat(), Qt::PlainText);
        QTest::qWait(150);
        QCOMPARE(rig.line()->text(), "What is the <b>baseline</b>?");
        QVERIFY(PanelRig::until([&] { return rig.line()->text() == "still talking"; }));

        // The clock turns red only past the target.
        rig.advance(720s);
        QVERIFY(rig.tickTo(720));
        QCOMPARE(rig.clock()->text(), "12:00 / 12:00");
        QVERIFY(!rig.clockIsRed());
        rig.advance(1s);
        QVERIFY(rig.tickTo(721));
        QCOMPARE(rig.clock()->text(), "12:01 / 12:00");
        QVERIFY(rig.clockIsRed());
    }

    void buttonEndsThePresentationOnce()
    {
        PanelRig rig;
        QVERIFY(rig.startViva());
        rig.transcriber->flushGate.close();
        auto *button = rig.view()->findChild<QPushButton *>();
        button->click();
        button->click();
        QVERIFY(PanelRig::until([&] { return rig.transcriber->flushGate.waiting() == 1; }));
        QTest::qWait(20);
        QCOMPARE(rig.log->matching("transcriber.flush").size(), 1);
        rig.transcriber->flushGate.open();
        QVERIFY(PanelRig::until([&] { return rig.exam->turns.size() == 1; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::examinerThinking));
        QVERIFY(!rig.control->panel()->isVisible());
        QCOMPARE(rig.broughtToFront, 1);
        button->click(); // hidden, and past the presentation: nothing more
        QTest::qWait(20);
        QCOMPARE(rig.exam->turns.size(), 1);
        QCOMPARE(rig.exam->presentationRecords, 1);
    }

    void shownAndHiddenByTheController_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("end of the presentation") << "presentation";
        QTest::newRow("abandoned") << "abandon";
        QTest::newRow("end of the viva") << "viva";
    }
    void shownAndHiddenByTheController()
    {
        QFETCH(QString, ending);
        PanelRig rig;
        QVERIFY(rig.startViva("First"));
        FloatingPanel *panel = rig.control->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(rig.control->globalFrame(), panel->frameGeometry());
        QVERIFY(!rig.control->globalFrame().isEmpty());
        panel->move(40, 40); // dragged by the student

        QCoro::Task<> task;
        if (ending == "presentation") {
            task = rig.controller->endPresentation();
            QVERIFY(PanelRig::until([&] { return rig.exam->turns.size() == 1; }));
            QVERIFY(!panel->isVisible());
            rig.exam->turns.first()->fail("stop here");
        } else if (ending == "abandon") {
            task = rig.controller->abandon();
        } else {
            task = rig.controller->endViva();
            QVERIFY(PanelRig::until([&] { return rig.exam->grades.size() == 1; }));
            QVERIFY(!panel->isVisible());
            rig.exam->grades.first()->fail("stop here");
        }
        QVERIFY(PanelRig::finish(task));
        QVERIFY(!panel->isVisible());
        QVERIFY(rig.control->globalFrame().isNull());

        // The next viva shows the same panel where the student left it, with the new session.
        rig.settings->setTargetMinutes(5);
        QVERIFY(rig.startViva("Second"));
        QCOMPARE(rig.made, 1);
        QCOMPARE(rig.control->panel(), panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->pos(), QPoint(40, 40));
        QCOMPARE(rig.clock()->text(), "00:00 / 05:00");
        QCOMPARE(rig.line()->text(), "Listening\u2026");
    }

    void resumedVivaShowsNoPanel()
    {
        PanelRig rig;
        VivaSession session;
        session.phase = VivaPhase::questioning;
        session.maxQuestions = 8;
        QATurn open;
        open.question = "Still there?";
        session.turns = { open };
        rig.store->save(session);
        QCoro::Task<> task = rig.controller->resume(session);
        QVERIFY(PanelRig::finish(task));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCOMPARE(rig.made, 0);
    }
};

QTEST_MAIN(TestFloatingPanelControl)
#include "tst_floatingpanelcontrol.moc"
