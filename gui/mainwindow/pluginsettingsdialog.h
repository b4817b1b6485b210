#pragma once
// Service -> Plugin settings: every plug-in's declared settings in one grid,
// one group per plug-in and one row per descriptor, written back on OK only.
#include "vkgui_global.h"

#include "vbx/baseitem.h"

#include <QDialog>
#include <QPair>
#include <QVector>

class QSettings;
class TBaseValue;
class TDoubleValidator;
class TValueBrowser;
class iPlughost;

namespace Ui { class cPluginSettingsDialog; }

class VKGUI_EXPORT cPluginSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // host: the plug-in manager to read; null means pm::get() when the grid is built.
    explicit cPluginSettingsDialog(QWidget *parent = nullptr, iPlughost *host = nullptr);
    ~cPluginSettingsDialog() override;

    void setPlughost(iPlughost *host) { m_host = host; }
    TValueBrowser *browser() const { return m_browser; }
    // The rows built from descriptors, in grid order.
    QList<TBaseValue *> values() const;

public slots:
    int exec() override;
    void accept() override;
    void buildSettingsLayout();
    void clear();
    void itemChanged(TBaseItem *item);

signals:
    void hintChanged(QString hint, TBaseItem *item, QString itemName);
    void hintChanged(QString hint, TBaseItem *item);
    void hintChanged(QString hint);

private:
    iPlughost *host() const;

    Ui::cPluginSettingsDialog *ui;
    TValueBrowser *m_browser;
    // Each row and the settings store of the plug-in it belongs to.
    QVector<QPair<TBaseValue *, QSettings *>> m_values;
    iPlughost *m_host;
    TDoubleValidator *m_realValidator;
};
