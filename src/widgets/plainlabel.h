#pragma once

#include "palette.h"

#include <QFont>
#include <QLabel>

// Text labels of the screens on the kit's TextLabel: always plain text (a QLabel would
// otherwise render HTML from a model reply or a file), in a font and a colour role.
namespace PlainLabel {

QLabel *make(const QString &text, const QFont &font, Roles::Color role = Roles::Color::primary,
    QWidget *parent = nullptr, bool wrap = true);
// Gives the widget's text (a label's, a button's) the colour of a role, taken from the theme's
// palette now and again whenever the palette changes.
void setTextRole(QWidget *widget, Roles::Color role);

} // namespace PlainLabel
