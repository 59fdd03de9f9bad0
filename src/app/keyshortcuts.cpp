/*
 * Ties Ctrl+Enter to an action or a button through a shortcut that belongs to the owner widget and
 * goes with it.
 */
#include "keyshortcuts.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace KeyShortcuts {

void onCtrlEnter(QWidget *owner, std::function<void()> action)
{
    auto *shortcut = new QShortcut(owner);
    shortcut->setKeys(
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, owner, [owner, action = std::move(action)] {
        if (owner->isVisible() && owner->isEnabled())
            action();
    });
}

void clickOnCtrlEnter(QWidget *owner, QAbstractButton *button)
{
    // The lambda keeps a bare pointer, so the button has to live as long as the owner's shortcut.
    onCtrlEnter(owner, [button] {
        if (button->isEnabled())
            button->click();
    });
}

} // namespace KeyShortcuts
