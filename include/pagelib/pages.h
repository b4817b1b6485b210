/*
 * Declares cPlainPage, a widget that is its own iPage widget, offers no page selector and only
 * records whether it is active. It also declares four pages derived from it that differ only in
 * their constructors.
 */
#pragma once
// The firmware, parameter and production pages. They start as plain pages
// that say what they will hold.
#include "pagelib/ipage.h"

#include <QWidget>

class cPlainPage : public QWidget, public iPage
{
    Q_OBJECT
public:
    cPlainPage(const QString &title, const QString &text, QWidget *parent = nullptr);
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    // The flag has no other effect here, and isActivePage just returns what was last stored.
    void setActive(bool active) override { m_active = active; }
    bool isActivePage() const { return m_active; }

private:
    bool m_active = false;
};

class cFlashPage : public cPlainPage { Q_OBJECT public: explicit cFlashPage(QWidget *parent = nullptr); };
class cParamContainer : public cPlainPage { Q_OBJECT public: explicit cParamContainer(QWidget *parent = nullptr); };
class cDeviceContainerTest : public cPlainPage { Q_OBJECT public: explicit cDeviceContainerTest(QWidget *parent = nullptr); };
class cDeviceTestPage : public cPlainPage { Q_OBJECT public: explicit cDeviceTestPage(QWidget *parent = nullptr); };
