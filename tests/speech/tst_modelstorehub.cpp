// The model store against the real model hub (HF_ENDPOINT, else huggingface.co): the text files
// of Whisper tiny fetched afresh on every run, and the whole model into the test model cache of
// the build folder, downloaded and prepared once per clean build.

#include "awaittask.h"
#include "fakehub.h"
#include "modelstore.h"
#include "testfiles.h"
#include "testmodelcache.h"
#include "whisperrecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestModelStoreHub : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textFilesOfTheRealModel()
    {
        // The real repository at the catalogue's revision, without the weights.
        CatalogModel texts = *CatalogModel::find(QStringLiteral("whisper-tiny"));
        texts.files.removeIf([](const CatalogModel::File &file) { return file.size >= 0; });
        QCOMPARE(texts.files.size(), 5);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ModelStore store(root.path(), { texts });
        store.setPreparer(FakeModel::listingPreparer());

        const TaskOutcome<void> outcome
            = awaitTask(store.fetch(texts.name), std::chrono::seconds(240));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(store.isReady(texts.name));
        const QJsonObject config
            = QJsonDocument::fromJson(readFile(root.filePath("whisper-tiny/hub/config.json")))
                  .object();
        QCOMPARE(config.value("model_type").toString(), QString("whisper"));
        QVERIFY(readFile(root.filePath("whisper-tiny/hub/merges.txt")).startsWith("#version"));
    }

    void theWholeTinyModelIntoTheCache()
    {
        const CatalogModel &tiny = *CatalogModel::find(QStringLiteral("whisper-tiny"));
        ModelStore store(testModelCache(), CatalogModel::all());
        const TaskOutcome<void> outcome
            = awaitTask(store.fetch(tiny.name), std::chrono::seconds(280));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // Every file arrived whole and checked, and the recogniser can load what was prepared.
        for (const CatalogModel::File &file : tiny.files) {
            const QFileInfo kept(
                QDir(testModelCache())
                    .filePath(tiny.name + QStringLiteral("/hub/") + file.fileName()));
            QVERIFY2(kept.isFile(), qPrintable(file.fileName()));
            if (file.size >= 0)
                QCOMPARE(kept.size(), file.size);
        }
        QVERIFY(store.isReady(tiny.name));
        QVERIFY(WhisperRecognizer::isModelFolder(store.readyFolder(tiny.name)));
    }
};

QTEST_GUILESS_MAIN(TestModelStoreHub)
#include "tst_modelstorehub.moc"
