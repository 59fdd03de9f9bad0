/*
 * Plays one recording and reacts to the media player's signals, since a file loads asynchronously.
 * The constructor connects everything and only then sets the source; statusChanged() later pauses
 * the loaded movie and carries out a seek that had to wait. Both ways a failure is reported end in
 * showError(), which puts a message where the picture was and disables the controls. No layout
 * manages the children: resizeEvent() places the picture, the message and the controls by hand.
 */
#include "playerview.h"

#include "fonts.h"
#include "icons.h"
#include "replayview.h"
#include "textlabel.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaMetaData>
#include <QResizeEvent>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <cmath>

namespace {

constexpr qint64 defaultFrameMs = 33; // 30 frames a second, until the file says otherwise

} // namespace

PlayerView::PlayerView(const QString &path, const QString &name, bool muted, QWidget *parent)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_video(new QVideoWidget(this))
    , m_error(new TextLabel({}, Fonts::callout(), this))
    , m_controls(new QWidget(this))
    , m_name(name)
{
    setObjectName(QStringLiteral("replay.player:") + name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_video->setObjectName(QStringLiteral("replay.video:") + name);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_error->setObjectName(QStringLiteral("replay.error:") + name);
    m_error->setRole(Roles::Color::secondary);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->wrapping()->selectable();
    m_error->hide();

    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_playPause = new QToolButton;
    m_playPause->setObjectName(QStringLiteral("replay.playOne:") + name);
    m_playPause->setAutoRaise(true);
    row->addWidget(m_playPause);
    m_position = new QSlider(Qt::Horizontal);
    m_position->setObjectName(QStringLiteral("replay.position:") + name);
    // An empty range until durationChanged brings the movie's length.
    m_position->setRange(0, 0);
    row->addWidget(m_position, 1);
    m_clock = new TextLabel(formatClock(0), Fonts::monoDigits(Fonts::caption()));
    m_clock->setRole(Roles::Color::secondary);
    row->addWidget(m_clock);

    m_player->setVideoOutput(m_video);
    // Muted rather than left without an output: Qt 6.4's GStreamer player without one now and
    // then fails to link a new movie ("Internal data stream error", not-linked).
    m_audio = new QAudioOutput(this);
    m_audio->setMuted(muted);
    m_player->setAudioOutput(m_audio);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // sliderMoved comes only from the user dragging the handle, so the setValue() below, which
    // follows playback, does not come back as a seek.
    connect(m_position, &QSlider::sliderMoved, m_player, &QMediaPlayer::setPosition);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        // While the handle is held, playback must not pull it away from the pointer; the clock
        // still follows the player.
        if (!m_position->isSliderDown())
            m_position->setValue(int(ms));
        m_clock->setText(formatClock(double(ms) / 1000));
    });
    connect(m_player, &QMediaPlayer::durationChanged, this,
        [this](qint64 ms) { m_position->setRange(0, int(ms)); });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PlayerView::updateControls);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &PlayerView::statusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error error, const QString &text) { showError(error, text); });
    // Stays true once a valid frame has arrived; a later invalid frame does not clear it.
    connect(m_video->videoSink(), &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame &frame) { m_hasPicture = m_hasPicture || frame.isValid(); });
    // Gives the button its icon and tooltip before the player has reported any state.
    updateControls();
    // Last, so that no status or error raised by loading comes before the connections above.
    m_player->setSource(QUrl::fromLocalFile(path));
}

QVideoSink *PlayerView::videoSink() const
{
    return m_video->videoSink();
}

QString PlayerView::errorText() const
{
    // isHidden() tells only whether the label itself was hidden, so the text is also returned
    // while the view or its window is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

qint64 PlayerView::frameMs() const
{
    // Without the metadata the rate reads as 0 and the default applies. A rate of 60 gives 16.7,
    // rounded to 17 ms; rates above 2000 would round to 0, so the result is held at 1 or more.
    const double rate = m_player->metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
    if (!std::isfinite(rate) || rate < 1)
        return defaultFrameMs;
    return std::max<qint64>(1, std::llround(1000 / rate));
}

void PlayerView::seek(double seconds)
{
    // Stored first in every case, so of several seeks made during loading the last one wins. In
    // the three states below it stays stored; statusChanged() applies it once the movie is loaded.
    m_pending = seconds;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status != QMediaPlayer::NoMedia && status != QMediaPlayer::LoadingMedia
        && status != QMediaPlayer::InvalidMedia)
        applyPending();
}

void PlayerView::applyPending()
{
    if (!m_pending)
        return;
    const double seconds = *m_pending;
    // Cleared before the player moves, so a status change raised by the move finds nothing pending
    // and cannot seek again.
    m_pending.reset();
    // The duration and frame rate come from the loaded file, which is why a seek has to wait for
    // it.
    m_player->setPosition(ReplayView::seekTarget(seconds, m_player->duration(), frameMs()));
}

void PlayerView::statusChanged(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::InvalidMedia) {
        showError(m_player->error(), m_player->errorString());
        return;
    }
    // Only a stopped player that has just loaded is paused. BufferedMedia can also arrive during
    // playback, which must go on.
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
        // Paused rather than stopped: the player shows its first frame instead of black.
        if (status == QMediaPlayer::LoadedMedia
            && m_player->playbackState() == QMediaPlayer::StoppedState)
            m_player->pause();
        applyPending();
    }
    updateControls();
}

QString PlayerView::failureText(const QString &name, QMediaPlayer::Error error)
{
    // Any name but "screen" is worded as the camera, while the file name is built from the name as
    // given: "camera" gives "camera.mov".
    const QString what
        = name == QLatin1String("screen") ? tr("The screen recording") : tr("The camera recording");
    const QString file = name + QStringLiteral(".mov");
    switch (error) {
    case QMediaPlayer::FormatError:
        return what
            + tr(" cannot be played: this computer has no decoder for its format "
                 "(H.264 movies need the package gstreamer1.0-libav).");
    case QMediaPlayer::AccessDeniedError:
        return what + tr(" cannot be played: Kestova may not read ") + file
            + tr(". Check the file's permissions in the session's folder.");
    // Takes in every other error code, NoError included, so a message is shown whatever the player
    // reports.
    default:
        return what + tr(" cannot be played: ") + file
            + tr(" is damaged or is not a movie. Everything else in the session is kept; the "
                 "folder button at the top shows the file.");
    }
}

// Can run twice for one failure, from errorOccurred and from the InvalidMedia status. Each step
// can be repeated, and the later call's texts replace the earlier ones.
void PlayerView::showError(QMediaPlayer::Error error, const QString &detail)
{
    m_pending.reset();
    m_error->setText(failureText(m_name, error));
    // The player's own words, for whoever looks into it.
    m_error->setToolTip(detail.isEmpty() ? QString() : tr("Player: ") + detail);
    m_video->hide();
    m_error->show();
    m_controls->setEnabled(false);
    // Lays the message out at once instead of at the next resize. The handler never reads its
    // event, so null will do; it must stay that way.
    resizeEvent(nullptr);
}

void PlayerView::updateControls()
{
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playPause->setIcon(Icons::symbol(playing ? QStringLiteral("media-playback-pause-symbolic")
                                               : QStringLiteral("media-playback-start-symbolic")));
    m_playPause->setToolTip(playing ? tr("Pause") : tr("Play"));
    m_playPause->setAccessibleName(m_playPause->toolTip());
}

int PlayerView::controlsHeight() const
{
    // Includes a gap of 4 between picture and controls. heightForWidth() and resizeEvent() both
    // use this sum, so the height asked for is the height filled.
    return m_controls->sizeHint().height() + 4;
}

int PlayerView::heightForWidth(int width) const
{
    // A width of 480 gives a picture 300 high, plus the controls.
    return int(std::lround(width / aspect)) + controlsHeight();
}

QSize PlayerView::sizeHint() const
{
    return { 480, heightForWidth(480) };
}

void PlayerView::resizeEvent(QResizeEvent *)
{
    // The picture keeps the 1.6 frame, as large as fits above the controls and centred.
    const int controls = controlsHeight();
    const int spaceH = std::max(0, height() - controls);
    int w = width();
    int h = int(std::lround(w / aspect));
    // Too little height, so the height decides the width. With 800 by 400 free, the full width
    // would need 500; the picture becomes 640 by 400 and starts at x = 80.
    if (h > spaceH) {
        h = spaceH;
        w = int(std::lround(h * aspect));
    }
    const QRect picture((width() - w) / 2, (spaceH - h) / 2, w, h);
    m_video->setGeometry(picture);
    m_error->setGeometry(picture);
    // QRect::bottom() is the last row inside the picture, so adding 5 leaves 4 free rows. Taking
    // the same 4 off the height ends the controls within the widget.
    m_controls->setGeometry(picture.left(), picture.bottom() + 5, picture.width(), controls - 4);
}
