#pragma once
// cLogView: the live log view. Lines arrive in batches; the view follows the
// tail while it is scrolled to the end, holds the first visible line still
// while the user reads further up (also when old lines drop out at the line
// cap), and can be paused: held lines are appended on resume, still bounded
// by the cap. It also finds text: every match highlighted, next/previous
// with wrap-around.
#include "vkgui_global.h"

#include <QPlainTextEdit>
#include <QStringList>

class VKGUI_EXPORT cLogView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit cLogView(int maxLines, QWidget *parent = nullptr);

    void appendLines(const QStringList &lines);
    bool isPaused() const { return m_paused; }
    int heldLines() const { return m_held.size(); }
    // Text of the first line shown at the top of the viewport.
    QString firstVisibleText() const;
    // Whether the view shows the last line of the document at its bottom.
    bool isAtTail() const;

    struct sFind
    {
        QString text;
        bool regex = false;
        bool caseSensitive = false;
    };
    // Highlights every match; returns their count, or -1 with *error set for
    // an invalid expression.
    int highlightAll(const sFind &find, QString *error = nullptr);
    // Selects the next (or previous) match from the cursor, wrapping around
    // the ends; false when there is none.
    bool findNext(const sFind &find, bool backward);

public slots:
    void setPaused(bool paused);
    void clearAll();

signals:
    void pausedChanged(bool paused);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void appendNow(const QStringList &lines);
    void trimFor(int incoming);

    const int m_maxLines;
    bool m_paused = false;
    // Whether the view follows the tail: set by where the user leaves the
    // scroll bar, not by where it happens to be, since the range also moves
    // under it (a horizontal scroll bar appearing shrinks the viewport).
    bool m_follow = true;
    bool m_adjusting = false;
    QStringList m_held;
};
