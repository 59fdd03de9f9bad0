/*
 * Lays out the screen before a viva: the camera preview beside a scrolling form, and the button
 * that starts the session. The form's controls write to the settings or the rubric library, whose
 * change signals lead back to the refresh methods, so the widgets show stored values. The title is
 * the exception: it lives in its field until start hands it to the controller. On its first
 * showing the view runs appear, a coroutine that finds the devices, asks for camera access and
 * starts the camera. Start needs a ready backend and known devices.
 */
#include "setupview.h"

#include "afterpaint.h"
#include "appsettings.h"
#include "aspectpreview.h"
#include "camerapicker.h"
#include "capturedevices.h"
#include "fonts.h"
#include "icons.h"
#include "knowledgebase.h"
#include "modeloffer.h"
#include "modelstore.h"
#include "plainlabel.h"
#include "rubriclibrary.h"
#include "screenpicker.h"
#include "sessionstore.h"
#include "spinner.h"
#include "stepperrow.h"
#include "symbollabel.h"
#include "textformat.h"
#include "theme.h"
#include "vivacontroller.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// One entry of the examiner list. shown is translated for display; stored is what goes into the
// settings and what refreshFormat looks up again, so it must stay the same in every language, and
// changing it would lose the match with values already saved.
struct StyleChoice
{
    const char *shown;
    const char *stored;
};

constexpr StyleChoice styleChoices[] = {
    { "Mixed panel", "panel" },
    { "Module examiner", "module" },
    { "Technical specialist", "technical" },
};

QGroupBox *section(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    return box;
}

// The warning triangle in the error's own red.
QWidget *errorIcon(QWidget *parent)
{
    return new SymbolLabel(
        Icons::get(QStringLiteral("dialog-warning-symbolic"), QStringLiteral("dialog-warning")),
        parent->style()->pixelMetric(QStyle::PM_SmallIconSize), Roles::Color::red, parent);
}

// colour over background, as if painted at the given opacity.
QColor faded(const QColor &colour, const QColor &background, qreal opacity)
{
    // Mixes one channel. int() cuts off the fraction, so 0.5 is added first to round to the
    // nearest value: 200 over 100 at 0.3 is 60 + 70 + 0.5 = 130.5, giving 130.
    const auto mix = [opacity](int over, int under) {
        return int(over * opacity + under * (1 - opacity) + 0.5);
    };
    return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
        mix(colour.blue(), background.blue()));
}

} // namespace

// devices may be null. The view then has no camera picker and no screen picker, the preview is
// built without a camera, and refreshReadiness treats the devices as known, so Start depends on
// the backend alone.
SetupView::SetupView(VivaController *controller, AppSettings *settings, KnowledgeBase *kb,
    SessionStore *store, RubricLibrary *rubrics, CaptureDevices *devices, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_settings(settings)
    , m_kb(kb)
    , m_store(store)
    , m_rubrics(rubrics)
    , m_devices(devices)
    , m_preview(new AspectPreview(devices ? &devices->camera : nullptr, 1.6, 12, this))
{
    setObjectName(QStringLiteral("setup"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);

    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    m_preview->setObjectName(QStringLiteral("setup.preview"));
    left->addWidget(m_preview);
    if (devices)
        left->addWidget(new CameraPicker(&devices->camera, this));
    QLabel *hint = PlainLabel::make(tr("Sit as you would in front of the panel. Your camera and "
                                       "microphone are recorded for replay."),
        Fonts::callout(), Roles::Color::secondary, this);
    hint->setObjectName(QStringLiteral("setup.hint"));
    hint->setAlignment(Qt::AlignHCenter);
    left->addWidget(hint);
    left->addStretch(1);
    row->addLayout(left, 1);

    // Created without a parent; setWidget below gives it to the scroll area.
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->addWidget(makeSessionSection(devices));
    column->addWidget(makeFormatSection());
    column->addWidget(makeReadSection());
    column->addWidget(new ModelOffer(settings, &ModelStore::shared(), form));
    column->addWidget(makeStartSection());
    column->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("setup.form"));
    // Its controls take the focus in turn; the form scrolls to show them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(420);
    row->addWidget(scroll, 0);

    // A change of status line takes the same path as a change of stage, since both appear in the
    // start section.
    connect(m_controller, &VivaController::stageChanged, this, &SetupView::refreshStage);
    connect(m_controller, &VivaController::statusLineChanged, this, &SetupView::refreshStage);
    connect(m_settings, &AppSettings::readinessChanged, this, &SetupView::refreshReadiness);
    connect(m_settings, &AppSettings::backendChanged, this, &SetupView::refreshReadiness);
    connect(m_settings, &AppSettings::targetMinutesChanged, this, &SetupView::refreshFormat);
    connect(m_settings, &AppSettings::maxQuestionsChanged, this, &SetupView::refreshFormat);
    connect(m_settings, &AppSettings::panelStyleChanged, this, &SetupView::refreshFormat);
    connect(m_settings, &AppSettings::speakQuestionsChanged, this, &SetupView::refreshFormat);
    connect(m_settings, &AppSettings::allowInterjectionsChanged, this, &SetupView::refreshFormat);
    connect(m_kb, &KnowledgeBase::filesChanged, this, &SetupView::refreshKnowledge);
    connect(m_kb, &KnowledgeBase::approxTokensChanged, this, &SetupView::refreshKnowledge);
    connect(m_rubrics, &RubricLibrary::entriesChanged, this, &SetupView::refreshRubrics);
    connect(m_rubrics, &RubricLibrary::activeIDChanged, this, &SetupView::refreshRubrics);
    connect(m_store, &SessionStore::sessionsChanged, this, &SetupView::refreshPlaceholder);
    if (devices) {
        connect(
            &devices->camera, &CameraRecorder::isRunningChanged, this, &SetupView::refreshPreview);
        connect(devices, &CaptureDevices::devicesKnownChanged, this, &SetupView::refreshReadiness);
    }
    // The signals above tell of later changes only, so each part is filled in once here. Readiness
    // needs no call of its own because refreshStage ends with it.
    refreshFormat();
    refreshKnowledge();
    refreshRubrics();
    refreshPlaceholder();
    refreshStage();
    refreshPreview();
}

QWidget *SetupView::makeSessionSection(CaptureDevices *devices)
{
    QGroupBox *box = section(tr("Session"), this);
    auto *form = new QFormLayout(box);
    m_title = new QLineEdit(box);
    m_title->setObjectName(QStringLiteral("setup.title"));
    form->addRow(tr("Title"), m_title);
    if (devices) {
        m_screenPicker = new ScreenPicker(&devices->screen, box);
        form->addRow(m_screenPicker);
    }
    return box;
}

QWidget *SetupView::makeFormatSection()
{
    QGroupBox *box = section(tr("Format"), this);
    auto *form = new QVBoxLayout(box);
    m_target = new StepperRow(3, 40, 1, &SetupView::targetLabel, box);
    m_target->setObjectName(QStringLiteral("setup.targetMinutes"));
    // The control only stores the value. What it shows comes back from the settings through
    // targetMinutesChanged and refreshFormat, so a value changed elsewhere appears here as well.
    connect(m_target, &StepperRow::valueStepped, m_settings, &AppSettings::setTargetMinutes);
    form->addWidget(m_target);
    m_questions = new StepperRow(2, 20, 1, &SetupView::questionsLabel, box);
    m_questions->setObjectName(QStringLiteral("setup.maxQuestions"));
    // The stepper works in doubles while the setting is a whole number, hence the conversion.
    connect(m_questions, &StepperRow::valueStepped, m_settings,
        [this](double value) { m_settings->setMaxQuestions(qint64(value)); });
    form->addWidget(m_questions);

    auto *styleRow = new QFormLayout;
    styleRow->setContentsMargins(0, 0, 0, 0);
    m_style = new QComboBox(box);
    m_style->setObjectName(QStringLiteral("setup.panelStyle"));
    for (const StyleChoice &choice : styleChoices)
        m_style->addItem(tr(choice.shown), QString::fromLatin1(choice.stored));
    // activated is emitted for a choice made by the user, not when refreshFormat sets the index,
    // so showing a stored style does not write it back.
    connect(m_style, &QComboBox::activated, m_settings,
        [this](int index) { m_settings->setPanelStyle(m_style->itemData(index).toString()); });
    styleRow->addRow(tr("Examiner"), m_style);
    form->addLayout(styleRow);

    m_speak = new QCheckBox(tr("Read questions aloud"), box);
    m_speak->setObjectName(QStringLiteral("setup.speakQuestions"));
    // Unlike activated, toggled is also emitted when code changes the box, which is why
    // refreshFormat blocks the signals while it sets the check marks.
    connect(m_speak, &QCheckBox::toggled, m_settings, &AppSettings::setSpeakQuestions);
    form->addWidget(m_speak);
    m_interject = new QCheckBox(tr("Examiner may interrupt"), box);
    m_interject->setObjectName(QStringLiteral("setup.allowInterjections"));
    connect(m_interject, &QCheckBox::toggled, m_settings, &AppSettings::setAllowInterjections);
    form->addWidget(m_interject);
    return box;
}

QWidget *SetupView::makeReadSection()
{
    QGroupBox *box = section(tr("Examiner has read"), this);
    auto *form = new QFormLayout(box);
    m_knowledge = PlainLabel::make({}, font(), Roles::Color::primary, box);
    m_knowledge->setObjectName(QStringLiteral("setup.knowledge"));
    form->addRow(m_knowledge);
    m_rubricBox = new QComboBox(box);
    m_rubricBox->setObjectName(QStringLiteral("setup.rubric"));
    // Reads the rubric's id from the item rather than using its position, because refreshRubrics
    // rebuilds the list and positions may shift.
    connect(m_rubricBox, &QComboBox::activated, m_rubrics,
        [this](int index) { m_rubrics->setActiveID(m_rubricBox->itemData(index).toString()); });
    form->addRow(tr("Marking rubric"), m_rubricBox);
    // The doubled ampersand shows as one; a single one would mark a keyboard mnemonic.
    auto *link = new QPushButton(tr("Manage knowledge base && examiner backend…"), box);
    link->setObjectName(QStringLiteral("setup.settingsLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    PlainLabel::setTextRole(link, Roles::Color::accent);
    connect(link, &QPushButton::clicked, this, &SetupView::settingsRequested);
    form->addRow(link);
    return box;
}

// Builds the rows for both an error and a start in progress, next to the button and its readiness
// line. They are all created here once, and refreshStage only shows or hides them.
QWidget *SetupView::makeStartSection()
{
    QGroupBox *box = section({}, this);
    auto *column = new QVBoxLayout(box);

    m_errorRow = new QWidget(box);
    m_errorRow->setObjectName(QStringLiteral("setup.error"));
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->addWidget(errorIcon(m_errorRow), 0, Qt::AlignTop);
    m_errorText = PlainLabel::make({}, font(), Roles::Color::red, m_errorRow);
    m_errorText->setObjectName(QStringLiteral("setup.errorText"));
    errorLine->addWidget(m_errorText, 1);
    column->addWidget(m_errorRow);

    m_startingRow = new QWidget(box);
    m_startingRow->setObjectName(QStringLiteral("setup.starting"));
    auto *startingLine = new QHBoxLayout(m_startingRow);
    startingLine->setContentsMargins(0, 0, 0, 0);
    startingLine->addWidget(new Spinner(m_startingRow, 16));
    m_status = PlainLabel::make({}, font(), Roles::Color::primary, m_startingRow, false);
    m_status->setObjectName(QStringLiteral("setup.status"));
    startingLine->addWidget(m_status, 1);
    column->addWidget(m_startingRow);

    // The record dot in white, like the words on the red button.
    m_start = new QPushButton(Icons::symbol(Icons::get(QStringLiteral("media-record-symbolic"),
                                                QStringLiteral("media-record")),
                                  QPalette::BrightText),
        tr("Start viva"), box);
    m_start->setObjectName(QStringLiteral("setup.start"));
    m_start->setMinimumHeight(m_start->sizeHint().height() * 3 / 2);
    QFont startFont = m_start->font();
    startFont.setWeight(QFont::DemiBold);
    m_start->setFont(startFont);
    m_start->setDefault(false);
    m_start->setAutoDefault(false);
    Theme::follow(m_start, [start = m_start] {
        // Begins with the application's palette for this button, not the button's own. Its own
        // would still hold the colours set by an earlier run, and the faded ones would be mixed
        // with the window colour of the old theme.
        QPalette startPalette = QApplication::palette(start);
        // Darker than the text red: the style lightens a button's colour towards its top, and
        // white words on the lightened red were hard to read.
        const QColor red = Roles::color(Roles::Color::red, startPalette).darker(130);
        // Both groups are set so that the button stays red with white words when its window is not
        // the active one.
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
            startPalette.setColor(group, QPalette::Button, red);
            startPalette.setColor(group, QPalette::ButtonText, Qt::white);
        }
        // Disabled until the examiner backend is ready, and plainly so. The style paints buttons
        // opaque, so the faded red is mixed with the window rather than given an alpha.
        startPalette.setColor(QPalette::Disabled, QPalette::Button,
            faded(red, startPalette.color(QPalette::Window), 0.3));
        // The words keep more of their colour than the button does, 0.7 against 0.3. White over a
        // window channel of 45 gives 178.5 + 13.5 + 0.5, so 192.
        startPalette.setColor(QPalette::Disabled, QPalette::ButtonText,
            faded(Qt::white, startPalette.color(QPalette::Window), 0.7));
        start->setPalette(startPalette);
    });
    connect(m_start, &QPushButton::clicked, this, &SetupView::start);
    column->addWidget(m_start);
    m_readiness = PlainLabel::make({}, Fonts::caption(), Roles::Color::secondary, box);
    m_readiness->setObjectName(QStringLiteral("setup.readiness"));
    column->addWidget(m_readiness);

    QLabel *footer = PlainLabel::make(
        tr("How it works: present your slides (full screen is fine — a small floating panel "
           "stays on top with the timer and an End presentation button). The examiner then "
           "asks questions based on what you said and showed, one at a time. Answer out loud. "
           "At the end you get a rubric-based mark with evidence and improvements."),
        Fonts::caption(), Roles::Color::secondary, box);
    footer->setObjectName(QStringLiteral("setup.howItWorks"));
    column->addWidget(footer);
    return box;
}

// What is in the field, untrimmed. While the placeholder shows, this is empty, as a placeholder is
// not part of the text.
QString SetupView::typedTitle() const
{
    return m_title->text();
}

QString SetupView::placeholderTitle(const QList<VivaSession> &stored)
{
    // The count plus one, unless a session already has that title (after a deletion, the
    // newest may): then the next number no session uses.
    QSet<QString> titles;
    // A set makes each test below a single lookup, and titles that occur twice do no harm.
    for (const VivaSession &session : stored)
        titles.insert(session.title);
    long long number = static_cast<long long>(stored.size()) + 1;
    QString title;
    // With "Mock viva #2" and "Mock viva #3" stored, the first try is 2 + 1 = 3, which is taken,
    // so the result is #4. With nothing stored it is #1. The loop ends because the stored titles
    // are finite and the number goes up at each try.
    do {
        title = QStringLiteral("Mock viva #") + cformat("%lld", number++);
    } while (titles.contains(title));
    return title;
}

QString SetupView::targetLabel(double minutes)
{
    // The fraction is dropped, not rounded: 14.5 reads "14 min".
    return QStringLiteral("Presentation target: ")
        + cformat("%lld", static_cast<long long>(minutes)) + QStringLiteral(" min");
}

QString SetupView::questionsLabel(double count)
{
    return QStringLiteral("Maximum questions: ") + cformat("%lld", static_cast<long long>(count));
}

// Thousands come from whole-number division, so the fraction is dropped: 12,900 tokens read "12k"
// and 900 read "0k".
QString SetupView::knowledgeLine(qsizetype files, qint64 approxTokens)
{
    return counted(static_cast<long long>(files), tr("document"), tr("documents"))
        + QStringLiteral(" (≈") + cformat("%lld", static_cast<long long>(approxTokens / 1000))
        + QStringLiteral("k tokens)");
}

// Only the exact name "claudeCode" selects the command-line texts; any other backend gets those
// for the API. The comparison is case-sensitive, so the name has to match the stored setting to
// the letter.
QString SetupView::readinessText(bool ready, const QString &backend)
{
    const bool claudeCode = backend == QLatin1String("claudeCode");
    if (ready) {
        return claudeCode ? QStringLiteral("Examiner runs through Claude Code (your subscription).")
                          : QStringLiteral("Examiner runs through the Anthropic API.");
    }
    return claudeCode ? QStringLiteral("Claude Code CLI not found — check Settings (Ctrl+,).")
                      : QStringLiteral("Add your Anthropic API key in Settings (Ctrl+,) to start.");
}

// Stands in for the readiness text until the devices are known, whatever the state of the backend.
QString SetupView::lookingText()
{
    return QStringLiteral("Looking for cameras…");
}

// Orange draws attention to something the user has to put right; a ready backend gets the quiet
// colour.
Roles::Color SetupView::readinessRole(bool ready)
{
    return ready ? Roles::Color::secondary : Roles::Color::orange;
}

void SetupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The tool may have been installed while the window was away: look again on activation.
    if (window() != m_watchedWindow) {
        // window() is the top-level widget at this moment, and it differs after the view has been
        // moved into another window. The filter is taken off the old one first, so that only the
        // window now holding the view is watched.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // Runs at each showing, not just the first, since the backend may have become ready while
    // another view was on show.
    refreshReadiness();
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. m_appeared is set before appear is started, so a second show during its waits does
    // not start it again.
    if (!m_appeared && !event->spontaneous()) {
        m_appeared = true;
        // Looking for the devices the first time starts GStreamer: the screen is on show first.
        if (m_devices && !m_devices->devicesKnown())
            AfterPaint::run(this, [this] { appear(); });
        else
            appear();
    }
}

bool SetupView::eventFilter(QObject *watched, QEvent *event)
{
    // Only looks at the event and lets it continue: the result comes from the base class, so the
    // window still handles its own activation.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        refreshReadiness();
    return QWidget::eventFilter(watched, event);
}

// Runs in steps with waits between them: discover the devices, ask for camera access, then start
// the camera. During a wait the event loop goes on and the view may be deleted, so self is checked
// after each one before a member is touched.
QCoro::Task<> SetupView::appear()
{
    // Kept in the coroutine's own frame, which outlives the view, and turns null when the view is
    // destroyed.
    const QPointer<SetupView> self(this);
    if (m_devices) {
        co_await m_devices->discover();
        if (!self)
            co_return;
    }
    CameraControl &camera = m_controller->camera();
    co_await camera.requestAccess();
    if (!self)
        co_return;
    // A viva whose examiner failed may still be recording: its inputs stay as they are.
    if (!camera.isRecording())
        camera.start();
    // isRunningChanged is connected only when there are devices; without them this call is what
    // brings the preview up to date.
    refreshPreview();
}

// Works out the fallback title again from the sessions stored now, with the function that also
// fills the placeholder, so an empty field gives the name it was showing.
void SetupView::start()
{
    // Taken exactly as typed, blanks included; only an empty field falls back.
    QString title = m_title->text();
    if (title.isEmpty())
        title = placeholderTitle(m_store->sessions());
    m_controller->start(title);
}

// While the viva is starting, the spinner row takes the place of the button and the readiness
// line. After an error the button is visible again below the message, so the user can try once
// more.
void SetupView::refreshStage()
{
    const VivaStage &stage = m_controller->stage();
    const bool error = stage.is(VivaStage::Kind::error);
    const bool starting = stage.is(VivaStage::Kind::starting);
    m_errorRow->setVisible(error);
    // The message is used only for the error stage; in the others the text is emptied so that an
    // old error does not linger in the hidden row.
    m_errorText->setText(error ? stage.message : QString());
    m_startingRow->setVisible(starting);
    m_status->setText(m_controller->statusLine());
    m_start->setVisible(!starting);
    m_readiness->setVisible(!starting);
    refreshReadiness();
}

// Start needs both conditions. With a ready backend but devices still unknown, it is disabled and
// the line says that cameras are being looked for, in the quiet colour. With known devices and no
// backend, it is disabled and the line says in orange what to do.
void SetupView::refreshReadiness()
{
    const bool ready = m_settings->isReady();
    const bool known = !m_devices || m_devices->devicesKnown();
    m_start->setEnabled(ready && known);
    m_readiness->setText(known ? readinessText(ready, m_settings->backend()) : lookingText());
    PlainLabel::setTextRole(m_readiness, known ? readinessRole(ready) : Roles::Color::secondary);
}

void SetupView::refreshPreview()
{
    // The preview waits exactly while the camera is not running, hence the negation.
    m_preview->setWaiting(!m_controller->camera().isRunning());
}

// Copies the settings into the controls. The blockers last until the end of the method, so the
// changes made here are not taken for the user's and sent back to the settings.
void SetupView::refreshFormat()
{
    m_target->setValue(m_settings->targetMinutes());
    m_questions->setValue(double(m_settings->maxQuestions()));
    const QSignalBlocker blockStyle(m_style);
    // A stored style that is not in the list gives -1, which leaves the box without a selection;
    // the setting itself is not changed.
    m_style->setCurrentIndex(m_style->findData(m_settings->panelStyle()));
    const QSignalBlocker blockSpeak(m_speak);
    m_speak->setChecked(m_settings->speakQuestions());
    const QSignalBlocker blockInterject(m_interject);
    m_interject->setChecked(m_settings->allowInterjections());
}

void SetupView::refreshKnowledge()
{
    m_knowledge->setText(knowledgeLine(m_kb->files().size(), m_kb->approxTokens()));
}

void SetupView::refreshRubrics()
{
    // Clearing and refilling the box moves its current index several times. The signals stay
    // blocked until the active rubric is selected again.
    const QSignalBlocker blocker(m_rubricBox);
    m_rubricBox->clear();
    for (const RubricLibrary::Entry &entry : m_rubrics->entries())
        m_rubricBox->addItem(entry.rubric.module, entry.id);
    // The selection is found by id because the rebuilt list may have a new order. An active id
    // that is not among the entries gives -1, so nothing is selected.
    m_rubricBox->setCurrentIndex(m_rubricBox->findData(m_rubrics->activeID()));
}

// Runs when the stored sessions change, since the suggested number depends on their count and
// titles. Text already typed is left alone.
void SetupView::refreshPlaceholder()
{
    m_title->setPlaceholderText(placeholderTitle(m_store->sessions()));
}
