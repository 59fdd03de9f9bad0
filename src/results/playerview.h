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
// own (play or pause, position) that act on this player alone. A file that cannot be played
// shows the player's error in place of the picture.
class PlayerView : public QWidget
{
    Q_OBJECT

public:
    // name: "camera" or "screen", for object names ("replay.player:camera"). A muted view plays
    // no sound.
    PlayerView(const QString &path, const QString &name, bool muted, QWidget *parent = nullptr);

    QMediaPlayer *player() const { return m_player; }
    QVideoSink *videoSink() const;
    // The player's error text once the file proved unplayable; empty while it plays.
    QString errorText() const;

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
    void showError(const QString &text);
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
};
