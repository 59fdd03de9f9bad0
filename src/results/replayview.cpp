/*
 * Plays a session's camera and screen recordings side by side under one set of controls, beside a
 * timeline whose lines move both to the same moment. Times are passed around in session seconds,
 * and fileTime() converts them for each file by its offset. m_playing records what was asked for,
 * not what either player is doing, and sets the button's look. buildPlayers() makes new players at
 * each showing of the tab and leaves a pointer null where a recording is not found, so m_cam and
 * m_scr are tested before use.
 */
#include "replayview.h"

#include "fonts.h"
#include "icons.h"
#include "playerview.h"
#include "sessionstore.h"
#include "textlabel.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 farthestMs = qint64(1) << 50; // beyond any recording, safe to round

} // namespace

ReplayView::ReplayView(const VivaSession &session, SessionStore *store, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(store)
{
    setObjectName(QStringLiteral("replay"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("replay.split"));
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // The two panes fit beside the sidebar on a window of 960 points (1920 pixels at 2x).
    auto *left = new QWidget;
    left->setMinimumWidth(380);
    auto *stack = new QVBoxLayout(left);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    m_players = new QHBoxLayout;
    m_players->setSpacing(8);
    m_none = new TextLabel(tr("No recordings found."), Fonts::body());
    m_none->setObjectName(QStringLiteral("replay.none"));
    m_none->setRole(Roles::Color::secondary);
    m_none->setAlignment(Qt::AlignCenter);
    m_players->addWidget(m_none);
    stack->addLayout(m_players, 1);

    auto *controls = new QHBoxLayout;
    m_play = new QPushButton;
    m_play->setObjectName(QStringLiteral("replay.play"));
    controls->addWidget(m_play);
    auto *restart = new QPushButton(
        Icons::symbol(QStringLiteral("media-skip-backward-symbolic")), tr("Restart"));
    restart->setObjectName(QStringLiteral("replay.restart"));
    controls->addWidget(restart);
    controls->addStretch(1);
    auto *hint
        = new TextLabel(tr("Click a line in the transcript to jump there."), Fonts::caption());
    hint->setObjectName(QStringLiteral("replay.hint"));
    hint->setRole(Roles::Color::secondary);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->wrapping();
    controls->addWidget(hint, 1);
    stack->addLayout(controls);
    split->addWidget(left);

    m_timeline = new TimelineView(timeline(m_session));
    m_timeline->setMinimumWidth(260);
    split->addWidget(m_timeline);
    // Width gained on resizing is shared 2 to 1 in favour of the recordings.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);

    connect(m_play, &QPushButton::clicked, this, &ReplayView::toggle);
    // clicked() carries a bool, so the lambda passes the start time explicitly.
    connect(restart, &QPushButton::clicked, this, [this] { seek(0); });
    connect(m_timeline, &TimelineView::timeClicked, this, &ReplayView::seek);
    // Gives the play button its first text and icon; it was created with neither.
    setPlaying(false);
}

// The ids are made afresh on each call, so entries from two calls cannot be matched by id.
QList<ReplayView::Item> ReplayView::timeline(const VivaSession &session)
{
    QList<Item> items;
    for (const TranscriptSegment &segment : session.transcript)
        items.append({ QUuid::createUuid(), segment.start, segment.text, false });
    for (const QATurn &turn : session.turns)
        items.append({ QUuid::createUuid(), turn.askedAt, tr("Examiner: ") + turn.question, true });
    if (session.presentationEndedAt)
        items.append({ QUuid::createUuid(), *session.presentationEndedAt,
            tr("— Presentation ended, questions begin —"), true });
    // At equal times the order of adding holds: transcript line, then question, then the end
    // marker.
    std::stable_sort(
        items.begin(), items.end(), [](const Item &a, const Item &b) { return a.time < b.time; });
    return items;
}

// With an offset of 2.5, session time 10 is 7.5 in the file. Session time 1 would be -1.5, before
// the recording began, and becomes 0. A NaN offset counts as none.
double ReplayView::fileTime(double sessionTime, double offset)
{
    const double t = sessionTime - (std::isnan(offset) ? 0 : offset);
    return std::isnan(t) || t < 0 ? 0 : t;
}

qint64 ReplayView::seekTarget(double fileSeconds, qint64 durationMs, qint64 frameMs)
{
    // Written as a negation so that NaN, for which every comparison is false, also goes to the
    // start.
    if (!(fileSeconds > 0))
        return 0;
    // Compared before rounding, because llround() gives no usable result for a value beyond its
    // integer range. Infinity ends up at the limit too.
    qint64 ms
        = fileSeconds * 1000 >= double(farthestMs) ? farthestMs : std::llround(fileSeconds * 1000);
    // Stays one frame short of the end: with 60000 ms and 40 ms frames, a jump to 75 s lands on
    // 59960. The inner maximum keeps at least 1 ms of distance, the outer one covers a file
    // shorter than a frame. A duration of 0 sets no limit.
    if (durationMs > 0)
        ms = std::min(ms, std::max<qint64>(0, durationMs - std::max<qint64>(frameMs, 1)));
    return ms;
}

QString ReplayView::recordingPath(const QString &folder, const std::optional<QString> &name)
{
    if (folder.isEmpty() || !name || name->isEmpty())
        return {};
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    // An absolute name replaces the root here, and cleanPath() folds any ".." parts, so the prefix
    // test below sees where the path really leads.
    const QString path = QDir::cleanPath(QDir(root).absoluteFilePath(*name));
    // The added slash matters: without it a file in a sibling folder "ab" would pass for one in
    // "a". An empty result means there is nothing to play.
    if (!path.startsWith(root + u'/') || !QFileInfo(path).isFile())
        return {};
    return path;
}

// Moves each player to its own file position for the same session time. When paused, a jump also
// starts playback.
void ReplayView::seek(double sessionTime)
{
    if (m_cam)
        m_cam->seek(fileTime(sessionTime, m_session.cameraOffset));
    if (m_scr)
        m_scr->seek(fileTime(sessionTime, m_session.screenOffset));
    if (m_playing) {
        // Already playing: the players go on from their new places. One that ran to its end
        // has stopped and would sit still under "Pause both"; it plays again.
        for (PlayerView *view : { m_cam, m_scr })
            if (view && view->player()->playbackState() == QMediaPlayer::StoppedState)
                view->player()->play();
        return;
    }
    setPlaying(true);
    playBoth();
}

void ReplayView::toggle()
{
    // Flips the state first, so the test below reads the new one.
    setPlaying(!m_playing);
    if (m_playing) {
        playBoth();
        return;
    }
    for (PlayerView *view : { m_cam, m_scr })
        if (view)
            view->player()->pause();
}

void ReplayView::playBoth()
{
    for (PlayerView *view : { m_cam, m_scr })
        if (view)
            view->player()->play();
}

// Sets the flag and the button but does not touch the players; callers start or pause them.
void ReplayView::setPlaying(bool playing)
{
    // Worked out before the flag is overwritten. The signal goes out last, so a receiver finds the
    // flag and button already up to date.
    const bool changed = playing != m_playing;
    m_playing = playing;
    m_play->setText(playing ? tr("Pause both") : tr("Play both"));
    m_play->setIcon(Icons::symbol(playing ? QStringLiteral("media-playback-pause-symbolic")
                                          : QStringLiteral("media-playback-start-symbolic")));
    if (changed)
        Q_EMIT playingChanged(playing);
}

void ReplayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not a new showing of the tab.
    if (!event->spontaneous())
        buildPlayers();
}

void ReplayView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window arrives as a spontaneous event and leaves playback running; switching
    // away from the tab pauses it.
    if (event->spontaneous())
        return;
    for (PlayerView *view : { m_cam, m_scr })
        if (view)
            view->player()->pause();
}

void ReplayView::buildPlayers()
{
    // Old players go with their views: none outlives its showing or keeps playing unseen.
    delete m_cam;
    // Both pointers are null at the first showing, which delete accepts.
    delete m_scr;
    // Cleared before setPlaying(), whose signal could lead back into this view while the pointers
    // still referred to deleted players.
    m_cam = m_scr = nullptr;
    setPlaying(false);
    // Without a store the folder is empty, recordingPath() then returns nothing, and the message
    // below is shown.
    const QString folder = m_store ? m_store->folder(m_session.id) : QString();
    if (const QString path = recordingPath(folder, m_session.cameraFile); !path.isEmpty()) {
        m_cam = new PlayerView(path, QStringLiteral("camera"), false);
        m_players->addWidget(m_cam, 1);
    }
    if (const QString path = recordingPath(folder, m_session.screenFile); !path.isEmpty()) {
        m_scr = new PlayerView(path, QStringLiteral("screen"), true);
        m_players->addWidget(m_scr, 1);
    }
    // The message shares the row with the players, so it is hidden as soon as one recording is
    // found.
    m_none->setVisible(!m_cam && !m_scr);
}
