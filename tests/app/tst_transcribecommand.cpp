/*
 * Starts the built program as a separate process and checks its exit status, standard output and
 * standard error for good and bad arguments. initTestCase() prepares the spoken clip, the tiny
 * model and a text file with a sound file's name once, before the data functions build rows from
 * their paths. The test slots go through transcribe(), which gives each process a new home folder
 * and returns what it left as a Run.
 */
#include "neuralmodel.h"
#include "speechsamples.h"
#include "testmodelcache.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// `kestova --transcribe` as a user runs it: the real program, no display, a fresh data folder.
class TestTranscribeCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // QFAIL returns from initTestCase() and Qt Test then skips the test functions, so a failed
        // preparation shows up as one message.
        try {
            m_clip = SpeechSamples::synthesisePadded(
                m_dir.path(), "said", "the quick brown fox jumps over the lazy dog");
            NeuralModel::preparedTiny();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QFile text(m_dir.filePath("notes.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are my notes, not a recording.\n");
    }

    void printsEachUtteranceWithItsStart_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("pocketsphinx") << "pocketsphinx";
        QTest::newRow("neural") << "whisper-tiny";
    }

    // Each output line must be a number, a tab and the text. The check macros return on failure,
    // so fields[1] and lines[0] are reached only once they are known to exist.
    void printsEachUtteranceWithItsStart()
    {
        QFETCH(QString, engine);
        const Run run = transcribe({ "--transcribe", m_clip.path, "--engine", engine }, true);
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
        QString heard;
        for (const QString &line : lines) {
            const QStringList fields = line.split(u'\t');
            QCOMPARE(fields.size(), 2);
            bool ok = false;
            fields[0].toDouble(&ok);
            QVERIFY(ok);
            heard += fields[1] + u' ';
        }
        // Only the first start is compared: with m_clip.speechStart at 1.0, a printed 1.2 passes
        // and 1.4 fails.
        QVERIFY2(std::abs(lines[0].section(u'\t', 0, 0).toDouble() - m_clip.speechStart) < 0.3,
            qPrintable(lines[0]));
        // A share of 0.6 is enough, so a few misheard words do not fail the row.
        QVERIFY2(SpeechSamples::overlapShare(m_clip.text, heard) >= 0.6, qPrintable(heard));
        QVERIFY2(!run.err.contains("Downloading"), qPrintable(run.err));
    }

    void failsClearly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("not sound") << QStringList { "--transcribe", m_dir.filePath("notes.wav"),
            "--engine", "pocketsphinx" } << "could not be transcribed";
        QTest::newRow("missing file") << QStringList { "--transcribe", m_dir.filePath("gone.wav") }
                                      << "Cannot read the sound file";
        QTest::newRow("unknown engine")
            << QStringList { "--transcribe", m_clip.path, "--engine", "whisper-huge" }
            << "Unknown engine whisper-huge";
        QTest::newRow("no file given") << QStringList { "--transcribe" } << "needs a value";
        // A model not in the store is downloaded first; with no hub to reach, that fails.
        QTest::newRow("download fails")
            << QStringList { "--transcribe", m_clip.path, "--engine", "whisper-base" }
            << "kestova: ";
    }

    void failsClearly()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run run = transcribe(args, false);
        // A crash or a timeout gives -1, so it cannot pass for a reported failure.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

private:
    struct Run
    {
        int status = -1;
        QString out;
        QString err;
    };

    // Runs kestova with a data folder of its own; withModels lends it the test cache's models.
    Run transcribe(const QStringList &args, bool withModels)
    {
        // Removed with everything in it on return. The lent models are a symbolic link, so only
        // the link goes and the cache stays.
        QTemporaryDir home;
        const QString data = home.filePath("data");
        QDir().mkpath(data + "/Kestova");
        if (withModels)
            QFile::link(testModelCache(), data + "/Kestova/models");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("HF_ENDPOINT", "http://127.0.0.1:9"); // nothing listens: no hub
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(KESTOVA_EXE, args);
        Run run;
        // Also false when the program could not be started. Either way the untouched Run goes
        // back, with status -1 and empty texts; the second wait lets the killed process end before
        // QProcess is destroyed.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // exitCode() means something only after a normal exit.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QTemporaryDir m_dir;
    SpeechSamples::Clip m_clip;
};

QTEST_GUILESS_MAIN(TestTranscribeCommand)
#include "tst_transcribecommand.moc"
