#pragma once

#include <QDir>
#include <QString>

// Where tests keep the models they download from the real hub: KESTOVA_TEST_MODEL_CACHE (CTest
// sets the build folder's "models", kept between runs, so a clean build downloads each model
// once), else a folder under the system's temporary folder. A ModelStore on this root shares
// the downloads between test programs; its lock keeps two of them from fetching one model at
// the same time.
inline QString testModelCache()
{
    const QString set = qEnvironmentVariable("KESTOVA_TEST_MODEL_CACHE");
    return set.isEmpty() ? QDir::tempPath() + QStringLiteral("/kestova-test-models") : set;
}
