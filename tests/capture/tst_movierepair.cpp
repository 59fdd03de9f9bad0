/*
 * Makes the same five-second clip twice with GStreamer, fragmented and plain, and checks
 * MovieRepair on damaged copies of the fragmented one. A copy is cut at an offset found by walking
 * the movie's boxes, which imitates a recorder killed at that point. The tests compare the state
 * and the decoded content before and after a repair. The last test has a child process record for
 * real, tries to repair the movie meanwhile, kills the child and repairs again. The source movies
 * must exist first, so initTestCase() makes them.
 */
#include "awaittask.h"
#include "killedrecording.h"
#include "mediaprobe.h"
#include "movierepair.h"
#include "testservices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

using State = MovieRepair::State;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check returns from this helper alone: the test is marked as failed, yet the caller goes
// on. Truncating matters because state.mov is written again for each row, sometimes shorter than
// before.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The offset of each top-level box of the given type.
QList<qint64> boxes(const QByteArray &movie, const QByteArray &type)
{
    QList<qint64> found;
    for (qint64 at = 0; at + 8 <= movie.size();) {
        // The size is big-endian and includes the box's own header: 00 00 00 14 is 20, so the next
        // box starts 20 bytes on. Without the casts to uchar, bytes from 0x80 up could be
        // sign-extended into the higher ones.
        const quint32 size = (quint32(uchar(movie[at])) << 24)
            | (quint32(uchar(movie[at + 1])) << 16) | (quint32(uchar(movie[at + 2])) << 8)
            | quint32(uchar(movie[at + 3]));
        if (movie.mid(at + 4, 4) == type)
            found.append(at);
        // A size of 0 would hold the loop in place, and one below 8 cannot even cover the header.
        // The box was already reported, so its offset still counts.
        if (size < 8)
            break;
        at += size;
    }
    return found;
}

// Identifies the file behind a path: a repair that puts a new file under the old name changes this
// number, even if the bytes look alike. 0 stands for a failed stat().
ino_t inode(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestMovieRepair : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // 5 s of picture and sound, encoded as the recorders do, in one-second fragments, finished.
    QString m_fragmented;
    QString m_plain; // the same, not fragmented

    // Returns the movie's path, or an empty string when gst-launch-1.0 cannot start, crashes or
    // exits with an error. 150 frames at 30 a second make the 5 s, and a key frame at least each
    // 30 frames lets a fragment begin each second.
    QString record(const QString &name, const QString &muxer)
    {
        const QString path = m_dir.filePath(name);
        // The names are put in before the line is split at spaces, so "qtmux
        // fragment-duration=1000" becomes two arguments. The path must therefore hold no space.
        const QStringList args = QProcess::splitCommand(
            QStringLiteral("-q videotestsrc num-buffers=150 pattern=ball"
                           " ! video/x-raw,width=320,height=240,framerate=30/1"
                           " ! x264enc tune=zerolatency key-int-max=30"
                           " ! h264parse ! %1 name=mux ! filesink location=%2"
                           " audiotestsrc num-buffers=215 ! audioconvert ! avenc_aac ! aacparse"
                           " ! mux.")
                .arg(muxer, path));
        return QProcess::execute(QStringLiteral("gst-launch-1.0"), args) == 0 ? path : QString();
    }

    // A copy of the finished fragmented movie as the process would leave it when killed after
    // writing the first cut bytes.
    QString killedCopy(const QString &name, qint64 cut)
    {
        const QString path = m_dir.filePath(name);
        write(path, readAll(m_fragmented).left(cut));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fragmented = record("fragmented.mov", "qtmux fragment-duration=1000");
        m_plain = record("plain.mov", "qtmux");
        QVERIFY(!m_fragmented.isEmpty() && !m_plain.isEmpty());
        // Later tests take fragments by index without a check, up to the seventh. If this fails,
        // QtTest runs none of them.
        QVERIFY(boxes(readAll(m_fragmented), "moof").size() >= 8);
    }

    void tellsFinishedFromUnfinished_data()
    {
        QTest::addColumn<QString>("cut"); // which bytes of the finished fragmented movie stay
        QTest::addColumn<State>("state");
        QTest::newRow("finished") << "all" << State::Finished;
        QTest::newRow("killed inside a fragment")
            << "inside the fourth fragment" << State::Unfinished;
        QTest::newRow("killed between fragments") << "before the index" << State::Unfinished;
        QTest::newRow("killed before the first fragment")
            << "before the first fragment" << State::NotAMovie;
        QTest::newRow("killed inside the header") << "inside the header" << State::NotAMovie;
        QTest::newRow("empty") << "nothing" << State::NotAMovie;
    }

    void tellsFinishedFromUnfinished()
    {
        QFETCH(QString, cut);
        QFETCH(State, state);
        const QByteArray movie = readAll(m_fragmented);
        const QList<qint64> fragments = boxes(movie, "moof");
        // Turns the row's words into the number of bytes to keep. 100 bytes past the fourth
        // fragment's offset leaves three whole fragments and a torn one; the first fragment's
        // offset leaves only what precedes it. A name not listed here gives 0, an empty file.
        const QHash<QString, qint64> cuts { { "all", movie.size() },
            { "inside the fourth fragment", fragments[3] + 100 },
            { "before the index", boxes(movie, "mfra").value(0) },
            { "before the first fragment", fragments[0] }, { "inside the header", 30 },
            { "nothing", 0 } };
        QCOMPARE(MovieRepair::state(killedCopy("state.mov", cuts.value(cut))), state);
    }

    void plainAndMissingMoviesNeedNothing()
    {
        QCOMPARE(MovieRepair::state(m_plain), State::Finished);
        QCOMPARE(MovieRepair::state(m_dir.filePath("missing.mov")), State::NotAMovie);
        const QByteArray before = readAll(m_plain);
        QCOMPARE(MovieRepair::repair(m_plain), MovieRepair::Result {});
        QCOMPARE(readAll(m_plain), before);
    }

    void repairedMovieReportsItsRealLength()
    {
        const QByteArray movie = readAll(m_fragmented);
        const qint64 cut = boxes(movie, "moof")[6] + 50;
        const QString path = killedCopy("killed.mov", cut);
        // An earlier repair that was itself interrupted left its work behind.
        write(path + MovieRepair::workSuffix, "half a movie");
        // What still decodes from the damaged file is the yardstick for the repaired one, so it is
        // measured before repair() changes the file. The 2.5 s bound makes sure that enough is
        // left to compare.
        const MediaProbe::Decoded kept = MediaProbe::decode(path);
        QVERIFY2(kept.lastTimestamp >= 2.5, qPrintable(QString::number(kept.lastTimestamp)));

        QCOMPARE(MovieRepair::repair(path), (MovieRepair::Result { true, {} }));
        QCOMPARE(MovieRepair::state(path), State::Finished);
        QVERIFY(!QFile::exists(path + MovieRepair::workSuffix));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        // The last timestamp is where the final frame begins. That frame lasts another 0.033 s at
        // 30 a second, so the length may differ a little with nothing lost.
        QVERIFY2(std::abs(info.duration - kept.lastTimestamp) < 0.15,
            qPrintable(QString("%1 against %2").arg(info.duration).arg(kept.lastTimestamp)));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
        QCOMPARE(info.audioMpegVersion, 4);
        const MediaProbe::Decoded repaired = MediaProbe::decode(path);
        QCOMPARE(repaired.frames, kept.frames);
        QCOMPARE(repaired.lastTimestamp, kept.lastTimestamp);
    }

    void aFailedRepairKeepsTheOriginal()
    {
        const QByteArray movie = readAll(m_fragmented);
        const QString path = killedCopy("kept.mov", boxes(movie, "moof")[4]);
        const QByteArray before = readAll(path);
        // The work file's place is taken by a folder: the copy cannot be written.
        QVERIFY(QDir().mkpath(path + MovieRepair::workSuffix + "/inside"));
        // The folder has another one inside, so it cannot be removed like an empty directory, and
        // the original must survive the failure byte for byte.
        const MovieRepair::Result result = MovieRepair::repair(path);
        QVERIFY(!result.repaired);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(readAll(path), before);
        QCOMPARE(MovieRepair::state(path), State::Unfinished);
    }

    void repairsEachUnfinishedMovieOfAList()
    {
        const QByteArray movie = readAll(m_fragmented);
        const QString killed = killedCopy("listed.mov", boxes(movie, "moof")[5]);
        const QStringList paths { m_plain, killed, m_dir.filePath("gone.mov") };
        const QStringList repaired = awaitValue(MovieRepair::repairUnfinished(paths));
        QCOMPARE(repaired, QStringList { killed });
        QCOMPARE(MovieRepair::state(killed), State::Finished);
    }

    void aMovieBeingRecordedIsLeftAlone_data()
    {
        QTest::addColumn<QString>("recorder");
        QTest::newRow("camera") << "camera";
        QTest::newRow("screen") << "screen";
    }

    // A recorder in another process (a second instance of the application) writes the movie:
    // however often a repair is asked for, the movie stays the one being written, and the
    // recorder goes on filling it. Once that process is killed its lock is gone with it, and
    // the movie it left is repaired.
    void aMovieBeingRecordedIsLeftAlone()
    {
        QFETCH(QString, recorder);
        if (recorder == u"screen"
            && (qEnvironmentVariableIsEmpty("DISPLAY") || !testServiceUp("x11")))
            QFAIL("needs the Xvfb server of scripts/with-test-services (x11)");
        const QString path = m_dir.filePath(recorder + "-held.mov");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTOVA_CAMERA_SOURCE",
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1");
        env.insert("KESTOVA_MIC_SOURCE", "audiotestsrc is-live=true");
        child.setProcessEnvironment(env);
        const QString failure
            = startRecordingChild(child, QStringLiteral(RECORD_CHILD), recorder, path);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A failed check returns from the test at once, and this guard then ends the recorder.
        // After the kill further down it finds the process ended and changes nothing.
        const auto killChild = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        // Until the first fragment is on disk the file does not count as a movie, so a refusal
        // before this point would prove nothing about the lock.
        QTRY_VERIFY_WITH_TIMEOUT(MovieRepair::state(path) == State::Unfinished, 20000);

        const ino_t written = inode(path);
        const MovieRepair::Result refused = MovieRepair::repair(path);
        QVERIFY(!refused.repaired);
        QCOMPARE(refused.error, QString("the movie is being recorded."));
        QCOMPARE(awaitValue(MovieRepair::repairUnfinished({ path })), QStringList());
        QCOMPARE(inode(path), written);
        QCOMPARE(MovieRepair::state(path), State::Unfinished);
        QVERIFY(!QFile::exists(path + MovieRepair::workSuffix));
        const qint64 size = QFileInfo(path).size();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > size, 20000);

        // The recorder gets no chance to finish the movie. Its lock lasts as long as the process,
        // hence the wait before repairing.
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(MovieRepair::repair(path), (MovieRepair::Result { true, {} }));
        QCOMPARE(MovieRepair::state(path), State::Finished);
        QVERIFY(MediaProbe::probe(path).error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMovieRepair)
#include "tst_movierepair.moc"
