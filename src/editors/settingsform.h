#pragma once

#include <QFormLayout>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

class QComboBox;
class QVBoxLayout;
class QWidget;

// The pieces the settings tabs are made of.
namespace SettingsForm {

// A picker named after its setting, so the binder ties the two; each option is a text shown and
// the value stored.
QComboBox *picker(const QString &setting, const QList<std::pair<QString, QVariant>> &options = {});
// A titled group added to the column, laid out as a form.
QFormLayout *section(QVBoxLayout *column, const QString &title,
    QFormLayout::RowWrapPolicy wrap = QFormLayout::WrapLongRows);

// Fills the tab with its content, which scrolls when the window is too small for it.
void fill(QWidget *tab, QWidget *content);

} // namespace SettingsForm
