#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include <optional>

class QAudioOutput;
class QSlider;
class QToolButton;
class QVideoSink;
class QVideoWidget;
class TextLabel;

// One recording of the replay: its video, letter-boxed in a 1.6 frame, above controls of its
// own (play or pause, position) that act on this player alone. Once loaded it shows its first
// frame, paused. A file that cannot be played says so in place of the picture.
class PlayerView : public QWidget
{
    Q_OBJECT

public:
    // name: "camera" or "screen", for object names ("replay.player:camera"). A muted view plays
    // no sound.
    PlayerView(const QString &path, const QString &name, bool muted, QWidget *parent = nullptr);

    QMediaPlayer *player() const { return m_player; }
    QVideoSink *videoSink() const;
    // What the view says once the file proved unplayable; empty while it plays.
    QString errorText() const;
    // Whether a picture of the movie is shown (its first frame, or where it was moved to).
    bool hasPicture() const { return m_hasPicture; }

    // The words for a recording ("camera", "screen") that cannot be played, by the player's
    // error: what happened and what the student can do.
    static QString failureText(const QString &name, QMediaPlayer::Error error);

    // Moves to file time `seconds`, clamped into the recording; a seek asked before the file
    // is loaded waits for it.
    void seek(double seconds);
    // A frame's length in milliseconds, from the file's frame rate.
    qint64 frameMs() const;

    static constexpr double aspect = 1.6;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void statusChanged(QMediaPlayer::MediaStatus status);
    void showError(QMediaPlayer::Error error, const QString &detail);
    void applyPending();
    void updateControls();
    int controlsHeight() const;

    QMediaPlayer *m_player;
    QAudioOutput *m_audio = nullptr;
    QVideoWidget *m_video;
    TextLabel *m_error;
    QWidget *m_controls;
    QToolButton *m_playPause;
    QSlider *m_position;
    TextLabel *m_clock;
    std::optional<double> m_pending; // seconds, until the file is loaded
    bool m_hasPicture = false;
    QString m_name;
};
