#include "neuralmodel.h"

#include "awaittask.h"
#include "modelstore.h"
#include "testmodelcache.h"

#include <stdexcept>

QString NeuralModel::prepared(const QString &size)
{
    const QString name = QStringLiteral("whisper-") + size;
    if (!CatalogModel::find(name))
        throw std::runtime_error("no such model size");
    // Through the model store, as a user's copy is fetched and prepared. Its lock keeps test
    // programs that run side by side from fetching one model twice: the others wait.
    ModelStore store(testModelCache(), CatalogModel::all());
    const TaskOutcome<void> outcome = awaitTask(store.fetch(name), std::chrono::minutes(30));
    if (!outcome.ok())
        throw std::runtime_error(outcome.error.toStdString());
    return store.readyFolder(name);
}
