/*
 * Renders widgets to PNG files in one directory and supplies small fixtures and checks for screen
 * tests. The save functions share screenshotDir() and return false when the image cannot be
 * written. save() and saveComposed() run the event loop a few turns before they paint the widgets,
 * while saveFromScreen() copies what the display already shows. All of it needs a running GUI
 * application.
 */
#include "screens.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace Screens {

QString screenshotDir()
{
    QString dir = qEnvironmentVariable("KESTOVA_SCREENS_DIR");
    // Without the variable, pictures go to "screens" under the current directory. The directory is
    // created on each call, so callers can write to it straight away.
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("screens"));
    QDir().mkpath(dir);
    return dir;
}

void settle(QWidget *widget)
{
    widget->show();
    // One round is not enough for nested layouts, because laying out an outer widget can post new
    // layout requests for the inner ones; each round handles what the previous one posted.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool save(QWidget *widget, const QString &name)
{
    // Widgets added to a shown layout appear on the next turn of the event loop; a layout
    // inside a scroll area settles a turn after the one around it.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    return widget->grab().save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
}

// Does not run the event loop, so the widget must already be shown, laid out and painted. Anything
// that covers it on the screen ends up in the picture too.
bool saveFromScreen(QWidget *widget, const QString &name)
{
    QWidget *window = widget->window();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    // Window 0 means the whole screen, which is why the widget's area is given in global
    // coordinates.
    const QPixmap shot
        = screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height());
    return shot.save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
}

bool saveComposed(QWidget *window, const QList<QWidget *> &above, const QString &name)
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // The picture has the window's size, so parts of the other widgets that reach beyond the
    // window are clipped.
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget *top : above) {
        // Global position made relative to the window: a popup at (340, 260) over a window at
        // (100, 100) is drawn at (240, 160). Later entries in the list cover earlier ones.
        const QPoint at = top->mapToGlobal(QPoint(0, 0)) - origin;
        const QPixmap picture = top->grab();
        // A thin outline stands in for the window manager's shadow.
        painter.setPen(QPen(window->palette().color(QPalette::Mid), 1));
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For a 50x20
        // popup at (240, 160) the outline runs from column 239 to 290, just outside the picture's
        // 240 to 289.
        painter.drawRect(QRect(at, top->size()).adjusted(-1, -1, 0, 0));
        painter.drawPixmap(at, picture);
    }
    // The painter must let go of the pixmap before it is saved.
    painter.end();
    return shot.save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
}

QPalette darkPalette()
{
    // The colours of Breeze Dark, as KDE's dark colour scheme hands them to Qt applications.
    QPalette p;
    const QColor window(0x2a, 0x2e, 0x32), base(0x1b, 0x1e, 0x20), text(0xfc, 0xfc, 0xfc);
    const QColor button(0x31, 0x36, 0x3b), highlight(0x3d, 0xae, 0xe9);
    const QColor disabledText(0x6e, 0x71, 0x75);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
    p.setColor(QPalette::Midlight, QColor(0x36, 0x3b, 0x40));
    p.setColor(QPalette::Mid, QColor(0x22, 0x25, 0x28));
    p.setColor(QPalette::Dark, QColor(0x19, 0x1b, 0x1d));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x11, 0x12));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    p.setColor(QPalette::LinkVisited, QColor(0x9b, 0x59, 0xb6));
    // The calls above set a role for all colour groups, so these disabled colours must come after
    // them or they would be overwritten.
    for (const QPalette::ColorRole role :
        { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2f, 0x34, 0x38));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x22, 0x25, 0x28));
    return p;
}

QByteArray solidJpeg(const QColor &colour)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is lossy, so a test should compare decoded pixels with some tolerance.
    image.save(&buffer, "JPEG", 72);
    return bytes;
}

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Looks at labels at any depth below the root, but not at the root itself. The root must be shown
// and settled first: labels in a hidden window do not count as visible, and the list would be
// empty.
QStringList clippedLabels(const QWidget *root)
{
    QStringList clipped;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
            continue;
        // heightForWidth() gives the height the wrapped text needs at the current width. A label
        // that needs 48 pixels but was given 32 is reported.
        if (label->height() < label->heightForWidth(label->width()))
            clipped.append(label->text());
    }
    return clipped;
}

} // namespace Screens
