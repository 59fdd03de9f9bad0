#include "awaittask.h"
#include "examinervoicechoice.h"
#include "fakehub.h"
#include "modelstore.h"
#include "pipervoice.h"
#include "qtspeechengine.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Which engine reads the examiner's words: the voice chosen in the settings once the model
// store has it ready, the system voice until then.
class TestExaminerVoiceChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configuredVoice_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("voice");
        QTest::newRow("unset") << QVariant() << "piper-en_GB-cori-high";
        QTest::newRow("the system voice") << QVariant("system") << "system";
        QTest::newRow("the Cori voice")
            << QVariant("piper-en_GB-cori-high") << "piper-en_GB-cori-high";
        QTest::newRow("a recogniser is no voice")
            << QVariant("whisper-tiny") << "piper-en_GB-cori-high";
        QTest::newRow("unknown") << QVariant("piper-xx") << "piper-en_GB-cori-high";
    }

    void configuredVoice()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, voice);
        QSettings settings;
        if (setting.isValid())
            settings.setValue("examinerVoice", setting);
        else
            settings.remove("examinerVoice");
        QCOMPARE(ExaminerVoiceChoice::configuredVoice(), voice);
        settings.remove("examinerVoice");
    }

    void theVoiceSpeaksOnceItIsReady()
    {
        QTemporaryDir dir;
        const FakeModel voice = FakeModel::voice("cori").catalogued("piper-en_GB-cori-high");
        ModelStore store(dir.filePath("models"), { voice.catalog });
        const QString name = voice.catalog.name;

        QVERIFY(ExaminerVoiceChoice::readyFolder(name, store).isEmpty());
        voice.writeTo(dir.filePath("chosen"));
        const TaskOutcome<void> outcome
            = awaitTask(store.useFolder(name, dir.filePath("chosen")), std::chrono::seconds(60));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));

        const QString folder = ExaminerVoiceChoice::readyFolder(name, store);
        QCOMPARE(folder, store.readyFolder(name));
        QVERIFY(ExaminerVoiceChoice::readyFolder("system", store).isEmpty());
        const std::unique_ptr<SpeechEngine> engine = ExaminerVoiceChoice::engineFor(folder);
        QVERIFY(qobject_cast<PiperVoice *>(engine.get()));
    }

    // The student is told when the chosen voice's files will not load: the system voice speaks.
    void aVoiceThatWillNotLoadIsReported()
    {
        qputenv("KESTOVA_TTS_ENGINE", "flite");
        QTemporaryDir dir;
        // Files of the right names and sizes, but no model in them.
        const FakeModel voice = FakeModel::voice("cori").catalogued("piper-en_GB-cori-high");
        voice.writeTo(dir.filePath("chosen"));
        ModelStore store(dir.filePath("models"), { voice.catalog });
        QVERIFY(awaitTask(
            store.useFolder(voice.catalog.name, dir.filePath("chosen")), std::chrono::seconds(60))
                    .ok());

        const std::unique_ptr<SpeechEngine> engine = ExaminerVoiceChoice::engineFor(
            ExaminerVoiceChoice::readyFolder(voice.catalog.name, store));
        QStringList reports;
        ExaminerVoiceChoice::followTrouble(
            *engine, [&](const QString &trouble) { reports << trouble; });
        auto *piper = qobject_cast<PiperVoice *>(engine.get());
        QVERIFY(piper);
        QTRY_COMPARE_WITH_TIMEOUT(piper->state(), PiperVoice::State::failed, 60000);
        QCOMPARE(reports.first(), QString());
        QCOMPARE(reports.last(), piper->status());
        QVERIFY2(reports.last().contains("could not be loaded")
                && reports.last().endsWith("The examiner speaks with the system voice (flite)."),
            qPrintable(reports.last()));

        // The system voice has nothing to report.
        const std::unique_ptr<SpeechEngine> system = ExaminerVoiceChoice::engineFor({});
        QStringList none;
        ExaminerVoiceChoice::followTrouble(*system, [&](const QString &t) { none << t; });
        QCOMPARE(none, QStringList { QString() });
        qunsetenv("KESTOVA_TTS_ENGINE");
    }

    void theSystemVoiceSpeaksOtherwise()
    {
        qputenv("KESTOVA_TTS_ENGINE", "flite");
        const std::unique_ptr<SpeechEngine> engine = ExaminerVoiceChoice::engineFor({});
        QVERIFY(qobject_cast<QtSpeechEngine *>(engine.get()));
        qunsetenv("KESTOVA_TTS_ENGINE");
    }
};

QTEST_GUILESS_MAIN(TestExaminerVoiceChoice)
#include "tst_examinervoicechoice.moc"
