#pragma once
// The test table of the Tests page with its run and stop actions, the error
// bar, operator questions and the results window.
#include "vkgui_global.h"

#include <QModelIndex>
#include <QPointer>
#include <QWidget>

class QAction;
class QFrame;
class QTreeView;
class iTestRunner;
class cTestModel;
class cTestProxy;
class cTestLogWidget;

class VKGUI_EXPORT cTestView : public QWidget
{
    Q_OBJECT
public:
    enum Verdict { VerdictOk, VerdictFail, VerdictCancelled };
    cTestView(iTestRunner *runner, cTestModel *model, cTestProxy *proxy, QWidget *parent = nullptr);
    QTreeView *tree() const { return m_tree; }
    QList<QAction *> runActions() const;
    QAction *runSingleAction() const { return m_runSingle; }
    QAction *runCheckedAction() const { return m_runChecked; }
    QAction *runAllAction() const { return m_runAll; }
    QAction *stopSingleAction() const { return m_stopSingle; }
    QAction *stopAllAction() const { return m_stopAll; }
    QAction *saveAction() const { return m_save; }
    int repeatCounter() const { return m_counter; }
    cTestLogWidget *logWidget() const;
    // True while some row is queued, running or being canceled.
    bool isBusy() const;
    // Why runs cannot be started (they could not be recorded); empty: they can.
    void setRunRefusal(const QString &reason) { m_refusal = reason; }

signals:
    void runStarted();
    // A run was asked for but not started: why.
    void runRefused(const QString &reason);
    // The verdict of the run that just ended.
    void runFinished(int verdict);

public slots:
    void checked(bool state);
    void cleared();
    void runAll();
    void switchCheckState();
    void setRepeatCounter(int counter);
    void setErrorVisible(bool flag);
    void runTest(const QModelIndex &ind);
    void runSingle();
    void runSelected();
    void stopSingle();
    void stopAll();
    void saveTable();
    void currentChanged(const QModelIndex &current, const QModelIndex &previous);
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void askUser(const QString &title, const QString &text, const QStringList &names);
    void askChoice(const QString &title, const QString &text, const QStringList &names, const QStringList &answers);
    void testFinished();
    void updateActions();

protected:
    void changeEvent(QEvent *event) override;

private:
    void run(const QList<int> &rows);
    int currentRow() const;
    iTestRunner *m_runner;
    cTestModel *m_model;
    cTestProxy *m_proxy;
    QTreeView *m_tree;
    QFrame *m_errorBar;
    QAction *m_runSingle, *m_runChecked, *m_runAll, *m_stopSingle, *m_stopAll, *m_save;
    int m_counter = 1;
    bool m_wasBusy = false;
    bool m_queueing = false;
    int m_expected = 0;      // results the current run will report
    int m_finished = 0;
    QList<int> m_runRows;    // the rows of the current run: its verdict reads only them
    bool m_stopped = false;  // the operator stopped the current run
    QPointer<cTestLogWidget> m_logWidget;
    QString m_refusal;
};
