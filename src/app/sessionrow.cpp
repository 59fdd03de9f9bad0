#include "sessionrow.h"

#include "elidedlabel.h"
#include "fonts.h"
#include "markbadge.h"
#include "palette.h"
#include "textformat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *secondaryLabel(const QString &text, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Roles::color(Roles::Color::secondary, p));
    label->setPalette(p);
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
    if (session.scorecard)
        setTrailer(new MarkBadge(session.scorecard->weightedMark, false));
    else
        setTrailer(secondaryLabel(unmarkedText(session.phase), Fonts::body()));
}

void SessionRow::setTrailer(QWidget *trailer)
{
    delete m_trailer;
    m_trailer = trailer;
    m_trailer->setObjectName("sessionrow.trailer");
    static_cast<QHBoxLayout *>(layout())->addWidget(m_trailer, 0, Qt::AlignVCenter);
}

QString SessionRow::dateText(const QDateTime &createdAt)
{
    return abbreviatedDateTime(createdAt);
}

QString SessionRow::spokenText(const VivaSession &session)
{
    QString state;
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
