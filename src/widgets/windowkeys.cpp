/*
 * Builds a list of closing keys without duplicates and binds it to a window through one shortcut
 * that the window owns.
 */
#include "windowkeys.h"

#include <QShortcut>
#include <QWidget>

namespace WindowKeys {

QList<QKeySequence> closeKeys()
{
    QList<QKeySequence> keys { QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape) };
    // The platform's Close bindings may repeat Ctrl+W, so only new, non-empty sequences are added.
    for (const QKeySequence &extra : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!extra.isEmpty() && !keys.contains(extra))
            keys.append(extra);
    }
    return keys;
}

void closeOnKeys(QWidget *window)
{
    auto *shortcut = new QShortcut(window);
    shortcut->setObjectName(QStringLiteral("window.close"));
    shortcut->setKeys(closeKeys());
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

} // namespace WindowKeys
