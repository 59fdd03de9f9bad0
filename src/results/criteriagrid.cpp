/*
 * Draws one card per rubric criterion and arranges cards in a grid that adapts to its width. A
 * CriterionTrendCard builds its labels and trend chart once, in the constructor, from a series
 * with the latest mark last. CriteriaGrid installs no QLayout: layoutCards does both the measuring
 * for heightForWidth and the placing for resizeEvent, so the height promised to the parent and the
 * rectangles given to the cards come from the same sums.
 */
#include "criteriagrid.h"

#include "bandcolor.h"
#include "deltalabel.h"
#include "fonts.h"
#include "lineslabel.h"
#include "progresschart.h"
#include "textformat.h"
#include "textlabel.h"

#include <QAreaSeries>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

// columnsFor and layoutCards must both use these two numbers, or the column count and the column
// width would no longer fit together.
constexpr int minColumnWidth = 230;
constexpr int spacing = 12;

// Returns a chart without a parent; the card takes ownership by adding it to its layout.
ProgressChart *sparkline(const QList<double> &series)
{
    auto *view = new ProgressChart;
    view->setObjectName(QStringLiteral("criterion.sparkline"));
    view->setFixedHeight(40);
    QChart *chart = view->chart();
    auto *x = view->addValueAxis(Qt::AlignBottom);
    // The points lie at x = 0, 1, 2 and so on, so five marks span 0 to 4. The lower bound of 1
    // keeps the range from having no width when there is one mark or none.
    x->setRange(0, std::max<qsizetype>(1, series.size() - 1));
    x->hide();
    auto *y = view->addValueAxis(Qt::AlignLeft);
    // A fixed scale instead of one fitted to the data, so the lines of different cards can be
    // compared by height.
    y->setRange(0, 100);
    y->hide();
    chart->setMargins(QMargins(0, 2, 0, 0));

    QList<QPointF> points;
    for (qsizetype i = 0; i < series.size(); ++i)
        points.append({ double(i), series.at(i) });
    const QColor tint = bandColor(series.isEmpty() ? 0.0 : series.last(), view->palette());

    // The upper edge of the area is not attached to the chart itself, so it gets the view as
    // parent. It has to live as long as the area that reads it.
    auto *upper = new QLineSeries(view);
    upper->append(points);
    auto *area = new QAreaSeries(upper);
    area->setObjectName(QStringLiteral("sparkline.area"));
    area->setPen(Qt::NoPen);
    area->setBrush(Roles::withAlpha(tint, 0.12));
    view->attach(area, x, y);

    // A second series with the same points, since the first serves only as the edge of the area.
    // The line has the accent colour, while the fill takes the band colour of the latest mark.
    auto *line = new QLineSeries;
    line->setObjectName(QStringLiteral("sparkline.line"));
    line->append(points);
    line->setPen(QPen(Roles::color(Roles::Color::accent, view->palette()), 1.5));
    view->attach(line, x, y);
    return view;
}

} // namespace

CriterionTrendCard::CriterionTrendCard(
    const RubricCriterion &criterion, const QList<double> &series, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progress.criterion:") + criterion.id);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);

    // The labels are made without a parent; they become children of the card when this row is
    // added to its main layout.
    auto *top = new QHBoxLayout;
    QFont nameFont = Fonts::caption();
    nameFont.setWeight(QFont::DemiBold);
    auto *name = new LinesLabel(criterion.name, 2);
    name->setObjectName(QStringLiteral("criterion.name"));
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(name, 1);
    auto *weight = new TextLabel(weightPercentText(criterion.weight), Fonts::caption2());
    weight->setObjectName(QStringLiteral("criterion.weight"));
    weight->setRole(Roles::Color::secondary);
    top->addWidget(weight, 0, Qt::AlignTop);
    stack->addLayout(top);

    auto *values = new QHBoxLayout;
    values->setSpacing(8);
    QFont big = Fonts::title2();
    big.setBold(true);
    auto *value = new TextLabel(valueText(series), big);
    value->setObjectName(QStringLiteral("criterion.value"));
    // An empty series shows "—" in the role that belongs to a mark of 0.
    value->setRole(bandRole(series.isEmpty() ? 0.0 : series.last()));
    values->addWidget(value, 0, Qt::AlignBaseline);
    // A change needs two marks; with one, size() - 2 would be index -1. For 60 and then 64.5 the
    // label gets 4.5.
    if (series.size() >= 2) {
        auto *delta = new DeltaLabel(series.last() - series.at(series.size() - 2));
        values->addWidget(delta, 0, Qt::AlignBaseline);
    }
    values->addStretch(1);
    stack->addLayout(values);
    ProgressChart *chart = sparkline(series);
    chart->setAccessibleName(criterion.name + tr(" by session"));
    stack->addWidget(chart);
}

QString CriterionTrendCard::valueText(const QList<double> &series)
{
    return series.isEmpty() ? QStringLiteral("—") : cformat("%.1f", series.last());
}

// The card paints its own rounded background, and its child widgets are drawn over it. The colour
// is looked up on each paint, so a changed palette shows at the next one.
void CriterionTrendCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, Roles::color(Roles::Color::windowBackground, palette()));
}

CriteriaGrid::CriteriaGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progress.criteriaGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the parent and so the owner of the card. No rectangle is set here:
// updateGeometry only tells the parent layout that the size hints have changed, and the card is
// placed by the next resizeEvent.
void CriteriaGrid::addCard(QWidget *card)
{
    card->setParent(this);
    m_cards.append(card);
    updateGeometry();
}

// n columns need 230n + 12(n - 1) points, which is the same as n being at most (width + 12) / 242.
// So 471 points give one column and 472 give two. A width too small for a single column still
// gives one.
int CriteriaGrid::columnsFor(int width)
{
    return std::max(1, (width + spacing) / (minColumnWidth + spacing));
}

int CriteriaGrid::layoutCards(int width, bool apply) const
{
    const int columns = columnsFor(width);
    // What the division leaves over stays free at the right edge: 800 points make three columns of
    // 258 and leave 2.
    const int columnWidth = std::max(1, (width - spacing * (columns - 1)) / columns);
    int y = 0;
    for (qsizetype row = 0; row * columns < m_cards.size(); ++row) {
        const qsizetype first = row * columns;
        const qsizetype last = std::min<qsizetype>(m_cards.size(), first + columns);
        int height = 0;
        for (qsizetype i = first; i < last; ++i) {
            QWidget *card = m_cards.at(i);
            // Each card is asked for its height at the real column width, because wrapped text
            // grows taller in a narrow column. The tallest card sets the height for its whole row.
            const int h = card->hasHeightForWidth() ? card->heightForWidth(columnWidth)
                                                    : card->sizeHint().height();
            height = std::max(height, h);
        }
        if (apply) {
            for (qsizetype i = first; i < last; ++i) {
                const int x = int(i - first) * (columnWidth + spacing);
                m_cards.at(i)->setGeometry(x, y, columnWidth, height);
            }
        }
        y += height + spacing;
    }
    // Each row adds a gap after itself, and the last one is taken off again. Rows of 100, 120 and
    // 90 bring y to 346 and the result to 334. With no cards y is 0, and max turns the -12 into 0.
    return std::max(0, y - spacing);
}

int CriteriaGrid::heightForWidth(int width) const
{
    return layoutCards(width, false);
}

QSize CriteriaGrid::sizeHint() const
{
    // Uses the present width, so that the hinted height fits the columns now shown.
    const int width = std::max(this->width(), minColumnWidth);
    return { width, heightForWidth(width) };
}

QSize CriteriaGrid::minimumSizeHint() const
{
    // The height comes from heightForWidth; a minimum at one column would be far too tall.
    return { minColumnWidth, 0 };
}

void CriteriaGrid::resizeEvent(QResizeEvent *)
{
    layoutCards(width(), true);
}
