// Fetches the made-up model "test-big" from the hub in HF_ENDPOINT into a models folder on a
// filesystem that the caller mounted small, and prints the store's message, whether a partial
// file is left, and whether the model is ready. Run inside a private mount namespace.

#include "awaittask.h"
#include "fakehub.h"
#include "modelstore.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/models");
    const FakeModel model = FakeModel::whisper(QStringLiteral("test-big"));
    ModelStore store(root, { model.catalog });
    store.setPreparer(FakeModel::listingPreparer());
    const TaskOutcome<void> outcome
        = awaitTask(store.fetch(model.catalog.name), std::chrono::seconds(100));
    const QStringList partial = QDir(root + QStringLiteral("/test-big/.partial"))
                                    .entryList(QDir::Files | QDir::NoDotAndDotDot);
    std::printf("%s\npartial: %s\nready: %s\n",
        qPrintable(outcome.ok() ? QStringLiteral("fetched") : outcome.error),
        partial.isEmpty() ? "none" : qPrintable(partial.join(u' ')),
        store.isReady(model.catalog.name) ? "yes" : "no");
    return 0;
}
