#include "plainlabel.h"

#include <QApplication>

namespace PlainLabel {

QLabel *make(const QString &text, const QFont &font, Roles::Color role, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    label->setFont(font);
    setTextRole(label, role);
    return label;
}

void setTextRole(QWidget *widget, Roles::Color role)
{
    // From the theme's palette, not the widget's own: an earlier role would otherwise tint the
    // next one (secondary is a faded primary).
    const QColor color = Roles::color(role, QApplication::palette(widget));
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

} // namespace PlainLabel
