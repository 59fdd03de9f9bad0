/*
 * Builds the live screen once and afterwards changes only what its widgets show. The controller
 * and the settings hold the state; their signals lead to small refresh methods that read the
 * current values again, so a refresh does not depend on which one ran before it. The probe, a
 * child of this view, adds the microphone level and the volatile text. Control goes the other way
 * in two places, ending and abandoning, which call the controller and leave its signals to bring
 * the view up to date.
 */
#include "presentingview.h"

#include "appsettings.h"
#include "aspectpreview.h"
#include "capturedevices.h"
#include "captureprobe.h"
#include "dialogs.h"
#include "elidedlabel.h"
#include "focusring.h"
#include "fonts.h"
#include "icons.h"
#include "interjectioncard.h"
#include "keyshortcuts.h"
#include "levelmeter.h"
#include "livebar.h"
#include "livetranscript.h"
#include "plainlabel.h"
#include "slidesstrip.h"
#include "timerlabel.h"
#include "vivacontroller.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

PresentingView::PresentingView(
    VivaController *controller, AppSettings *settings, CaptureDevices *devices, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_settings(settings)
    , m_probe(new CaptureProbe(controller, this))
{
    setObjectName(QStringLiteral("presenting"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // makeTopBar() and makeLeftPane() create the widgets that the connections and refreshes below
    // use, so both must run before those.
    column->addWidget(makeTopBar());
    column->addWidget(LiveBar::divider(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("presenting.split"));
    split->setChildrenCollapsible(false);
    split->addWidget(makeLeftPane(devices));
    m_transcript = new LiveTranscript(split);
    m_transcript->setObjectName(QStringLiteral("presenting.transcript"));
    // The two panes fit beside the sidebar on a window of 960 points (1920 pixels at 2x).
    m_transcript->setMinimumWidth(300);
    // With the left pane's minimum of 320 this adds up to 620, which leaves about 340 of the 960
    // for the sidebar and the splitter handles.
    split->addWidget(m_transcript);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    column->addWidget(split, 1);

    connect(m_controller, &VivaController::elapsedChanged, this, &PresentingView::refreshClock);
    connect(m_settings, &AppSettings::targetMinutesChanged, this, &PresentingView::refreshClock);
    connect(m_controller, &VivaController::statusLineChanged, this, &PresentingView::refreshStatus);
    connect(m_controller, &VivaController::interjectionChanged, this,
        &PresentingView::refreshInterjection);
    connect(
        m_controller, &VivaController::examinerNotesChanged, this, &PresentingView::refreshNotes);
    connect(m_settings, &AppSettings::showNotepadChanged, this, &PresentingView::refreshNotes);
    connect(m_controller, &VivaController::sessionChanged, this, &PresentingView::refreshSession);
    connect(m_controller, &VivaController::isEndingChanged, this, &PresentingView::refreshEnding);
    connect(m_probe, &CaptureProbe::levelChanged, m_meter, &LevelMeter::setLevel);
    // The volatile text is shown in the same widget as the transcript, so it takes the same path
    // as a changed session.
    connect(m_probe, &CaptureProbe::volatileTextChanged, this, &PresentingView::refreshSession);
    KeyShortcuts::clickOnCtrlEnter(this, m_end);

    // The signals tell only of changes from now on; this first round shows what already holds when
    // the view is made.
    m_meter->setLevel(m_probe->level());
    refreshClock();
    refreshStatus();
    refreshInterjection();
    refreshNotes();
    refreshSession();
    refreshEnding();
}

QWidget *PresentingView::makeTopBar()
{
    auto *bar = new LiveBar(tr("Presenting"), this);
    bar->setObjectName(QStringLiteral("presenting.bar"));
    QHBoxLayout *row = bar->row();
    m_timer = new TimerLabel(bar);
    m_timer->setObjectName(QStringLiteral("presenting.timer"));
    row->addWidget(m_timer);
    m_meter = new LevelMeter(bar);
    m_meter->setObjectName(QStringLiteral("presenting.level"));
    row->addWidget(m_meter);
    row->addStretch(1);

    QPushButton *abandon = LiveBar::destructiveButton(tr("Abandon"), bar);
    abandon->setObjectName(QStringLiteral("presenting.abandon"));
    connect(abandon, &QPushButton::clicked, this, &PresentingView::confirmAbandon);
    row->addWidget(abandon);

    m_end = new QPushButton(Icons::symbol(QIcon(QStringLiteral(":/icons/question-bubble.svg"))),
        tr("End presentation → Questions"), bar);
    m_end->setObjectName(QStringLiteral("presenting.end"));
    m_end->setDefault(true);
    m_end->setToolTip(tr("Ctrl+Enter"));
    connect(m_end, &QPushButton::clicked, this, &PresentingView::endPresentation);
    row->addWidget(m_end);
    return bar;
}

QWidget *PresentingView::makeLeftPane(CaptureDevices *devices)
{
    auto *pane = new QWidget(this);
    pane->setMinimumWidth(320);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // Over the camera rather than in the bar: a failure of a recorder can take two lines, and
    // the bar's buttons leave little room at the narrowest window.
    m_status = PlainLabel::make({}, Fonts::caption(), Roles::Color::secondary, pane);
    m_status->setObjectName(QStringLiteral("presenting.status"));
    column->addWidget(m_status);
    // Null devices give a null camera; the member's address must not be taken through a null
    // pointer.
    auto *preview = new AspectPreview(devices ? &devices->camera : nullptr, 1.6, 10, pane);
    preview->setObjectName(QStringLiteral("presenting.preview"));
    column->addWidget(preview);
    m_interjection = new InterjectionCard(pane);
    m_interjection->setObjectName(QStringLiteral("presenting.interjection"));
    column->addWidget(m_interjection);
    m_slides = new SlidesStrip(pane);
    m_slides->setObjectName(QStringLiteral("presenting.slidesStrip"));
    column->addWidget(m_slides);

    m_notepad = new QGroupBox(tr("Examiner's notepad (live)"), pane);
    m_notepad->setObjectName(QStringLiteral("presenting.notepad"));
    auto *notepad = new QVBoxLayout(m_notepad);
    auto *scroll = new QScrollArea(m_notepad);
    scroll->setAccessibleName(tr("Examiner's notepad"));
    FocusRing::attach(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(80);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it and
    // sizes it to the viewport.
    m_notes = PlainLabel::make({}, Fonts::body(), Roles::Color::primary);
    m_notes->setObjectName(QStringLiteral("presenting.notes"));
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scroll->setWidget(m_notes);
    notepad->addWidget(scroll);
    column->addWidget(m_notepad, 1);
    // While the notepad shows, its stretch of 1 takes the spare height; when it is hidden, this
    // spacer can take it and keep the rest at the top.
    column->addStretch(0);
    return pane;
}

// Reached from the button and, through it, from Ctrl+Enter. The stage is checked too, so a click
// that arrives after the viva has moved on does nothing.
void PresentingView::endPresentation()
{
    // The controller refuses a second end while the first runs; the button says so at once.
    if (m_controller->isEnding() || !m_controller->stage().is(VivaStage::Kind::presenting))
        return;
    m_controller->endPresentation();
}

void PresentingView::confirmAbandon()
{
    Dialogs::confirm(this, tr("Abandon this viva? Recordings are kept but it will not be marked."),
        {}, tr("Abandon"), [this] { m_controller->abandon(); });
}

// The target is kept in minutes and passed on in seconds: 15 minutes becomes 900. A new target in
// the settings takes effect while the clock runs.
void PresentingView::refreshClock()
{
    m_timer->setTimes(m_controller->elapsed(), m_settings->targetMinutes() * 60.0);
}

void PresentingView::refreshStatus()
{
    m_status->setText(m_controller->statusLine());
    m_status->setVisible(!m_status->text().isEmpty());
}

// No value hides the card and leaves its old text in place; a value shows it, even if the string
// is empty.
void PresentingView::refreshInterjection()
{
    const std::optional<QString> &text = m_controller->interjection();
    m_interjection->setVisible(text.has_value());
    if (text)
        m_interjection->setText(*text);
}

// The text is set even while the notepad is hidden, so it is current when the setting turns the
// notepad on.
void PresentingView::refreshNotes()
{
    m_notepad->setVisible(m_settings->showNotepad());
    const QString &notes = m_controller->examinerNotes();
    m_notes->setText(notes.isEmpty() ? tr("Listening…") : notes);
}

// Runs for changes of the session and of the volatile text, and hands over the whole lists each
// time. With no session both lists are empty, which clears what was shown before.
void PresentingView::refreshSession()
{
    const std::optional<VivaSession> &session = m_controller->session();
    m_transcript->setContent(
        session ? session->transcript : QList<TranscriptSegment>(), m_probe->volatileText());
    // Asking for the folder creates it, so only when there is a screenshot to show.
    const bool anySlides = session && !session->slides.isEmpty();
    m_slides->setSlides(anySlides ? session->slides : QList<SlideCapture>(),
        anySlides ? m_controller->folder() : std::nullopt);
}

// Follows the flag both ways: if the ending stops while this screen is still up, the button works
// again.
void PresentingView::refreshEnding()
{
    m_end->setEnabled(!m_controller->isEnding());
}
