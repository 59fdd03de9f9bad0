/*
 * Lays out a column of rows, each a painted dot beside a wrapping label, or a lone dash when the
 * list is empty. The rows are built once, in the constructor, so other items need a new widget. A
 * dot stores its colour role and looks the colour up on each paint.
 */
#include "bulletlist.h"

#include "fonts.h"
#include "textlabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The 6-point dot, painted at paint time so it follows palette changes.
class Dot : public QWidget
{
public:
    Dot(Roles::Color role, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_role(role)
    {
        setFixedSize(6, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Roles::color(m_role, palette()));
        p.drawEllipse(rect());
    }

private:
    Roles::Color m_role;
};

} // namespace

BulletList::BulletList(const QStringList &items, Roles::Color dotColor, QWidget *parent)
    : QWidget(parent)
    , m_items(items)
    , m_dotColor(dotColor)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    if (items.isEmpty()) {
        auto *dash = new TextLabel(emptyText(), Fonts::body());
        dash->setObjectName(QStringLiteral("bullets.empty"));
        dash->setRole(Roles::Color::secondary);
        stack->addWidget(dash);
        return;
    }
    for (const QString &item : items) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *dotColumn = new QVBoxLayout;
        // The dot sits at the middle of the first line's small letters.
        const QFontMetrics fm(Fonts::body());
        // The 3 is half the dot's height. With an ascent of 14 and an x-height of 8 the margin is
        // 14 - 4 - 3 = 7, which puts the dot's centre at 10, halfway up the small letters.
        dotColumn->setContentsMargins(0, std::max(0, fm.ascent() - fm.xHeight() / 2 - 3), 0, 0);
        dotColumn->addWidget(new Dot(dotColor));
        // Takes up the spare height, so the dot stays at the first line when the text wraps.
        dotColumn->addStretch();
        row->addLayout(dotColumn);
        auto *text = new TextLabel(item, Fonts::body());
        text->setObjectName(QStringLiteral("bullets.item"));
        text->wrapping()->selectable();
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(text, 1);
        stack->addLayout(row);
    }
}

QString BulletList::emptyText()
{
    return QStringLiteral("—");
}
