#pragma once
// A page that only says what it will hold (pages still being built).
#include "pagelib/ipage.h"

#include <QWidget>

class cPlainPage : public QWidget, public iPage
{
    Q_OBJECT
public:
    cPlainPage(const QString &title, const QString &text, QWidget *parent = nullptr);
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool active) override { m_active = active; }
    bool isActivePage() const { return m_active; }

private:
    bool m_active = false;
};
