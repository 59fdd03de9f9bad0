// The settings window's "Speech" tab: the recogniser and voice pickers and their notes, and each
// model's row through the states of a real download from a hub on the loopback interface:
// not downloaded, downloading, cancelled, failed, ready, and a folder the user chose.

#include "appsettings.h"
#include "awaittask.h"
#include "dialogs.h"
#include "fakehub.h"
#include "modelrow.h"
#include "modelstore.h"
#include "palette.h"
#include "screens.h"
#include "settingsrig.h"
#include "settingsview.h"
#include "speechtab.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestSpeechTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsRig> rig;
    std::unique_ptr<HubRig> hubRig;
    FakeHub *hub = nullptr;
    ModelStore *store = nullptr;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SettingsView> view;
    QList<FakeModel> models;

    void open()
    {
        view = std::make_unique<SettingsView>(settings.get(), rig->kb.get(), store);
        view->show();
        view->tabs()->setCurrentWidget(view->speechTab());
        Screens::settle(view.get());
    }

    QString stateOf(const char *row) const
    {
        auto *label = view->findChild<QLabel *>(QLatin1String(row) + QStringLiteral(".state"));
        return label ? label->text() : QStringLiteral("(no state label)");
    }

    template <typename T> T *named(const QString &name) const
    {
        T *found = view->findChild<T *>(name);
        if (!found)
            qWarning("no widget named %s", qPrintable(name));
        return found;
    }

    static bool shown(QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<SettingsRig>();
        QVERIFY(rig->isValid());
        models = {
            FakeModel::whisper("tiny", 2 * 1000 * 1000).catalogued("whisper-tiny"),
            FakeModel::whisper("base", 3 * 1000 * 1000).catalogued("whisper-base"),
            FakeModel::whisper("small", 5 * 1000 * 1000).catalogued("whisper-small"),
            FakeModel::voice("cori", 1200 * 1000).catalogued("piper-en_GB-cori-high"),
        };
        hubRig = std::make_unique<HubRig>(rig->filePath("models"), models);
        QVERIFY(hubRig->isValid());
        hub = &hubRig->hub;
        store = hubRig->store.get();
        settings = std::make_unique<AppSettings>(rig->store.get(), QString());
    }

    void cleanup()
    {
        Dialogs::setResponder({});
        view.reset();
        hubRig.reset();
        settings.reset();
        rig.reset();
    }

    void theTabAndItsChoices()
    {
        open();
        FIND_NAMED(QTabWidget, tabs, view, "settingsView.tabs");
        QCOMPARE(tabs->tabText(tabs->indexOf(view->speechTab())), QString("Speech"));
        FIND_NAMED(QComboBox, recognizer, view, "settings.speechRecognizer");
        QCOMPARE(Screens::itemTexts(recognizer),
            (QStringList { "Whisper tiny (2 MB)", "Whisper base (3 MB)", "Whisper small (5 MB)",
                "PocketSphinx (built in, no download)" }));
        QCOMPARE(recognizer->currentData().toString(), QString("whisper-tiny"));
        FIND_NAMED(QComboBox, voice, view, "settings.examinerVoice");
        QCOMPARE(Screens::itemTexts(voice),
            (QStringList { "Natural voice: Cori, British English (1 MB)",
                "System voice (speech-dispatcher or flite)" }));
        QCOMPARE(voice->currentData().toString(), QString("piper-en_GB-cori-high"));

        QCOMPARE(stateOf("speech.recognizer"), QString("Not downloaded (2 MB)"));
        QCOMPARE(stateOf("speech.voice"), QString("Not downloaded (1 MB)"));
        FIND_NAMED(QLabel, fallback, view, "speech.recognizerFallback");
        QVERIFY(shown(fallback));
        QVERIFY(shown(named<QPushButton>("speech.recognizer.download")));
        QVERIFY(shown(named<QPushButton>("speech.recognizer.folder")));
        QVERIFY(!shown(named<QProgressBar>("speech.recognizer.progress")));
        QVERIFY(!shown(named<QPushButton>("speech.recognizer.cancel")));
        QVERIFY(Screens::clippedLabels(view.get()).isEmpty());
        Screens::save(view.get(), "settings-speech");
    }

    void eachChoiceHasItsNote_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("row");
        QTest::newRow("tiny") << "whisper-tiny"
                              << "Recommended: the lightest on the processor, with each "
                                 "sentence's text well within a second, and no more mistakes "
                                 "than base."
                              << true;
        QTest::newRow("base") << "whisper-base"
                              << "About 1.7 times tiny's processor time, for no fewer mistakes on "
                                 "the speech measured."
                              << true;
        QTest::newRow("small") << "whisper-small"
                               << "The fewest mistakes, but over a second per sentence on a "
                                  "two-core computer, so the live transcript lags behind you."
                               << true;
        QTest::newRow("pocketsphinx") << "pocketsphinx"
                                      << "No download and very light, but about one word in four "
                                         "comes out wrong, even in clear speech."
                                      << false;
    }

    void eachChoiceHasItsNote()
    {
        QFETCH(QString, choice);
        QFETCH(QString, note);
        QFETCH(bool, row);
        open();
        FIND_NAMED(QComboBox, recognizer, view, "settings.speechRecognizer");
        recognizer->setCurrentIndex(recognizer->findData(choice));
        QCOMPARE(settings->speechRecognizer(), choice);
        FIND_NAMED(QLabel, shownNote, view, "speech.recognizerNote");
        QCOMPARE(shownNote->text(), note);
        FIND_NAMED(ModelRow, modelRow, view, "speech.recognizer");
        QCOMPARE(shown(modelRow), row);
        QCOMPARE(shown(named<QLabel>("speech.recognizerFallback")), row);
        if (row)
            QCOMPARE(modelRow->model(), choice);
        // The system voice needs no download either.
        settings->setExaminerVoice(SpeechTab::systemVoice);
        QVERIFY(!shown(named<ModelRow>("speech.voice")));
        QVERIFY(!shown(named<QLabel>("speech.voiceFallback")));
        if (choice == "pocketsphinx")
            Screens::save(view.get(), "settings-speech-built-in");
    }

    void downloadShowsProgressThenReady()
    {
        // The weights stall halfway, long enough to look, then the download goes on.
        const EnvironmentVariable wait("HF_HUB_DOWNLOAD_TIMEOUT", "2");
        hub->fail("model.safetensors", FakeHub::Fault::stall(1000 * 1000), "test/tiny");
        open();
        FIND_NAMED(QPushButton, download, view, "speech.recognizer.download");
        FIND_NAMED(QProgressBar, bar, view, "speech.recognizer.progress");
        FIND_NAMED(QPushButton, cancel, view, "speech.recognizer.cancel");
        download->click();
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 400, 60000);
        QVERIFY(shown(bar) && shown(cancel));
        QVERIFY(!shown(download));
        QVERIFY(!shown(named<QPushButton>("speech.recognizer.folder")));
        QVERIFY2(stateOf("speech.recognizer").startsWith("Downloading\u2026 "),
            qPrintable(stateOf("speech.recognizer")));
        QCOMPARE(stateOf("speech.recognizer"), QString("Downloading\u2026 1 MB of 2 MB"));
        Screens::save(view.get(), "settings-speech-downloading");

        QTRY_COMPARE_WITH_TIMEOUT(stateOf("speech.recognizer"), QString("Ready"), 60000);
        QVERIFY(!shown(bar) && !shown(cancel) && !shown(download));
        QVERIFY(shown(named<QPushButton>("speech.recognizer.folder")));
        QVERIFY(!shown(named<QLabel>("speech.recognizerFallback")));
        FIND_NAMED(QLabel, state, view, "speech.recognizer.state");
        QCOMPARE(state->palette().color(QPalette::WindowText),
            Roles::color(Roles::Color::green, state->palette()));
        QVERIFY(store->isReady("whisper-tiny"));
        Screens::save(view.get(), "settings-speech-ready");
    }

    void cancelLeavesAPartlyDownloadedModel()
    {
        hub->fail("model.safetensors", FakeHub::Fault::stall(1000 * 1000), "test/tiny");
        open();
        FIND_NAMED(QPushButton, download, view, "speech.recognizer.download");
        FIND_NAMED(QProgressBar, bar, view, "speech.recognizer.progress");
        download->click();
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 400, 60000);
        FIND_NAMED(QPushButton, cancel, view, "speech.recognizer.cancel");
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isFetching("whisper-tiny"), 60000);
        QCOMPARE(stateOf("speech.recognizer"),
            QString("Partly downloaded (1 MB of 2 MB); Download goes on from there."));
        QVERIFY(shown(download) && !shown(bar));
        QCOMPARE(download->text(), QString("Download"));
    }

    void aFailureIsShownAndCanBeTriedAgain()
    {
        hub->fail("vocab.json", FakeHub::Fault::withStatus(503), "test/tiny");
        open();
        FIND_NAMED(QPushButton, download, view, "speech.recognizer.download");
        download->click();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("speech.recognizer"),
            QString("The model hub had a problem (HTTP 503); try again later."), 60000);
        FIND_NAMED(QLabel, state, view, "speech.recognizer.state");
        QCOMPARE(state->palette().color(QPalette::WindowText),
            Roles::color(Roles::Color::red, state->palette()));
        QCOMPARE(download->text(), QString("Download"));
        QVERIFY(shown(download));
        QVERIFY(Screens::clippedLabels(view.get()).isEmpty());
        Screens::save(view.get(), "settings-speech-failed");

        hub->clearFaults();
        download->click();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("speech.recognizer"), QString("Ready"), 60000);
    }

    void aFolderTheUserChooses()
    {
        const FakeModel &voice = models.last();
        const QString chosen = rig->filePath("voice files");
        voice.writeTo(chosen);
        QList<Dialogs::Request> asked;
        QString answer;
        Dialogs::setResponder([&](const Dialogs::Request &request) {
            asked.append(request);
            return Dialogs::Answer { true,
                answer.isEmpty() ? QStringList() : QStringList { answer } };
        });
        open();
        FIND_NAMED(QPushButton, folder, view, "speech.voice.folder");

        // Cancelled: nothing happens.
        folder->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].kind, Dialogs::Request::Kind::chooseFolder);
        QCOMPARE(asked[0].title, QString("Choose the folder with the files of Cori voice"));
        QVERIFY(!store->isFetching("piper-en_GB-cori-high"));

        answer = chosen;
        folder->click();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("speech.voice"), QString("Ready"), 60000);
        QVERIFY(hub->requests().isEmpty());
        QVERIFY(!shown(named<QLabel>("speech.voiceFallback")));

        // A folder of something else says what is wrong with it.
        const QString other = rig->filePath("other");
        models.first().writeTo(other);
        answer = other;
        settings->setSpeechRecognizer("whisper-small");
        FIND_NAMED(QPushButton, otherFolder, view, "speech.recognizer.folder");
        otherFolder->click();
        QTRY_VERIFY_WITH_TIMEOUT(!store->lastError("whisper-small").isEmpty(), 60000);
        QCOMPARE(stateOf("speech.recognizer"),
            QString("model.safetensors in that folder is not the file Whisper small needs: its "
                    "size or checksum differs."));
        Screens::save(view.get(), "settings-speech-folder");
    }

    // A voice the store has that will not load says why, and is downloaded again.
    void aVoiceThatWillNotLoadSaysWhy()
    {
        const FakeModel &voice = models.last();
        QVERIFY(awaitTask(store->fetch(voice.catalog.name), std::chrono::seconds(60)).ok());
        const qsizetype fetched = hub->requests().size();
        open();
        QCOMPARE(stateOf("speech.voice"), QString("Ready"));

        const QString why = "The Cori voice could not be loaded: The voice's files are damaged; "
                            "download the voice again in Settings. The examiner speaks with the "
                            "system voice (flite).";
        store->setUnusable(voice.catalog.name, why);
        QCOMPARE(stateOf("speech.voice"), why);
        FIND_NAMED(QPushButton, download, view, "speech.voice.download");
        QVERIFY(shown(download));
        QVERIFY(shown(named<QLabel>("speech.voiceFallback")));
        Screens::settle(view.get());
        QCOMPARE(Screens::clippedLabels(view.get()), QStringList());
        Screens::save(view.get(), "settings-speech-voice-unusable");

        // The files are whole: they are checked again, and nothing is downloaded.
        download->click();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("speech.voice"), QString("Ready"), 60000);
        QCOMPARE(hub->requests().size(), fetched);
        QVERIFY(!shown(named<QLabel>("speech.voiceFallback")));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform looks for icon themes in resources only.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    TestSpeechTab test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_speechtab.moc"
