#pragma once
// The Parameters page: reads a tracker's parameter set, shows it in a value
// browser grouped and described, checks each edit, writes the edited set and
// reads it back; saves, loads and compares local files.
#include "pagelib/ipage.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolBar;
class QTreeWidget;
class TBaseItem;
class TItemList;
class TBaseValue;
class TValueBrowser;
class cPortSelector;
namespace port { struct sIODevice; }
namespace vkparams { class cParamModel; class cParamDevice; }

class cParamContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cParamContainer(QWidget *parent = nullptr);
    ~cParamContainer() override;
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool active) override;
    bool isActivePage() const { return m_active; }

    // What the buttons do, without their file dialogs (tests).
    void readDevice(const port::sIODevice &device);
    void writeDevice(const port::sIODevice &device);
    bool loadFile(const QString &path);
    bool saveFile(const QString &path);
    bool compareFile(const QString &path);
    bool loadDescription(const QString &path);
    void revertCurrent();
    void revertAll();
    void setNumbersUnlocked(bool on);

    bool isBusy() const;
    vkparams::cParamModel *model() const { return m_model; }
    TValueBrowser *browser() const { return m_browser; }
    TBaseValue *row(const QString &name) const { return m_rows.value(name); }
    QTreeWidget *diffView() const { return m_diff; }
    QString statusText() const;
    // What the grey box under the rows says: the selected row's hint.
    QString hintText() const;

signals:
    // A read or write ended (ok = the device holds what is shown).
    void deviceDone(bool ok);

private slots:
    void onRead();
    void onWrite();
    void onLoad();
    void onSave();
    void onCompare();
    void onDescription();
    void onItemChanged(TBaseItem *item);
    void onReadDone(bool ok, const QString &error);
    void onWriteDone(bool ok, const QString &message);
    void onProgress(int percent, const QString &stage);

private:
    void buildUi();
    void maybeReadOnShow();
    void fill();
    void refreshRow(const QString &name);
    void updateHint();
    void updateActions();
    void setStatus(const QString &text, int tone);    // 0 plain, 1 good, 2 bad
    void setBusy(bool busy);
    bool takeDeviceSet(const QByteArray &values, QString *error);

    vkparams::cParamModel *m_model = nullptr;
    vkparams::cParamDevice *m_device = nullptr;
    cPortSelector *m_selector = nullptr;
    QToolBar *m_toolBar = nullptr;
    QAction *m_readAct = nullptr, *m_writeAct = nullptr, *m_cancelAct = nullptr, *m_revertAct = nullptr,
            *m_revertAllAct = nullptr, *m_loadAct = nullptr, *m_saveAct = nullptr, *m_compareAct = nullptr,
            *m_descAct = nullptr;
    QCheckBox *m_unlock = nullptr;
    TValueBrowser *m_browser = nullptr;
    QTreeWidget *m_diff = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_source = nullptr, *m_hint = nullptr, *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QHash<QString, TBaseValue *> m_rows;
    QList<TItemList *> m_lists;          // choices of the rows, rebuilt with them
    QObject *m_rowOwner = nullptr;       // parent of the rows' validators
    QHash<TBaseItem *, QString> m_names;
    QHash<QString, QString> m_hints;     // by parameter name, as the hint box shows them
    QByteArray m_shared;
    QString m_board;
    QString m_lastDevice, m_readFrom;    // ids: asked to read, and the set shown
    bool m_userDescription = false;
    bool m_filling = false;
    bool m_active = false;
    bool m_readOnce = false;
};
