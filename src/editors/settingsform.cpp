/*
 * Builds the common parts of a settings tab: combo boxes, titled form groups and the scrolling
 * page around them. The parts are created without a parent and get one when they are put into a
 * layout or scroll area, so a caller must place a picker or it stays unowned.
 */
#include "settingsform.h"

#include <QComboBox>
#include <QGroupBox>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SettingsForm {

QComboBox *picker(const QString &setting, const QList<std::pair<QString, QVariant>> &options)
{
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("settings.") + setting);
    // Sizes the box for about eight characters instead of its longest option, so long texts do not
    // force the form wider.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    for (const auto &[text, value] : options)
        combo->addItem(text, value);
    return combo;
}

QFormLayout *section(QVBoxLayout *column, const QString &title, QFormLayout::RowWrapPolicy wrap)
{
    auto *box = new QGroupBox(title);
    auto *form = new QFormLayout(box);
    form->setRowWrapPolicy(wrap);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addWidget(box);
    return form;
}

void fill(QWidget *tab, QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Its controls take the focus in turn; the page scrolls to show them.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the content follow the width of the view; without it the content would keep its own
    // size and not fill the tab.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

} // namespace SettingsForm
