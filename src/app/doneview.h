#pragma once

#include <QUuid>
#include <QWidget>

class QVBoxLayout;
class VivaController;

// The result on one page: the mark, its band, the examiner's comment and the trend against the
// previous session; the full results or a new viva. Empty without a marked session.
class DoneView : public QWidget
{
    Q_OBJECT

public:
    explicit DoneView(VivaController *controller, QWidget *parent = nullptr);

Q_SIGNALS:
    void openSessionRequested(const QUuid &id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void fitTexts();

    VivaController *m_controller;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column;
};
