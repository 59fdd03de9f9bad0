// The set-up screen's offer of the chosen speech model and voice: shown while one is not on this
// computer, the download's progress and Cancel, a failure, gone once ready or when PocketSphinx
// is chosen; and its place on the real set-up screen.

#include "appsettings.h"
#include "fakehub.h"
#include "liveframe.h"
#include "modeloffer.h"
#include "modelstore.h"
#include "palette.h"
#include "screens.h"
#include "setupview.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Runs a ModelOffer against a ModelStore that downloads from a FakeHub, which can stall or refuse
// a chosen file. init() makes the folder, hub, store and settings; a test then sets its faults and
// calls open(), which gives the offer the settings and store of that moment. After that the test
// clicks the offer's buttons or changes a setting, and compares its text and visible parts with
// what the store says is fetching or ready. Downloads move on in the event loop, so their results
// are polled for. The last test uses the application's own screen and shared store instead.
class TestModelOffer : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HubRig> rig;
    // This and store point into rig, so both must be set again whenever rig is replaced.
    FakeHub *hub = nullptr;
    ModelStore *store = nullptr;
    std::unique_ptr<QSettings> file;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child, and gone with it.
    ModelOffer *offer = nullptr;

    // The offer in a window as wide as the set-up screen's form column.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        offer = new ModelOffer(settings.get(), store, window.get());
        column->addWidget(offer);
        column->addStretch(1);
        window->resize(420, 130);
        window->show();
        // Lets the layout finish, as the checks for clipped labels depend on final sizes.
        Screens::settle(window.get());
    }

    // Null when no child has this name and type.
    template <typename T> T *part(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Asks whether the widget would be visible within its window, whatever the state of the window
    // itself. A null widget counts as hidden.
    static bool shown(QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Sizes are in decimal units: 3 * 1000 * 1000 bytes appear in the texts as 3 MB.
        rig = std::make_unique<HubRig>(dir->filePath("models"),
            QList { FakeModel::whisper("tiny", 3 * 1000 * 1000).catalogued("whisper-tiny") });
        QVERIFY(rig->isValid());
        hub = &rig->hub;
        store = rig->store.get();
        // An ini file in the temporary folder keeps the test away from the user's own settings.
        file = std::make_unique<QSettings>(dir->filePath("settings.ini"), QSettings::IniFormat);
        settings = std::make_unique<AppSettings>(file.get(), QString());
    }

    void cleanup()
    {
        // Users go before what they use: the window points to store and settings, the settings to
        // their file, and the folder holds the files of the others.
        window.reset();
        rig.reset();
        settings.reset();
        file.reset();
        dir.reset();
    }

    void offeredUntilReady()
    {
        // The weights stall partway, long enough to look, then the download goes on.
        const EnvironmentVariable wait("HF_HUB_DOWNLOAD_TIMEOUT", "2");
        // One of three million bytes arrives before the stall, which holds the text at "1 MB of 3
        // MB" while the test compares it.
        hub->fail("model.safetensors", FakeHub::Fault::stall(1000 * 1000));
        open();
        QVERIFY(shown(offer));
        QCOMPARE(part<QLabel>("setup.modelOffer.text")->text(),
            QString("Better transcripts: download the Whisper tiny speech model (3 MB)."));
        QVERIFY(!shown(part<QProgressBar>("setup.modelOffer.progress")));
        QVERIFY(Screens::clippedLabels(window.get()).isEmpty());
        Screens::save(window.get(), "setup-model-offer-line");

        part<QPushButton>("setup.modelOffer.download")->click();
        QProgressBar *bar = part<QProgressBar>("setup.modelOffer.progress");
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 300, 60000);
        QVERIFY(shown(bar));
        QVERIFY(shown(part<QPushButton>("setup.modelOffer.cancel")));
        QVERIFY(!shown(part<QPushButton>("setup.modelOffer.download")));
        QCOMPARE(part<QLabel>("setup.modelOffer.text")->text(),
            QString("Downloading the Whisper tiny speech model\u2026 1 MB of 3 MB"));
        Screens::save(window.get(), "setup-model-offer-downloading");

        // Gone once the model is ready, and the set-up screen waited for nothing meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(offer), 60000);
        // The offer must vanish because the model is there, not because the download was dropped.
        QVERIFY(store->isReady("whisper-tiny"));
    }

    void hiddenForPocketSphinx()
    {
        open();
        // The offer is already open and is checked without waiting, so it has to follow the
        // setting at once. This rig's catalogue has no voice, which leaves the recogniser alone to
        // decide.
        settings->setSpeechRecognizer("pocketsphinx");
        QVERIFY(!shown(offer));
        settings->setSpeechRecognizer("whisper-tiny");
        QVERIFY(shown(offer));
        // A choice the store does not know offers nothing either.
        settings->setSpeechRecognizer("whisper-huge");
        QVERIFY(!shown(offer));
    }

    void cancelAndFailure()
    {
        // The stall keeps the download unfinished, so that there is something to cancel.
        hub->fail("model.safetensors", FakeHub::Fault::stall(1000 * 1000));
        open();
        part<QPushButton>("setup.modelOffer.download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            part<QProgressBar>("setup.modelOffer.progress")->value() > 300, 60000);
        part<QPushButton>("setup.modelOffer.cancel")->click();
        // Cancelling takes effect a little later, so the end of the fetch is waited for before the
        // offer is checked.
        QTRY_VERIFY_WITH_TIMEOUT(!store->isFetching("whisper-tiny"), 60000);
        QVERIFY(shown(offer));
        QVERIFY(shown(part<QPushButton>("setup.modelOffer.download")));
        QCOMPARE(part<QLabel>("setup.modelOffer.text")->text(),
            QString("Better transcripts: download the Whisper tiny speech model (3 MB)."));

        // The stall has to go first, or it would hold up the second attempt as well.
        hub->clearFaults();
        hub->fail("merges.txt", FakeHub::Fault::withStatus(404));
        part<QPushButton>("setup.modelOffer.download")->click();
        QLabel *text = part<QLabel>("setup.modelOffer.text");
        QTRY_COMPARE_WITH_TIMEOUT(text->text(),
            QString("The model hub has no merges.txt for Whisper tiny (HTTP 404)."), 60000);
        // The expected red is worked out from the label's own palette, so the check holds for
        // light and dark colours.
        QCOMPARE(text->palette().color(QPalette::WindowText),
            Roles::color(Roles::Color::red, text->palette()));
        // The button comes back after a failure, so the user can try again.
        QVERIFY(shown(part<QPushButton>("setup.modelOffer.download")));
        Screens::save(window.get(), "setup-model-offer-failed");
    }

    // The chosen voice is offered with the recogniser, and one Download fetches both.
    void theVoiceIsOfferedToo()
    {
        // No window is open yet, so nothing points into the old rig. The new one gets its own
        // folder and a catalogue with a voice in it.
        rig.reset();
        rig = std::make_unique<HubRig>(dir->filePath("voice models"),
            QList { FakeModel::whisper("tiny", 3 * 1000 * 1000).catalogued("whisper-tiny"),
                FakeModel::voice("cori", 2 * 1000 * 1000).catalogued("piper-en_GB-cori-high") });
        QVERIFY(rig->isValid());
        hub = &rig->hub;
        store = rig->store.get();
        hub->fail("model.safetensors", FakeHub::Fault::stall(1000 * 1000));
        open();
        QLabel *text = part<QLabel>("setup.modelOffer.text");
        // The size is the sum of what is missing: 3 MB for the recogniser and 2 MB for the voice.
        QCOMPARE(text->text(),
            QString("Better transcripts and a natural examiner voice: download the Whisper tiny "
                    "speech model and the Cori voice (5 MB)."));
        QVERIFY(Screens::clippedLabels(window.get()).isEmpty());
        Screens::save(window.get(), "setup-model-offer-with-voice");

        // With one part no longer wanted, both sentence and size shrink to the other: 3 MB here, 2
        // MB for the voice alone below.
        settings->setExaminerVoice("system");
        QCOMPARE(text->text(),
            QString("Better transcripts: download the Whisper tiny speech model (3 MB)."));
        settings->setSpeechRecognizer("pocketsphinx");
        settings->setExaminerVoice("piper-en_GB-cori-high");
        QCOMPARE(
            text->text(), QString("A natural examiner voice: download the Cori voice (2 MB)."));
        settings->setSpeechRecognizer("whisper-tiny");

        // The voice comes whole while the recogniser's weights stall.
        part<QPushButton>("setup.modelOffer.download")->click();
        QVERIFY(store->isFetching("whisper-tiny"));
        QVERIFY(store->isFetching("piper-en_GB-cori-high"));
        // The fault is tied to model.safetensors, so the voice's files are not held up by it.
        QTRY_VERIFY_WITH_TIMEOUT(store->isReady("piper-en_GB-cori-high"), 60000);
        // A part that is ready leaves the text and the total, so the size is 3 MB again and not 5.
        QTRY_COMPARE_WITH_TIMEOUT(text->text(),
            QString("Downloading the Whisper tiny speech model\u2026 1 MB of 3 MB"), 60000);
        QVERIFY(shown(part<QPushButton>("setup.modelOffer.cancel")));
        part<QPushButton>("setup.modelOffer.cancel")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isFetching("whisper-tiny"), 60000);
        // Cancelling does not undo the finished voice: only the recogniser is offered again.
        QCOMPARE(text->text(),
            QString("Better transcripts: download the Whisper tiny speech model (3 MB)."));

        hub->clearFaults();
        part<QPushButton>("setup.modelOffer.download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shown(offer), 60000);
        QVERIFY(store->isReady("whisper-tiny"));
    }

    // On the set-up screen itself, with the application's store and catalogue: the default
    // model is not on this computer, so the offer is there, and nothing is downloaded.
    void onTheSetUpScreen()
    {
        // Brings its own settings and window; the ones made by init() play no part here.
        LiveFrame frame;
        QVERIFY(frame.show());
        SetupView *setup = frame.screen<SetupView>();
        QVERIFY(setup);
        FIND_NAMED(ModelOffer, shownOffer, setup, "setup.modelOffer");
        QVERIFY(shown(shownOffer));
        FIND_NAMED(QLabel, text, setup, "setup.modelOffer.text");
        QCOMPARE(text->text(),
            QString("Better transcripts and a natural examiner voice: download the Whisper tiny "
                    "speech model and the Cori voice (265 MB)."));
        // Showing the offer must not start a download; that takes a click.
        QVERIFY(!ModelStore::shared().isFetching("whisper-tiny"));
        QVERIFY(!ModelStore::shared().isFetching("piper-en_GB-cori-high"));
        Screens::settle(&frame.window);
        QVERIFY(Screens::clippedLabels(setup).isEmpty());
        Screens::save(&frame.window, "setup-model-offer");
        // The voice is still missing, so the offer stays. It goes only when neither part is left
        // to fetch.
        frame.rig.settings->setSpeechRecognizer("pocketsphinx");
        QVERIFY(shown(shownOffer));
        frame.rig.settings->setExaminerVoice("system");
        QVERIFY(!shown(shownOffer));
    }
};

KESTOVA_OFFSCREEN_TEST_MAIN(TestModelOffer)
#include "tst_modeloffer.moc"
