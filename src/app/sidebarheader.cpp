/*
 * Lays out the name and the menu button in a row and keeps the button's symbol in the palette's
 * colour. The colour is fixed in the pixmap when it is drawn, so tint() runs once from the
 * constructor and again on each palette or style change.
 */
#include "sidebarheader.h"

#include "fonts.h"
#include "icons.h"
#include "plainlabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

SidebarHeader::SidebarHeader(QMenu *menu, QWidget *parent)
    : QWidget(parent)
    , m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("sidebar.header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 6, 6);
    QLabel *name = PlainLabel::make(
        QStringLiteral("Kestova"), Fonts::headline(), Roles::Color::primary, this, false);
    name->setObjectName(QStringLiteral("sidebar.title"));
    row->addWidget(name);
    row->addStretch(1);

    m_button->setObjectName(QStringLiteral("main.menuButton"));
    // The button does not take ownership of the menu, so the caller must keep it alive as long as
    // the button can open it.
    m_button->setMenu(menu);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setAutoRaise(true);
    // The symbol says "menu" already; the style's small arrow beside it is left out.
    m_button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button shows only a symbol: the name is what a screen reader says.
    m_button->setAccessibleName(tr("Main menu"));
    m_button->setToolTip(tr("Main menu (F10)"));
    m_button->setIconSize(QSize(16, 16));
    row->addWidget(m_button);
    tint();
}

void SidebarHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        tint();
}

void SidebarHeader::tint()
{
    // Each pass starts from the icon itself, not from the last tinted pixmap, so colours never
    // build up.
    const QIcon shape = Icons::get(QStringLiteral("open-menu-symbolic"),
        QStringLiteral("application-menu-symbolic"), QStringLiteral(":/icons/open-menu.svg"));
    const QColor ink = palette().color(QPalette::ButtonText);
    // The 16 matches the icon size set in the constructor; change both together.
    const QPixmap pixmap = Icons::tinted(shape, ink, 16, devicePixelRatioF());
    // If tinting yields no pixmap, the untinted icon is used in its place.
    m_button->setIcon(pixmap.isNull() ? shape : QIcon(pixmap));
}
