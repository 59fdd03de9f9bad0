/*
 * Builds a settings page as a plain form of steppers, pickers, check boxes and text fields. No
 * values are loaded or saved here and no signals are connected: each control only carries an
 * object name made of "settings." and a setting's name, which is how outside code finds it. The
 * part after the dot matches a property of AppSettings, so the two have to be renamed together.
 * Controls are created without a parent and become owned by the page once a layout takes them in.
 */
#include "vivatab.h"

#include "settingsform.h"
#include "textformat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A stepper whose number is written the way the rest of the screens write whole numbers.
class Stepper : public QSpinBox
{
public:
    Stepper(const QString &setting, int minimum, int maximum, const QString &prefix,
        const QString &suffix = {})
    {
        // The range also sets the starting value: a spin box begins at 0, so a range of 3 to 40
        // makes it show 3 until a stored value is put in.
        setObjectName(QStringLiteral("settings.") + setting);
        setRange(minimum, maximum);
        setSingleStep(1);
        setPrefix(prefix);
        setSuffix(suffix);
    }

protected:
    // Returns the number alone; QSpinBox adds prefix and suffix itself, so 25 appears as
    // "Presentation target: 25 min". The cast is there because %lld expects a long long.
    QString textFromValue(int value) const override { return cformat("%lld", (long long)value); }
};

QCheckBox *toggle(const QString &setting, const QString &text)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("settings.") + setting);
    return box;
}

} // namespace

using SettingsForm::picker;

VivaTab::VivaTab(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);

    auto *format = new QGroupBox(QStringLiteral("Viva format"));
    auto *form = new QFormLayout(format);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(new Stepper(QStringLiteral("targetMinutes"), 3, 40,
        QStringLiteral("Presentation target: "), QStringLiteral(" min")));
    form->addRow(
        new Stepper(QStringLiteral("maxQuestions"), 2, 20, QStringLiteral("Maximum questions: ")));
    form->addRow(QStringLiteral("Examiner style"),
        picker(QStringLiteral("panelStyle"),
            { { QStringLiteral("Mixed panel (module examiner + technical + methods)"),
                  QStringLiteral("panel") },
                { QStringLiteral("Module examiner (rubric-focused)"), QStringLiteral("module") },
                { QStringLiteral("Technical specialist"), QStringLiteral("technical") } }));
    form->addRow(toggle(QStringLiteral("speakQuestions"), QStringLiteral("Read questions aloud")));
    form->addRow(toggle(QStringLiteral("allowInterjections"),
        QStringLiteral("Examiner may interrupt during the presentation")));
    form->addRow(toggle(
        QStringLiteral("showNotepad"), QStringLiteral("Show examiner's notepad while presenting")));
    // The values are doubles, like the autoSubmitSilence property, and 0.0 stands for off.
    form->addRow(QStringLiteral("Auto-finish answer after silence"),
        picker(QStringLiteral("autoSubmitSilence"),
            { { QStringLiteral("Off (press Finish answer)"), 0.0 },
                { QStringLiteral("5 seconds"), 5.0 }, { QStringLiteral("8 seconds"), 8.0 },
                { QStringLiteral("12 seconds"), 12.0 } }));
    auto *locale = new QLineEdit;
    locale->setObjectName(QStringLiteral("settings.speechLocale"));
    form->addRow(QStringLiteral("Speech recognition locale"), locale);
    column->addWidget(format);

    auto *about = new QGroupBox(QStringLiteral("About you (given to the examiner)"));
    auto *aboutColumn = new QVBoxLayout(about);
    auto *context = new QPlainTextEdit;
    context->setObjectName(QStringLiteral("settings.studentContext"));
    // Tab moves on to the next control rather than typing a tab into the text.
    context->setTabChangesFocus(true);
    // Four text lines, but at least 80 pixels: a line spacing of 18 gives 72 and so 80, one of 24
    // gives 96.
    context->setMinimumHeight(std::max(80, context->fontMetrics().lineSpacing() * 4));
    aboutColumn->addWidget(context);
    // Only this box has a stretch factor, so spare height goes to the text field and not to the
    // form.
    column->addWidget(about, 1);
}
