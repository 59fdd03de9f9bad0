#include "plainlabel.h"

#include "textlabel.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace PlainLabel {

namespace {

constexpr char roleProperty[] = "kestova.textRole";

void applyRole(QWidget *widget)
{
    const QVariant role = widget->property(roleProperty);
    if (!role.isValid())
        return;
    // From the theme's palette, not the widget's own: an earlier role would otherwise tint the
    // next one (secondary is a faded primary).
    const QColor color = Roles::color(Roles::Color(role.toInt()), QApplication::palette(widget));
    QPalette p = widget->palette();
    for (const QPalette::ColorRole which :
        { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        p.setColor(QPalette::Active, which, color);
        p.setColor(QPalette::Inactive, which, color);
    }
    if (p != widget->palette() || p.resolveMask() != widget->palette().resolveMask())
        widget->setPalette(p);
}

// Gives a widget its role colour again whenever its palette changes: a dark theme chosen while
// the program runs reaches every widget as a palette change.
class RoleFollower : public QObject
{
public:
    static RoleFollower *instance()
    {
        static QPointer<RoleFollower> follower;
        if (!follower)
            follower = new RoleFollower(qApp);
        return follower;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && watched->isWidgetType())
            applyRole(static_cast<QWidget *>(watched));
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

QLabel *make(const QString &text, const QFont &font, Roles::Color role, QWidget *parent, bool wrap)
{
    auto *label = new TextLabel(text, font, parent);
    label->setRole(role);
    if (wrap)
        label->wrapping();
    return label;
}

void setTextRole(QWidget *widget, Roles::Color role)
{
    if (auto *label = qobject_cast<TextLabel *>(widget)) {
        label->setRole(role);
        return;
    }
    const bool followed = widget->property(roleProperty).isValid();
    widget->setProperty(roleProperty, int(role));
    if (!followed)
        widget->installEventFilter(RoleFollower::instance());
    applyRole(widget);
}

} // namespace PlainLabel
