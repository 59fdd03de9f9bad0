#pragma once

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
#include <QtTest>

// Helpers for screen tests: find widgets by object name (failing with the name when missing),
// and save what a screen shows to build/screens/<name>.png for reviewers to look at.
namespace Screens {

// KESTOVA_SCREENS_DIR, set by CTest to <build>/screens.
QString screenshotDir();
// Shows the widget and lets the layouts it posted settle (a scroll area sizes its page late).
void settle(QWidget *widget);
// Grabs the widget at its current size (offscreen works) and writes <dir>/<name>.png.
bool save(QWidget *widget, const QString &name);
// QScreen::grabWindow of the widget's window: needs a real X server, shows native video.
bool saveFromScreen(QWidget *widget, const QString &name);
// The window with other top-level widgets (a popup menu, a message box) drawn over it where
// they stand on the screen, as a window manager would show them; works offscreen.
bool saveComposed(QWidget *window, const QList<QWidget *> &above, const QString &name);

// A dark palette like a desktop's dark theme gives (Fusion's roles, light text on dark grey),
// for QApplication::setPalette.
QPalette darkPalette();

// A 320x200 JPEG of one colour, as a screenshot of a slide would arrive.
QByteArray solidJpeg(const QColor &colour);

// The texts of a combo box's items, in order.
QStringList itemTexts(const QComboBox *combo);

// The texts of the visible word-wrapping labels under `root` that are too short for their text
// at their width, so part of it is cut off.
QStringList clippedLabels(const QWidget *root);

} // namespace Screens

// The child named `name`, or a test failure naming it.
#define FIND_NAMED(Type, var, parent, name)                                                        \
    Type *var = (parent)->findChild<Type *>(QStringLiteral(name));                                 \
    QVERIFY2(var, "no widget named " name)

// QTEST_MAIN for screen tests that need no real display: the offscreen platform, whatever
// DISPLAY the test services set.
#define KESTOVA_OFFSCREEN_TEST_MAIN(TestObject)                                                    \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
