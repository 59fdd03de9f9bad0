// The session detail screen: the header for marked and unmarked sessions, the two session
// buttons at every controller stage, the tabs across newer copies, and resuming or re-marking
// through the real controller (with fake capture and a fake examiner).

#include "controllerrig.h"
#include "criterionrow.h"
#include "deltalabel.h"
#include "desktop.h"
#include "markbadge.h"
#include "resultsessions.h"
#include "resultsview.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "sessionfile.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using namespace ResultSessions;
using Kind = VivaStage::Kind;
using Rig = ControllerRig;

namespace {

// Takes the scorecard out of a throwaway session built by marked(), so a test can attach marks to
// a session or hand them to the fake examiner. The dereference relies on marked() filling the
// scorecard.
Scorecard scorecard(double mark)
{
    return *marked(mark, day(1)).scorecard;
}

// Gives an empty string when no such label exists, so a missing label fails the comparison with
// its expected text instead of crashing. Tests that need a label to be absent ask findChild()
// themselves.
QString labelText(QWidget *parent, const char *name)
{
    auto *label = parent->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

// Some tests call the static functions of the view directly. The others build a view on a fresh
// rig, so nothing stored or running in one test reaches the next.
class TestSessionDetail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Crosses eight controller stages with five kinds of session, which makes forty rows. Whether
    // a button is shown depends on the session alone; whether it is enabled depends on the stage
    // too.
    void actions_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<VivaStage>("stage");
        QTest::addColumn<bool>("resumeShown");
        QTest::addColumn<bool>("resumeEnabled");
        QTest::addColumn<bool>("retryShown");
        QTest::addColumn<bool>("retryEnabled");
        QTest::addColumn<QString>("retryLabel");
        // Stage: resume enabled when shown, re-marking label, re-marking enabled (with a
        // transcript). Re-marking is also refused while another viva runs: it would take the
        // controller from that viva while its capture goes on.
        const struct
        {
            const char *name;
            VivaStage stage;
            bool resume;
            const char *label;
            bool retry;
        } stages[] = {
            { "idle", Kind::idle, true, "Retry marking", true },
            { "starting", Kind::starting, false, "Retry marking", false },
            { "presenting", Kind::presenting, false, "Retry marking", false },
            { "examinerThinking", Kind::examinerThinking, false, "Retry marking", false },
            { "answering", Kind::answering, false, "Retry marking", false },
            { "marking", Kind::marking, false, "Marking…", false },
            { "done", Kind::done, true, "Retry marking", true },
            { "error", VivaStage::error("Marking failed: x"), true, "Retry marking", true },
        };
        for (const auto &s : stages) {
            // A QByteArray makes the + in the row names join text. Two plain character pointers
            // cannot be added.
            const QByteArray st = s.name;
            QTest::newRow(("resumable, " + st).constData())
                << "resumable" << s.stage << true << s.resume << true << s.retry << s.label;
            // Without turns there is no Q&A to go back to, so resume is hidden at each stage. The
            // transcript is there, so re-marking follows the stage.
            QTest::newRow(("no turns, " + st).constData())
                << "no turns" << s.stage << false << false << true << s.retry << s.label;
            QTest::newRow(("failed, " + st).constData())
                << "failed" << s.stage << false << false << true << s.retry << s.label;
            // Resuming needs the turns but not the transcript, so it is offered here. Re-marking
            // is shown yet stays disabled even when the controller is idle, because there is
            // nothing to mark.
            QTest::newRow(("no transcript, " + st).constData())
                << "no transcript" << s.stage << true << s.resume << true << false << s.label;
            // The empty label is a filler: actions() compares the label only when the re-marking
            // button is shown.
            QTest::newRow(("marked but questioning, " + st).constData())
                << "marked" << s.stage << false << false << false << false << "";
        }
    }
    void actions()
    {
        QFETCH(QString, session);
        QFETCH(VivaStage, stage);
        QFETCH(bool, resumeShown);
        QFETCH(bool, resumeEnabled);
        QFETCH(bool, retryShown);
        QFETCH(bool, retryEnabled);
        QFETCH(QString, retryLabel);
        // "resumable" and "marked" both fall through to the last branch, a questioning session
        // with turns and a transcript. They differ only by the scorecard added below, so it is the
        // scorecard, not the phase, that hides both buttons.
        VivaSession s = session == "no turns" ? unmarked(VivaPhase::questioning, false, true)
            : session == "failed"             ? unmarked(VivaPhase::failed, true, true)
            : session == "no transcript"      ? unmarked(VivaPhase::questioning, true, false)
                                              : unmarked(VivaPhase::questioning, true, true);
        if (session == "marked")
            s.scorecard = scorecard(64);
        const SessionDetailView::Actions a = SessionDetailView::actionsFor(s, stage);
        QCOMPARE(a.resumeShown, resumeShown);
        QCOMPARE(a.resumeEnabled, resumeEnabled);
        QCOMPARE(a.retryShown, retryShown);
        QCOMPARE(a.retryEnabled, retryEnabled);
        if (retryShown)
            QCOMPARE(a.retryLabel, retryLabel);
        // A disabled re-marking button says why.
        QCOMPARE(a.retryTooltip.isEmpty(), !retryShown || retryEnabled);
    }

    // One view lives through idle, presenting, abandoned, marking and error. The two button
    // pointers are fetched once and used to the end, so the view has to update these buttons in
    // place; replacing them on a stage change would leave the pointers dangling.
    void buttonsFollowTheController()
    {
        Rig rig;
        const VivaSession s = unmarked(VivaPhase::questioning, true, true);
        rig.store->save(s);
        SessionDetailView view(s, rig.store.get(), rig.controller.get(), "results");
        view.resize(1100, 720);
        Screens::settle(&view);
        FIND_NAMED(QPushButton, resume, &view, "detail.resume");
        FIND_NAMED(QPushButton, retry, &view, "detail.retry");
        QVERIFY(resume->isVisible() && resume->isEnabled());
        QVERIFY(retry->isVisible() && retry->isEnabled());
        QCOMPARE(resume->toolTip(), "Continue the Q&A where it stopped, then get marked");

        // Another viva presents: pressing "Retry marking" would take the controller from it.
        QVERIFY(rig.startViva("Live one"));
        // The id of the running viva is kept so that the check after the click can tell whether
        // the controller still holds that viva.
        const QUuid live = rig.controller->session()->id;
        QVERIFY(!resume->isEnabled());
        QVERIFY(!retry->isEnabled());
        QCOMPARE(retry->toolTip(),
            "A viva is running. Finish or abandon it before marking this session again.");
        // click() does nothing on a disabled button. The short wait runs the event loop, so that a
        // re-marking started by mistake would have time to show up in the controller or at the
        // examiner.
        retry->click();
        QTest::qWait(20);
        QCOMPARE(rig.controller->session()->id, live);
        QVERIFY(rig.exam->grades.isEmpty());
        QVERIFY(Screens::save(&view, "detail-while-presenting"));

        // The buttons are checked only after the abandon coroutine has finished, because until
        // then the controller may still be in a stage that disables them.
        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(Rig::finish(abandon));
        QVERIFY(retry->isEnabled() && resume->isEnabled());

        // Re-marking from the screen: the label reads "Marking…" until it fails.
        retry->click();
        // The request now waits at the fake examiner until the test answers it. That holds the
        // controller in the marking stage while the label, the buttons and the screenshot are
        // checked.
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        QCOMPARE(rig.controller->session()->id, s.id);
        QCOMPARE(retry->text(), "Marking…");
        QVERIFY(!retry->isEnabled() && !resume->isEnabled());
        QVERIFY(Screens::save(&view, "detail-marking"));
        // A failed request moves the controller to the error stage, where both buttons come back
        // as they do when it is idle.
        rig.exam->grades.first()->fail("cut off");
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::error); }));
        QCOMPARE(retry->text(), "Retry marking");
        QVERIFY(retry->isEnabled() && resume->isEnabled());
    }

    // Follows a failed session from its error text to its marks in one view. Handing in a session
    // with the same id keeps the tab the user chose; a different id goes back to the tab given to
    // the constructor.
    void remarkingShowsTheNewCopyOnTheSameTab()
    {
        Rig rig;
        const VivaSession s = unmarked(VivaPhase::failed, true, true);
        rig.store->save(s);
        SessionDetailView view(s, rig.store.get(), rig.controller.get(), "replay");
        view.resize(1100, 720);
        Screens::settle(&view);
        FIND_NAMED(QStackedWidget, pages, &view, "detail.pages");
        QCOMPARE(view.currentTab(), "replay");
        QCOMPARE(pages->currentWidget()->objectName(), "detail.page:replay");
        FIND_NAMED(QLabel, error, &view, "detail.error");
        QCOMPARE(error->text(), "The examiner's reply was cut off. Try again.");
        // An unmarked session has no badge at all, not an empty one. The same lookup must succeed
        // once the marks are in.
        QVERIFY(!view.findChild<MarkBadge *>("detail.badge"));
        FIND_NAMED(QPushButton, results, &view, "detail.tab:results");
        results->click();
        QCOMPARE(pages->currentWidget()->objectName(), "detail.page:results");
        QVERIFY(Screens::save(&view, "detail-failed"));

        FIND_NAMED(QPushButton, retry, &view, "detail.retry");
        retry->click();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        rig.exam->grades.first()->succeed(scorecard(65));
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::done); }));
        // The main window hands the stored copy in.
        view.setSession(*rig.store->session(s.id));
        // "results" is the tab clicked above, not the "replay" the view was built with. This tells
        // a kept tab from one that was reset.
        QCOMPARE(view.currentTab(), "results");
        QCOMPARE(pages->currentWidget()->objectName(), "detail.page:results");
        QVERIFY(view.findChild<MarkBadge *>("detail.badge"));
        QCOMPARE(labelText(&view, "detail.band"), "Good");
        // findChild() also finds hidden widgets, so the error label has to be gone. The two
        // buttons below are kept and merely hidden, which is why they are found first and then
        // asked for their visibility.
        QVERIFY(!view.findChild<QLabel *>("detail.error"));
        QVERIFY(!view.findChild<QPushButton *>("detail.retry")->isVisibleTo(&view));
        QVERIFY(!view.findChild<QPushButton *>("detail.resume")->isVisibleTo(&view));
        QVERIFY(view.findChild<QWidget *>("results.card:criteria"));

        // Another session starts again at the first tab.
        const VivaSession other = marked(70, day(9));
        // This id differs from the one on show, so the choice of "results" is dropped and "replay"
        // is current again.
        view.setSession(other);
        QCOMPARE(view.currentTab(), "replay");
        QCOMPARE(view.sessionId(), other.id);
    }

    void firstTabFromTheCommandLine()
    {
        QCOMPARE(SessionDetailView::firstTab({ "kestova", "--replay" }), "replay");
        QCOMPARE(SessionDetailView::firstTab({ "kestova", "--open-latest" }), "results");
    }

    // A tab name the view does not know falls back to "results". The tab button must be checked as
    // well, so that the highlighted button and the page on show agree.
    void unknownTabShowsResults()
    {
        Rig rig;
        SessionDetailView view(marked(64, day(5)), rig.store.get(), rig.controller.get(), "bogus");
        QCOMPARE(view.currentTab(), "results");
        FIND_NAMED(QPushButton, segment, &view, "detail.tab:results");
        QVERIFY(segment->isChecked());
        FIND_NAMED(QPushButton, qa, &view, "detail.tab:qa");
        // Qt reads a single & in a button's text as the mark of a shortcut letter, so the doubled
        // one is what shows as a plain ampersand.
        QCOMPARE(qa->text(), "Questions && answers");
        qa->click();
        QCOMPARE(view.currentTab(), "qa");
    }

    void header_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<QString>("delta");
        QTest::newRow("no earlier marked session") << false << "";
        QTest::newRow("62 before 65") << true << "+3.0 vs previous";
    }
    void header()
    {
        QFETCH(bool, earlier);
        QFETCH(QString, delta);
        Rig rig;
        VivaSession s = marked(65, day(5));
        s.errorMessage = "an old failure"; // never shown on a marked session
        rig.store->save(s);
        if (earlier)
            rig.store->save(marked(62, day(2), "Earlier"));
        // Saved in both rows. Were the newest other session taken as the previous one, the change
        // would read +25.0 (65 - 40) instead of +3.0 (65 - 62), and the row without an earlier
        // session would show a change too.
        rig.store->save(marked(40, day(8), "Later")); // newer: not the previous one
        SessionDetailView view(s, rig.store.get(), rig.controller.get(), "results");
        view.resize(1100, 720);
        Screens::settle(&view);
        FIND_NAMED(MarkBadge, badge, &view, "detail.badge");
        QVERIFY(badge->big());
        QCOMPARE(badge->text(), "65");
        QCOMPARE(labelText(&view, "detail.band"), "Good");
        // With no earlier session the label does not exist. The null QString used then compares
        // equal to the empty text of the data row, so one check covers both cases.
        auto *change = view.findChild<DeltaLabel *>("detail.delta");
        QCOMPARE(change ? change->valueText() : QString(), delta);
        QVERIFY(!view.findChild<QLabel *>("detail.error"));
        QCOMPARE(labelText(&view, "detail.title"), "Final project viva");
        // Only the end is compared, because the date and time in front of it depend on the locale
        // and the time zone of the machine.
        QVERIFY(labelText(&view, "detail.info")
                    .endsWith(" · presentation 12:41 · 2 questions · claude-sonnet-4-5"));
        QCOMPARE(view.windowTitle(), "Final project viva");
        if (earlier)
            QVERIFY(Screens::save(&view, "detail-marked"));
    }

    void infoLine()
    {
        VivaSession s = unmarked(VivaPhase::questioning, false, true);
        // Without an end time the presentation length reads 00:00, and the single turn set next
        // asks for the singular "1 question".
        s.presentationEndedAt.reset();
        s.turns = { QATurn {} };
        s.model = "claude-x";
        // The line shows local time, so the expected text converts the creation time first.
        // Otherwise the test would pass only where local time equals the stored one.
        const QDateTime local = s.createdAt.toLocalTime();
        // The short time without seconds, also where the locale's own format has them (C).
        for (const QLocale &locale :
            { QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale::c() }) {
            const QString line = SessionDetailView::infoLine(s, locale);
            QCOMPARE(line,
                locale.toString(local.date(), QLocale::LongFormat) + " "
                    + local.time().toString("HH:mm")
                    + " · presentation 00:00 · 1 question · claude-x");
        }
        // No model: no dangling separator at the end.
        s.model.clear();
        QVERIFY(SessionDetailView::infoLine(s, QLocale::c()).endsWith(" · 1 question"));
    }

    // The view is never given a new session here. What changes on screen comes from saves to the
    // store alone.
    void previousFollowsTheStore()
    {
        Rig rig;
        const VivaSession s = marked(65, day(5));
        rig.store->save(s);
        SessionDetailView view(s, rig.store.get(), rig.controller.get(), "results");
        view.resize(1100, 720);
        Screens::settle(&view);
        QVERIFY(!view.findChild<DeltaLabel *>("detail.delta"));
        // The opened row is a probe. Rebuilding the page would replace the widget and lose its
        // open state, so the same pointer, still open, shows that the save left the page alone.
        auto *row = view.findChild<CriterionRow *>("criterion:design");
        row->setOpen(true);

        // A newer session saved (a live viva saves often) changes nothing shown.
        rig.store->save(unmarked(VivaPhase::presenting, false, true, day(9)));
        QCOMPARE(view.findChild<CriterionRow *>("criterion:design"), row);
        QVERIFY(row->isOpen());

        // This session is dated before the one on show, so it becomes the previous one: 65 - 62
        // gives +3.0 in the header, and the lens rows get their own changes.
        rig.store->save(marked(62, day(2), "Earlier"));
        FIND_NAMED(DeltaLabel, delta, &view, "detail.delta");
        QCOMPARE(delta->valueText(), "+3.0 vs previous");
        auto *lens = view.findChild<QWidget *>("lens:depth");
        QVERIFY(lens->findChild<DeltaLabel *>("lens.delta"));
    }

    void revealShowsTheSessionFolder()
    {
        Rig rig;
        const VivaSession s = marked(65, day(5));
        QList<Desktop::Action> actions;
        Desktop::setRecorder([&](const Desktop::Action &a) { actions.append(a); });
        SessionDetailView view(s, rig.store.get(), rig.controller.get(), "results");
        FIND_NAMED(QToolButton, reveal, &view, "detail.reveal");
        QCOMPARE(reveal->toolTip(), "Reveal recordings in file manager");
        reveal->click();
        // The recorder writes into the local list by reference, so it has to be removed before
        // that list goes out of scope.
        Desktop::setRecorder({});
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first().kind, Desktop::Action::Kind::reveal);
        // The folder is named after the session id in upper case and without braces.
        QCOMPARE(actions.first().target,
            rig.store->sessionsDir() + "/" + s.id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(QDir(actions.first().target).exists());
    }

    // The controller still holds a viva it finished; resuming another stored session from this
    // screen must leave the finished one as it was saved and put nothing of it in the other.
    void resumeWhileTheControllerHoldsAFinishedSession()
    {
        Rig rig;
        VivaSession finished = unmarked(VivaPhase::failed, true, true, day(3));
        finished.title = "Finished one";
        rig.store->save(finished);
        QCoro::Task<> regrade = rig.controller->regrade(finished);
        // The regrade coroutine is suspended at the fake examiner here. It can finish only after
        // the marks are delivered below.
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        rig.exam->grades.first()->succeed(scorecard(61));
        QVERIFY(Rig::finish(regrade));
        QVERIFY(rig.controller->stage().is(Kind::done));
        const QString finishedFile = rig.store->folder(finished.id) + "/session.json";
        // The bytes on disk are taken once the regrade has finished, so they include the mark of
        // 61. The end of the test compares the file with them.
        const QByteArray finishedBytes = readFile(finishedFile);

        const VivaSession interrupted = unmarked(VivaPhase::questioning, true, true, day(4));
        rig.store->save(interrupted);
        SessionDetailView view(interrupted, rig.store.get(), rig.controller.get(), "results");
        // The view does not resume anything itself: it emits a signal carrying the session. The
        // test therefore plays the part of the receiver.
        QSignalSpy resumeAsked(&view, &SessionDetailView::resumeRequested);
        FIND_NAMED(QPushButton, resume, &view, "detail.resume");
        QVERIFY(resume->isEnabled());
        resume->click();
        QCOMPARE(resumeAsked.size(), 1);
        const VivaSession asked = resumeAsked.first().first().value<VivaSession>();
        QCOMPARE(asked, interrupted);

        // What the main window does with it.
        QCoro::Task<> resumed = rig.controller->resume(asked);
        QVERIFY(Rig::finish(resumed));
        QVERIFY(rig.controller->stage().is(Kind::answering));
        QCOMPARE(rig.controller->session()->id, interrupted.id);
        QCOMPARE(rig.controller->currentTurn()->index, 1);
        // The mark of 61 belongs to the finished session. A scorecard here would mean that state
        // was carried over on resuming.
        QVERIFY(!rig.controller->session()->scorecard);
        QCOMPARE(rig.controller->session()->title, interrupted.title);
        QVERIFY(!resume->isEnabled()); // answering

        rig.transcriber->emitFinal(160, 163, "a fresh answer");
        QVERIFY(Rig::until([&] {
            const auto stored = rig.store->session(interrupted.id);
            return stored && stored->transcript.last().text == "a fresh answer";
        }));
        // Saves may be held back for the length of the save window. Waiting twice that long lets a
        // late write to the finished session reach the disk before its file is compared.
        QTest::qWait(int(rig.timing.saveWindow.count()) * 2);
        QCOMPARE(readFile(finishedFile), finishedBytes);
        // The file equals these bytes by the check above, so decoding them tells what is stored:
        // the mark is still 61 and the new answer is not in this transcript.
        const VivaSession kept = SessionFile::decode(finishedBytes);
        QCOMPARE(kept.scorecard->weightedMark, 61.0);
        for (const TranscriptSegment &segment : kept.transcript)
            QVERIFY(segment.text != "a fresh answer");
    }
};

// The tests create widgets, so they need the application object this macro sets up. The moc file
// is included after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSessionDetail)
#include "tst_sessiondetail.moc"
