#include "criteriasidebar.h"

#include "rubricdraft.h"
#include "rubricpanefield.h"
#include "rubricweights.h"

#include "fonts.h"
#include "icons.h"
#include "lineslabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Rows before the first criterion: the general row and the "Criteria" heading.
constexpr int firstCriterionRow = 2;

QToolButton *barButton(const QString &icon, const QString &fallback, const QString &help,
    const QString &name, QWidget *parent, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setText(text); // shown only where no icon theme has the symbol
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(Icons::symbol(icon, fallback));
    button->setToolTip(help);
    return button;
}

class CriterionRow : public QWidget
{
public:
    explicit CriterionRow(QWidget *parent)
        : QWidget(parent)
        , m_name(new LinesLabel(QString(), 2, this))
        , m_weight(new QLabel(this))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        row->addWidget(m_name, 1);
        m_weight->setTextFormat(Qt::PlainText);
        m_weight->setFont(Fonts::monoDigits(Fonts::caption()));
        RubricPaneField::setTextRole(m_weight, Roles::Color::secondary);
        row->addWidget(m_weight, 0, Qt::AlignVCenter);
        m_name->setObjectName(QStringLiteral("rubric.rowName"));
        m_weight->setObjectName(QStringLiteral("rubric.rowWeight"));
    }
    void show(const RubricCriterion &c)
    {
        m_name->setFullText(CriteriaSidebar::rowName(c.name));
        m_weight->setText(CriteriaSidebar::rowWeight(c.weight));
    }

private:
    LinesLabel *m_name;
    QLabel *m_weight;
};

} // namespace

CriteriaSidebar::CriteriaSidebar(RubricDraft *draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_list(new QListWidget(this))
    , m_bar(new QWidget(this))
    , m_remove(barButton(QStringLiteral("list-remove-symbolic"), QStringLiteral("list-remove"),
          QStringLiteral("Remove selected criterion"), QStringLiteral("rubric.remove"), m_bar,
          QStringLiteral("\u2212")))
    , m_up(barButton(QStringLiteral("go-up-symbolic"), QStringLiteral("go-up"),
          QStringLiteral("Move up"), QStringLiteral("rubric.up"), m_bar, QStringLiteral("\u2191")))
    , m_down(barButton(QStringLiteral("go-down-symbolic"), QStringLiteral("go-down"),
          QStringLiteral("Move down"), QStringLiteral("rubric.down"), m_bar,
          QStringLiteral("\u2193")))
    , m_total(new QLabel(m_bar))
{
    setObjectName(QStringLiteral("rubric.sidebar"));
    m_list->setObjectName(QStringLiteral("rubric.list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_total->setObjectName(QStringLiteral("rubric.total"));
    m_total->setTextFormat(Qt::PlainText);
    m_total->setFont(Fonts::monoDigits(Fonts::caption()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_list, 1);
    column->addWidget(m_bar);

    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(4);
    auto *add = barButton(QStringLiteral("list-add-symbolic"), QStringLiteral("list-add"),
        QStringLiteral("Add criterion"), QStringLiteral("rubric.add"), m_bar, QStringLiteral("+"));
    bar->addWidget(add);
    bar->addWidget(m_remove);
    bar->addWidget(m_up);
    bar->addWidget(m_down);
    bar->addStretch(1);
    bar->addWidget(m_total);

    connect(add, &QToolButton::clicked, draft, &RubricDraft::addCriterion);
    connect(m_remove, &QToolButton::clicked, draft, &RubricDraft::removeCriterion);
    connect(m_up, &QToolButton::clicked, draft, [draft] { draft->move(-1); });
    connect(m_down, &QToolButton::clicked, draft, [draft] { draft->move(+1); });

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row == 0)
            m_draft->select(RubricDraft::Pane::general());
        else if (row >= firstCriterionRow)
            m_draft->select(RubricDraft::Pane::criterion(row - firstCriterionRow));
    });
    connect(draft, &RubricDraft::reshaped, this, &CriteriaSidebar::rebuild);
    connect(draft, &RubricDraft::edited, this, &CriteriaSidebar::refreshTexts);
    connect(draft, &RubricDraft::selectionChanged, this, [this] {
        showSelection();
        refreshBar();
    });
    rebuild();
}

void CriteriaSidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Names wrap to the new width.
    refreshTexts();
}

void CriteriaSidebar::setReadOnly(bool readOnly)
{
    m_bar->setVisible(!readOnly);
}

QString CriteriaSidebar::rowName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("(unnamed)") : name;
}

QString CriteriaSidebar::rowWeight(double weight)
{
    return weight > 0 ? RubricWeights::pct(weight) + u'%' : QStringLiteral("gate");
}

void CriteriaSidebar::rebuild()
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();

    auto *general = new QListWidgetItem(Icons::symbol(QStringLiteral("preferences-system-symbolic"),
                                            QStringLiteral("preferences-system")),
        QStringLiteral("Name, bands & thresholds"), m_list);
    general->setData(Qt::AccessibleTextRole, general->text());

    auto *heading = new QListWidgetItem(QStringLiteral("Criteria"), m_list);
    heading->setFlags(Qt::NoItemFlags);
    QFont headingFont = Fonts::caption();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setSizeHint(QSize(0, QFontMetrics(headingFont).height() * 2 + 4));
    heading->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);

    for (int i = 0; i < m_draft->rubric().criteria.size(); ++i) {
        auto *item = new QListWidgetItem(m_list);
        auto *row = new CriterionRow(m_list);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    refreshTexts();
    showSelection();
    refreshBar();
}

void CriteriaSidebar::refreshTexts()
{
    const QList<RubricCriterion> &criteria = m_draft->rubric().criteria;
    for (int i = 0; i < criteria.size(); ++i) {
        QListWidgetItem *item = m_list->item(firstCriterionRow + i);
        if (!item)
            break;
        auto *row = static_cast<CriterionRow *>(m_list->itemWidget(item));
        row->show(criteria.at(i));
        item->setData(Qt::AccessibleTextRole, rowName(criteria.at(i).name));
        const int width = m_list->viewport()->width();
        item->setSizeHint(width > 0 ? QSize(width, row->heightForWidth(width)) : row->sizeHint());
    }

    double sum = 0;
    for (const RubricCriterion &c : m_draft->rubric().graded())
        sum += c.weight;
    m_total->setText(RubricWeights::totalText(sum));
    RubricPaneField::setTextRole(
        m_total, RubricWeights::totalIsOff(sum) ? Roles::Color::orange : Roles::Color::secondary);
}

void CriteriaSidebar::showSelection()
{
    const QSignalBlocker blocker(m_list);
    const RubricDraft::Pane pane = m_draft->selection();
    m_list->setCurrentRow(pane.isCriterion() ? firstCriterionRow + pane.index : 0);
}

void CriteriaSidebar::refreshBar()
{
    const RubricDraft::Pane pane = m_draft->selection();
    const qsizetype count = m_draft->rubric().criteria.size();
    m_remove->setEnabled(pane.isCriterion());
    m_up->setEnabled(pane.isCriterion() && pane.index > 0);
    m_down->setEnabled(pane.isCriterion() && pane.index < count - 1);
}
