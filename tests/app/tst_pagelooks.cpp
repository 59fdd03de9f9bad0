// Every page of the main window, the settings window and the floating panel as a student sees
// them: with a dark palette, on a 1366x768 screen and, when run under QT_SCALE_FACTOR=2, on a
// 1920x1080 screen at twice the scale. Each page is saved to build/screens and checked for text
// cut off by its label and for symbols that vanish into a dark background.

#include "controllerrig.h"
#include "dialogs.h"
#include "fixturesessions.h"
#include "floatingpanel.h"
#include "floatingpanelview.h"
#include "mainwindow.h"
#include "resultsessions.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "settingsview.h"

#include <QApplication>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using Kind = VivaStage::Kind;

namespace {

bool atDoubleScale()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2");
}

} // namespace

class TestPageLooks : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerRig> rig;
    std::unique_ptr<MainWindow> window;
    QPalette light;

    void storeSessions()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<VivaSession> series = ResultSessions::markedSeries(4);
        for (int i = 0; i < series.size(); ++i) {
            series[i].createdAt = now.addDays(i - 10);
            QVERIFY(rig->store->save(series[i]));
        }
        VivaSession marked = ResultSessions::marked(68.4, now.addSecs(-3600));
        QVERIFY(rig->store->save(marked));
        QVERIFY(rig->store->save(FixtureSessions::make("Second try", 50, VivaPhase::questioning)));
    }

    void openWindow()
    {
        window = std::make_unique<MainWindow>(
            rig->store.get(), rig->settings.get(), rig->kb.get(), rig->controller.get(), nullptr);
        window->setArguments({ "kestova" });
        QSignalSpy appeared(window.get(), &MainWindow::appeared);
        window->show();
        QVERIFY(appeared.wait(5000));
    }

    // Saves the main window as <name>-dark (at its usual size) and <name>-1366x768, or as
    // <name>-2x (960x540 points) at double scale; another window at its own size, dark or at
    // double scale. Text cut off by its label is reported.
    void shoot(QWidget *target, const QString &name)
    {
        struct Look
        {
            QString suffix;
            QSize size;
            bool dark;
        };
        QList<Look> looks;
        if (atDoubleScale())
            looks = { { "2x", { 960, 540 }, false } };
        else if (target == window.get())
            looks = { { "dark", target->size(), true }, { "1366x768", { 1366, 768 }, false } };
        else
            looks = { { "dark", target->size(), true } };
        const QSize before = target->size();
        for (const Look &look : looks) {
            QApplication::setPalette(look.dark ? Screens::darkPalette() : light);
            if (target->isWindow() && target == window.get()) {
                // The smallest size the window allows is not this test's business.
                target->setMinimumSize(look.size.boundedTo(target->minimumSize()));
                target->resize(look.size);
            }
            Screens::settle(target);
            const QString shot = name + u'-' + look.suffix;
            QVERIFY(Screens::save(target, shot));
            QCOMPARE(Screens::clippedLabels(target), QStringList());
            if (target == window.get()) {
                // The page fits its pane: nothing runs off its right edge or under a neighbour.
                QCOMPARE(target->size(), look.size);
                QWidget *page = window->detailPage();
                QVERIFY2(page->minimumSizeHint().width() <= page->width(),
                    qPrintable(QStringLiteral("%1: the page needs %2 of %3")
                                   .arg(shot)
                                   .arg(page->minimumSizeHint().width())
                                   .arg(page->width())));
            }
        }
        QApplication::setPalette(light);
        if (target == window.get())
            target->resize(before);
    }

private Q_SLOTS:
    void initTestCase() { light = QApplication::palette(); }

    void init()
    {
        rig = std::make_unique<ControllerRig>();
        Dialogs::setResponder([](const Dialogs::Request &) {
            return Dialogs::Answer { false, {} };
        });
    }

    void cleanup()
    {
        window.reset();
        rig.reset();
        Dialogs::setResponder({});
        QApplication::setPalette(light);
    }

    void emptyWindow()
    {
        openWindow();
        window->resize(1100, 720);
        shoot(window.get(), "page-empty");
    }

    void setup()
    {
        storeSessions();
        openWindow();
        window->resize(1100, 720);
        shoot(window.get(), "page-setup");
    }

    void presenting()
    {
        rig->settings->setShowNotepad(true);
        storeSessions();
        openWindow();
        window->resize(1100, 720);
        QVERIFY(rig->startViva("Mock viva #7"));
        for (int i = 0; i < 5; ++i) {
            rig->advance(2s);
            rig->screen->emitScreen(Screens::solidJpeg(QColor::fromHsv(i * 40, 160, 200)));
        }
        for (int i = 0; i < 6; ++i)
            rig->transcriber->emitFinal(i * 4, i * 4 + 3,
                QStringLiteral("Segment %1 of the talk, about the design and its results.").arg(i));
        QVERIFY(rig->tickTo(10));
        shoot(window.get(), "page-presenting");
    }

    void question()
    {
        storeSessions();
        openWindow();
        window->resize(1100, 720);
        QVERIFY(rig->reachQuestion("How did you choose the twelve users of your study?"));
        rig->transcriber->emitFinal(30, 32,
            QString("We asked every student of the module and twelve answered in time. ")
                .repeated(6));
        QCoro::Task<> finish = rig->controller->finishAnswer();
        QVERIFY(ControllerRig::until([&] { return rig->exam->turns.size() == 2; }));
        shoot(window.get(), "page-thinking");
        rig->exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question(
            "Thank you.", "What would change if only the six most active users had answered?")));
        QVERIFY(ControllerRig::until([&] { return rig->controller->stage().is(Kind::answering); }));
        rig->transcriber->emitFinal(40, 42, "The averages would move up, I expect.");
        rig->transcriber->pendingText = QStringLiteral("and the spread would");
        shoot(window.get(), "page-question");
    }

    void markingAndDone()
    {
        storeSessions();
        openWindow();
        window->resize(1100, 720);
        QVERIFY(rig->reachQuestion());
        QCoro::Task<> end = rig->controller->endViva();
        QVERIFY(ControllerRig::until([&] { return rig->exam->grades.size() == 1; }));
        shoot(window.get(), "page-marking");
        rig->exam->grades.last()->succeed(ResultSessions::marked(66, {}).scorecard.value());
        QVERIFY(ControllerRig::until([&] { return rig->exam->comparisons.size() == 1; }));
        ProgressComparison comparison;
        comparison.trend_summary = "Up on evidence, down on timing.";
        rig->exam->comparisons.last()->succeed(comparison);
        QVERIFY(ControllerRig::until([&] { return rig->controller->stage().is(Kind::done); }));
        shoot(window.get(), "page-done");
    }

    void sessionDetail()
    {
        storeSessions();
        openWindow();
        window->resize(1100, 720);
        const QUuid id = rig->store->sessions().at(1).id;
        window->select(SidebarItem::session(id));
        auto *detail = qobject_cast<SessionDetailView *>(window->detailPage());
        QVERIFY(detail);
        for (const QString &tab : SessionDetailView::tabs) {
            detail->selectTab(tab);
            shoot(window.get(), "page-detail-" + tab);
        }
    }

    void sidebarPages_data()
    {
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<QString>("name");
        QTest::newRow("progress") << SidebarItem::progress() << "page-progress";
        QTest::newRow("rubric") << SidebarItem::rubric() << "page-rubric";
    }
    void sidebarPages()
    {
        QFETCH(SidebarItem, item);
        QFETCH(QString, name);
        storeSessions();
        openWindow();
        window->resize(1100, 720);
        window->select(item);
        shoot(window.get(), name);
    }

    void settings()
    {
        openWindow();
        window->showSettings();
        auto *view = window->settingsWindow()->findChild<SettingsView *>();
        if (!view)
            view = qobject_cast<SettingsView *>(window->settingsWindow());
        QVERIFY(view);
        for (int i = 0; i < view->tabs()->count(); ++i) {
            view->tabs()->setCurrentIndex(i);
            const QString name = view->tabs()->tabText(i).toLower().remove(u' ');
            shoot(window->settingsWindow(), QStringLiteral("page-settings-") + name);
        }
    }

    void floatingPanel()
    {
        FloatingPanel panel;
        PanelState state;
        state.elapsed = 75;
        state.targetMinutes = 10;
        state.level = 0.6f;
        state.volatileText = QStringLiteral(
            "and so the second study measured how long each of the twelve students took");
        panel.view()->setState(state);
        shoot(&panel, "page-panel");
    }
};

// The offscreen platform with one screen of the size a student has: 1366x768, or 1920x1080
// pixels when run at twice the scale (960x540 points).
int main(int argc, char *argv[])
{
    const QSize pixels = atDoubleScale() ? QSize(1920, 1080) : QSize(1366, 768);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral(R"({ "screens": [ { "name": "laptop", "x": 0, "y": 0, )"
                              R"("width": %1, "height": %2, "logicalDpi": 96, "dpr": 1 } ] })")
                   .arg(pixels.width())
                   .arg(pixels.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestPageLooks tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_pagelooks.moc"
