#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Ties every control named "settings.<property>" below a widget to that property of a settings
// object: the control shows the stored value, follows the property's notify signal, and writes
// each change the user makes at once. Line edits, plain-text editors, check boxes, spin boxes
// and combo boxes (the value is the item's data) can be bound.
namespace SettingsBinder {

inline constexpr char16_t prefix[] = u"settings.";

// Binds the controls not bound before and returns the property names bound now. A control
// whose name matches no writable property is left alone.
QStringList bind(QWidget *root, QObject *settings);

} // namespace SettingsBinder
