// The replay tab without media: the timeline built from sessions, the seek maths, where the
// recordings are looked for, and the shared play state with no recordings to drive.

#include "replayview.h"
#include "screens.h"
#include "sessionstore.h"
#include "tempdataroot.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>

// Lets a whole session be a column of test data. It must stand at global scope and before the
// first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(VivaSession)

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The turn is left empty for speech before the questions and set for speech that answers one.
// Start decides the place in the timeline; the end is just two seconds later.
TranscriptSegment segment(double start, const QString &text, std::optional<qint64> turn = {})
{
    TranscriptSegment s;
    s.start = start;
    s.end = start + 2;
    s.text = text;
    s.turn = turn;
    return s;
}

// The reaction and answer hold texts that no expected row contains, so a timeline that listed
// either of them would fail the comparison.
QATurn turn(qint64 index, double askedAt, const QString &question)
{
    QATurn t;
    t.index = index;
    t.askedAt = askedAt;
    t.question = question;
    t.reaction = QStringLiteral("Reaction not shown");
    t.answer = QStringLiteral("Answer not shown");
    return t;
}

// "time|E|text" per item (E for the examiner's lines, S for speech).
QStringList describe(const QList<ReplayView::Item> &items)
{
    // Default number formatting drops a zero fraction, so 20.0 is written as "20" in the expected
    // rows.
    QStringList out;
    for (const ReplayView::Item &i : items)
        out << QString::number(i.time) + (i.isExaminer ? "|E|" : "|S|") + i.text;
    return out;
}

} // namespace

class TestReplayView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeline_data()
    {
        QTest::addColumn<VivaSession>("session");
        QTest::addColumn<QStringList>("expected");
        const QString marker = "— Presentation ended, questions begin —";

        QTest::newRow("empty session") << VivaSession() << QStringList();

        // Three items fall at 20 s, and their order is fixed by kind: the speech, then the
        // question, then the marker. The segment at 30 s is stored first but must come out after
        // all three.
        VivaSession ties;
        // Stored out of time order; a question at a segment's start comes after it, and the
        // marker at the first question's time after the question.
        ties.transcript = { segment(30, "after the marker", 0), segment(12, "first words"),
            segment(20, "answer begins", 0) };
        ties.turns = { turn(0, 20, "Why this design?"), turn(1, 45, "And the tests?") };
        ties.presentationEndedAt = 20;
        QTest::newRow("ties: speech, question, marker")
            << ties
            << QStringList { "12|S|first words", "20|S|answer begins",
                   "20|E|Examiner: Why this design?", "20|E|" + marker, "30|S|after the marker",
                   "45|E|Examiner: And the tests?" };

        // "b" is stored before "a" at the same time, so sorting must be stable and must not fall
        // back on comparing the texts.
        VivaSession sameKind;
        sameKind.transcript = { segment(5, "b"), segment(5, "a"), segment(1, "c") };
        QTest::newRow("equal times keep stored order")
            << sameKind << QStringList { "1|S|c", "5|S|b", "5|S|a" };

        VivaSession stopped;
        stopped.transcript = { segment(2, "only speech") };
        QTest::newRow("no presentation end, no marker")
            << stopped << QStringList { "2|S|only speech" };

        // Zero is a real end time here, different from a value that was not set; testing it for
        // truth instead of presence would lose the marker.
        VivaSession markerOnly;
        markerOnly.presentationEndedAt = 0;
        QTest::newRow("marker at 0") << markerOnly << QStringList { "0|E|" + marker };
    }
    void timeline()
    {
        QFETCH(VivaSession, session);
        QFETCH(QStringList, expected);
        const QList<ReplayView::Item> items = ReplayView::timeline(session);
        QCOMPARE(describe(items), expected);
        // Fresh identities every time it is built.
        QSet<QUuid> ids;
        // A set drops duplicates, so its size matches the list's only if no two items share an id.
        for (const ReplayView::Item &i : items)
            ids.insert(i.id);
        QCOMPARE(ids.size(), items.size());
        // Ids do not carry over from one build to the next, so an id kept from an earlier timeline
        // finds nothing in a newer one.
        if (!items.isEmpty())
            QVERIFY(ReplayView::timeline(session).first().id != items.first().id);
    }

    void fileTime_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("expected");
        // The file time is the session time minus the offset: 10 - 2.5 = 7.5. A result below zero,
        // such as 1 - 2.5 = -1.5, becomes 0, and a negative offset adds: 1 + 0.5 = 1.5.
        QTest::newRow("inside") << 10.0 << 2.5 << 7.5;
        QTest::newRow("before the recording began") << 1.0 << 2.5 << 0.0;
        QTest::newRow("restart") << 0.0 << 1.2 << 0.0;
        QTest::newRow("negative offset") << 1.0 << -0.5 << 1.5;
        QTest::newRow("offset not a number counts as 0") << 4.0 << notANumber << 4.0;
        QTest::newRow("time not a number") << notANumber << 1.0 << 0.0;
        QTest::newRow("negative time") << -3.0 << 0.0 << 0.0;
    }
    void fileTime()
    {
        QFETCH(double, t);
        QFETCH(double, offset);
        QFETCH(double, expected);
        // Doubles are compared with a relative tolerance, which shrinks to nothing at zero: the
        // rows expecting 0 need exactly 0.
        QCOMPARE(ReplayView::fileTime(t, offset), expected);
    }

    // Seconds go in and milliseconds come out; the duration and the frame length are in
    // milliseconds too.
    void seekTarget_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("inside") << 7.5 << qint64(60000) << qint64(33) << qint64(7500);
        // 1.0006 s is 1000.6 ms, so plain truncation would give 1000 and fail.
        QTest::newRow("rounded to the millisecond")
            << 1.0006 << qint64(60000) << qint64(33) << qint64(1001);
        // The target stops one frame short of the end: 60000 - 33 = 59967, so there is still a
        // frame to show there.
        QTest::newRow("beyond the end: a frame before it")
            << 75.0 << qint64(60000) << qint64(33) << qint64(59967);
        QTest::newRow("exactly the end") << 60.0 << qint64(60000) << qint64(67) << qint64(59933);
        // 20 - 33 would be -13, so the lower bound of 0 has to be applied after the upper one.
        QTest::newRow("recording shorter than a frame")
            << 1.0 << qint64(20) << qint64(33) << qint64(0);
        // A duration of 0 means not known yet. Treating it as a real length would send every seek
        // to the start.
        QTest::newRow("duration unknown: as asked")
            << 75.0 << qint64(0) << qint64(33) << qint64(75000);
        QTest::newRow("negative") << -2.0 << qint64(60000) << qint64(33) << qint64(0);
        QTest::newRow("not a number") << notANumber << qint64(60000) << qint64(33) << qint64(0);
        QTest::newRow("infinite, duration known")
            << infinity << qint64(60000) << qint64(33) << qint64(59967);
        // With no duration to limit it, an infinite time is held at 2^50 ms. Converting infinity
        // directly to an integer is undefined in C++.
        QTest::newRow("infinite, duration unknown")
            << infinity << qint64(0) << qint64(33) << (qint64(1) << 50);
    }
    void seekTarget()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, duration);
        QFETCH(qint64, frame);
        QFETCH(qint64, expected);
        QCOMPARE(ReplayView::seekTarget(seconds, duration, frame), expected);
    }

    void recordingPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("recording") << "camera.mov" << true;
        QTest::newRow("missing file") << "screen.mov" << false;
        QTest::newRow("no name") << QString() << false;
        QTest::newRow("a folder") << "slides" << false;
        // recordingPath() really creates this file one level above the session folder, so the row
        // fails on where the file lies, not on its absence.
        QTest::newRow("up and out of the folder") << "../outside.mov" << false;
        QTest::newRow("absolute path elsewhere") << "/etc/hostname" << false;
        // The name passes through a subfolder but ends inside the session folder. The path
        // returned must be the tidy one, without the "slides/.." step.
        QTest::newRow("in and back") << "slides/../camera.mov" << true;
    }
    void recordingPath()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QTemporaryDir dir;
        // The session is a subfolder of the temporary directory, which leaves room beside it for a
        // file that is outside the session yet still removed with the directory.
        const QString folder = dir.filePath("session");
        QVERIFY(QDir().mkpath(folder + "/slides"));
        for (const QString &file : { folder + "/camera.mov", dir.filePath("outside.mov") }) {
            QFile f(file);
            // Opening for writing is enough to create the file. It stays empty, so being found
            // does not depend on its size.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A null string in the data stands for a session with no file name stored.
        const std::optional<QString> stored
            = name.isNull() ? std::nullopt : std::optional<QString>(name);
        const QString path = ReplayView::recordingPath(folder, stored);
        QCOMPARE(!path.isEmpty(), found);
        if (found)
            QCOMPARE(path, QDir(folder).filePath("camera.mov"));
    }

    // Without recordings the placeholder replaces the players, the buttons only switch the
    // label, and each showing starts again from "Play both".
    void withoutRecordings()
    {
        // The view is given a pointer to the store, so the store is declared first and outlives
        // it: locals are destroyed in reverse order.
        TempDataRoot root;
        SessionStore store;
        VivaSession session;
        session.cameraFile = "camera.mov"; // named but never written
        session.transcript = { segment(1, "hello") };
        ReplayView view(session, &store);
        view.resize(1100, 600);
        Screens::settle(&view);
        FIND_NAMED(QLabel, none, &view, "replay.none");
        QVERIFY(none->isVisible());
        QCOMPARE(none->text(), QString("No recordings found."));
        QVERIFY(!view.cameraView() && !view.screenView());
        QVERIFY(QDir(store.folder(session.id)).exists()); // the store made the folder

        FIND_NAMED(QPushButton, play, &view, "replay.play");
        FIND_NAMED(QPushButton, restart, &view, "replay.restart");
        QCOMPARE(play->text(), QString("Play both"));
        play->click();
        QVERIFY(view.playing());
        QCOMPARE(play->text(), QString("Pause both"));
        play->click();
        QVERIFY(!view.playing());
        QCOMPARE(play->text(), QString("Play both"));
        // The clicks before this left the view paused, which is what makes this check meaningful.
        restart->click(); // a seek from paused starts playing
        QVERIFY(view.playing());
        // A seek must set the state to playing rather than toggle it, or this second one would
        // pause.
        view.seek(5); // already playing: stays so
        QVERIFY(view.playing());

        // The transcript still fills the timeline when there is nothing to play: one segment, one
        // row.
        QCOMPARE(view.timelineView()->rows().size(), 1);
        // The flag has to be true before hiding, as it is after the seek; otherwise the check
        // after show() would pass without any reset.
        view.hide();
        QVERIFY(view.playing()); // hiding pauses the players, not the flag...
        view.show();
        QVERIFY(!view.playing()); // ...and the next showing starts from new, paused players
        QCOMPARE(play->text(), QString("Play both"));
    }
};

QTEST_MAIN(TestReplayView)
#include "tst_replayview.moc"
