/*
 * Builds a centred column with a spinner, a title, a status line and a note, held in the middle by
 * equal stretches above and below. After construction only the status line's text is changed here,
 * following the controller's statusLineChanged signal.
 */
#include "markingview.h"

#include "fonts.h"
#include "plainlabel.h"
#include "spinner.h"
#include "vivacontroller.h"

#include <QLabel>
#include <QVBoxLayout>

MarkingView::MarkingView(VivaController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_status(PlainLabel::make({}, Fonts::body(), Roles::Color::secondary, this))
{
    setObjectName(QStringLiteral("marking"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new Spinner(this, 32), 0, Qt::AlignHCenter);
    QLabel *title = PlainLabel::make(tr("Marking"), Fonts::title(), Roles::Color::primary, this);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    m_status->setObjectName(QStringLiteral("marking.status"));
    m_status->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_status);
    QLabel *note = PlainLabel::make(
        tr("The examiner marks this session on its own first, then compares it with your "
           "previous one."),
        Fonts::caption(), Roles::Color::secondary, this);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    column->addStretch(1);

    // One lambda serves both the signal and the first fill. The signal tells only of later
    // changes, so without the direct call below the label would stay empty until the next one.
    const auto refresh = [this] { m_status->setText(m_controller->statusLine()); };
    connect(m_controller, &VivaController::statusLineChanged, this, refresh);
    refresh();
}
