/*
 * Shows one session: a header with its mark, facts and buttons, and below it a row of tabs over a
 * stack of pages. The view keeps its own copy of the session and of the previous graded one. When
 * either changes, the summary and all pages are thrown away and built again, while the buttons are
 * created once and only refreshed from the session and the controller's stage. The entries of
 * `tabs` serve as keys for the buttons and, by position, as page indexes. Store and controller may
 * both be null, and each use checks for that.
 */
#include "sessiondetailview.h"

#include "deltalabel.h"
#include "desktop.h"
#include "fonts.h"
#include "icons.h"
#include "markbadge.h"
#include "notesview.h"
#include "qareview.h"
#include "replayview.h"
#include "reportexport.h"
#include "resultsview.h"
#include "sessionstore.h"
#include "textformat.h"
#include "textlabel.h"
#include "theme.h"
#include "vivacontroller.h"

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Kind = VivaStage::Kind;

// A viva is being run: the controller belongs to it until it is marked or abandoned.
bool vivaRunning(const VivaStage &stage)
{
    // Marking is left out on purpose of this test: actionsFor() handles it separately, with its
    // own label and tooltip.
    return stage.is(Kind::starting) || stage.is(Kind::presenting)
        || stage.is(Kind::examinerThinking) || stage.is(Kind::answering);
}

// A button shows "&" only when doubled.
QString tabLabel(const QString &tab)
{
    return SessionDetailView::tabTitle(tab).replace(u'&', QStringLiteral("&&"));
}

QString knownTab(const QString &tab)
{
    // Unknown names become "results". Every value of m_tab comes through here, directly or from
    // m_firstTab, so it always has a button and a page.
    return SessionDetailView::tabs.contains(tab) ? tab : QStringLiteral("results");
}

} // namespace

// The order matters: rebuildPages() adds the pages in it and selectTab() uses the position here as
// the page index. "qa", for example, is page 1.
const QStringList SessionDetailView::tabs { QStringLiteral("results"), QStringLiteral("qa"),
    QStringLiteral("replay"), QStringLiteral("notes") };

QString SessionDetailView::firstTab(const QStringList &arguments)
{
    // The argument is looked for anywhere in the list; without it the view opens on the results.
    return arguments.contains(QLatin1String("--replay")) ? QStringLiteral("replay")
                                                         : QStringLiteral("results");
}

QString SessionDetailView::tabTitle(const QString &tab)
{
    if (tab == QLatin1String("qa"))
        return tr("Questions & answers");
    if (tab == QLatin1String("replay"))
        return tr("Replay");
    if (tab == QLatin1String("notes"))
        return tr("Examiner notes");
    // Also the answer for an unknown key, in line with knownTab().
    return tr("Results");
}

QString SessionDetailView::deltaSuffix()
{
    return tr(" vs previous");
}

// Works out the state of the two marking buttons from its arguments alone, so that updateActions()
// and retryMarking() decide by the same rule.
SessionDetailView::Actions SessionDetailView::actionsFor(
    const VivaSession &session, const VivaStage &stage)
{
    Actions a;
    // A marked session gets the default actions, with nothing set for resuming or marking.
    if (session.scorecard)
        return a;
    const bool marking = stage.is(Kind::marking);
    // Resuming needs at least one turn to go on from. The button stays visible but disabled while
    // the controller is busy with marking or a viva.
    a.resumeShown = session.phase == VivaPhase::questioning && !session.turns.isEmpty();
    a.resumeEnabled = a.resumeShown && !marking && !vivaRunning(stage);
    a.retryShown = true;
    a.retryLabel = marking ? tr("Marking…") : tr("Retry marking");
    // Re-marking makes this session the controller's: never while another viva holds it.
    if (marking)
        a.retryTooltip = tr("A viva is being marked. Wait until the marking is done.");
    else if (vivaRunning(stage))
        a.retryTooltip
            = tr("A viva is running. Finish or abandon it before marking this session again.");
    else if (session.transcript.isEmpty())
        a.retryTooltip = tr("This session has no transcript to mark.");
    // The tooltip is the reason for refusing, so an empty one means that marking may start. A new
    // reason added above disables the button without another change.
    a.retryEnabled = a.retryTooltip.isEmpty();
    return a;
}

QString SessionDetailView::infoLine(const VivaSession &session, const QLocale &locale)
{
    // The creation time is converted first, so that both the date and the time are those of the
    // user's time zone.
    const QDateTime local = session.createdAt.toLocalTime();
    const QString when = locale.toString(local.date(), QLocale::LongFormat) + u' '
        + shortTime(local.time(), locale);
    // Without a recorded end of the presentation the clock is shown for 0 seconds.
    return when + tr(" · presentation ") + formatClock(session.presentationEndedAt.value_or(0))
        + QStringLiteral(" · ")
        + counted((long long)session.turns.size(), tr("question"), tr("questions"))
        // A session stopped before the examiner was asked has no model to name.
        + (session.model.isEmpty() ? QString() : QStringLiteral(" · ") + session.model);
}

SessionDetailView::SessionDetailView(const VivaSession &session, SessionStore *store,
    VivaController *controller, const QString &firstTab, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(store)
    , m_controller(controller)
    , m_firstTab(knownTab(firstTab))
    , m_tab(m_firstTab)
{
    setObjectName(QStringLiteral("detail"));
    // Looked up before anything is built, because the summary and the results page both read
    // m_previous.
    if (m_store)
        m_previous = m_store->previousGraded(m_session);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QHBoxLayout;
    m_header->setContentsMargins(16, 16, 16, 16);
    m_header->setSpacing(20);

    m_resume
        = new QPushButton(Icons::symbol(Icons::get(QStringLiteral("media-playback-start-symbolic")),
                              QPalette::HighlightedText),
            tr("Resume questions"));
    m_resume->setObjectName(QStringLiteral("detail.resume"));
    m_resume->setToolTip(tr("Continue the Q&A where it stopped, then get marked"));
    m_resume->setDefault(true);
    // The prominent button: filled with the accent colour.
    Theme::follow(m_resume, [resume = m_resume] {
        // A style sheet replaces the button's native look, so the border, the padding and the
        // disabled state have to be given here too.
        resume->setStyleSheet(QStringLiteral(
            "QPushButton { background: palette(highlight); color: palette(highlighted-text);"
            " border: none; border-radius: 5px; padding: 5px 12px; }"
            "QPushButton:disabled { background: palette(mid); color: palette(window); }"));
    });
    m_header->addWidget(m_resume);

    m_retry = new QPushButton(
        Icons::symbol(QStringLiteral("view-refresh-symbolic")), tr("Retry marking"));
    m_retry->setObjectName(QStringLiteral("detail.retry"));
    m_header->addWidget(m_retry);

    m_export = new QPushButton(
        Icons::symbol(QStringLiteral("document-export-symbolic"),
            QStringLiteral("document-save-as-symbolic")),
        tr("Export report…"));
    m_export->setObjectName(QStringLiteral("detail.export"));
    m_export->setToolTip(tr("Save this session as a PDF to share (Ctrl+P prints it)"));
    m_header->addWidget(m_export);

    m_print = new QAction(tr("Print report…"), this);
    m_print->setObjectName(QStringLiteral("detail.print"));
    m_print->setShortcut(QKeySequence::Print);
    // Whenever the screen is shown, wherever the focus is in its window.
    m_print->setShortcutContext(Qt::WindowShortcut);
    // The action sits in no menu or button; adding it to the widget is what makes its shortcut
    // work.
    addAction(m_print);

    m_reveal = new QToolButton;
    m_reveal->setObjectName(QStringLiteral("detail.reveal"));
    m_reveal->setIcon(
        Icons::get(QStringLiteral("folder"), {}, QStringLiteral(":/icons/folder.svg")));
    m_reveal->setToolTip(tr("Reveal recordings in file manager"));
    // The button shows only an icon, so the tooltip's text also serves as its name for screen
    // readers.
    m_reveal->setAccessibleName(m_reveal->toolTip());
    m_header->addWidget(m_reveal);
    column->addLayout(m_header);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto *picker = new QWidget;
    picker->setObjectName(QStringLiteral("detail.tabs"));
    picker->setMaximumWidth(560);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    for (const QString &tab : tabs) {
        auto *segment = new QPushButton(tabLabel(tab));
        segment->setObjectName(QStringLiteral("detail.tab:") + tab);
        segment->setCheckable(true);
        segment->setChecked(tab == m_tab);
        // The key travels with the button, so the code never has to read it back from the
        // translated label.
        segment->setProperty("tab", tab);
        m_tabGroup->addButton(segment);
        segments->addWidget(segment, 1);
    }
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(10, 10, 10, 10);
    pickerRow->addWidget(picker);
    column->addLayout(pickerRow);

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("detail.pages"));
    column->addWidget(m_pages, 1);

    // buttonClicked comes from clicks and not from setChecked(), so selectTab() can set the
    // buttons without being called again.
    connect(m_tabGroup, &QButtonGroup::buttonClicked, this,
        [this](QAbstractButton *button) { selectTab(button->property("tab").toString()); });
    connect(m_resume, &QPushButton::clicked, this, [this] { Q_EMIT resumeRequested(m_session); });
    connect(m_retry, &QPushButton::clicked, this, &SessionDetailView::retryMarking);
    connect(m_reveal, &QToolButton::clicked, this, &SessionDetailView::reveal);
    connect(m_export, &QPushButton::clicked, this, &SessionDetailView::exportReport);
    connect(m_print, &QAction::triggered, this, &SessionDetailView::printReport);
    if (m_controller)
        connect(
            m_controller, &VivaController::stageChanged, this, &SessionDetailView::updateActions);
    // Connected only with a store, which is why storeChanged() uses m_store without checking it.
    if (m_store)
        connect(m_store, &SessionStore::sessionsChanged, this, &SessionDetailView::storeChanged);

    // These come last because they need the header, the tab buttons and the page stack to exist.
    rebuildSummary();
    rebuildPages();
    updateActions();
}

// Shows another session, or a newer state of the same one. The chosen tab is kept for the same id,
// while a different session starts on the first tab again.
void SessionDetailView::setSession(const VivaSession &newer)
{
    const bool same = newer.id == m_session.id;
    // An identical session is dropped here, since rebuilding would lose what lives only in the
    // page widgets, such as the scroll position.
    if (same && newer == m_session)
        return;
    m_session = newer;
    if (!same)
        m_tab = m_firstTab;
    // Must follow the assignment: the lookup depends on the session now shown.
    if (m_store)
        m_previous = m_store->previousGraded(m_session);
    for (QAbstractButton *segment : m_tabGroup->buttons())
        segment->setChecked(segment->property("tab").toString() == m_tab);
    rebuildSummary();
    rebuildPages();
    updateActions();
}

// Brings the buttons and the page stack in line with one key. It serves clicks as well as
// rebuildPages(), so it sets the checked state itself and does not rely on the click having done
// so.
void SessionDetailView::selectTab(const QString &tab)
{
    m_tab = knownTab(tab);
    for (QAbstractButton *segment : m_tabGroup->buttons()) {
        const QString value = segment->property("tab").toString();
        segment->setChecked(value == m_tab);
        if (value == m_tab)
            m_pages->setCurrentIndex(int(tabs.indexOf(value)));
    }
}

void SessionDetailView::storeChanged()
{
    // A live viva saves often: only a different previous session changes what is shown.
    const std::optional<VivaSession> previous = m_store->previousGraded(m_session);
    // Compares the whole previous session, so a change to its contents counts as well as a
    // different one taking its place.
    if (previous == m_previous)
        return;
    m_previous = previous;
    // The buttons need no refresh here: actionsFor() does not look at the previous session.
    rebuildSummary();
    rebuildPages();
}

void SessionDetailView::rebuildSummary()
{
    // Deleting the widget also takes it out of m_header, so the new one can be inserted at
    // position 0 without the old one staying beside it.
    delete m_summary;
    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("detail.summary"));
    auto *row = new QHBoxLayout(m_summary);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    if (m_session.scorecard) {
        const double mark = m_session.scorecard->weightedMark;
        auto *badgeColumn = new QWidget;
        badgeColumn->setFixedWidth(110);
        auto *badgeStack = new QVBoxLayout(badgeColumn);
        badgeStack->setContentsMargins(0, 0, 0, 0);
        badgeStack->setSpacing(0);
        auto *badge = new MarkBadge(mark, true);
        badge->setObjectName(QStringLiteral("detail.badge"));
        badgeStack->addWidget(badge, 0, Qt::AlignHCenter);
        auto *band = new TextLabel(bandFor(mark), Fonts::callout());
        band->setObjectName(QStringLiteral("detail.band"));
        badgeStack->addWidget(band, 0, Qt::AlignHCenter);
        row->addWidget(badgeColumn);
        // The change is this mark minus the previous one: 64 after 58 gives 6, and a lower mark
        // gives a negative number. It is left out when there is no earlier mark.
        if (m_previous && m_previous->scorecard) {
            auto *delta = new DeltaLabel(mark - m_previous->scorecard->weightedMark, deltaSuffix());
            delta->setObjectName(QStringLiteral("detail.delta"));
            row->addWidget(delta);
        }
    }

    auto *factsColumn = new QWidget;
    auto *facts = new QVBoxLayout(factsColumn);
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(4);
    QFont titleFont = Fonts::title2();
    titleFont.setBold(true);
    auto *title = new TextLabel(m_session.title, titleFont);
    title->setObjectName(QStringLiteral("detail.title"));
    facts->addWidget(title->wrapping()->selectable());
    auto *info = new TextLabel(infoLine(m_session, QLocale()), Fonts::callout());
    info->setObjectName(QStringLiteral("detail.info"));
    info->setRole(Roles::Color::secondary);
    facts->addWidget(info->wrapping());
    // A marked session never shows an error, even an old one still stored in it.
    if (!m_session.scorecard && m_session.errorMessage) {
        auto *error = new TextLabel(*m_session.errorMessage, Fonts::callout());
        error->setObjectName(QStringLiteral("detail.error"));
        error->setRole(Roles::Color::red);
        facts->addWidget(error->wrapping()->selectable());
    }
    row->addWidget(factsColumn, 1, Qt::AlignVCenter);

    // Badge and facts on the left; the rest of the row is the flexible space before the buttons.
    m_header->insertWidget(0, m_summary, 1);
    setWindowTitle(m_session.title);
}

void SessionDetailView::rebuildPages()
{
    // removeWidget() takes a page out of the stack but does not delete it, so each one is deleted
    // here. The next page then moves to index 0, until none is left.
    while (QWidget *page = m_pages->widget(0)) {
        m_pages->removeWidget(page);
        delete page;
    }
    for (const QString &tab : tabs) {
        QWidget *page = nullptr;
        if (tab == QLatin1String("qa"))
            page = new QAReview(m_session);
        else if (tab == QLatin1String("replay"))
            page = new ReplayView(m_session, m_store);
        else if (tab == QLatin1String("notes"))
            page = new NotesView(m_session);
        else
            page = new ResultsView(m_session, m_previous);
        page->setObjectName(QStringLiteral("detail.page:") + tab);
        m_pages->addWidget(page);
    }
    // The first page added to an empty stack becomes the current one, so the chosen tab has to be
    // selected again.
    selectTab(m_tab);
}

void SessionDetailView::updateActions()
{
    // Without a controller a default stage stands in, and the buttons then depend on that and the
    // session.
    const VivaStage stage = m_controller ? m_controller->stage() : VivaStage();
    const Actions a = actionsFor(m_session, stage);
    m_resume->setVisible(a.resumeShown);
    m_resume->setEnabled(a.resumeEnabled);
    m_retry->setVisible(a.retryShown);
    m_retry->setEnabled(a.retryEnabled);
    m_retry->setText(a.retryLabel);
    m_retry->setToolTip(a.retryTooltip);
}

void SessionDetailView::retryMarking()
{
    // The rule is checked again at the moment of the click against the controller's current stage,
    // and not read from the button's state.
    if (!m_controller || !actionsFor(m_session, m_controller->stage()).retryEnabled)
        return;
    // Runs to its end on its own, even when this screen goes away; the outcome comes back
    // through the controller's stage and the saved session.
    m_controller->regrade(m_session);
}

SessionReport SessionDetailView::report() const
{
    // Built anew at each call from the current members. Without a store the folder is empty.
    return SessionReport(
        m_session, m_previous, m_store ? m_store->folder(m_session.id) : QString());
}

void SessionDetailView::exportReport()
{
    ReportExport::save(this, report());
}

void SessionDetailView::printReport()
{
    // The session and its previous one as they are when the user has chosen the printer.
    QPointer<SessionDetailView> self(this);
    // A fallback made now: if this view is destroyed while the print dialog is open, `self` is
    // null and the report is printed as it was at this point.
    const SessionReport now = report();
    ReportExport::print(this, [self, now] { return self ? self->report() : now; });
}

void SessionDetailView::reveal()
{
    // The folder is known only through the store, so without one the button does nothing.
    if (m_store)
        Desktop::reveal(m_store->folder(m_session.id));
}
