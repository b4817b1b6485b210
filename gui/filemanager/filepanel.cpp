/*
 * Builds one side of the Files page: a top row with the title, root selector, editable path and
 * navigation buttons, a place for the side's view, and a bottom row of action buttons. Navigation
 * controls never move the panel themselves; each ends in rootChanged with a target path, and a new
 * place appears only when setCurrentPath is called. setCurrentPath works out the longest matching
 * root, the parent folder and, on the local side, the ancestors menu. Those stored values then
 * drive the root, up and paths buttons. Local paths are kept with forward slashes and shown with
 * native separators.
 */
#include "filemanager/filepanel.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

cFilePanel::cFilePanel(eSide side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setObjectName(side == DeviceSide ? QStringLiteral("devicePanel") : QStringLiteral("localPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(3);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("panelTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);

    auto *top = new QHBoxLayout;
    top->setSpacing(3);
    m_rootSelector = new QComboBox(this);
    m_rootSelector->setObjectName(QStringLiteral("rootSelector"));
    m_rootSelector->setMinimumContentsLength(8);
    m_rootSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_currentPath = new QLineEdit(this);
    m_currentPath->setObjectName(QStringLiteral("currentPath"));
    m_pathsMenu = new QMenu(this);
    m_pathsButton = new QToolButton(this);
    m_pathsButton->setObjectName(QStringLiteral("pathsButton"));
    m_pathsButton->setMenu(m_pathsMenu);
    m_pathsButton->setPopupMode(QToolButton::InstantPopup);
    m_pathsButton->setArrowType(Qt::DownArrow);
    m_rootButton = new QToolButton(this);
    m_rootButton->setObjectName(QStringLiteral("rootButton"));
    m_rootButton->setText(QStringLiteral("/"));
    m_cdupButton = new QToolButton(this);
    m_cdupButton->setObjectName(QStringLiteral("cdupButton"));
    m_cdupButton->setText(QStringLiteral(".."));
    m_cdupButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    top->addWidget(m_title);
    top->addWidget(m_rootSelector);
    top->addWidget(m_currentPath, 1);
    top->addWidget(m_pathsButton);
    top->addWidget(m_rootButton);
    top->addWidget(m_cdupButton);
    m_layout->addLayout(top);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(3);
    m_copyButton = new QPushButton(this);
    m_mkdirButton = new QPushButton(this);
    m_deleteButton = new QPushButton(this);
    for (QPushButton *b : {m_copyButton, m_mkdirButton, m_deleteButton}) {
        b->setObjectName(QStringLiteral("actionBtn"));
        // Action buttons start disabled until setActionsEnabled turns them on.
        b->setEnabled(false);
        bottom->addWidget(b);
    }
    // All three buttons share one object name, so this property is what tells them apart.
    m_copyButton->setProperty("action", QStringLiteral("copy"));
    m_mkdirButton->setProperty("action", QStringLiteral("mkdir"));
    m_deleteButton->setProperty("action", QStringLiteral("delete"));
    // The page makes and deletes folders on the device only.
    if (side == LocalSide) {
        m_mkdirButton->hide();
        m_deleteButton->hide();
    }
    bottom->addStretch(1);
    m_layout->addLayout(bottom);

    // The selector's item data holds the raw root; its text is only the shown form.
    connect(m_rootSelector, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { emit rootChanged(m_rootSelector->itemData(i).toString()); });
    connect(m_currentPath, &QLineEdit::returnPressed, this, [this] {
        // Typed text is trimmed and an empty entry does nothing; on the local side native
        // separators become forward slashes before the request.
        const QString typed = m_currentPath->text().trimmed();
        if (!typed.isEmpty())
            emit rootChanged(m_side == LocalSide ? QDir::fromNativeSeparators(typed) : typed);
    });
    connect(m_pathsMenu, &QMenu::triggered, this, &cFilePanel::pathSlot);
    connect(m_rootButton, &QToolButton::clicked, this, &cFilePanel::rootSlot);
    connect(m_cdupButton, &QToolButton::clicked, this, &cFilePanel::cdupSlot);
    connect(m_copyButton, &QPushButton::clicked, this, &cFilePanel::copyRequest);
    connect(m_mkdirButton, &QPushButton::clicked, this, &cFilePanel::mkdirRequest);
    connect(m_deleteButton, &QPushButton::clicked, this, &cFilePanel::deleteRequest);
    retranslate();
}

void cFilePanel::retranslate()
{
    m_title->setText(m_side == DeviceSide ? tr("Device") : tr("Computer"));
    m_rootSelector->setToolTip(m_side == DeviceSide ? tr("Device file systems") : tr("Places on this computer"));
    m_currentPath->setPlaceholderText(m_side == DeviceSide ? tr("Not connected") : QString());
    m_pathsButton->setToolTip(tr("Folders on the way to this one"));
    m_rootButton->setToolTip(tr("Go to the root"));
    // Once a parent is known the up button's tooltip shows that path, so only a panel without a
    // parent gets the generic text back.
    if (m_parent.isEmpty())
        m_cdupButton->setToolTip(tr("Up one level"));
    m_copyButton->setText(m_side == DeviceSide ? tr("Copy") + QStringLiteral(" (F5) →") : QStringLiteral("← ") + tr("Copy") + QStringLiteral(" (F5)"));
    m_copyButton->setToolTip(m_side == DeviceSide ? tr("Copy the selected device files to the computer")
                                                  : tr("Copy the selected files to the device"));
    m_mkdirButton->setText(tr("Make dir") + QStringLiteral(" (F7)"));
    m_deleteButton->setText(tr("Delete") + QStringLiteral(" (F8)"));
}

void cFilePanel::changeEvent(QEvent *event)
{
    // A language change rewrites every text, so translations apply without rebuilding the panel.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Index 1 falls between the top row and the button row added by the constructor, and stretch 1
// gives the view the spare height.
void cFilePanel::setView(QWidget *view)
{
    // Between the path row and the buttons.
    m_layout->insertWidget(1, view, 1);
}

void cFilePanel::setTitle(const QString &title)
{
    m_title->setText(title);
}

void cFilePanel::setRoots(const QStringList &roots)
{
    m_rootSelector->clear();
    for (const QString &r : roots)
        m_rootSelector->addItem(shown(r), r);
}

QStringList cFilePanel::roots() const
{
    QStringList r;
    for (int i = 0; i < m_rootSelector->count(); ++i)
        r << m_rootSelector->itemData(i).toString();
    return r;
}

void cFilePanel::setActionsEnabled(bool copy, bool mkdir, bool remove)
{
    m_copyButton->setEnabled(copy);
    m_mkdirButton->setEnabled(mkdir);
    m_deleteButton->setEnabled(remove);
}

QString cFilePanel::shown(const QString &path) const
{
    return m_side == LocalSide ? QDir::toNativeSeparators(path) : path;
}

void cFilePanel::setCurrentPath(QString newPath)
{
    m_path = newPath;
    m_currentPath->setText(shown(newPath));
    m_currentPath->setToolTip(shown(newPath));
    m_currentPath->setCursorPosition(m_currentPath->text().size());

    // The root is the longest root of the selector that holds the path.
    m_root.clear();
    // Device-side roots "nand" and "nand/logs" are compared as "/nand" and "/nand/logs"; the path
    // "/nand/logs/day1" is held by both, and the longer one wins.
    int rootIndex = -1;
    for (int i = 0; i < m_rootSelector->count(); ++i) {
        QString r = m_rootSelector->itemData(i).toString();
        if (m_side == DeviceSide && !r.startsWith(QLatin1Char('/')))
            r.prepend(QLatin1Char('/'));
        // Matching up to a slash keeps "/nandx" from counting as inside "/nand".
        const bool holds = newPath == r || newPath.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
        if (holds && r.size() > m_root.size()) {
            m_root = r;
            rootIndex = i;
        }
    }
    // If no root holds the path, the selector keeps its item and m_root stays empty, which
    // disables the root button.
    if (rootIndex >= 0)
        m_rootSelector->setCurrentIndex(rootIndex);

    // The parent, unless the path is already at the top.
    m_parent.clear();
    // A trailing slash is dropped, except from "/" itself, so "/nand/logs/" and "/nand/logs" give
    // the same parent.
    const QString clean = newPath.size() > 1 && newPath.endsWith(QLatin1Char('/')) ? newPath.chopped(1) : newPath;
    // There is no parent at the root or at "/". With root "/nand", "/nand/logs" gives "/nand", and
    // "/data" gives "/". A path without any slash gets no parent.
    if (clean != m_root && clean != QLatin1String("/")) {
        const int slash = clean.lastIndexOf(QLatin1Char('/'));
        if (slash == 0)
            m_parent = QStringLiteral("/");
        else if (slash > 0)
            m_parent = clean.left(slash);
    }
    m_cdupButton->setEnabled(!m_parent.isEmpty());
    m_cdupButton->setToolTip(m_parent.isEmpty() ? tr("Up one level") : shown(m_parent));
    m_rootButton->setEnabled(!m_root.isEmpty());

    // The menu always starts with the current path itself.
    m_pathsMenu->clear();
    m_pathsMenu->addAction(shown(newPath))->setData(newPath);
    // Only the local side lists ancestors, walking up to the root: "/home/u/docs" with root
    // "/home" adds "/home/u", then "/home", and stops there.
    if (m_side == LocalSide) {
        QString p = clean;
        while (!m_parent.isEmpty() && p != m_root && p != QLatin1String("/")) {
            const int slash = p.lastIndexOf(QLatin1Char('/'));
            // A path without a slash ends the walk.
            if (slash < 0)
                break;
            p = slash == 0 ? QStringLiteral("/") : p.left(slash);
            m_pathsMenu->addAction(shown(p))->setData(p);
        }
    }
    m_pathsButton->setEnabled(!newPath.isEmpty());
}

void cFilePanel::clearPanel()
{
    // The roots go too, so setRoots has to be called again before setCurrentPath can find a root.
    m_rootSelector->clear();
    m_pathsMenu->clear();
    m_currentPath->clear();
    m_currentPath->setToolTip(QString());
    m_path.clear();
    m_root.clear();
    m_parent.clear();
    m_cdupButton->setEnabled(false);
    m_rootButton->setEnabled(false);
    m_pathsButton->setEnabled(false);
}

void cFilePanel::rootSlot()
{
    // Does nothing until setCurrentPath has found a root.
    if (!m_root.isEmpty())
        emit rootChanged(m_root);
}

void cFilePanel::cdupSlot()
{
    // Does nothing while there is no parent, that is, at a root or at "/".
    if (!m_parent.isEmpty())
        emit rootChanged(m_parent);
}

void cFilePanel::pathSlot(QAction *action)
{
    if (!action)
        return;
    const QString p = action->data().toString();
    // Menu actions carry the raw path as data; the shown text is used only when that data is
    // empty.
    emit rootChanged(p.isEmpty() ? action->text() : p);
}
