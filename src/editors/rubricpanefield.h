#pragma once

#include "palette.h"

#include <QString>

class QFont;
class QIcon;
class QLabel;
class QLineEdit;
class QWidget;

namespace RubricPaneField {

// A titled control: the title in the callout font, semibold, 6 points above the control, both
// at the leading edge. Every titled control of the rubric panes is made with it.
QWidget *field(const QString &title, QWidget *control, QWidget *parent = nullptr);
// A named one-line field with a prompt, filled without emitting any signal.
QLineEdit *lineEdit(
    const QString &text, const QString &prompt, const QString &name, QWidget *parent);
// Text of a label in a colour role.
void setTextRole(QLabel *label, Roles::Color role);
// An icon before a wrapping plain-text label, both in a colour role; the label is named.
QWidget *iconLine(const QIcon &icon, const QString &text, Roles::Color role, const QFont &font,
    const QString &name, QWidget *parent = nullptr);
// A caption-sized, secondary-coloured, wrapping plain-text note.
QLabel *note(const QString &text, QWidget *parent = nullptr);

} // namespace RubricPaneField
