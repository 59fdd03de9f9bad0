#pragma once

#include "timelineview.h"
#include "vivasession.h"

#include <QPointer>
#include <QWidget>

class PlayerView;
class QHBoxLayout;
class QPushButton;
class SessionStore;
class TextLabel;

// The replay tab: the camera recording (with its sound) and the screen recording (muted) side
// by side, played in step from a clickable timeline of what was said. Each showing of the tab
// builds new players, paused at the start; hiding it pauses them.
class ReplayView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)

public:
    using Item = TimelineItem;

    ReplayView(const VivaSession &session, SessionStore *store, QWidget *parent = nullptr);

    // Speech segments, then questions, then the presentation-end marker, sorted stably by time.
    static QList<Item> timeline(const VivaSession &session);
    // Session time t in a recording that began at `offset`: t - offset, 0 when negative or not
    // a number; an offset that is not a number counts as 0.
    static double fileTime(double sessionTime, double offset);
    // The position to ask a player for, in milliseconds: kept at least one frame before the
    // end of a recording of known duration (a seek to the very end stops it at once).
    static qint64 seekTarget(double fileSeconds, qint64 durationMs, qint64 frameMs);
    // The recording file `name` in the session folder; empty when there is no name, no such
    // file, or the name leads outside the folder.
    static QString recordingPath(const QString &folder, const std::optional<QString> &name);

    bool playing() const { return m_playing; }
    // Moves both recordings to session time t and, unless already playing, plays them.
    void seek(double sessionTime);
    // Plays or pauses both recordings together.
    void toggle();

    PlayerView *cameraView() const { return m_cam; }
    PlayerView *screenView() const { return m_scr; }
    TimelineView *timelineView() const { return m_timeline; }

Q_SIGNALS:
    void playingChanged(bool playing);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildPlayers();
    void setPlaying(bool playing);
    void playBoth();

    const VivaSession m_session;
    QPointer<SessionStore> m_store;
    bool m_playing = false;
    PlayerView *m_cam = nullptr;
    PlayerView *m_scr = nullptr;
    QHBoxLayout *m_players = nullptr;
    TextLabel *m_none = nullptr;
    QPushButton *m_play = nullptr;
    TimelineView *m_timeline = nullptr;
};
