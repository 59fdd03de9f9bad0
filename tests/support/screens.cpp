#include "screens.h"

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
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("screens"));
    QDir().mkpath(dir);
    return dir;
}

void settle(QWidget *widget)
{
    widget->show();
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

bool saveFromScreen(QWidget *widget, const QString &name)
{
    QWidget *window = widget->window();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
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
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget *top : above) {
        const QPoint at = top->mapToGlobal(QPoint(0, 0)) - origin;
        const QPixmap picture = top->grab();
        // A thin outline stands in for the window manager's shadow.
        painter.setPen(QPen(window->palette().color(QPalette::Mid), 1));
        painter.drawRect(QRect(at, top->size()).adjusted(-1, -1, 0, 0));
        painter.drawPixmap(at, picture);
    }
    painter.end();
    return shot.save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
}

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

QStringList clippedLabels(const QWidget *root)
{
    QStringList clipped;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
            continue;
        if (label->height() < label->heightForWidth(label->width()))
            clipped.append(label->text());
    }
    return clipped;
}

} // namespace Screens
