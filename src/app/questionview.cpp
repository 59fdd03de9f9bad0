/*
 * Shows the question stage of a viva and passes the student's actions to the controller. The view
 * keeps no viva state of its own: signals from the controller, the probe and the settings lead to
 * refresh methods that read the current values again and write them to the widgets. Most changes
 * go through refresh, which ends by updating the answer; the clock, the text still being
 * recognised and the note about finishing have narrower paths. The constructor builds the widgets
 * first, then connects the signals, then fills everything in once.
 */
#include "questionview.h"

#include "appsettings.h"
#include "aspectpreview.h"
#include "capturedevices.h"
#include "captureprobe.h"
#include "dialogs.h"
#include "examinerarea.h"
#include "focusring.h"
#include "fonts.h"
#include "icons.h"
#include "keyshortcuts.h"
#include "levelmeter.h"
#include "livebar.h"
#include "plainlabel.h"
#include "previousturns.h"
#include "textformat.h"
#include "vivacontroller.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QuestionView::QuestionView(VivaController *controller, AppSettings *settings,
    RubricLibrary *rubrics, CaptureDevices *devices, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_settings(settings)
    , m_probe(new CaptureProbe(controller, this))
{
    setObjectName(QStringLiteral("question"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTopBar());
    column->addWidget(LiveBar::divider(this));

    auto *body = new QHBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(20);
    // A short window scrolls the column rather than cutting the question: the answer box gives
    // up its room first, down to a few lines.
    auto *leftScroll = new QScrollArea(this);
    leftScroll->setObjectName(QStringLiteral("question.column"));
    // Its contents take the focus, not the frame around them.
    leftScroll->setFocusPolicy(Qt::NoFocus);
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Has no parent until setWidget below hands it to the scroll area, which then owns it.
    auto *leftContent = new QWidget;
    auto *left = new QVBoxLayout(leftContent);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(18);
    m_examiner = new ExaminerArea(rubrics, leftContent);
    m_examiner->setObjectName(QStringLiteral("question.examiner"));
    left->addWidget(m_examiner);
    // The only stretch in this column, so spare height goes to the answer and the examiner, the
    // buttons and the tip keep to their own needs.
    left->addWidget(makeAnswerBox(), 1);
    left->addWidget(makeButtons());
    QLabel *tip = PlainLabel::make(
        tr("Tip: you can ask the examiner to clarify — just say it as your answer and press "
           "Finish. You can switch to your slides to show something; the screen is still being "
           "captured."),
        Fonts::caption(), Roles::Color::secondary, this);
    tip->setObjectName(QStringLiteral("question.tip"));
    left->addWidget(tip);
    leftScroll->setWidget(leftContent);
    body->addWidget(leftScroll, 1);

    // 300 wide where there is room, narrower beside the sidebar on a small screen.
    auto *right = new QWidget(this);
    // The two limits let the layout choose a width between 220 and 300, while the left column,
    // with the stretch, takes what remains.
    right->setMinimumWidth(220);
    right->setMaximumWidth(300);
    right->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(12);
    // devices may be null; the preview is then built without a camera and the rest of the view
    // works as usual.
    auto *preview = new AspectPreview(devices ? &devices->camera : nullptr, 4.0 / 3.0, 10, right);
    preview->setObjectName(QStringLiteral("question.preview"));
    rightColumn->addWidget(preview);
    m_previous = new PreviousTurns(right);
    m_previous->setObjectName(QStringLiteral("question.previousTurns"));
    rightColumn->addWidget(m_previous, 1);
    body->addWidget(right);
    column->addLayout(body, 1);

    // Connected only after the widgets exist: makeAnswerBox has set m_meter and makeButtons
    // m_finish, both used as pointers below, and the refresh slots write to labels without
    // checking them for null.
    connect(m_controller, &VivaController::elapsedChanged, this, &QuestionView::refreshClock);
    connect(m_controller, &VivaController::stageChanged, this, &QuestionView::refresh);
    connect(m_controller, &VivaController::statusLineChanged, this, &QuestionView::refresh);
    connect(m_controller, &VivaController::currentTurnChanged, this, &QuestionView::refresh);
    connect(m_controller, &VivaController::sessionChanged, this, &QuestionView::refresh);
    connect(m_controller, &VivaController::isEndingChanged, this, &QuestionView::refresh);
    connect(m_controller, &VivaController::speechFailureChanged, this, &QuestionView::refresh);
    connect(m_probe, &CaptureProbe::speakingChanged, this, &QuestionView::refresh);
    // Text still being recognised changes often while someone speaks, so it updates the answer box
    // alone and leaves the examiner, the buttons and the earlier turns as they are.
    connect(m_probe, &CaptureProbe::volatileTextChanged, this, &QuestionView::refreshAnswer);
    connect(m_probe, &CaptureProbe::levelChanged, m_meter, &LevelMeter::setLevel);
    connect(m_settings, &AppSettings::autoSubmitSilenceChanged, this, &QuestionView::refreshNote);
    KeyShortcuts::clickOnCtrlEnter(this, m_finish);

    // The signals report changes from here on; the values that already hold have to be fetched
    // once, or the meter, clock and note would stay blank until something changed.
    m_meter->setLevel(m_probe->level());
    refresh();
    refreshClock();
    refreshNote();
}

QWidget *QuestionView::makeTopBar()
{
    auto *bar = new LiveBar(tr("Questions"), this);
    bar->setObjectName(QStringLiteral("question.bar"));
    QHBoxLayout *row = bar->row();
    m_clock = PlainLabel::make(
        {}, Fonts::monoDigits(Fonts::title3()), Roles::Color::primary, bar, false);
    m_clock->setObjectName(QStringLiteral("question.clock"));
    row->addWidget(m_clock);
    m_number = PlainLabel::make({}, Fonts::body(), Roles::Color::secondary, bar, false);
    m_number->setObjectName(QStringLiteral("question.number"));
    row->addWidget(m_number);
    row->addStretch(1);
    m_endViva = LiveBar::destructiveButton(tr("End viva now"), bar);
    m_endViva->setObjectName(QStringLiteral("question.endViva"));
    connect(m_endViva, &QPushButton::clicked, this, &QuestionView::confirmEnd);
    row->addWidget(m_endViva);
    return bar;
}

QWidget *QuestionView::makeAnswerBox()
{
    auto *box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("question.answerBox"));
    auto *column = new QVBoxLayout(box);
    auto *header = new QHBoxLayout;
    header->addWidget(
        PlainLabel::make(tr("Your answer"), Fonts::headline(), Roles::Color::primary, box, false));
    m_meter = new LevelMeter(box);
    m_meter->setObjectName(QStringLiteral("question.level"));
    header->addWidget(m_meter);
    header->addStretch(1);
    column->addLayout(header);

    auto *scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("question.answerScroll"));
    scroll->setAccessibleName(tr("Your answer"));
    FocusRing::attach(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // At least three lines of text stay visible. When the window is too short even for that, the
    // outer column scrolls instead.
    scroll->setMinimumHeight(scroll->fontMetrics().lineSpacing() * 3);
    auto *content = new QWidget;
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    m_answer = PlainLabel::make({}, Fonts::body(), Roles::Color::primary, content);
    m_answer->setObjectName(QStringLiteral("question.answer"));
    // Makes the recognised answer selectable, so it can be copied, but not editable.
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines->addWidget(m_answer);
    QFont italic = Fonts::body();
    italic.setItalic(true);
    // A label of its own below the settled answer, in italics, because this text may still be
    // replaced as recognition goes on.
    m_volatile = PlainLabel::make({}, italic, Roles::Color::secondary, content);
    m_volatile->setObjectName(QStringLiteral("question.volatile"));
    lines->addWidget(m_volatile);
    lines->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);
    return box;
}

QWidget *QuestionView::makeButtons()
{
    auto *buttons = new QWidget(this);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_finish = new QPushButton(
        Icons::symbol(QStringLiteral("emblem-ok-symbolic"), QStringLiteral("emblem-ok")),
        tr("Finish answer"), buttons);
    m_finish->setObjectName(QStringLiteral("question.finish"));
    m_finish->setMinimumWidth(160);
    // Half as tall again as the style suggests, in whole pixels: a hint of 31 gives 46.
    m_finish->setMinimumHeight(m_finish->sizeHint().height() * 3 / 2);
    m_finish->setDefault(true);
    m_finish->setToolTip(tr("Ctrl+Enter"));
    connect(m_finish, &QPushButton::clicked, this, &QuestionView::finishAnswer);
    row->addWidget(m_finish);
    m_repeat = new QPushButton(tr("Repeat question"), buttons);
    m_repeat->setObjectName(QStringLiteral("question.repeat"));
    connect(m_repeat, &QPushButton::clicked, this, [this] { m_controller->repeatQuestion(); });
    row->addWidget(m_repeat);
    row->addStretch(1);
    // Wrapped, right-aligned: on a narrow column it takes two lines rather than the buttons' room.
    m_note = PlainLabel::make({}, Fonts::caption(), Roles::Color::secondary, buttons);
    m_note->setObjectName(QStringLiteral("question.note"));
    m_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_note, 1);
    return buttons;
}

// index counts from zero, so 2 is shown as question 3; maxQuestions is shown as it is.
QString QuestionView::numberText(qint64 index, qint64 maxQuestions)
{
    return QStringLiteral("Question ") + cformat("%lld", static_cast<long long>(index + 1))
        + QStringLiteral(" of up to ") + cformat("%lld", static_cast<long long>(maxQuestions));
}

// Zero or a negative silence means that answers are not finished automatically, and the note names
// the shortcut instead. The seconds lose their fraction: 4.5 reads "4 s".
QString QuestionView::finishNote(double autoSubmitSilence)
{
    if (autoSubmitSilence > 0) {
        return QStringLiteral("Auto-finishes after ")
            + cformat("%lld", static_cast<long long>(autoSubmitSilence))
            + QStringLiteral(" s of silence");
    }
    return QStringLiteral("Ctrl+Enter to finish");
}

// Asks the controller again at the moment of the click, with the same condition that refresh uses
// to enable the button. A press that comes after the stage has moved on, or once the viva is
// ending, does nothing.
void QuestionView::finishAnswer()
{
    if (!m_controller->stage().is(VivaStage::Kind::answering) || m_controller->isEnding())
        return;
    m_controller->finishAnswer();
}

void QuestionView::confirmEnd()
{
    Dialogs::confirm(
        this, tr("End the viva now and go to marking?"), {}, tr("End and mark"), [this] {
            // The state may have moved on while the dialog was open.
            if (!m_controller->isEnding())
                m_controller->endViva();
        });
}

// Takes no arguments and reads everything afresh, so the signals connected to it may arrive in any
// order or several at once, and an extra call does no harm.
void QuestionView::refresh()
{
    const VivaStage &stage = m_controller->stage();
    const std::optional<QATurn> &turn = m_controller->currentTurn();
    const std::optional<VivaSession> &session = m_controller->session();
    const bool answering = stage.is(VivaStage::Kind::answering);
    const bool ending = m_controller->isEnding();

    // turn is tested before it is dereferenced. The examiner's closing words are a turn too, but
    // not a question, so the number is hidden for them.
    const bool numbered = turn && !ExaminerArea::isClosing(*turn);
    m_number->setVisible(numbered);
    if (numbered)
        m_number->setText(numberText(turn->index, session ? session->maxQuestions : 0));

    // Filled in completely each time and handed over as one value, so the examiner area never
    // mixes the new turn with an old status or speech failure.
    ExaminerArea::State area;
    area.thinking = stage.is(VivaStage::Kind::examinerThinking);
    area.statusLine = m_controller->statusLine();
    area.turn = turn;
    area.speaking = m_probe->isSpeaking();
    area.speechFailure = m_controller->speechFailure();
    m_examiner->setState(area);

    // Finish and Repeat need an open answer and a viva that is not ending. End viva now is
    // available in the other stages too, until ending begins.
    m_finish->setEnabled(answering && !ending);
    m_repeat->setEnabled(answering && !ending);
    m_endViva->setEnabled(!ending);
    // The open turn's id is passed so that it is left out of the earlier ones. Without a session
    // the list is empty, which clears the column; without an open turn all the turns are listed.
    m_previous->setTurns(session ? session->turns : QList<QATurn>(),
        turn ? std::optional<QUuid>(turn->id) : std::nullopt);
    // The answer belongs to the current turn, so a new turn has to replace it even when no new
    // text has been recognised.
    refreshAnswer();
}

void QuestionView::refreshClock()
{
    m_clock->setText(formatClock(m_controller->elapsed()));
}

void QuestionView::refreshAnswer()
{
    const std::optional<QATurn> &turn = m_controller->currentTurn();
    const QString answer = turn ? m_controller->answerText(turn->index) : QString();
    const QString pending = m_probe->volatileText();
    if (!answer.isEmpty())
        m_answer->setText(answer);
    else
        m_answer->setText(
            pending.isEmpty() ? tr("Your answer will appear here as you speak…") : QString());
    // Judged by the text just set, not by answer, because the prompt has to be visible although
    // the answer is empty.
    m_answer->setVisible(!m_answer->text().isEmpty());
    // The role follows the answer rather than the label's text, which keeps the prompt in the
    // dimmer colour and returns to the primary one with the first settled words.
    PlainLabel::setTextRole(
        m_answer, answer.isEmpty() ? Roles::Color::secondary : Roles::Color::primary);
    m_volatile->setText(pending);
    m_volatile->setVisible(!pending.isEmpty());
}

void QuestionView::refreshNote()
{
    m_note->setText(finishNote(m_settings->autoSubmitSilence()));
}
