#pragma once
// A pop-up with a message, an optional progress bar and a "Close" button that hides it.
#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

class cClosableProgress : public QFrame
{
    Q_OBJECT
public:
    explicit cClosableProgress(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    void setProgress(int percent);          // -1 hides the bar
    QPushButton *closeButton() const { return m_close; }

signals:
    void closed();

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_close;
};
