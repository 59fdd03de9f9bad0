#include "rubriceditorview.h"

#include "criteriasidebar.h"
#include "rubriccriterionpane.h"
#include "rubricfiles.h"
#include "rubricgeneralpane.h"
#include "rubricpanefield.h"

#include "dialogs.h"
#include "elidingcombobox.h"
#include "fonts.h"
#include "icons.h"
#include "plainlabel.h"
#include "theme.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using RubricPaneField::iconLine;

namespace {

const QString builtinID = QString(RubricLibrary::builtinID);
const QStringList jsonFilters { QStringLiteral("JSON files (*.json)") };

QIcon icon(const char *name)
{
    const QString plain = QString::fromLatin1(name);
    return Icons::symbol(plain + QStringLiteral("-symbolic"), plain);
}

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground colour, so this role decides its shade.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

RubricEditorView::RubricEditorView(QWidget *parent)
    : RubricEditorView(&RubricLibrary::shared(), parent)
{ }

// The library is kept as a plain pointer and used throughout, so it must outlive the view.
RubricEditorView::RubricEditorView(RubricLibrary *library, QWidget *parent)
    : QWidget(parent)
    , m_library(library)
    , m_draft(new RubricDraft(this))
    , m_selectedID(library->activeID())
{
    setObjectName(QStringLiteral("rubric"));
    // Done before the widgets are made and the signals connected, so the sidebar starts from a
    // filled draft and no slot runs while the controls are still missing.
    m_draft->reset(library->active());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(makeBanner());
    column->addWidget(divider(QFrame::HLine, this));
    column->addWidget(makeEditingArea(), 1);
    column->addWidget(divider(QFrame::HLine, this));
    column->addWidget(makeFooter());

    // An edit only refreshes the controls around the form. Rebuilding the pane here as well would
    // replace the field the user is typing in.
    connect(m_draft, &RubricDraft::edited, this, &RubricEditorView::refresh);
    connect(m_draft, &RubricDraft::reshaped, this, &RubricEditorView::showPane);
    connect(m_draft, &RubricDraft::selectionChanged, this, &RubricEditorView::showPane);
    connect(library, &RubricLibrary::entriesChanged, this, &RubricEditorView::followLibrary);
    connect(library, &RubricLibrary::activeIDChanged, this, &RubricEditorView::followLibrary);

    // Nothing has reached the slots so far, so the first picker entries, pane and control states
    // are set directly.
    fillPicker();
    showPane();
    refresh();
}

QWidget *RubricEditorView::makeToolbar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("rubric.toolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("Rubric"), bar);
    // Cut in the middle when it must be: the end says "(built-in)" and "✓ in use".
    m_picker = new ElidingComboBox(bar);
    m_picker->setObjectName(QStringLiteral("rubric.picker"));
    m_picker->setMaximumWidth(m_picker->fontMetrics().averageCharWidth() * 64);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setMinimumContentsLength(12);
    title->setBuddy(m_picker);
    connect(m_picker, &QComboBox::activated, this,
        [this](int index) { selectRubric(m_picker->itemData(index).toString()); });

    m_inUse = iconLine(icon("emblem-ok"), QStringLiteral("Used for marking"), Roles::Color::green,
        Fonts::callout(), QStringLiteral("rubric.inUseText"), bar);
    m_inUse->setObjectName(QStringLiteral("rubric.inUse"));
    // Three words on one line: wrapped, they would take the picker's width in turns with it.
    m_inUse->findChild<QLabel *>(QStringLiteral("rubric.inUseText"))->setWordWrap(false);
    m_use = new QPushButton(QStringLiteral("Use for marking"), bar);
    m_use->setObjectName(QStringLiteral("rubric.use"));
    connect(m_use, &QPushButton::clicked, this, &RubricEditorView::useForMarking);

    m_new = new QToolButton(bar);
    m_new->setObjectName(QStringLiteral("rubric.new"));
    m_new->setText(QStringLiteral("New"));
    m_new->setIcon(icon("list-add"));
    m_new->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_new->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_new);
    menu->setObjectName(QStringLiteral("rubric.newMenu"));
    const auto addAction = [menu, this](const QString &text, const QString &name, auto slot) {
        QAction *action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
    };
    addAction(QStringLiteral("New blank rubric"), QStringLiteral("rubric.newBlank"),
        &RubricEditorView::createBlank);
    addAction(QStringLiteral("Duplicate this rubric"), QStringLiteral("rubric.duplicate"),
        &RubricEditorView::duplicate);
    menu->addSeparator();
    addAction(QStringLiteral("Import JSON…"), QStringLiteral("rubric.import"),
        &RubricEditorView::importJSON);
    m_new->setMenu(menu);

    auto *exportButton = new QPushButton(icon("document-save-as"), QStringLiteral("Export"), bar);
    exportButton->setObjectName(QStringLiteral("rubric.export"));
    connect(exportButton, &QPushButton::clicked, this, &RubricEditorView::exportJSON);

    m_delete = new QPushButton(icon("user-trash"), QStringLiteral("Delete"), bar);
    m_delete->setObjectName(QStringLiteral("rubric.delete"));
    PlainLabel::setTextRole(m_delete, Roles::Color::red);
    connect(m_delete, &QPushButton::clicked, this, &RubricEditorView::deleteRubric);

    row->addWidget(title);
    row->addWidget(m_picker, 1);
    row->addWidget(m_inUse);
    row->addWidget(m_use);
    row->addStretch(0);
    row->addWidget(m_new);
    row->addWidget(exportButton);
    row->addWidget(m_delete);
    return bar;
}

QWidget *RubricEditorView::makeBanner()
{
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("rubric.banner"));
    m_banner->setAutoFillBackground(true);
    Theme::follow(m_banner, [banner = m_banner] {
        QPalette wash = banner->palette();
        wash.setColor(QPalette::Window, Roles::withAlpha(Roles::color(Roles::Color::yellow), 0.15));
        banner->setPalette(wash);
    });

    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(
        iconLine(icon("changes-prevent"),
            QStringLiteral("The built-in 5PRJX047K rubric is read-only. Duplicate it "
                           "to make your own editable copy."),
            Roles::Color::primary, Fonts::callout(), QStringLiteral("rubric.bannerText"), m_banner),
        1);
    auto *duplicate = new QPushButton(QStringLiteral("Duplicate to edit"), m_banner);
    duplicate->setObjectName(QStringLiteral("rubric.duplicateToEdit"));
    duplicate->setDefault(true);
    duplicate->setFont(Fonts::callout());
    connect(duplicate, &QPushButton::clicked, this, &RubricEditorView::duplicate);
    row->addWidget(duplicate, 0, Qt::AlignVCenter);
    return m_banner;
}

QWidget *RubricEditorView::makeEditingArea()
{
    auto *area = new QWidget(this);
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new CriteriaSidebar(m_draft, area);
    // Room for about 38 characters of the criterion names, whatever the font's size.
    m_sidebar->setFixedWidth(m_sidebar->fontMetrics().averageCharWidth() * 38);
    m_scroll = new QScrollArea(area);
    m_scroll->setObjectName(QStringLiteral("rubric.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    row->addWidget(m_sidebar);
    row->addWidget(divider(QFrame::VLine, area));
    row->addWidget(m_scroll, 1);
    return area;
}

QWidget *RubricEditorView::makeFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("rubric.footer"));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);
    // Left empty here; refreshFooter() fills it. The buttons beside it are aligned to the top so
    // they stay put as lines are added.
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(3);
    row->addLayout(m_lines, 1);

    m_revert = new QPushButton(QStringLiteral("Revert"), footer);
    m_revert->setObjectName(QStringLiteral("rubric.revert"));
    connect(m_revert, &QPushButton::clicked, this, &RubricEditorView::load);
    m_save = new QPushButton(QStringLiteral("Save"), footer);
    m_save->setObjectName(QStringLiteral("rubric.save"));
    m_save->setDefault(true);
    m_save->setShortcut(QKeySequence::Save);
    connect(m_save, &QPushButton::clicked, this, &RubricEditorView::save);
    row->addWidget(m_revert, 0, Qt::AlignTop);
    row->addWidget(m_save, 0, Qt::AlignTop);
    return footer;
}

// An ID the library does not know counts as read-only too, since there is no stored entry to edit.
bool RubricEditorView::readOnly() const
{
    return m_selectedID == builtinID || !m_library->entry(m_selectedID);
}

// Compares contents instead of keeping a flag, so typing a change and then undoing it by hand
// makes the draft unmodified again. The built-in rubric and an unknown ID are never dirty.
bool RubricEditorView::dirty() const
{
    if (m_selectedID == builtinID)
        return false;
    const std::optional<RubricLibrary::Entry> stored = m_library->entry(m_selectedID);
    return stored && stored->rubric != m_draft->rubric();
}

// Both marks can apply at once: a built-in rubric that is active reads as its module name, then "
// (built-in)", then the tick.
QString RubricEditorView::entryText(const RubricLibrary::Entry &entry, const QString &activeID)
{
    QString text = entry.rubric.module;
    if (entry.id == builtinID)
        text += QStringLiteral(" (built-in)");
    if (entry.id == activeID)
        text += QStringLiteral("  \u2713 in use");
    return text;
}

void RubricEditorView::selectRubric(const QString &id)
{
    setSelectedID(id);
}

// Choosing the rubric already on show returns early, which keeps its unsaved edits. Otherwise the
// ID is set first because fillPicker() and load() both read it, and the signal goes out last, when
// the draft matches the new ID.
void RubricEditorView::setSelectedID(const QString &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    fillPicker();
    load();
    Q_EMIT selectedIDChanged(id);
}

// Throws away the draft and takes the stored rubric again, which is also how Revert works. An
// unknown ID falls back to the built-in rubric, and readOnly() then locks the form. The draft
// returns to its general pane.
void RubricEditorView::load()
{
    const std::optional<RubricLibrary::Entry> entry = m_library->entry(m_selectedID);
    setMessage(std::nullopt);
    m_draft->reset(entry ? entry->rubric : Rubric::builtin());
    refresh();
}

// Shared last step of the blank, duplicate and import commands. The rubric is saved before it is
// selected, because load() looks it up in the library. If saving fails, the selection and the
// draft stay as they were.
void RubricEditorView::create(const Rubric &rubric)
{
    const QString id = m_library->newID();
    try {
        m_library->save(rubric, id);
    } catch (const RubricLibrary::SaveError &error) {
        Dialogs::alert(this, QStringLiteral("The rubric could not be created."),
            QString::fromUtf8(error.what()));
        return;
    }
    setSelectedID(id);
    // Comes after the selection, since load() clears the message.
    flash(QStringLiteral("Created — edit it, then Save. Press \"Use for marking\" to examine with "
                         "it."));
}

void RubricEditorView::createBlank()
{
    create(RubricLibrary::blank());
}

// Copies the draft under a longer module name. Duplicating a copy adds the suffix again, giving "X
// (my copy) (my copy)".
void RubricEditorView::duplicate()
{
    Rubric copy = m_draft->rubric();
    copy.module += QStringLiteral(" (my copy)");
    create(copy);
}

// The file is read completely before anything is created, so an unreadable one leaves the library
// and the draft alone. A good one is stored as a new entry straight away, not held as an unsaved
// draft.
void RubricEditorView::importJSON()
{
    const QStringList files = Dialogs::openFiles(
        this, QStringLiteral("Import JSON…"), QDir::homePath(), jsonFilters, false);
    if (files.isEmpty() || files.first().isEmpty())
        return;
    Rubric rubric;
    try {
        rubric = RubricFiles::read(files.first());
    } catch (const RubricFiles::Error &error) {
        Dialogs::alert(this, QStringLiteral("That file is not a Kestova rubric."),
            QStringLiteral("Export a rubric first to see the expected format (module, bandMarks, "
                           "criteria[id, name, weight, descriptor, bands], thresholds).\n\n")
                + QString::fromUtf8(error.what()));
        return;
    }
    create(rubric);
}

// Writes the draft as it stands on screen, including edits that have not been saved.
void RubricEditorView::exportJSON()
{
    const QString path = Dialogs::saveFile(this, QStringLiteral("Export rubric"),
        QDir::home().filePath(RubricFiles::suggestedName(m_draft->rubric().module)), jsonFilters);
    if (path.isEmpty())
        return;
    try {
        RubricFiles::write(m_draft->rubric(), path);
    } catch (const RubricFiles::Error &error) {
        Dialogs::alert(this, QStringLiteral("The rubric could not be exported."),
            QString::fromUtf8(error.what()));
    }
}

// On failure the draft keeps its edits, and any earlier message is cleared so that an old "Saved."
// does not remain below the error.
void RubricEditorView::save()
{
    try {
        m_library->save(m_draft->rubric(), m_selectedID);
    } catch (const RubricLibrary::SaveError &error) {
        setMessage(std::nullopt);
        Dialogs::alert(this, QStringLiteral("The rubric could not be saved."),
            QString::fromUtf8(error.what()));
        return;
    }
    flash(QStringLiteral("Saved."));
}

// Only the ID is passed on. The badge, the button and the picker text change when activeIDChanged
// arrives at followLibrary().
void RubricEditorView::useForMarking()
{
    m_library->setActiveID(m_selectedID);
}

void RubricEditorView::deleteRubric()
{
    m_confirmDelete = true;
    Dialogs::confirm(
        this, QStringLiteral("Move this rubric to the Trash?"),
        QStringLiteral("Sessions already marked with it keep their own copy, so their results "
                       "are not affected."),
        QStringLiteral("Move to Trash"),
        [this] {
            m_confirmDelete = false;
            m_library->remove(m_selectedID);
            setSelectedID(m_library->activeID());
            // setSelectedID() does nothing if the view is already on the active rubric, for
            // instance because followLibrary() moved it there. Loading here refills the draft in
            // that case too.
            load();
        },
        [this] { m_confirmDelete = false; });
}

// The timer clears the message only if the same text is still shown. If another text has replaced
// "Saved." by then, the newer one stays. With this as context, the timer is dropped if the view is
// destroyed first.
void RubricEditorView::flash(const QString &text)
{
    setMessage(text);
    QTimer::singleShot(m_flashDuration, this, [this, text] {
        if (m_message == text)
            setMessage(std::nullopt);
    });
}

// No value means no message. The footer is redrawn before the signal, so listeners find it up to
// date.
void RubricEditorView::setMessage(const std::optional<QString> &message)
{
    if (message == m_message)
        return;
    m_message = message;
    refresh();
    Q_EMIT messageChanged();
}

// Keeps the draft and its unsaved edits as long as the selected entry still exists, and moves to
// the active rubric once it is gone. The final refresh() matters even when the selection stays,
// because dirty() compares with the stored entry, which may have just changed.
void RubricEditorView::followLibrary()
{
    fillPicker();
    if (!m_library->entry(m_selectedID))
        setSelectedID(m_library->activeID());
    refresh();
}

void RubricEditorView::fillPicker()
{
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    const QString active = m_library->activeID();
    int current = -1;
    for (const RubricLibrary::Entry &entry : m_library->entries()) {
        if (current < 0 && entry.id == m_selectedID)
            current = m_picker->count();
        const QString text = entryText(entry, active);
        m_picker->addItem(text, entry.id);
        // The name may be cut, never the marks after it.
        m_picker->setItemData(
            m_picker->count() - 1, text.mid(entry.rubric.module.size()), ElidingComboBox::tailRole);
    }
    m_picker->setCurrentIndex(current);
}

// Builds a new form for the draft's selection and puts it in the scroll area. takeWidget() hands
// the old form over to this method, which must then delete it itself; setWidget() gives the new
// one to the scroll area.
void RubricEditorView::showPane()
{
    const Pane pane = m_draft->selection();
    // The old pane may be the one whose button asked for this, so it goes later.
    QWidget *old = m_scroll->takeWidget();
    // Each form is tagged with its position, or -1 for the general pane. A rebuild of the same
    // pane keeps its scroll position, while going from criterion 1 to criterion 2 starts at the
    // top.
    const bool samePane
        = old && old->property("pane").toInt() == (pane.isCriterion() ? pane.index : -1);
    const int scrolled = samePane ? m_scroll->verticalScrollBar()->value() : 0;
    if (old) {
        // Deletion waits for the event loop, so the old form is hidden now to keep it from showing
        // in the meantime.
        old->hide();
        old->deleteLater();
    }

    auto *content = new QWidget;
    content->setProperty("pane", pane.isCriterion() ? pane.index : -1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    if (pane.isCriterion())
        column->addWidget(new RubricCriterionPane(m_draft, pane.index, content));
    else
        column->addWidget(new RubricGeneralPane(m_draft, content));
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Works out the state of all the controls again from the selected ID, the draft and the library,
// so callers need not know which control a change affects. It changes no data and may be called at
// any time after the widgets are made.
void RubricEditorView::refresh()
{
    const bool isReadOnly = readOnly();
    const bool isDirty = dirty();
    const bool isActive = m_selectedID == m_library->activeID();
    const Rubric::Validation validation = m_draft->rubric().validation();
    // The examiner cannot mark against a rubric without weighted criteria.
    const bool markable = !m_draft->rubric().graded().isEmpty();

    // Unsaved edits lock the picker, and the New menu below, because moving to another rubric
    // reloads the draft and would lose them.
    m_picker->setEnabled(!isDirty);
    m_picker->setToolTip(
        isDirty ? QStringLiteral("Save or revert your changes first.") : QString());
    m_inUse->setVisible(isActive);
    m_use->setVisible(!isActive);
    // Marking is switched by ID alone, so unsaved edits would not go with it; they have to be
    // saved or reverted first.
    m_use->setEnabled(!isDirty && markable);
    // value(0) gives the first error, or an empty tooltip if there is none.
    m_use->setToolTip(markable ? QString() : validation.errors.value(0));
    m_new->setEnabled(!isDirty);
    m_delete->setEnabled(!isReadOnly);
    m_banner->setVisible(isReadOnly);
    m_sidebar->setReadOnly(isReadOnly);
    m_scroll->setEnabled(!isReadOnly);
    m_revert->setVisible(!isReadOnly);
    m_save->setVisible(!isReadOnly);
    m_revert->setEnabled(isDirty);
    // A changed draft with errors can be reverted but not saved; warnings do not block saving.
    m_save->setEnabled(isDirty && validation.errors.isEmpty());
    refreshFooter(validation, isReadOnly);
}

// Replaces all footer lines: errors first, then warnings, then the message.
void RubricEditorView::refreshFooter(const Rubric::Validation &validation, bool isReadOnly)
{
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        // takeAt() only takes the item out of the layout. The line widget is still a child of the
        // footer, so both have to be deleted or old lines would remain on screen.
        delete item->widget();
        delete item;
    }
    QWidget *footer = m_lines->parentWidget();
    const QFont font = Fonts::caption();
    for (const QString &error : validation.errors)
        m_lines->addWidget(iconLine(icon("dialog-error"), error, Roles::Color::red, font,
            QStringLiteral("rubric.error"), footer));
    for (const QString &warning : validation.warnings)
        m_lines->addWidget(iconLine(icon("dialog-warning"), warning, Roles::Color::orange, font,
            QStringLiteral("rubric.warning"), footer));
    if (m_message)
        m_lines->addWidget(iconLine(icon("emblem-ok"), *m_message, Roles::Color::green, font,
            QStringLiteral("rubric.message"), footer));
    // The general hint appears only when there is nothing else to say and the rubric can be
    // edited.
    if (validation.errors.isEmpty() && validation.warnings.isEmpty() && !m_message && !isReadOnly) {
        QLabel *hint = RubricPaneField::note(
            QStringLiteral("Changes apply to new vivas and to Retry marking of sessions run with "
                           "this rubric. Already-marked sessions keep the rubric they were marked "
                           "with."),
            footer);
        hint->setObjectName(QStringLiteral("rubric.hint"));
        m_lines->addWidget(hint);
    }
}
