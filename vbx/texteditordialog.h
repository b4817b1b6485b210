#pragma once
// A rich-text editor dialog for text rows: "Main" and "Tools" tool bars,
// open/save, undo/redo, clipboard, character formats, alignment, colour,
// font family and size, and a switch between rich and plain text.
#include "vbx/vbx_global.h"

#include <QDialog>
#include <QTextCharFormat>

class QAction;
class QComboBox;
class QFontComboBox;
class QTextEdit;
class QToolBar;

class VBX_EXPORT iisTextEditorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit iisTextEditorDialog(QWidget *parent = nullptr);

    // Rich text is detected (Qt::mightBeRichText) unless plain is forced.
    void setText(const QString &text, bool forcePlain = false);
    // HTML in rich mode, plain text otherwise.
    QString text() const;
    bool isRichText() const { return m_rich; }
    void setRichText(bool rich);
    QTextEdit *editor() const { return m_edit; }
    QAction *action(const QString &objectName) const;
    // Reads a file into the editor (.htm/.html and rich text as HTML); false with a message on failure.
    bool loadFile(const QString &fileName);
    // Writes the editor to a file (HTML for .htm/.html or in rich mode); false with a message on failure.
    bool saveFile(const QString &fileName);
    QString lastError() const { return m_lastError; }

public slots:
    void fileNew();
    void fileOpen();
    void fileSave();
    void filePrint();
    void textBold();
    void textUnderline();
    void textItalic();
    void currentFontChanged(QFont font);
    void textSize(QString p);
    void textStyle(int s);
    void textColor();
    void setTextColor(QColor c);
    void textAlign(QAction *a);
    void fontChanged(QFont f);
    void colorChanged(QColor c);
    void alignmentChanged(int a);
    void currentCharFormatChanged(QTextCharFormat f);
    void textChanged();
    void switchType();

private:
    QAction *addAction(QToolBar *bar, const QString &name, const QString &icon, const QString &text,
                       const QString &tip, const QKeySequence &key = QKeySequence());
    void mergeFormat(const QTextCharFormat &format);
    void updateFormatActions();

    QTextEdit *m_edit;
    QToolBar *m_main;
    QToolBar *m_tools;
    QFontComboBox *m_fontBox;
    QComboBox *m_sizeBox;
    QComboBox *m_styleBox;
    QAction *m_bold, *m_italic, *m_underline;
    QAction *m_left, *m_center, *m_right, *m_justify;
    QAction *m_color, *m_switch, *m_undo, *m_redo, *m_cut, *m_copy;
    bool m_rich = true;
    QString m_lastError;
};
