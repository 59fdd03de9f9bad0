#include "interjectioncard.h"

#include "fonts.h"
#include "icons.h"
#include "plainlabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

InterjectionCard::InterjectionCard(QWidget *parent)
    : Card(parent)
    , m_text(PlainLabel::make(
          {}, Fonts::sized(Fonts::body().pointSizeF() * 1.25), Roles::Color::primary, this))
{
    setRadius(10);
    setTint(Roles::color(Roles::Color::orange, palette()), 0.15);
    auto *row = new QHBoxLayout(this);
    auto *icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
    icon->setPixmap(Icons::get(QStringLiteral("dialog-information")).pixmap(size));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("presenting.interjectionText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1, Qt::AlignTop);
}

void InterjectionCard::setText(const QString &text)
{
    m_text->setText(text);
}

QString InterjectionCard::text() const
{
    return m_text->text();
}

void InterjectionCard::changeEvent(QEvent *event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setTint(Roles::color(Roles::Color::orange, palette()), 0.15);
}
