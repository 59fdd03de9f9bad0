#include "camerapreview.h"
#include "floatingpanel.h"
#include "floatingpanelview.h"
#include "levelmeter.h"
#include "lineslabel.h"
#include "screens.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <xcb/xcb.h>

namespace {

QStringList atomNames(xcb_connection_t *c, xcb_window_t window, const char *property)
{
    auto intern = [c](const char *name) {
        auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    QStringList names;
    auto *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, intern(property), XCB_ATOM_ANY, 0, 64), nullptr);
    if (!reply)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) {
        auto *n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        if (n)
            names.append(
                QString::fromLatin1(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n)));
        free(n);
    }
    free(reply);
    return names;
}

} // namespace

class TestFloatingPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clock_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<std::optional<double>>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("late");
        QTest::newRow("no session: 15 minutes")
            << 0.0 << std::optional<double>() << "00:00 / 15:00" << false;
        QTest::newRow("at the target")
            << 600.0 << std::optional<double>(10) << "10:00 / 10:00" << false;
        QTest::newRow("just past")
            << 600.01 << std::optional<double>(10) << "10:00 / 10:00" << true;
        QTest::newRow("fractional target")
            << 61.0 << std::optional<double>(1.5) << "01:01 / 01:30" << false;
    }

    void clock()
    {
        QFETCH(double, elapsed);
        QFETCH(std::optional<double>, target);
        QFETCH(QString, text);
        QFETCH(bool, late);
        QCOMPARE(FloatingPanelView::clockText(elapsed, target), text);
        QCOMPARE(FloatingPanelView::isOverTarget(elapsed, target), late);
    }

    void caption()
    {
        QCOMPARE(
            FloatingPanelView::captionText("so the", QString("last final")), QString("so the"));
        QCOMPARE(FloatingPanelView::captionText("", QString("last final")), QString("last final"));
        QCOMPARE(FloatingPanelView::captionText("", std::nullopt), QString("Listening\u2026"));
    }

    void litBars_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0.0f << 0;
        QTest::newRow("0.5 exactly") << 0.5f << 5;
        QTest::newRow("0.85") << 0.85f << 9;
        QTest::newRow("1") << 1.0f << 10;
    }

    void litBars()
    {
        QFETCH(float, level);
        QFETCH(int, lit);
        int count = 0;
        for (int i = 0; i < 10; ++i) {
            if (LevelMeter::isLit(i, level)) {
                QCOMPARE(i, count); // lit bars are the lowest ones
                ++count;
            }
        }
        QCOMPARE(count, lit);
        const QPalette p;
        QCOMPARE(LevelMeter::barColor(7, true, p), LevelMeter::barColor(0, true, p));
        QVERIFY(LevelMeter::barColor(8, true, p) != LevelMeter::barColor(7, true, p));
        QCOMPARE(LevelMeter::barColor(8, true, p), LevelMeter::barColor(9, true, p));
        QVERIFY(LevelMeter::barColor(3, false, p).alphaF() < 0.3);
    }

    void lineShowsInterjectionFirst()
    {
        FloatingPanelView view;
        auto *line = view.findChildren<QLabel *>().last();
        PanelState state;
        state.volatileText = "we measured";
        state.interjection = "What is the <b>baseline</b>?";
        view.setState(state);
        QCOMPARE(line->text(), QString("What is the <b>baseline</b>?"));
        QCOMPARE(line->textFormat(), Qt::PlainText);
        state.interjection.reset();
        view.setState(state);
        QCOMPARE(line->text(), QString("we measured"));
        bool clicked = false;
        connect(&view, &FloatingPanelView::endPresentationClicked, [&] { clicked = true; });
        auto *button = view.findChild<QPushButton *>();
        QCOMPARE(button->text(), QString("End presentation \u2192 Questions"));
        button->click();
        QVERIFY(clicked);
    }

    // Whatever the line says, the parts keep their places: none overlaps another, the line shows
    // at most two lines and cuts the rest with an ellipsis, and the panel keeps its size.
    void nothingOverlaps_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("interjection");
        QTest::addColumn<QString>("screenshot");
        const QString longWords = QString("and then the second study measured ").repeated(12);
        QTest::newRow("listening") << ""
                                   << ""
                                   << "";
        QTest::newRow("one line") << "we measured it"
                                  << ""
                                  << "";
        QTest::newRow("two lines")
            << "and so the second study measured how long each of the twelve students took"
            << ""
            << "panel-two-line-caption";
        QTest::newRow("many lines") << longWords << ""
                                    << "panel-long-caption";
        QTest::newRow("line breaks") << "one\ntwo\nthree\nfour"
                                     << ""
                                     << "";
        QTest::newRow("one long word") << QString("x").repeated(300) << ""
                                       << "";
        QTest::newRow("interjection") << "ignored"
                                      << "How did you choose the twelve users of your study?"
                                      << "panel-interjection";
        QTest::newRow("long interjection") << "" << longWords << "";
    }

    void nothingOverlaps()
    {
        QFETCH(QString, caption);
        QFETCH(QString, interjection);
        QFETCH(QString, screenshot);
        FloatingPanel panel;
        const QSize size = panel.size();
        PanelState state;
        state.elapsed = 75;
        state.targetMinutes = 10;
        state.level = 0.6f;
        state.volatileText = caption;
        if (!interjection.isEmpty())
            state.interjection = interjection;
        panel.view()->setState(state);
        panel.showPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCoreApplication::processEvents();
        QCOMPARE(panel.size(), size);

        FloatingPanelView *view = panel.view();
        auto *line = view->findChild<LinesLabel *>("panel.line");
        QVERIFY(line);
        const QString full = interjection.isEmpty()
            ? FloatingPanelView::captionText(caption, std::nullopt)
            : interjection;
        QCOMPARE(line->fullText(), full);
        QVERIFY2(line->text().count(u'\n') <= 1, qPrintable(line->text()));
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(), qPrintable(line->text()));
        // Cut text ends in an ellipsis; lines joined onto the last one need none.
        if (line->text().simplified() != full.simplified())
            QVERIFY2(line->text().endsWith(QChar(0x2026)), qPrintable(line->text()));

        QRect row;
        for (QWidget *part : { static_cast<QWidget *>(view->findChild<QLabel *>("panel.clock")),
                 static_cast<QWidget *>(view->findChild<LevelMeter *>()) })
            row |= part->geometry();
        const QList<QRect> parts = { view->findChild<QWidget *>("panel.preview")->geometry(), row,
            line->geometry(), view->findChild<QPushButton *>("panel.end")->geometry() };
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY2(view->rect().contains(parts[i]), qPrintable(QString::number(i)));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(
                    !parts[i].intersects(parts[j]), qPrintable(QString("%1 and %2").arg(i).arg(j)));
        }
        if (!screenshot.isEmpty())
            QVERIFY(Screens::save(&panel, screenshot));
    }

    void previewFillsMirrored()
    {
        QCOMPARE(CameraPreview::fillSource({ 1280, 720 }, { 280, 120 }),
            QRectF(0, (720 - 1280 * 120.0 / 280) / 2, 1280, 1280 * 120.0 / 280));
        QCOMPARE(CameraPreview::fillSource({ 100, 100 }, { 200, 50 }), QRectF(0, 37.5, 100, 25));
        QVERIFY(CameraPreview::fillSource({}, { 10, 10 }).isEmpty());

        // Left half red, right half blue: mirrored, red is on the right.
        QImage frame(64, 32, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                frame.setPixelColor(x, y, Qt::red);
        CameraPreview preview(nullptr, 0);
        preview.resize(64, 32);
        preview.setFrame(frame);
        const QImage shown = preview.grab().toImage();
        QCOMPARE(shown.pixelColor(shown.width() - 4, shown.height() / 2), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(4, shown.height() / 2), QColor(Qt::blue));
    }

    void windowFlagsPlacementAndClose()
    {
        const QRect available(100, 50, 1600, 900);
        QCOMPARE(FloatingPanel::initialPosition(available, { 300, 250 }), QPoint(1380, 680));

        FloatingPanel panel;
        const Qt::WindowFlags flags = panel.windowFlags();
        QVERIFY(flags & Qt::Tool);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(panel.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(panel.windowTitle(), QString("Kestova"));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel.pos(), FloatingPanel::initialPosition(screen, panel.frameSize()));

        panel.showPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.move(40, 40);
        QVERIFY(!panel.close()); // the close box only hides it
        QVERIFY(!panel.isVisible());
        panel.showPanel();
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.pos(), QPoint(40, 40));
        panel.hidePanel();
        QVERIFY(!panel.isVisible());
    }

    void stickyOnAllWorkspaces()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            QSKIP("needs an X11 display (runs under scripts/with-test-services)");
        FloatingPanel panel;
        panel.showPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QStringList states
            = atomNames(x11->connection(), xcb_window_t(panel.winId()), "_NET_WM_STATE");
        QVERIFY2(states.contains("_NET_WM_STATE_STICKY"), qPrintable(states.join(' ')));
    }
};

QTEST_MAIN(TestFloatingPanel)
#include "tst_floatingpanel.moc"
