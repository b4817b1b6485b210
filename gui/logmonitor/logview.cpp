#include "logmonitor/logview.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// Beyond this many matches the rest are counted but not painted.
constexpr int kMaxHighlights = 20000;
} // namespace

cLogView::cLogView(int maxLines, QWidget *parent) : QPlainTextEdit(parent), m_maxLines(maxLines)
{
    setReadOnly(true);
    setMaximumBlockCount(maxLines);
    // One line per block keeps the scroll position a line number, so it can
    // be held exactly while old lines drop out at the top.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_adjusting)
            m_follow = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_follow && bar->value() != max) {
            const bool was = m_adjusting;
            m_adjusting = true;
            bar->setValue(max);
            m_adjusting = was;
        }
    });
}

QString cLogView::firstVisibleText() const
{
    return firstVisibleBlock().text();
}

bool cLogView::isAtTail() const
{
    const QScrollBar *bar = verticalScrollBar();
    return m_follow && bar->value() >= bar->maximum();
}

void cLogView::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    if (m_paused) {
        m_held += lines;
        // Only the newest lines could stay in the view anyway.
        if (m_held.size() > m_maxLines)
            m_held.erase(m_held.begin(), m_held.end() - m_maxLines);
        return;
    }
    appendNow(lines);
}

void cLogView::appendNow(const QStringList &lines)
{
    QScrollBar *bar = verticalScrollBar();
    const bool following = m_follow;
    const int firstBefore = bar->value();
    const int blocksBefore = document()->isEmpty() ? 0 : document()->blockCount();

    QStringList chunk = lines;
    if (chunk.size() > m_maxLines)
        chunk.erase(chunk.begin(), chunk.end() - m_maxLines);
    // appendPlainText keeps the scroll position only when it was at the end;
    // the view decides itself below.
    m_adjusting = true;
    trimFor(chunk.size());
    appendPlainText(chunk.join(QLatin1Char('\n')));

    if (following) {
        bar->setValue(bar->maximum());
    } else {
        // Lines dropped at the cap shift every block up: move with them so
        // the text under the reader's eyes stays where it is.
        const int removed = blocksBefore + chunk.size() - document()->blockCount();
        bar->setValue(qMax(0, firstBefore - qMax(0, removed)));
    }
    m_adjusting = false;
}

// Makes room for incoming lines below the cap before they arrive. Left to the
// document, the cap is kept after the append by walking a cursor over every
// block it drops, and each step lays that block out first: with a full view
// that was most of the GUI thread's time at a high line rate. One selection
// set by position inside an edit block lays out nothing.
void cLogView::trimFor(int incoming)
{
    QTextDocument *doc = document();
    if (doc->isEmpty())
        return;
    const int excess = doc->blockCount() + incoming - m_maxLines;
    if (excess <= 0)
        return;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(excess >= doc->blockCount() ? doc->characterCount() - 1
                                                   : doc->findBlockByNumber(excess).position(),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

void cLogView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (!paused && !m_held.isEmpty()) {
        const QStringList held = m_held;
        m_held.clear();
        appendNow(held);
    }
    emit pausedChanged(paused);
}

void cLogView::clearAll()
{
    m_held.clear();
    clear();
    m_follow = true;
}

void cLogView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        setPaused(!m_paused);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

int cLogView::highlightAll(const sFind &find, QString *error)
{
    QList<QTextEdit::ExtraSelection> marks;
    int count = 0;
    if (!find.text.isEmpty()) {
        QRegularExpression rx;
        if (find.regex) {
            rx.setPattern(find.text);
            if (!find.caseSensitive)
                rx.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
            if (!rx.isValid()) {
                if (error)
                    *error = rx.errorString();
                setExtraSelections(marks);
                return -1;
            }
        }
        QTextCharFormat format;
        format.setBackground(QColor(255, 230, 90));
        // Line by line: a match never spans lines in a log, and searching
        // block text is much cheaper than QTextDocument::find on the whole.
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            const QString text = b.text();
            int pos = 0;
            for (;;) {
                int at = -1, len = 0;
                if (find.regex) {
                    const QRegularExpressionMatch m = rx.match(text, pos);
                    if (m.hasMatch()) {
                        at = m.capturedStart();
                        len = m.capturedLength();
                    }
                } else {
                    at = text.indexOf(find.text, pos, find.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
                    len = find.text.size();
                }
                if (at < 0)
                    break;
                if (len > 0)
                    ++count;
                if (marks.size() < kMaxHighlights && len > 0) {
                    QTextEdit::ExtraSelection sel;
                    sel.format = format;
                    sel.cursor = QTextCursor(document());
                    sel.cursor.setPosition(b.position() + at);
                    sel.cursor.setPosition(b.position() + at + len, QTextCursor::KeepAnchor);
                    marks << sel;
                }
                pos = at + qMax(1, len);
                if (pos > text.size())
                    break;
            }
        }
    }
    setExtraSelections(marks);
    return count;
}

bool cLogView::findNext(const sFind &find, bool backward)
{
    if (find.text.isEmpty())
        return false;
    QTextDocument::FindFlags flags;
    if (find.caseSensitive)
        flags |= QTextDocument::FindCaseSensitively;
    if (backward)
        flags |= QTextDocument::FindBackward;
    auto search = [&](const QTextCursor &from) {
        if (find.regex) {
            QRegularExpression rx(find.text);
            if (!find.caseSensitive)
                rx.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
            return rx.isValid() ? document()->find(rx, from, flags) : QTextCursor();
        }
        return document()->find(find.text, from, flags);
    };
    QTextCursor found = search(textCursor());
    if (found.isNull()) {
        // wrap around
        QTextCursor start(document());
        start.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = search(start);
    }
    if (found.isNull())
        return false;
    setTextCursor(found);
    centerCursor();
    return true;
}
