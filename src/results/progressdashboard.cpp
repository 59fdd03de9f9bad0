/*
 * Shows the marked sessions as a scrolling page of cards, or a symbol with a message while there
 * are none. refresh() makes that choice: it filters the store's sessions, compares the result with
 * m_graded and, on a difference or when forced, builds a new page from it. The constructor, the
 * store's sessionsChanged signal and a palette change all lead there. The build functions for the
 * page read m_graded, so it has to be assigned before they run. A page is replaced as a whole and
 * not updated in place, so a pointer into it does not outlast the next rebuild.
 */
#include "progressdashboard.h"

#include "cardcolumn.h"
#include "fonts.h"
#include "improvelist.h"
#include "palette.h"
#include "progresschart.h"
#include "progresscharts.h"
#include "progressdata.h"
#include "section2.h"
#include "sessionstore.h"
#include "sessiontablerow.h"
#include "stattile.h"
#include "textlabel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A rising line over two axes: the empty state's symbol, drawn in the dimmed colour.
class TrendSymbol : public QWidget
{
public:
    explicit TrendSymbol(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // The side follows the height of a large font, so the symbol grows with the text. Being
        // square, it lets paintEvent() use width() for both axes.
        const int side = QFontMetrics(Fonts::sized(40)).height();
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Every coordinate and the pen width are fractions of the side: a side of 56 gives a pen 4
        // wide.
        const qreal s = width();
        QPen pen(Roles::color(Roles::Color::secondary, palette()), s / 14.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // Down the left side, then along the bottom; y grows downwards, so 0.88 is the low end.
        p.drawPolyline(
            QPolygonF({ { s * 0.12, s * 0.12 }, { s * 0.12, s * 0.88 }, { s * 0.88, s * 0.88 } }));
        p.drawPolyline(QPolygonF({ { s * 0.26, s * 0.7 }, { s * 0.46, s * 0.48 },
            { s * 0.6, s * 0.6 }, { s * 0.84, s * 0.3 } }));
        // The arrowhead. Its corner is the last point of the rising line, so the two have to move
        // together.
        p.drawPolyline(
            QPolygonF({ { s * 0.7, s * 0.3 }, { s * 0.84, s * 0.3 }, { s * 0.84, s * 0.44 } }));
    }
};

// Wraps a block in a titled card. The name is a fixed key for the object name, which therefore
// does not change with the language of the title.
Section2 *section(const QString &title, const char *name, QWidget *content)
{
    auto *card = new Section2(title);
    card->setObjectName(QStringLiteral("progress.card:") + QLatin1String(name));
    card->addContent(content);
    return card;
}

// The four summary tiles in a row, or two rows of two where the row would not fit.
class TileRow : public QWidget
{
public:
    static constexpr int spacing = 16;

    explicit TileRow(const QList<QWidget *> &tiles)
        : m_tiles(tiles)
        , m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(spacing);
        // Starts as a single row because the final width is not known yet; resizeEvent() corrects
        // it.
        arrange(int(tiles.size()));
    }

    // Asks for the width of two columns whatever the current arrangement. The grid's own minimum
    // would hold the row at four columns wide, and it could not shrink far enough to switch. With
    // tiles at least 150 wide this gives 2 * 150 + 16 = 316, where four columns need 4 * 150 + 3 *
    // 16 = 648.
    QSize minimumSizeHint() const override
    {
        return { widthFor(2), QWidget::minimumSizeHint().height() };
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int columns = width() >= widthFor(int(m_tiles.size())) ? int(m_tiles.size()) : 2;
        // Moving the tiles invalidates the layout, so it is done just when the column count
        // changes and not on every resize.
        if (columns != m_columns)
            arrange(columns);
    }

private:
    // Counts each column as wide as the widest tile, because equal stretch factors give the
    // columns equal shares.
    int widthFor(int columns) const
    {
        int widest = 0;
        for (const QWidget *tile : m_tiles)
            widest = qMax(widest, tile->minimumSizeHint().width());
        return columns * widest + (columns - 1) * spacing;
    }

    void arrange(int columns)
    {
        m_columns = columns;
        // Taking a tile out of the grid neither deletes nor unparents it, so it can be added again
        // at its new place.
        for (QWidget *tile : m_tiles)
            m_grid->removeWidget(tile);
        // A grid keeps a column's stretch after its widgets have gone. Without the reset to 0, the
        // third and fourth columns would still claim half the width after a switch to two.
        for (int c = 0; c < 4; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        // Fills row by row: with two columns, the tile at index 3 goes to row 1, column 1.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles.at(i), i / columns, i % columns);
    }

    QList<QWidget *> m_tiles;
    QGridLayout *m_grid;
    int m_columns = 0;
};

} // namespace

// The store must not be null, as it is connected to and read here, and it has to outlive the
// dashboard's refreshes. The rubric is kept as a copy.
ProgressDashboard::ProgressDashboard(
    const Rubric &activeRubric, SessionStore *store, QWidget *parent)
    : QWidget(parent)
    , m_rubric(activeRubric)
    , m_store(store)
    , m_stack(new QStackedWidget)
    , m_scroll(CardColumn::scrollArea(QStringLiteral("progress.scroll")))
{
    m_scroll->setAccessibleName(tr("Progress"));
    setObjectName(QStringLiteral("progress"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);
    m_empty = buildEmptyState();
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_scroll);
    connect(m_store, &SessionStore::sessionsChanged, this, [this] { refresh(false); });
    // Forced because m_graded starts empty: with no marked session the lists would compare equal
    // and refresh() would return early. It comes last since it needs both pages in the stack.
    refresh(true);
}

bool ProgressDashboard::isEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// The rebuild is forced because new colours leave the session list equal, which would otherwise
// end refresh() early.
void ProgressDashboard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The charts take their colours when built.
    if (event->type() == QEvent::PaletteChange)
        refresh(true);
}

void ProgressDashboard::refresh(bool force)
{
    QList<VivaSession> graded = Progress::graded(m_store->sessions());
    // Saves of unmarked sessions (a running viva) leave the dashboard as it is.
    if (!force && graded == m_graded)
        return;
    // The local list is moved from here, so the code below reads m_graded.
    m_graded = std::move(graded);
    if (m_graded.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        setWindowTitle(QString());
        // takeWidget() hands the old page over to the caller, so it is deleted here. It returns
        // null when no page was set, which delete accepts.
        delete m_scroll->takeWidget();
        return;
    }
    // Read before setWidget(), which deletes the old page and puts the scroll bar back to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_scroll->setWidget(buildPage());
    m_stack->setCurrentWidget(m_scroll);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    setWindowTitle(tr("Progress"));
}

QWidget *ProgressDashboard::buildEmptyState()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("progress.empty"));
    auto *outer = new QVBoxLayout(page);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(new TrendSymbol, 0, Qt::AlignHCenter);
    auto *title = new TextLabel(tr("No marked sessions yet"), Fonts::title3());
    title->setObjectName(QStringLiteral("empty.title"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = new TextLabel(
        tr("Complete a mock viva and your marks will be tracked here, session by session."),
        Fonts::body());
    text->setObjectName(QStringLiteral("empty.text"));
    text->setRole(Roles::Color::secondary);
    text->setAlignment(Qt::AlignCenter);
    text->wrapping();
    // The whole width, centred within it: aligned as a widget, a wrapping label is given only
    // its one-line minimum and cuts its text off.
    column->addWidget(text);
    // Equal stretches above and below centre the column vertically.
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
    return page;
}

// Called with at least one marked session, since refresh() returns before this for an empty list.
// The order of the calls is the order on screen, and the final stretch takes the spare height so
// that the cards do not.
QWidget *ProgressDashboard::buildPage()
{
    auto *page = new CardColumn(1100, QStringLiteral("progress"));
    QVBoxLayout *blocks = page->blocks();
    blocks->addWidget(buildSummaryRow());
    blocks->addWidget(
        section(tr("Overall weighted mark"), "overall", ProgressCharts::overallChart(m_graded)));
    blocks->addWidget(
        section(tr("Rubric criteria — latest mark, change since the previous session, and trend"),
            "criteria", ProgressCharts::criteriaGrid(m_graded, m_rubric)));
    blocks->addWidget(section(
        tr("Examiner lenses — contribution, proof, stakeholders, depth, defence, consistency"),
        "lenses", ProgressCharts::lensChart(m_graded)));
    blocks->addWidget(
        section(tr("Delivery trends"), "delivery", ProgressCharts::deliveryCharts(m_graded)));
    blocks->addWidget(
        section(tr("Where to improve"), "improve", new ImproveList(m_graded, m_rubric)));
    blocks->addWidget(section(tr("All sessions"), "sessions", buildSessionTable()));
    blocks->addStretch(1);
    return page;
}

QWidget *ProgressDashboard::buildSummaryRow()
{
    // Paired by position with the list from Progress::tiles(), so the order must match there and a
    // fifth tile would need a fifth name.
    static const char *const names[] = { "latest", "change", "best", "average" };
    const QList<Progress::StatTile> tiles = Progress::tiles(Progress::marks(m_graded));
    QList<QWidget *> widgets;
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        auto *tile = new StatTile(tiles.at(i));
        tile->setObjectName(QStringLiteral("progress.tile:") + QLatin1String(names[i]));
        widgets.append(tile);
    }
    auto *row = new TileRow(widgets);
    row->setObjectName(QStringLiteral("progress.summary"));
    return row;
}

QWidget *ProgressDashboard::buildSessionTable()
{
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("progress.sessionTable"));
    auto *rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // m_graded runs oldest first; walking it backwards puts the newest session at the top.
    for (auto it = m_graded.crbegin(); it != m_graded.crend(); ++it) {
        auto *row = new SessionTableRow(*it);
        // The lambda captures a copy of the id, not the iterator, which is invalid once refresh()
        // replaces m_graded.
        const QUuid id = it->id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { Q_EMIT selectRequested(id); });
        rows->addWidget(row);
        auto *divider = new QFrame;
        divider->setObjectName(QStringLiteral("progress.divider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        // A quiet separator, not the text colour a plain line draws in.
        divider->setForegroundRole(QPalette::Mid);
        divider->setFixedHeight(1);
        rows->addWidget(divider);
    }
    return table;
}
