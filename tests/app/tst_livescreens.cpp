// The presentation, question, marking and done screens on the controller rig: the clock's
// colours, the screenshots strip, the transcript's two scrolling rules, Ctrl+Enter, the end
// buttons while an end runs, the examiner's closing words, plain text from the model, and the
// result page.

#include "liveframe.h"
#include "screens.h"

#include "bandcolor.h"
#include "captureprobe.h"
#include "doneview.h"
#include "elidedlabel.h"
#include "examinerarea.h"
#include "livetranscript.h"
#include "markbadge.h"
#include "markingview.h"
#include "presentingview.h"
#include "questionview.h"
#include "setupview.h"
#include "slidesstrip.h"
#include "timerlabel.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

using namespace std::chrono_literals;
using Kind = VivaStage::Kind;

// Values in a Qt Test data table travel through QMetaType, so the role type must be known there
// before timerColours_data can declare a column of it. The macro has to stand at global scope,
// which is why it comes before the unnamed namespace.
Q_DECLARE_METATYPE(Roles::Color)

namespace {

// Drives a fresh rig to the point where the examiner owes its first turn. It returns once the
// request is in exam->turns, so a caller may go straight on to ask(), which answers the last
// request. The examiner has not replied yet when this returns.
bool reachThinking(LiveFrame &frame)
{
    if (!frame.rig.startViva())
        return false;
    // The task goes to the rig and not into a local, because this helper returns before the
    // examiner's turn has been answered.
    frame.rig.pendingEnd = frame.rig.controller->endPresentation();
    return ControllerRig::until([&] { return frame.rig.exam->turns.size() == 1; });
}

// Answers the newest outstanding turn and waits until the stage is answering. There must already
// be a request, since last() on an empty list is invalid: call it after reachThinking, or after
// finishing an answer and waiting for turns to grow by one.
bool ask(LiveFrame &frame, const VivaExaminer::TurnReply &reply)
{
    frame.rig.exam->turns.last()->succeed(FakeExaminer::turn(reply));
    return ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::answering); });
}

// Takes a new rig through a question, an early end and the marking, and gives false at the first
// step that does not arrive. It answers the grade request only. When the store already holds a
// marked session a comparison is requested as well and must be answered too, so
// doneWithTrendAndEmpty walks the steps by itself.
bool reachDone(LiveFrame &frame, double mark, const QString &comment)
{
    if (!frame.rig.reachQuestion())
        return false;
    QCoro::Task<> end = frame.rig.controller->endViva();
    // The grade request is made some time after endViva is called, and grades.last() below needs
    // it to be there.
    if (!ControllerRig::until([&] { return frame.rig.exam->grades.size() == 1; }))
        return false;
    Scorecard card;
    card.weightedMark = mark;
    card.overall_comment = comment;
    frame.rig.exam->grades.last()->succeed(card);
    return ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::done); });
}

// The key goes to the window and not to a button, so the screen on show decides what it does. The
// window has to be active for that, which the calling test waits for first.
void ctrlEnter(QWidget *window)
{
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. Tests that need a viva build their own LiveFrame, so no stage, setting or
// log passes between them. The usual pattern is to set up a fake, take one step, then let
// ControllerRig::until wait for the result; a closed gate on a fake holds a step half done so that
// the state in between can be checked.
class TestLiveScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With a target of 900 s the 85 % limit is 765 s. Exactly 765 is still primary and anything
    // above it is orange, exactly 900 is still orange, and 901 is red. The texts fix two more
    // rules: 765.5 s reads 12:46, so half a second is not cut off, and 6000 s reads 100:00, so
    // minutes do not roll over into hours.
    void timerColours_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Roles::Color>("role");
        QTest::newRow("start") << 0.0 << 900.0 << "00:00 / 15:00" << Roles::Color::primary;
        QTest::newRow("at 85 %") << 765.0 << 900.0 << "12:45 / 15:00" << Roles::Color::primary;
        QTest::newRow("past 85 %") << 765.5 << 900.0 << "12:46 / 15:00" << Roles::Color::orange;
        QTest::newRow("at the target") << 900.0 << 900.0 << "15:00 / 15:00" << Roles::Color::orange;
        QTest::newRow("a second late") << 901.0 << 900.0 << "15:01 / 15:00" << Roles::Color::red;
        QTest::newRow("100 minutes") << 6000.0 << 900.0 << "100:00 / 15:00" << Roles::Color::red;
    }
    // Both functions are static and take plain seconds, so the limits are checked without a widget
    // or a running clock.
    void timerColours()
    {
        QFETCH(double, elapsed);
        QFETCH(double, target);
        QFETCH(QString, text);
        QFETCH(Roles::Color, role);
        QCOMPARE(TimerLabel::clockText(elapsed, target), text);
        QCOMPARE(TimerLabel::colorRole(elapsed, target), role);
    }

    // The clock's target is the current setting, not the session's copy.
    void timerFollowsTheSetting()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(frame.rig.startViva());
        // Ten minutes are 600 s, which is 67 % of the 15 minute target, so the clock still has its
        // primary colour here. Against a target of 10 minutes the same 600 s are 100 %, which is
        // orange.
        frame.rig.advance(10min);
        QVERIFY(frame.rig.tickTo(600));
        FIND_NAMED(TimerLabel, timer, frame.view, "presenting.timer");
        QCOMPARE(timer->text(), QString("10:00 / 15:00"));
        const QColor primary = timer->palette().color(QPalette::WindowText);
        // No tick and no wait follows, so the label has to take up the new target as soon as the
        // setting changes.
        frame.rig.settings->setTargetMinutes(10);
        QCOMPARE(timer->text(), QString("10:00 / 10:00"));
        // Only a difference is asked for, because the exact shade comes from the palette in use.
        // Which role belongs to which share of the target is settled in timerColours.
        QVERIFY(timer->palette().color(QPalette::WindowText) != primary);
    }

    // Walks the presenting screen through captures, transcript, notepad and interjection in one
    // viva. The order matters: the placeholder in the notes and the hidden interjection are
    // checked before the examiner's first notes are answered.
    void presentingScreen()
    {
        LiveFrame frame([](ControllerTiming &timing) {
            // The short interval brings the notes request within the test's wait, and the long
            // display time keeps the interjection up while it is being checked.
            timing.notesInterval = 20ms;
            timing.interjectionShown = 60s;
        });
        frame.rig.settings->setShowNotepad(true);
        frame.rig.settings->setAllowInterjections(true);
        frame.rig.settings->setSpeakQuestions(false);
        QVERIFY(frame.show());
        QVERIFY(frame.rig.startViva());
        // Thirteen captures are one more than the strip shows. The hues run from 0 to 300 in steps
        // of 25, inside the 0 to 359 that fromHsv accepts, so each picture has a colour of its
        // own.
        for (int i = 0; i < 13; ++i) {
            frame.rig.advance(2s);
            frame.rig.screen->emitScreen(Screens::solidJpeg(QColor::fromHsv(i * 25, 160, 200)));
        }
        // The segments cover 0 to 3 s, 4 to 7 s and so on up to 28 to 31 s, in order and without
        // overlap.
        for (int i = 0; i < 8; ++i) {
            frame.rig.transcriber->emitFinal(i * 4, i * 4 + 3,
                QStringLiteral("Segment %1 of the talk, about the design and its results.").arg(i));
        }
        PresentingView *presenting = frame.screen<PresentingView>();
        QVERIFY(presenting);
        FIND_NAMED(QLabel, count, presenting, "presenting.slidesCount");
        QCOMPARE(count->text(), QString("Screens captured: 13"));
        QList<QLabel *> thumbs = presenting->slides()->thumbnails();
        // The count covers the whole session while the strip keeps the newest twelve, oldest
        // first. With thirteen slides, index 0 has dropped out, so the first thumbnail is
        // slides[1] and the last is slides[12].
        QCOMPARE(thumbs.size(), 12);
        const QList<SlideCapture> slides = frame.rig.controller->session()->slides;
        QCOMPARE(thumbs.first()->toolTip(), formatClock(slides[1].time));
        QCOMPARE(thumbs.last()->toolTip(), formatClock(slides[12].time));

        FIND_NAMED(QGroupBox, notepad, presenting, "presenting.notepad");
        FIND_NAMED(QLabel, notes, presenting, "presenting.notes");
        QVERIFY(notepad->isVisible());
        QCOMPARE(notes->text(), QString("Listening…"));
        // The setting shows and hides the notepad at once in a running presentation. It is
        // switched on again because the notes are checked further down.
        frame.rig.settings->setShowNotepad(false);
        QVERIFY(!notepad->isVisible());
        frame.rig.settings->setShowNotepad(true);

        FIND_NAMED(QWidget, interjection, presenting, "presenting.interjection");
        QVERIFY(!interjection->isVisible());
        // The request must exist before notes.last() can be answered. Until then nothing may be
        // shown as an interjection, which the line above has checked.
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->notes.size() == 1; }));
        // One answer carries both parts: the first text goes to the notepad and the second to the
        // interjection. The tags in the first are there to be shown as typed.
        frame.rig.exam->notes.last()->answer(
            "- Clear aims\n- No <b>numbers</b> yet", "How did you choose twelve users?");
        QVERIFY(ControllerRig::until([&] { return interjection->isVisible(); }));
        FIND_NAMED(QLabel, interjectionText, presenting, "presenting.interjectionText");
        QCOMPARE(interjectionText->text(), QString("How did you choose twelve users?"));
        QCOMPARE(notes->text(), QString("- Clear aims\n- No <b>numbers</b> yet"));
        // QLabel::text() gives back the source string whether or not it was rendered as rich text,
        // so comparing the text alone would not notice tags being interpreted. The format has to
        // be checked as well.
        QCOMPARE(notes->textFormat(), Qt::PlainText);
        Screens::save(&frame.window, "presenting");
    }

    // Slide times are ten seconds apart, so a tooltip tells which slide a thumbnail belongs to:
    // slide 7 reads 01:10. The test spoils some of the files and names and then reads the
    // surviving tooltips.
    void slidesStripReadsOnlyItsOwnFiles()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath("slides"));
        QList<SlideCapture> slides;
        for (int i = 1; i <= 13; ++i) {
            SlideCapture slide;
            slide.time = i * 10;
            slide.file = QString::asprintf("slides/%03d.jpg", i);
            slides.append(slide);
            // Slide 5 stays in the list but gets no file, which stands for a capture that has gone
            // from the disk.
            if (i != 5) {
                QFile file(folder.filePath(slide.file));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(Screens::solidJpeg(Qt::darkCyan));
            }
        }
        // Files outside the slides form are never read, even when they hold a picture.
        QFile outside(folder.filePath("outside.jpg"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(Screens::solidJpeg(Qt::red));
        // Closing writes the buffered picture out. Without it the links to this file could lead to
        // an empty one, and the strip would skip them for having no picture rather than for being
        // outside the slides folder.
        outside.close();
        // The list starts at slide 1, so index 8 is slide 9. This path begins with the right
        // folder yet resolves to a real picture outside it.
        slides[8].file = QStringLiteral("slides/../outside.jpg");
        // The file slides/010.jpg does exist, but the name with a line break after it is not of
        // the accepted form. A Perl-style pattern ending in $ would let it through, because $ also
        // matches before a final line break.
        slides[9].file = QStringLiteral("slides/010.jpg\n");
        // The link's name has the right form and only its target lies outside, so a check on the
        // name alone would accept it. The first argument is the target and the second the link
        // that is made.
        QVERIFY(QFile::link(folder.filePath("outside.jpg"), folder.filePath("slides/999.jpg")));
        slides[10].file = QStringLiteral("slides/999.jpg");

        SlidesStrip strip;
        strip.setSlides(slides, folder.path());
        // The count includes slides that cannot be shown.
        QCOMPARE(strip.countText(), QString("Screens captured: 13"));
        // Slides 2 to 13 are the last twelve; 5 is missing, 9 to 11 are not ours to read.
        QStringList tips;
        for (QLabel *thumb : strip.thumbnails())
            tips.append(thumb->toolTip());
        // Of the twelve slides from 00:20 to 02:10, the missing 00:50 and the refused 01:30, 01:40
        // and 01:50 drop out, which leaves eight. The gaps are not filled from further back: slide
        // 1 at 00:10 is readable and still does not appear.
        QCOMPARE(tips,
            QStringList(
                { "00:20", "00:30", "00:40", "01:00", "01:10", "01:20", "02:00", "02:10" }));
        // Nothing is read again while nothing changes.
        const int rebuilds = strip.rebuilds();
        // The same slides and folder are handed over again, so the counter has to stand still.
        strip.setSlides(slides, folder.path());
        QCOMPARE(strip.rebuilds(), rebuilds);
        // Without a folder there is nowhere to read from: the thumbnails go, but the count still
        // tells how many slides the session holds.
        strip.setSlides(slides, std::nullopt);
        QCOMPARE(strip.thumbnails().size(), 0);
        QCOMPARE(strip.countText(), QString("Screens captured: 13"));
    }

    // Two rules are told apart here: a new final segment scrolls to the end with an animation, and
    // new unfinished words jump there without one. Opening the screen must do neither. A second
    // PresentingView on the same controller serves as the screen opened late, after 80 segments
    // have already arrived.
    void transcriptScrollRules()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(frame.rig.startViva());
        for (int i = 0; i < 80; ++i)
            frame.rig.transcriber->emitFinal(
                i, i + 0.5, QStringLiteral("Words of segment %1.").arg(i));
        // A screen shown over a long transcript does not scroll on its first show.
        PresentingView fresh(frame.rig.controller.get(), frame.rig.settings.get(), nullptr);
        // The size is set so that the 80 rows do not fit and there is something to scroll.
        fresh.resize(1100, 720);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        PresentingView *presenting = &fresh;
        LiveTranscript *transcript = presenting->transcript();
        // A scroll started by mistake would come from the event loop after the first show, so the
        // loop gets 50 ms to run before the position is read.
        QTest::qWait(50);
        // Without a range to scroll over, a value of 0 on the next line would prove nothing.
        QVERIFY(transcript->scrollBar()->maximum() > 0);
        QCOMPARE(transcript->scrollBar()->value(), 0);
        // Each segment is one text block, and the block counts below build on that.
        QCOMPARE(transcript->view()->document()->blockCount(), 80);

        // A new segment: to the end, animated.
        frame.rig.transcriber->emitFinal(90, 91, "A new final segment.");
        // The running animation is looked for first. If only the final position were checked, an
        // instant jump would pass too.
        QTRY_VERIFY(transcript->isAnimating());
        QTRY_COMPARE(transcript->scrollBar()->value(), transcript->scrollBar()->maximum());
        QTRY_VERIFY(!transcript->isAnimating());

        // New unfinished words: to the end at once, in italics after the last row.
        transcript->scrollBar()->setValue(0);
        // The unfinished words are set on the fake without a signal, so the view learns of them
        // when its probe polls, which the next line does by hand.
        frame.rig.transcriber->pendingText = QStringLiteral("and then we <i>measured</i>");
        presenting->probe()->poll();
        QTRY_COMPARE(transcript->scrollBar()->value(), transcript->scrollBar()->maximum());
        // The bar is at the end and nothing is moving, which is what separates this case from the
        // animated one.
        QVERIFY(!transcript->isAnimating());
        const QTextBlock last = transcript->view()->document()->lastBlock();
        QCOMPARE(last.text(), QString("and then we <i>measured</i>"));
        // The italics are read from the format of the block's first piece of text. The i tags in
        // the words are plain characters and have no part in it.
        QVERIFY(last.begin().fragment().charFormat().fontItalic());
        // 80 early segments, the new final one and the row of unfinished words make 82. The zero
        // rebuilds on the next line show that the last two were added to the existing document and
        // it was not filled afresh.
        QCOMPARE(transcript->view()->document()->blockCount(), 82);
        QCOMPARE(transcript->rebuilds(), 0);
        Screens::save(&fresh, "presenting-transcript");
    }

    // The status label has to show both the ordinary line and a failure in full. clippedLabels
    // gives the labels whose text is cut, so an empty list is the good result, and it is asked
    // again after the failure because the longer text could be cut where the short one was not.
    void recognitionFailureInTheStatusLine()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(frame.rig.startViva());
        // The whole line at the narrowest window, not "Recording. Present w…".
        FIND_NAMED(QLabel, ready, frame.view, "presenting.status");
        QCOMPARE(ready->text(), QString("Recording. Present when ready."));
        QCOMPARE(Screens::clippedLabels(frame.view), QStringList());
        // A direct measure of the one label, next to the general check above: its width must hold
        // the whole text on one line.
        QVERIFY(ready->width() >= ready->fontMetrics().horizontalAdvance(ready->text()));
        frame.rig.transcriber->emitFailure("Transcription error: the microphone stopped");
        FIND_NAMED(QLabel, status, frame.view, "presenting.status");
        // The failure takes the place of the ready text at once, without a wait or a poll.
        QCOMPARE(status->text(), QString("Transcription error: the microphone stopped"));
        QVERIFY(status->isVisible());
        QCOMPARE(Screens::clippedLabels(frame.view), QStringList());
    }

    void aScreenNotRecordedIsSaidWhilePresenting()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        // The failure must be set before the start, because that is when the screen capture is
        // opened. startViva still succeeds: a viva goes on without its screen recording.
        frame.rig.screen->startFailure
            = "Screen capture unavailable: you did not choose a screen or window to share.";
        QVERIFY(frame.rig.startViva());
        // The whole status wraps rather than being cut.
        FIND_NAMED(QLabel, status, frame.view, "presenting.status");
        // The wording changes from capture to recording, and the reason after the colon is kept as
        // it came.
        const QString said
            = "Screen recording unavailable: you did not choose a screen or window to share.";
        QCOMPARE(status->text(), said);
        Screens::save(&frame.window, "presenting-screen-unavailable");
        frame.rig.transcriber->emitFailure("Transcription error: the microphone stopped");
        // With two failures the line puts the transcription error first and in full, and shortens
        // the screen's to its heading without the reason.
        QCOMPARE(status->text(),
            "Transcription error: the microphone stopped · Screen recording unavailable");
    }

    // The frame answers confirmations itself: confirmAnswer is the reply, and asked records every
    // question put. One button is tried with both replies.
    void abandonAsksFirst()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(frame.rig.startViva());
        frame.confirmAnswer = false;
        FIND_NAMED(QPushButton, abandon, frame.view, "presenting.abandon");
        abandon->click();
        QCOMPARE(frame.asked.size(), 1);
        QCOMPARE(frame.asked[0].title,
            QString("Abandon this viva? Recordings are kept but it will not be marked."));
        QCOMPARE(frame.asked[0].action, QString("Abandon"));
        // A refusal leaves the stage as it was and starts nothing, so it can be checked straight
        // after the click.
        QVERIFY(frame.rig.controller->stage().is(Kind::presenting));
        frame.confirmAnswer = true;
        abandon->click();
        // Abandoning takes several turns of the event loop, so unlike the refusal it has to be
        // waited for.
        QVERIFY(ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::idle); }));
        QVERIFY(frame.screen<SetupView>());
    }

    // One Ctrl+Enter ends the presentation once; in the thinking state it does nothing; while
    // answering it finishes the answer once.
    void ctrlEnterActsOnceInTheRightScreen()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        // Shortcuts act in the active window only, so without this wait the key presses below
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&frame.window));
        QVERIFY(frame.rig.startViva());
        // A closed gate holds the flush that ends the presentation. The second Ctrl+Enter
        // therefore arrives while the first end is still running, which is the moment a double end
        // could happen.
        frame.rig.transcriber->flushGate.close();
        ctrlEnter(&frame.window);
        ctrlEnter(&frame.window);
        FIND_NAMED(QPushButton, end, frame.view, "presenting.end");
        QVERIFY(!end->isEnabled());
        // Each end flushes the transcriber, so one entry in the log means that one end was
        // started.
        QCOMPARE(frame.rig.log->matching("transcriber.flush").size(), 1);
        frame.rig.transcriber->flushGate.open();
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->turns.size() == 1; }));
        QVERIFY(frame.screen<QuestionView>());

        ctrlEnter(&frame.window);
        // An unwanted flush could be started later from the event loop, so it gets time to reach
        // the log before the count is read again.
        QTest::qWait(20);
        QCOMPARE(frame.rig.log->matching("transcriber.flush").size(), 1);
        FIND_NAMED(QPushButton, finish, frame.view, "question.finish");
        QVERIFY(!finish->isEnabled());

        QVERIFY(ask(frame, FakeExaminer::question("Thanks.", "Why?")));
        QVERIFY(finish->isEnabled());
        // The same trap as before, now for an answer: the gate keeps the first finish unfinished
        // while the second key press comes in.
        frame.rig.transcriber->flushGate.close();
        ctrlEnter(&frame.window);
        ctrlEnter(&frame.window);
        // The stage changes before the flush is over, since the gate is still closed here. That is
        // what makes the second key press fall into the thinking state.
        QVERIFY(frame.rig.controller->stage().is(Kind::examinerThinking));
        // One flush from the end of the presentation and one from the answer.
        QCOMPARE(frame.rig.log->matching("transcriber.flush").size(), 2);
        frame.rig.transcriber->flushGate.open();
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->turns.size() == 2; }));
        // Two turns but a single answer: the second key press has not handed the answer over
        // again.
        QCOMPARE(frame.rig.exam->answers.size(), 1);
    }

    // While the end of the viva runs, neither a second end nor a finish can be pressed.
    void endButtonsWaitForARunningEnd()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(reachThinking(frame));
        QVERIFY(ask(frame, FakeExaminer::question("Thanks.", "Why?")));
        QuestionView *question = frame.screen<QuestionView>();
        FIND_NAMED(QPushButton, endViva, question, "question.endViva");
        FIND_NAMED(QPushButton, finish, question, "question.finish");
        // Refusing comes first, and both the stage and the finish button must be untouched by it.
        frame.confirmAnswer = false;
        endViva->click();
        QCOMPARE(frame.asked.last().title, QString("End the viva now and go to marking?"));
        QCOMPARE(frame.asked.last().action, QString("End and mark"));
        QVERIFY(frame.rig.controller->stage().is(Kind::answering));
        QVERIFY(finish->isEnabled());

        frame.confirmAnswer = true;
        // The gate stops the end of the viva at its flush, before the stage can move on to
        // marking.
        frame.rig.transcriber->flushGate.close();
        endViva->click();
        QVERIFY(frame.rig.controller->isEnding());
        // The stage is still answering, the same stage in which finish was enabled a moment ago.
        // The buttons therefore have to follow isEnding and not the stage alone.
        QVERIFY(frame.rig.controller->stage().is(Kind::answering));
        QVERIFY(!endViva->isEnabled());
        QVERIFY(!finish->isEnabled());
        frame.rig.transcriber->flushGate.open();
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::marking); }));
        QVERIFY(frame.screen<MarkingView>());
    }

    // One question is followed through its states: thinking, asked, spoken, failed speech, and an
    // answer coming in. Polls are called by hand where a fake's field changes without a signal.
    void questionScreen()
    {
        LiveFrame frame;
        frame.rig.settings->setAutoSubmitSilence(8);
        QVERIFY(frame.show());
        QVERIFY(reachThinking(frame));
        QuestionView *question = frame.screen<QuestionView>();
        FIND_NAMED(QLabel, number, question, "question.number");
        // There is no question yet, so no number may be shown beside the thinking notice.
        QVERIFY(!number->isVisible());
        FIND_NAMED(QWidget, thinking, question, "question.thinking");
        QVERIFY(thinking->isVisible());
        FIND_NAMED(QLabel, answer, question, "question.answer");
        QCOMPARE(answer->text(), QString("Your answer will appear here as you speak…"));
        Screens::save(&frame.window, "question-thinking");

        // Bold text, an image and a link are what a label with automatic format would render. The
        // card must show the characters themselves, so both text and format are compared below.
        const QString html = "<b>Why</b> did you pick <img src=x> this <a href='y'>design</a>?";
        VivaExaminer::TurnReply reply = FakeExaminer::question("<i>Good.</i>", html);
        // An underscore in the kind turns into a space and each word gets a capital, giving
        // "Evidence Request".
        reply.kind = QStringLiteral("evidence_request");
        // A criterion that the rubric does not know is shown by its own name with only the first
        // letter raised. The underscores stay, unlike in the kind.
        reply.criterion = QStringLiteral("no_such_criterion");
        QVERIFY(ask(frame, reply));
        QVERIFY(number->isVisible());
        QCOMPARE(number->text(), QString("Question 1 of up to 8"));
        FIND_NAMED(QLabel, text, question, "question.text");
        QCOMPARE(text->text(), html);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        FIND_NAMED(QLabel, reaction, question, "question.reaction");
        QCOMPARE(reaction->text(), QString("<i>Good.</i>"));
        QCOMPARE(reaction->textFormat(), Qt::PlainText);
        FIND_NAMED(QLabel, kind, question, "question.kind");
        QCOMPARE(kind->text(), QString("Evidence Request"));
        FIND_NAMED(QLabel, criterion, question, "question.criterion");
        QCOMPARE(criterion->text(), QString("No_such_criterion"));
        FIND_NAMED(QLabel, note, question, "question.note");
        QCOMPARE(note->text(), QString("Auto-finishes after 8 s of silence"));
        // Zero turns the silence limit off, so the note names the shortcut in place of a number of
        // seconds.
        QCOMPARE(QuestionView::finishNote(0), QString("Ctrl+Enter to finish"));

        FIND_NAMED(QWidget, speaking, question, "question.speaking");
        // The flag alone does not reach the view, so the poll has to follow. The same holds for
        // the end of the speech below.
        frame.rig.speaker->speaking = true;
        question->probe()->poll();
        QVERIFY(speaking->isVisible());
        frame.rig.speaker->finish();
        question->probe()->poll();
        QVERIFY(!speaking->isVisible());

        // A question the voice could not read: said on the card, with Repeat as the way on.
        FIND_NAMED(QWidget, unspoken, question, "question.unspoken");
        QVERIFY(!unspoken->isVisible());
        // A failure is announced by the speaker itself, so the notice appears without a poll.
        frame.rig.speaker->fail("Audio streaming error.");
        QVERIFY(unspoken->isVisible());
        QCOMPARE(unspoken->toolTip(), QString("Speech output: Audio streaming error."));
        FIND_NAMED(QLabel, unspokenText, question, "question.unspokenText");
        QCOMPARE(unspokenText->text(), ExaminerArea::speechFailureText());
        // The notice sends the reader to a button by its label, so the text must go on containing
        // that label.
        QVERIFY(unspokenText->text().contains("Repeat question"));
        Screens::save(&frame.window, "question-unspoken");
        // Asking again clears the old failure at once, before the new attempt has ended.
        question->findChild<QPushButton *>("question.repeat")->click();
        QVERIFY(!unspoken->isVisible());

        FIND_NAMED(QLabel, pending, question, "question.volatile");
        frame.rig.transcriber->pendingText = QStringLiteral("we measured");
        question->probe()->poll();
        // The placeholder text gives way as soon as there are unfinished words, although no final
        // segment has come yet.
        QVERIFY(!answer->isVisible());
        QVERIFY(pending->isVisible() && pending->font().italic());
        frame.rig.transcriber->emitFinal(30, 32, "We measured it with twelve users.");
        frame.rig.transcriber->pendingText = QStringLiteral("and then");
        question->probe()->poll();
        QCOMPARE(answer->text(), QString("We measured it with twelve users."));
        // The answer label comes back with the final text, and the unfinished words stay in their
        // own label beside it.
        QVERIFY(answer->isVisible() && pending->isVisible());
        Screens::save(&frame.window, "question-answering");
    }

    // Three questions are asked and two of them answered. Only the answered ones belong in the
    // list; the current one is on the card.
    void previousTurnsNewestFirst()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(reachThinking(frame));
        QVERIFY(ask(frame, FakeExaminer::question("", "First question?")));
        // No segment arrived during the first question, so its answer is empty and shows as a dash
        // below.
        QCoro::Task<> finish = frame.rig.controller->finishAnswer();
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->turns.size() == 2; }));
        QVERIFY(ask(frame, FakeExaminer::question("", "Second question?")));
        // The phrase has 14 characters, so 80 of them make 1120, far more than the lines the list
        // allows for an answer.
        frame.rig.transcriber->emitFinal(40, 41, QString("a long answer ").repeated(80));
        QCoro::Task<> finishAgain = frame.rig.controller->finishAnswer();
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->turns.size() == 3; }));
        QVERIFY(ask(frame, FakeExaminer::question("", "Third question?")));
        QuestionView *question = frame.screen<QuestionView>();
        QStringList lines;
        for (QLabel *label : question->findChildren<QLabel *>("question.previousQuestion"))
            lines.append(label->text());
        QCOMPARE(lines, QStringList({ "Q2. Second question?", "Q1. First question?" }));
        const QList<QLabel *> answers = question->findChildren<QLabel *>("question.previousAnswer");
        QCOMPARE(answers.size(), 2);
        // Index 1 is question 1, because the newest comes first.
        QCOMPARE(answers[1]->text(), QString("—"));
        // At most three line breaks means at most four lines, and the final ellipsis shows that
        // the rest was cut.
        QVERIFY(answers[0]->text().count('\n') <= 3);
        QVERIFY(answers[0]->text().endsWith(QChar(0x2026)));
        Screens::save(&frame.window, "question-previous");
    }

    // The examiner's closing words are shown while it thinks, never as "Question 2 of up to 1".
    void closingTurnIsNotAQuestion()
    {
        LiveFrame frame;
        // With a limit of one, the turn after the first answer can only be the closing one.
        frame.rig.settings->setMaxQuestions(1);
        QVERIFY(frame.show());
        QVERIFY(reachThinking(frame));
        QVERIFY(ask(frame, FakeExaminer::question("", "Only question?")));
        QCoro::Task<> finish = frame.rig.controller->finishAnswer();
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->turns.size() == 2; }));
        bool seen = false;
        // The closing words are on screen only until the stage moves on to marking, so they are
        // checked inside the signal and not after a wait. Slots run in the order they were
        // connected, and this one is added after the question screen was built.
        connect(frame.rig.controller.get(), &VivaController::currentTurnChanged, this, [&] {
            // The signal may come several times and also with no current turn. The pointer is
            // tested before its kind is read, and seen limits the checks to the first closing
            // turn.
            if (seen || !frame.rig.controller->currentTurn()
                || frame.rig.controller->currentTurn()->kind != "closing")
                return;
            seen = true;
            QuestionView *question = frame.screen<QuestionView>();
            QVERIFY(question);
            QVERIFY(!question->findChild<QLabel *>("question.number")->isVisible());
            QVERIFY(question->findChild<QWidget *>("question.thinking")->isVisible());
            QVERIFY(!question->findChild<QWidget *>("question.card")->isVisible());
            QLabel *closing = question->findChild<QLabel *>("question.closing");
            QVERIFY(closing->isVisible());
            QCOMPARE(closing->text(), QString("That is all, <b>thank you</b>."));
            // Not "The examiner is considering your answer…" under the examiner's last words.
            QCOMPARE(question->findChild<QLabel *>("question.thinkingStatus")->text(),
                QString("Ending the viva: finishing the recordings…"));
            Screens::save(&frame.window, "question-closing");
        });
        frame.rig.exam->turns.last()->succeed(
            FakeExaminer::turn(FakeExaminer::closing("That is all, <b>thank you</b>.")));
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::marking); }));
        // A failed check inside the handler leaves only the handler. This line fails the test when
        // no closing turn was announced at all.
        QVERIFY(seen);
    }

    // The label is compared with the controller's own line and not with a fixed text, so the
    // wording may change freely. The grade request is left unanswered, which keeps the screen on
    // marking while it is checked.
    void markingFollowsTheStatus()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(frame.rig.reachQuestion());
        QCoro::Task<> end = frame.rig.controller->endViva();
        QVERIFY(
            ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::marking); }));
        FIND_NAMED(QLabel, status, frame.view, "marking.status");
        QCOMPARE(status->text(), frame.rig.controller->statusLine());
        Screens::save(&frame.window, "marking");
    }

    void doneScreen()
    {
        LiveFrame frame;
        QVERIFY(frame.show());
        QVERIFY(reachDone(frame, 69.6, "A clear talk; the evaluation needed numbers."));
        DoneView *done = frame.screen<DoneView>();
        FIND_NAMED(MarkBadge, mark, done, "done.mark");
        QCOMPARE(mark->text(), QString("70"));
        // The badge shows 69.6 rounded to 70, while its colour is taken from the mark before
        // rounding.
        QCOMPARE(mark->textColor(), bandColor(69.6, mark->palette()));
        FIND_NAMED(QLabel, band, done, "done.band");
        QCOMPARE(band->text(), QString("Good"));
        // With no earlier marked viva there is nothing to compare with, and the label is not
        // created at all rather than left empty.
        QVERIFY(!done->findChild<QLabel *>("done.trend"));
        Screens::save(&frame.window, "done");

        // The spy must be there before the click, since it records only what is emitted after it
        // was made.
        QSignalSpy open(frame.view, &LiveVivaView::openSessionRequested);
        FIND_NAMED(QPushButton, results, done, "done.openResults");
        results->click();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open[0][0].toUuid(), frame.rig.controller->session()->id);
        // Asking for the results page does not leave the done screen. Only the new viva button
        // does, and it also drops the session.
        QVERIFY(frame.screen<DoneView>());

        FIND_NAMED(QPushButton, again, done, "done.newViva");
        again->click();
        QVERIFY(frame.screen<SetupView>());
        QVERIFY(!frame.rig.controller->session());
    }

    void doneWithTrendAndEmpty()
    {
        LiveFrame frame;
        VivaSession earlier;
        earlier.title = "Earlier";
        earlier.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        // An empty scorecard is enough to make the earlier session count as marked, and that is
        // what brings a comparison after the new grade.
        earlier.scorecard = Scorecard {};
        QVERIFY(frame.rig.store->save(earlier));
        QVERIFY(frame.show());
        QVERIFY(frame.rig.reachQuestion());
        QCoro::Task<> end = frame.rig.controller->endViva();
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->grades.size() == 1; }));
        Scorecard card;
        card.weightedMark = 58;
        card.overall_comment = QString("A long comment that wraps. ").repeated(12);
        frame.rig.exam->grades.last()->succeed(card);
        // The comparison is requested only after the grade has come, and the done stage waits for
        // its answer. Both replies must be given in this order.
        QVERIFY(ControllerRig::until([&] { return frame.rig.exam->comparisons.size() == 1; }));
        ProgressComparison comparison;
        comparison.trend_summary = "Up on evidence, down on <b>timing</b>.";
        frame.rig.exam->comparisons.last()->succeed(comparison);
        QVERIFY(ControllerRig::until([&] { return frame.rig.controller->stage().is(Kind::done); }));
        FIND_NAMED(QLabel, trend, frame.view, "done.trend");
        QCOMPARE(trend->text(), comparison.trend_summary);
        QCOMPARE(trend->textFormat(), Qt::PlainText);
        FIND_NAMED(QLabel, comment, frame.view, "done.comment");
        // The comment has 324 characters, more than the page could show in a readable line, so its
        // width is limited to 640 and it wraps.
        QVERIFY(comment->width() <= 640);
        Screens::save(&frame.window, "done-trend");

        // No scorecard: an empty page.
        frame.rig.controller->reset();
        // This view is built after the reset, when the controller has no session. It must cope
        // with that and offer no buttons.
        DoneView blank(frame.rig.controller.get());
        QVERIFY(!blank.findChild<QPushButton *>());
        blank.resize(1100, 720);
        Screens::save(&blank, "done-empty");
    }
};

// The test class is declared with Q_OBJECT in a source file, so the moc output has to be included
// at the end, after the class it refers to.
KESTOVA_OFFSCREEN_TEST_MAIN(TestLiveScreens)
#include "tst_livescreens.moc"
