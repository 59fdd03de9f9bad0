// The main window on small screens: a 1366x768 laptop and a 1920x1080 screen at 2x scaling (960x540
// in Qt's units), chosen with KESTOVA_TEST_SCREEN ("laptop" or "hidpi"); the program's own
// minimum and first size for screens with a panel and a title bar; every page scrolls rather
// than pushing the window past the screen or squeezing below its own minimum.

#include "screenrig.h"

#include "windowgeometry.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

class TestWindowSize : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenRig> screens;

    static QString screenName() { return qEnvironmentVariable("KESTOVA_TEST_SCREEN", "laptop"); }

private Q_SLOTS:
    void init() { screens = std::make_unique<ScreenRig>(); }
    void cleanup() { screens.reset(); }

    // Screens as a desktop reports them: the available area leaves out the panel, and the
    // window's title bar comes on top of the client area.
    void minimumAndFirstSizeFitTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("first");
        const QMargins gnome(0, 37, 0, 0);
        QTest::newRow("1366x768, GNOME's top bar")
            << QRect(0, 32, 1366, 736) << gnome << QSize(760, 460) << QSize(1100, 699);
        QTest::newRow("1366x768, a 44-pixel bottom panel (KDE)") << QRect(0, 0, 1366,
            724) << QMargins(1, 30, 1, 1) << QSize(760, 460) << QSize(1100, 693);
        QTest::newRow("1920x1080 at 2x, GNOME's top bar")
            << QRect(0, 32, 960, 508) << gnome << QSize(760, 460) << QSize(960, 471);
        QTest::newRow("1280x720 at 1.5x")
            << QRect(0, 24, 853, 456) << gnome << QSize(760, 419) << QSize(853, 419);
        QTest::newRow("1920x1080")
            << QRect(0, 32, 1920, 1048) << gnome << QSize(760, 460) << QSize(1100, 720);
    }
    void minimumAndFirstSizeFitTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QFETCH(QSize, first);
        QCOMPARE(WindowGeometry::minimumFor(available, frame), minimum);
        const QRect placed = WindowGeometry::firstGeometry(available, frame);
        QCOMPARE(placed.size(), first);
        QVERIFY(available.contains(placed.marginsAdded(frame)));
    }

    void fittedIntoTheScreen_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QRect>("expected");
        const QRect available(0, 32, 1366, 736);
        QTest::newRow("already inside") << QRect(100, 100, 900, 500) << QRect(100, 100, 900, 500);
        QTest::newRow("too wide, too tall") << QRect(0, 40, 1800, 1000) << QRect(2, 69, 1362, 697);
        QTest::newRow("off the right edge")
            << QRect(900, 100, 900, 500) << QRect(464, 100, 900, 500);
        QTest::newRow("above the panel") << QRect(100, 0, 900, 500) << QRect(100, 69, 900, 500);
    }
    void fittedIntoTheScreen()
    {
        QFETCH(QRect, client);
        QFETCH(QRect, expected);
        const QRect available(0, 32, 1366, 736);
        const QMargins frame(2, 37, 2, 2);
        const QRect fitted = WindowGeometry::fitted(client, frame, available);
        QCOMPARE(fitted, expected);
        QVERIFY(available.contains(fitted.marginsAdded(frame)));
    }

    // Every page on this screen: the window and its minimum stay within the screen, and a page
    // larger than the room left scrolls instead of being squeezed.
    void everyPageFitsThisScreen_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : { "setup", "presenting", "answering", "done", "progress", "rubric",
                 "session results", "session qa", "session replay", "session notes" })
            QTest::newRow(page) << page;
    }
    void everyPageFitsThisScreen()
    {
        QFETCH(QString, page);
        QVERIFY(screens->storeSessions());
        // At the first size the program gives it on this screen.
        auto window = screens->openWindow(QSize());
        QVERIFY(screens->show(*window, page));
        const QScreen *screen = window->screen();
        QCOMPARE(screen->name(), screenName());
        const QRect available = screen->availableGeometry();

        // The window on the screen, its minimum within the room a title bar leaves.
        const QSize room = WindowGeometry::room(available);
        QVERIFY2(available.contains(window->frameGeometry()),
            qPrintable(QString("window %1x%2 at %3,%4 on %5x%6")
                           .arg(window->frameGeometry().width())
                           .arg(window->frameGeometry().height())
                           .arg(window->frameGeometry().x())
                           .arg(window->frameGeometry().y())
                           .arg(available.width())
                           .arg(available.height())));
        const QSize needed = window->minimumSizeHint().expandedTo(window->minimumSize());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
            qPrintable(QString("needs %1x%2").arg(needed.width()).arg(needed.height())));

        // At its smallest the page keeps its own minimum and scrolls to show the rest.
        window->resize(window->minimumSize());
        Screens::settle(window.get());
        QVERIFY(window->size().width() <= room.width() && window->size().height() <= room.height());
        auto *scroll = window->findChild<QScrollArea *>("detail.scroll");
        QVERIFY(scroll);
        QWidget *content = scroll->widget();
        const QSize pageMinimum = content->minimumSizeHint();
        QVERIFY(content->width() >= pageMinimum.width());
        QVERIFY(content->height() >= pageMinimum.height());
        if (pageMinimum.height() > scroll->viewport()->height())
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        if (pageMinimum.width() > scroll->viewport()->width())
            QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
        // Two pages are enough to see the window at its smallest; the other pages' screenshots
        // at these screen sizes belong to their own screens' tests.
        if (page == "setup" || page == "session qa") {
            const QString name = QStringLiteral("smallest-%1-%2").arg(screenName(), page);
            QVERIFY(Screens::save(window.get(), QString(name).replace(' ', '-')));
        }
    }
};

// One screen, as the configuration asks: the offscreen platform with a screen of that size.
int main(int argc, char *argv[])
{
    QTemporaryDir config;
    const bool hidpi = qEnvironmentVariable("KESTOVA_TEST_SCREEN") == u"hidpi";
    const QString screen = hidpi
        ? R"({"name": "hidpi", "x": 0, "y": 0, "width": 960, "height": 540, "logicalDpi": 96, "dpr": 2})"
        : R"({"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "dpr": 1})";
    QFile file(config.filePath("screens.json"));
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write((QStringLiteral(R"({"screens": [)") + screen + QStringLiteral("]}")).toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.fileName()).toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowSize test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsize.moc"
