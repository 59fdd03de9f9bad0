#include "camerapreview.h"
#include "camerarecorder.h"
#include "previewfeed.h"

#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

// The camera is asked for preview frames only while an attached preview is on screen, at the
// size of the largest one shown.
class TestPreviewFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCameraMakesFramesOnlyForPreviewsOnScreen()
    {
        CameraRecorder camera;
        QWidget window;
        auto *pages = new QStackedWidget(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(pages);
        auto *pageOne = new QWidget;
        auto *small = new CameraPreview(pageOne);
        small->setFixedSize(120, 80);
        auto *pageTwo = new QWidget;
        auto *large = new CameraPreview(pageTwo);
        large->setFixedSize(400, 250);
        pages->addWidget(pageOne);
        pages->addWidget(pageTwo);
        PreviewFeed::attach(camera, small);
        PreviewFeed::attach(camera, large);
        QCOMPARE(camera.previewSize(), QSize()); // nothing shown yet

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qreal ratio = window.devicePixelRatioF();
        QCOMPARE(camera.previewSize(), (QSizeF(120, 80) * ratio).toSize());

        // Another page: only its preview counts.
        pages->setCurrentIndex(1);
        QCOMPARE(camera.previewSize(), (QSizeF(400, 250) * ratio).toSize());
        large->setFixedSize(300, 200);
        QCOMPARE(camera.previewSize(), (QSizeF(300, 200) * ratio).toSize());

        // The window hidden (the student elsewhere), then back.
        window.hide();
        QCOMPARE(camera.previewSize(), QSize());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(camera.previewSize(), (QSizeF(300, 200) * ratio).toSize());

        // A preview that goes away no longer asks.
        delete large;
        QCOMPARE(camera.previewSize(), QSize());
        pages->setCurrentIndex(0);
        QCOMPARE(camera.previewSize(), (QSizeF(120, 80) * ratio).toSize());
    }
};

QTEST_MAIN(TestPreviewFeed)
#include "tst_previewfeed.moc"
