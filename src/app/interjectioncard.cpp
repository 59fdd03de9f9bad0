/*
 * Lays out a raised hand beside selectable text on a tinted card. applyColours() tints the card
 * and draws the hand from the current palette; the constructor calls it once, and changeEvent()
 * calls it again when the palette changes.
 */
#include "interjectioncard.h"

#include "fonts.h"
#include "icons.h"
#include "plainlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

InterjectionCard::InterjectionCard(QWidget *parent)
    : Card(parent)
    , m_icon(new QLabel(this))
    , m_text(PlainLabel::make({}, Fonts::title3(), Roles::Color::primary, this))
{
    setRadius(10);
    auto *row = new QHBoxLayout(this);
    m_icon->setObjectName(QStringLiteral("presenting.interjectionIcon"));
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("presenting.interjectionText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1, Qt::AlignTop);
    applyColours();
}

void InterjectionCard::applyColours()
{
    const QColor orange = Roles::color(Roles::Color::orange, palette());
    setTint(orange, 0.15);
    // The hand is as tall as a line of the card's text.
    const int size = QFontMetrics(m_text->font()).height();
    // The colour is painted into the pixmap, so a new palette needs a new pixmap; the size and the
    // pixel ratio are read afresh at the same time.
    m_icon->setPixmap(Icons::tinted(
        Icons::get(QStringLiteral("hand-raised"), {}, QStringLiteral(":/icons/hand-raised.svg")),
        orange, size, devicePixelRatioF()));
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
        applyColours();
}
