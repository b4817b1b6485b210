/*
 * A small spinner whose timer id tells whether it runs: zero means stopped, and hide-when-stopped
 * lets it vanish between runs.
 */
#pragma once
// A spinning busy indicator; clicking it emits stop().
#include <QWidget>

class cProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit cProgressIndicator(QWidget *parent = nullptr);
    bool isAnimated() const { return m_timerId != 0; }
    void setHideWhenStopped(bool hide);
    QSize sizeHint() const override;

public slots:
    void startProcess();
    void stopProcess();

signals:
    void stop();

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    int m_angle = 0;
    int m_timerId = 0;
    bool m_hideWhenStopped = false;
};
