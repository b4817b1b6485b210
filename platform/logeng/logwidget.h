#pragma once
// Shows log models as tabs (the log dock of the main window).
#include <QWidget>

class QAbstractItemModel;
class QTabWidget;

class cLogWidget : public QWidget
{
    Q_OBJECT
public:
    explicit cLogWidget(QWidget *parent = nullptr);
    // Adds a page showing the model; returns its index.
    int addPage(const QString &title, QAbstractItemModel *model);
    int pageCount() const;
    QString pageTitle(int index) const;
    QTabWidget *tabs() const { return m_tabs; }

private:
    QTabWidget *m_tabs;
};
