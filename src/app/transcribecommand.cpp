/*
 * Transcribes one sound file and ends the process. runIfRequested looks for the option, sets up a
 * QCoreApplication and starts the transcribe coroutine from its event loop. The coroutine picks an
 * engine, downloads a named model that is absent, feeds the file to a Transcriber and waits for
 * the end of the audio or a failure. Utterances go to standard output, progress and messages to
 * standard error, so the output can be piped. Errors leave through fail, from whatever depth they
 * occur.
 */
#include "transcribecommand.h"

#include "captureerror.h"
#include "knowledgebase.h"
#include "modelstore.h"
#include "recognitionvocabulary.h"
#include "speechmodelchoice.h"
#include "transcriber.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

struct Options
{
    QString file;
    QString materials;
    // Empty when the command line names no engine; this decides between downloading an absent
    // model and falling back to PocketSphinx.
    std::optional<QString> engine;
};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "kestova: %s\n", message.toLocal8Bit().constData());
    std::fflush(stdout);
    std::exit(1);
}

Options parse(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Moves the index on as it reads, so the loop does not look at the value again as an
        // option.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                fail(QStringLiteral("%1 needs a value.").arg(arg));
            return args.at(++i);
        };
        if (arg == QLatin1String("--transcribe"))
            options.file = value();
        else if (arg == QLatin1String("--materials"))
            options.materials = value();
        else if (arg == QLatin1String("--engine"))
            options.engine = value();
    }
    if (options.file.isEmpty())
        fail(QStringLiteral("--transcribe needs a sound file."));
    return options;
}

QString materialsText(const QString &folder)
{
    // No folder is a normal case and gives no text; a folder that was named but does not exist
    // ends the run.
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    if (!dir.exists())
        fail(QStringLiteral("The materials folder %1 does not exist.").arg(folder));
    QStringList files;
    for (const QFileInfo &info :
        dir.entryInfoList(KnowledgeBase::nameFilters, QDir::Files | QDir::Readable, QDir::Name))
        files << info.absoluteFilePath();
    return KnowledgeBase::combinedText(files);
}

QCoro::Task<int> transcribe(Options options)
{
    const QFileInfo file(options.file);
    if (!file.isFile() || !file.isReadable())
        fail(QStringLiteral("Cannot read the sound file %1.").arg(options.file));

    // The engine: the one named, else the settings' choice when its model is here.
    QString engine = options.engine.value_or(SpeechModelChoice::configuredRecognizer());
    // Checked before the store is asked, so a mistyped name is answered with the list of engines.
    if (engine != SpeechModelChoice::pocketSphinx && !CatalogModel::find(engine))
        fail(QStringLiteral("Unknown engine %1: use %2.")
                 .arg(engine, SpeechModelChoice::engineNames().join(QStringLiteral(", "))));
    ModelStore &store = ModelStore::shared();
    if (engine != SpeechModelChoice::pocketSphinx && !store.isReady(engine)) {
        if (!options.engine) {
            std::fprintf(stderr,
                "kestova: the %s speech model is not downloaded yet; using PocketSphinx.\n",
                qPrintable(engine));
            engine = SpeechModelChoice::pocketSphinx;
        } else {
            std::fprintf(stderr, "Downloading the %s speech model…\n", qPrintable(engine));
            // Shared and captured by value because the connection belongs to the store, not to
            // this coroutine. It starts at -1 so that 0% is printed too.
            auto shown = std::make_shared<int>(-1);
            QObject::connect(&store, &ModelStore::progressChanged, &store,
                [engine, shown](const QString &name, double progress) {
                    // Progress of 0.427 gives 42, and nothing more is printed until 43 is reached.
                    const int percent = int(progress * 100);
                    if (name == engine && progress >= 0 && percent > *shown) {
                        *shown = percent;
                        std::fprintf(stderr, "\r%3d%%", percent);
                    }
                });
            try {
                co_await store.fetch(engine);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "\n");
                fail(QString::fromUtf8(e.what()));
            }
            std::fprintf(stderr, "\rDownloaded.\n");
        }
    }

    const QString materials = materialsText(options.materials);
    QStringList terms = RecognitionVocabulary::fixedTerms;
    terms += RecognitionVocabulary::fromMaterials(materials);

    Transcriber transcriber;
    if (engine != SpeechModelChoice::pocketSphinx)
        transcriber.setNeuralModel(store.readyFolder(engine), CatalogModel::find(engine)->title);
    transcriber.setSourceFile(file.absoluteFilePath());
    transcriber.setStopWait(std::chrono::milliseconds(0));
    transcriber.onFinal = [&transcriber](double start, double, const QString &text) {
        // Times from the file's first sample.
        const double lead
            = std::chrono::duration<double>(transcriber.audioStart() - transcriber.sessionStart())
                  .count();
        // A start of 3.50 with a lead of 0.20 prints 3.30; a result below zero prints 0.00. Each
        // line is flushed so that a reader on a pipe gets it at once.
        std::printf("%.2f\t%s\n", std::max(0.0, start - lead), text.toUtf8().constData());
        std::fflush(stdout);
    };
    QString failure;
    bool ended = false;
    QObject::connect(&transcriber, &Transcriber::recognitionFailed, &transcriber,
        [&failure](const QString &message) { failure = message; });
    QObject::connect(&transcriber, &Transcriber::audioEnded, &transcriber, [&ended] { ended = true; });

    try {
        co_await transcriber.start(QStringLiteral("en-US"), terms, Transcriber::Clock::now(), materials);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    // The model can be ready and still not be in use after the start; the run goes on and prints
    // the transcriber's status.
    if (engine != SpeechModelChoice::pocketSphinx && !transcriber.usesNeuralModel())
        std::fprintf(stderr, "kestova: %s\n", qPrintable(transcriber.status()));
    // Each sleep hands control back to the event loop, which keeps running while this waits for
    // either flag.
    while (!ended && failure.isEmpty())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_await transcriber.stop();
    if (!failure.isEmpty())
        fail(QStringLiteral("The sound file could not be transcribed: %1").arg(failure));
    co_return 0;
}

} // namespace

void TranscribeCommand::runIfRequested(int argc, char **argv)
{
    // The raw arguments are scanned first, so a start without the option returns before any
    // application object is made here.
    bool requested = false;
    for (int i = 1; i < argc; ++i)
        requested = requested || qstrcmp(argv[i], "--transcribe") == 0;
    if (!requested)
        return;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestova"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestova"));
    const Options options = parse(QCoreApplication::arguments());
    // Stays 1 if the event loop ends before the coroutine gives a result.
    int status = 1;
    // Starts the coroutine once exec() is running: an exit() called before that would have no
    // effect, and the loop would not end.
    QTimer::singleShot(0, [&status, options] {
        QCoro::connect(transcribe(options), qApp, [&status](int result) {
            status = result;
            QCoreApplication::exit(status);
        });
    });
    QCoreApplication::exec();
    std::fflush(stdout);
    std::exit(status);
}
