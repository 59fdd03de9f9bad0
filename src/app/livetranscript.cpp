#include "livetranscript.h"

#include "capsulelabel.h"
#include "fonts.h"
#include "palette.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int badgeInset = 8;
constexpr int rowSpacing = 8;
// Marks the text in the secondary colour (times, unfinished words) for a new palette.
constexpr int secondaryProperty = QTextFormat::UserProperty + 1;

// The viewport's margins are protected: the text starts below the badge through them.
class TranscriptEdit : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;
    using QTextEdit::setViewportMargins;
};

bool continues(const QList<QUuid> &shown, const QList<TranscriptSegment> &segments)
{
    if (segments.size() < shown.size())
        return false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (segments[i].id != shown[i])
            return false;
    }
    return true;
}

// Rows stand apart by a little more than a line break.
QTextBlockFormat rowFormat()
{
    QTextBlockFormat format;
    format.setTopMargin(rowSpacing);
    return format;
}

} // namespace

LiveTranscript::LiveTranscript(QWidget *parent)
    : QWidget(parent)
    , m_view(new TranscriptEdit(this))
    , m_badge(new CapsuleLabel(tr("Live transcript"), this))
    , m_scroll(new QPropertyAnimation(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setObjectName(QStringLiteral("presenting.transcriptText"));
    m_view->setAccessibleName(tr("Transcript"));
    m_view->setReadOnly(true);
    m_view->setUndoRedoEnabled(false);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->document()->setDocumentMargin(12);
    // The strip above the text, where the badge sits, is part of the text's background.
    m_view->setBackgroundRole(QPalette::Base);
    m_view->setAutoFillBackground(true);
    layout->addWidget(m_view);
    // The badge keeps clear of the scroll bar once there is enough text to show one.
    connect(
        m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LiveTranscript::placeBadge);

    m_badge->setObjectName(QStringLiteral("presenting.transcriptBadge"));
    m_badge->setFont(Fonts::caption());
    m_badge->setFillRole(Roles::Color::faintFill);
    m_badge->raise();

    m_scroll->setTargetObject(m_view->verticalScrollBar());
    m_scroll->setPropertyName("value");
    m_scroll->setDuration(250);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
}

QScrollBar *LiveTranscript::scrollBar() const
{
    return m_view->verticalScrollBar();
}

bool LiveTranscript::isAnimating() const
{
    return m_scroll->state() == QAbstractAnimation::Running;
}

void LiveTranscript::setContent(
    const QList<TranscriptSegment> &segments, const QString &volatileText)
{
    const bool first = !m_filled;
    m_filled = true;
    const qsizetype before = m_shown.size();
    const bool volatileChanged = volatileText != m_volatile;
    if (!continues(m_shown, segments)) {
        m_view->clear();
        m_shown.clear();
        m_volatile.clear();
        m_volatileStart = -1;
        ++m_rebuilds;
    }
    if (segments.size() != m_shown.size() || volatileChanged) {
        const bool fromEmpty = m_view->document()->isEmpty();
        // The unfinished words always come last, so they are taken off before new rows.
        replaceVolatile({});
        for (qsizetype i = m_shown.size(); i < segments.size(); ++i)
            appendSegment(segments[i]);
        replaceVolatile(volatileText);
        // Text added at an empty view's cursor carries the cursor, and the view with it, to the
        // end; it goes back to the top, so only the two rules below ever scroll.
        if (fromEmpty)
            m_view->setTextCursor(QTextCursor(m_view->document()));
    }
    if (first)
        return;
    if (segments.size() != before)
        scrollToEnd(true);
    else if (volatileChanged)
        scrollToEnd(false);
}

void LiveTranscript::appendSegment(const TranscriptSegment &segment)
{
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_shown.isEmpty())
        cursor.insertBlock(rowFormat());
    QTextCharFormat time;
    time.setFont(Fonts::monoDigits(Fonts::caption()));
    time.setForeground(Roles::color(Roles::Color::secondary, palette()));
    time.setProperty(secondaryProperty, true);
    cursor.insertText(formatClock(segment.start) + QStringLiteral("  "), time);
    cursor.insertText(segment.text, QTextCharFormat());
    m_shown.append(segment.id);
}

void LiveTranscript::replaceVolatile(const QString &text)
{
    QTextCursor cursor(m_view->document());
    if (m_volatileStart >= 0) {
        cursor.setPosition(m_volatileStart);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_volatileStart = -1;
    }
    m_volatile = text;
    if (text.isEmpty())
        return;
    cursor.movePosition(QTextCursor::End);
    m_volatileStart = cursor.position();
    if (!m_shown.isEmpty())
        cursor.insertBlock(rowFormat());
    QTextCharFormat italic;
    italic.setFontItalic(true);
    italic.setForeground(Roles::color(Roles::Color::secondary, palette()));
    italic.setProperty(secondaryProperty, true);
    cursor.insertText(text, italic);
}

void LiveTranscript::recolour()
{
    QTextCharFormat colour;
    colour.setForeground(Roles::color(Roles::Color::secondary, palette()));
    QTextDocument *document = m_view->document();
    // Found first, changed after: a change of format splits and joins the fragments.
    QList<std::pair<int, int>> spans;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().boolProperty(secondaryProperty)
                && fragment.charFormat().foreground() != colour.foreground())
                spans.append({ fragment.position(), fragment.length() });
        }
    }
    for (const auto &[position, length] : spans) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(colour);
    }
}

void LiveTranscript::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void LiveTranscript::scrollToEnd(bool animated)
{
    // The scroll range follows the new text once it is laid out.
    QTimer::singleShot(0, this, [this, animated] {
        QScrollBar *bar = scrollBar();
        m_scroll->stop();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        m_scroll->setStartValue(bar->value());
        m_scroll->setEndValue(bar->maximum());
        m_scroll->start();
    });
}

void LiveTranscript::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void LiveTranscript::placeBadge()
{
    const QSize size = m_badge->sizeHint();
    // The text starts below the badge, so the badge never hides the first row.
    static_cast<TranscriptEdit *>(m_view)->setViewportMargins(0, size.height() + badgeInset, 0, 0);
    const QRect area = m_view->geometry();
    const int scrollBar
        = m_view->verticalScrollBar()->isVisible() ? m_view->verticalScrollBar()->width() : 0;
    m_badge->setGeometry(area.right() - scrollBar - badgeInset - size.width() + 1,
        area.top() + badgeInset / 2, size.width(), size.height());
}
