/*
 * Fills one row of the session list and keeps its dim text in step with the row's palette.
 * setSession writes the title and date, replaces the widget at the end of the row, and then
 * recolours, as the new widget may need dimming. The same recolouring runs when the palette
 * changes. The static methods make the texts without needing a row.
 */
#include "sessionrow.h"

#include "elidedlabel.h"
#include "fonts.h"
#include "markbadge.h"
#include "palette.h"
#include "textformat.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Marks a label for recolour, which finds it by this property wherever it sits in the row.
constexpr char dimProperty[] = "kestova.dim";

// Dimmed by recolour(), from the row's palette: the sidebar paints a selected row with the
// highlighted text colour.
QLabel *secondaryLabel(const QString &text, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setProperty(dimProperty, true);
    return label;
}

} // namespace

SessionRow::SessionRow(const VivaSession &session, QWidget *parent)
    : QWidget(parent)
    , m_title(new ElidedLabel)
    , m_date(secondaryLabel({}, Fonts::caption()))
{
    setObjectName("sessionrow");
    m_title->setObjectName("sessionrow.title");
    m_date->setObjectName("sessionrow.date");

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(m_title);
    text->addWidget(m_date);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addLayout(text, 1);
    setSession(session);
}

void SessionRow::setSession(const VivaSession &session)
{
    m_title->setFullText(session.title);
    m_date->setText(dateText(session.createdAt));
    // A scorecard outranks the phase: a session that has one shows its mark even if the phase is
    // failed.
    if (session.scorecard)
        setTrailer(new MarkBadge(session.scorecard->weightedMark, false));
    else
        setTrailer(secondaryLabel(unmarkedText(session.phase), Fonts::body()));
    // Comes last so that a trailer made just above gets its colour too.
    recolour();
}

void SessionRow::recolour()
{
    const QColor dim = Roles::color(Roles::Color::secondary, palette());
    // Labels without the mark are skipped and keep the colours they have.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (!label->property(dimProperty).toBool())
            continue;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, dim);
        // Changes the label's palette, not the row's, so changeEvent does not set off another
        // round.
        label->setPalette(p);
    }
}

void SessionRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void SessionRow::setTrailer(QWidget *trailer)
{
    // Null on the first call, which delete allows. Later, deleting the old widget also takes it
    // out of the layout.
    delete m_trailer;
    m_trailer = trailer;
    m_trailer->setObjectName("sessionrow.trailer");
    // The cast holds because the constructor installs a QHBoxLayout before it calls setSession.
    static_cast<QHBoxLayout *>(layout())->addWidget(m_trailer, 0, Qt::AlignVCenter);
}

QString SessionRow::dateText(const QDateTime &createdAt)
{
    return abbreviatedDateTime(createdAt);
}

QString SessionRow::spokenText(const VivaSession &session)
{
    QString state;
    // Rounded to a whole number: 71.6 is read as "mark 72".
    if (session.scorecard)
        state = tr("mark %1").arg(cformat("%.0f", session.scorecard->weightedMark));
    else if (session.phase == VivaPhase::failed)
        state = tr("failed");
    else
        state = tr("not marked yet");
    return session.title + QStringLiteral(", ") + dateText(session.createdAt) + QStringLiteral(", ")
        + state;
}

QString SessionRow::unmarkedText(VivaPhase phase)
{
    return phase == VivaPhase::failed ? QStringLiteral("—") : QStringLiteral("…");
}
