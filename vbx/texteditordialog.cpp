/*
 * A dialog that edits a text either as rich HTML or as plain text. It has a main toolbar for file,
 * history, clipboard and the rich/plain switch, and a tools toolbar for character and block
 * formatting. The m_rich flag, changed only through setRichText, decides which formatting controls
 * are enabled, what text() returns and, together with the file suffix, what saveFile writes.
 * Toolbar actions change the editor through mergeFormat or the editor's own slots. The editor's
 * format, cursor and text signals flow back through fontChanged, colorChanged and alignmentChanged
 * to keep the controls in step. Callers load content with setText and read it back with text();
 * loadFile and saveFile report failure through m_lastError.
 */
#include "vbx/texteditordialog.h"

#include "vbx/colorlist.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// The filter is only marked for translation here; it is translated where it is used, through
// tr(kFilter) in fileOpen and fileSave.
const char kFilter[] = QT_TRANSLATE_NOOP("iisTextEditorDialog", "All Files (*);;HTML-Files (*.htm *.html);;Text Files (*.txt)");

// Checks the suffix only, ignoring case: "Page.HTM" counts as HTML, while "page.htm.txt" and a
// name without a suffix do not.
bool isHtmlName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html");
}
} // namespace

iisTextEditorDialog::iisTextEditorDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("iisTextEditorDialog"));
    resize(600, 400);
    auto *layout = new QVBoxLayout(this);
    // Every action and box gets an object name so that action() and tests can find it with
    // findChild.
    m_main = new QToolBar(tr("Main"), this);
    m_main->setObjectName(QStringLiteral("Main"));
    m_tools = new QToolBar(tr("Tools"), this);
    m_tools->setObjectName(QStringLiteral("Tools"));
    m_edit = new QTextEdit(this);
    m_edit->setObjectName(QStringLiteral("textEdit"));
    layout->addWidget(m_main);
    layout->addWidget(m_tools);
    // Stretch factor 1 gives all spare height to the editor; the toolbars keep their size.
    layout->addWidget(m_edit, 1);

    // Main: file, history, clipboard and the rich/plain switch.
    QAction *a = addAction(m_main, QStringLiteral("actionClear"), QStringLiteral("clear"), tr("&Clear"), tr("Clear Text"));
    // Clear is wired to fileNew, which only empties the editor and leaves the rich/plain mode
    // unchanged.
    connect(a, &QAction::triggered, this, &iisTextEditorDialog::fileNew);
    a = addAction(m_main, QStringLiteral("actionOpen"), QStringLiteral("open"), tr("&Open..."), tr("Open Text from File"),
                  QKeySequence::Open);
    connect(a, &QAction::triggered, this, &iisTextEditorDialog::fileOpen);
    a = addAction(m_main, QStringLiteral("actionSave"), QStringLiteral("save"), tr("&Save..."), tr("Save Text to File"),
                  QKeySequence::Save);
    connect(a, &QAction::triggered, this, &iisTextEditorDialog::fileSave);
    m_main->addSeparator();
    m_undo = addAction(m_main, QStringLiteral("actionUndo"), QStringLiteral("undo"), tr("&Undo"), tr("Undo Last Action"),
                       QKeySequence::Undo);
    // Undo, redo, cut, copy and paste go straight to the editor's own slots, so they act on the
    // editor's history and selection.
    connect(m_undo, &QAction::triggered, m_edit, &QTextEdit::undo);
    m_redo = addAction(m_main, QStringLiteral("actionRedo"), QStringLiteral("redo"), tr("&Redo"), tr("Redo Last Action"),
                       QKeySequence::Redo);
    connect(m_redo, &QAction::triggered, m_edit, &QTextEdit::redo);
    m_main->addSeparator();
    m_cut = addAction(m_main, QStringLiteral("actionCut"), QStringLiteral("cut"), tr("Cu&t"), tr("Cut to Clipboard"),
                      QKeySequence::Cut);
    connect(m_cut, &QAction::triggered, m_edit, &QTextEdit::cut);
    m_copy = addAction(m_main, QStringLiteral("actionCopy"), QStringLiteral("copy"), tr("&Copy"), tr("Copy to Clipboard"),
                       QKeySequence::Copy);
    connect(m_copy, &QAction::triggered, m_edit, &QTextEdit::copy);
    a = addAction(m_main, QStringLiteral("actionPaste"), QStringLiteral("paste"), tr("&Paste"), tr("Paste from Clipboard"),
                  QKeySequence::Paste);
    connect(a, &QAction::triggered, m_edit, &QTextEdit::paste);
    m_main->addSeparator();
    m_switch = addAction(m_main, QStringLiteral("actionSwitch"), QStringLiteral("switch"), tr("Switch"),
                         tr("Switch between Rich and Plain text"));
    // The switch is checkable so its check shows the mode; switchType ends in setRichText, which
    // sets the check to match the new mode.
    m_switch->setCheckable(true);
    connect(m_switch, &QAction::triggered, this, &iisTextEditorDialog::switchType);

    // Tools: character format, alignment, colour, style, family and size.
    m_bold = addAction(m_tools, QStringLiteral("actionBold"), QStringLiteral("bold"), tr("&Bold"), tr("Switch Bold"),
                       QKeySequence::Bold);
    m_bold->setCheckable(true);
    connect(m_bold, &QAction::triggered, this, &iisTextEditorDialog::textBold);
    m_italic = addAction(m_tools, QStringLiteral("actionItalic"), QStringLiteral("italic"), tr("&Italic"),
                         tr("Switch Italic"), QKeySequence::Italic);
    m_italic->setCheckable(true);
    connect(m_italic, &QAction::triggered, this, &iisTextEditorDialog::textItalic);
    m_underline = addAction(m_tools, QStringLiteral("actionUnderline"), QStringLiteral("underline"), tr("&Underline"),
                            tr("Switch Underline"), QKeySequence::Underline);
    m_underline->setCheckable(true);
    connect(m_underline, &QAction::triggered, this, &iisTextEditorDialog::textUnderline);
    m_tools->addSeparator();
    // A QActionGroup is exclusive by default, so at most one alignment is checked, and its
    // triggered signal hands textAlign the chosen action.
    auto *align = new QActionGroup(this);
    m_left = addAction(m_tools, QStringLiteral("actionLeft"), QStringLiteral("left"), tr("&Left"), tr("Align Left"));
    m_center = addAction(m_tools, QStringLiteral("actionCenter"), QStringLiteral("center"), tr("C&enter"), tr("Align Center"));
    m_right = addAction(m_tools, QStringLiteral("actionRight"), QStringLiteral("right"), tr("&Right"), tr("Align Right"));
    m_justify = addAction(m_tools, QStringLiteral("actionJustify"), QStringLiteral("justify"), tr("&Justify"),
                          tr("Align Justified"));
    for (QAction *x : {m_left, m_center, m_right, m_justify}) {
        x->setCheckable(true);
        align->addAction(x);
    }
    connect(align, &QActionGroup::triggered, this, &iisTextEditorDialog::textAlign);
    m_tools->addSeparator();
    m_color = addAction(m_tools, QStringLiteral("actionColor"), QStringLiteral("color"), tr("Color"), tr("Pick a Color"));
    connect(m_color, &QAction::triggered, this, &iisTextEditorDialog::textColor);
    m_tools->addSeparator();

    m_styleBox = new QComboBox(m_tools);
    m_styleBox->setObjectName(QStringLiteral("styleBox"));
    // The entry order matters: textStyle treats index 0 as Standard and indices 1 to 6 as the six
    // list styles in this order.
    m_styleBox->addItems({tr("Standard"), tr("Bullet List (Disc)"), tr("Bullet List (Circle)"),
                          tr("Bullet List (Square)"), tr("Ordered List (Decimal)"), tr("Ordered List (Alpha lower)"),
                          tr("Ordered List (Alpha upper)")});
    m_tools->addWidget(m_styleBox);
    // activated fires only on a user choice, so setting the index in code does not restyle the
    // text.
    connect(m_styleBox, QOverload<int>::of(&QComboBox::activated), this, &iisTextEditorDialog::textStyle);
    m_fontBox = new QFontComboBox(m_tools);
    m_fontBox->setObjectName(QStringLiteral("fontBox"));
    m_tools->addWidget(m_fontBox);
    // currentFontChanged also fires on programmatic changes, which is why fontChanged blocks this
    // box's signals while it syncs it.
    connect(m_fontBox, &QFontComboBox::currentFontChanged, this, &iisTextEditorDialog::currentFontChanged);
    m_sizeBox = new QComboBox(m_tools);
    m_sizeBox->setObjectName(QStringLiteral("sizeBox"));
    // The box is editable so any size can be typed; textSize rejects text that is not a positive
    // number.
    m_sizeBox->setEditable(true);
    for (int size : QFontDatabase::standardSizes())
        m_sizeBox->addItem(QString::number(size));
    m_tools->addWidget(m_sizeBox);
    connect(m_sizeBox, &QComboBox::textActivated, this, &iisTextEditorDialog::textSize);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_edit, &QTextEdit::currentCharFormatChanged, this, &iisTextEditorDialog::currentCharFormatChanged);
    // alignment() is converted to int because alignmentChanged takes the flags as an int.
    connect(m_edit, &QTextEdit::cursorPositionChanged, this,
            [this] { alignmentChanged(int(m_edit->alignment())); });
    connect(m_edit, &QTextEdit::textChanged, this, &iisTextEditorDialog::textChanged);
    // Undo, redo, cut and copy follow availability signals from the document and the editor. They
    // are disabled by hand below because no signal arrives before the first change.
    connect(m_edit->document(), &QTextDocument::undoAvailable, m_undo, &QAction::setEnabled);
    connect(m_edit->document(), &QTextDocument::redoAvailable, m_redo, &QAction::setEnabled);
    connect(m_edit, &QTextEdit::copyAvailable, m_cut, &QAction::setEnabled);
    connect(m_edit, &QTextEdit::copyAvailable, m_copy, &QAction::setEnabled);
    m_undo->setEnabled(false);
    m_redo->setEnabled(false);
    m_cut->setEnabled(false);
    m_copy->setEnabled(false);

    // The first sync from the editor's default font, colour and alignment must come after every
    // control exists, because these calls touch the boxes and actions.
    fontChanged(m_edit->font());
    colorChanged(m_edit->textColor());
    alignmentChanged(int(m_edit->alignment()));
    // Rich mode is the default; setRichText also enables the formatting controls through
    // updateFormatActions.
    setRichText(true);
}

// The icon is loaded from the resource path ":/vbx/images/<icon>.png", and an empty key sequence
// means no shortcut. The action is parented to the dialog, which owns it and lets action() find it
// by object name.
QAction *iisTextEditorDialog::addAction(QToolBar *bar, const QString &name, const QString &icon, const QString &text,
                                        const QString &tip, const QKeySequence &key)
{
    auto *a = new QAction(QIcon(QStringLiteral(":/vbx/images/%1.png").arg(icon)), text, this);
    a->setObjectName(name);
    a->setToolTip(tip);
    a->setStatusTip(tip);
    if (!key.isEmpty())
        a->setShortcut(key);
    bar->addAction(a);
    return a;
}

// Returns null when no child action carries that object name.
QAction *iisTextEditorDialog::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

// Unless forcePlain is set, Qt::mightBeRichText picks the mode from the content. The mode is set
// before loading so the controls match it. The modified flag is cleared afterwards so the initial
// content does not count as an edit for the window title.
void iisTextEditorDialog::setText(const QString &text, bool forcePlain)
{
    const bool rich = !forcePlain && Qt::mightBeRichText(text);
    setRichText(rich);
    if (rich)
        m_edit->setHtml(text);
    else
        m_edit->setPlainText(text);
    m_edit->document()->setModified(false);
}

// The form returned follows the current mode: after a switch to rich mode a caller gets HTML, even
// if plain text was set.
QString iisTextEditorDialog::text() const
{
    return m_rich ? m_edit->toHtml() : m_edit->toPlainText();
}

// Keeps rich-text paste acceptance, the switch check and the formatting controls in step with
// m_rich; no other code shown here assigns m_rich.
void iisTextEditorDialog::setRichText(bool rich)
{
    m_rich = rich;
    m_edit->setAcceptRichText(rich);
    m_switch->setChecked(rich);
    updateFormatActions();
}

// Only formatting controls are touched; file, history and clipboard actions stay usable in plain
// mode.
void iisTextEditorDialog::updateFormatActions()
{
    for (QAction *a : {m_bold, m_italic, m_underline, m_left, m_center, m_right, m_justify, m_color})
        a->setEnabled(m_rich);
    m_fontBox->setEnabled(m_rich);
    m_sizeBox->setEnabled(m_rich);
    m_styleBox->setEnabled(m_rich);
}

// codecForHtml takes the encoding from a byte-order mark or an HTML charset declaration and falls
// back to UTF-8, so plain files are read as UTF-8. An .htm or .html suffix forces rich mode even
// when the content does not look rich.
bool iisTextEditorDialog::loadFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // The error text is kept for the message box in fileOpen; a successful load clears it.
        m_lastError = tr("Cannot open file %1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    QTextCodec *codec = QTextCodec::codecForHtml(data, QTextCodec::codecForName("UTF-8"));
    const QString text = codec->toUnicode(data);
    if (isHtmlName(fileName) || Qt::mightBeRichText(text)) {
        setRichText(true);
        m_edit->setHtml(text);
    } else {
        setRichText(false);
        m_edit->setPlainText(text);
    }
    m_lastError.clear();
    return true;
}

// The written form depends on name and mode. "a.html" is written as HTML even in plain mode,
// "a.txt" as plain text even in rich mode, and any other name as HTML only in rich mode.
bool iisTextEditorDialog::saveFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const bool html = isHtmlName(fileName) || (m_rich && suffix != QLatin1String("txt"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the existing file untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastError = tr("Cannot write file %1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    // Both forms are written as UTF-8, which matches the fallback in loadFile.
    const QByteArray data = (html ? m_edit->toHtml() : m_edit->toPlainText()).toUtf8();
    // A short write skips commit, and the uncommitted temporary file is discarded when file goes
    // out of scope.
    if (file.write(data) != data.size() || !file.commit()) {
        m_lastError = tr("Cannot write file %1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    m_edit->document()->setModified(false);
    m_lastError.clear();
    return true;
}

void iisTextEditorDialog::fileNew()
{
    m_edit->clear();
}

void iisTextEditorDialog::fileOpen()
{
    // An empty name means the user cancelled, which is not treated as an error.
    const QString name = QFileDialog::getOpenFileName(this, tr("Open File..."), QString(), tr(kFilter));
    if (name.isEmpty())
        return;
    if (!loadFile(name))
        QMessageBox::warning(this, tr("Open File..."), m_lastError);
}

void iisTextEditorDialog::fileSave()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Save as..."), QString(), tr(kFilter));
    if (name.isEmpty())
        return;
    if (!saveFile(name))
        QMessageBox::warning(this, tr("Save as..."), m_lastError);
}

// Printing uses the settings chosen in the print dialog; a selection in the editor preselects the
// selection-only option.
void iisTextEditorDialog::filePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dlg(&printer, this);
    if (m_edit->textCursor().hasSelection())
        dlg.setOption(QAbstractPrintDialog::PrintSelection);
    dlg.setWindowTitle(tr("Print Document"));
    if (dlg.exec() == QDialog::Accepted)
        m_edit->print(&printer);
}

// Without a selection the format goes to the word under the cursor, through a copy of the cursor
// so the visible selection does not change. The same format is merged into the current char format
// too, so the next typed text keeps it.
void iisTextEditorDialog::mergeFormat(const QTextCharFormat &format)
{
    QTextCursor cursor = m_edit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    m_edit->mergeCurrentCharFormat(format);
}

// triggered fires after a checkable action has flipped, so the checked state is the state the user
// wants.
void iisTextEditorDialog::textBold()
{
    QTextCharFormat f;
    f.setFontWeight(m_bold->isChecked() ? QFont::Bold : QFont::Normal);
    mergeFormat(f);
}

void iisTextEditorDialog::textUnderline()
{
    QTextCharFormat f;
    f.setFontUnderline(m_underline->isChecked());
    mergeFormat(f);
}

void iisTextEditorDialog::textItalic()
{
    QTextCharFormat f;
    f.setFontItalic(m_italic->isChecked());
    mergeFormat(f);
}

void iisTextEditorDialog::currentFontChanged(QFont font)
{
    // In plain mode font changes are ignored, so syncing the box cannot add formatting.
    if (!m_rich)
        return;
    QTextCharFormat f;
    f.setFontFamily(font.family());
    mergeFormat(f);
}

void iisTextEditorDialog::textSize(QString p)
{
    const double size = p.toDouble();
    if (!m_rich || size <= 0)
        return;
    QTextCharFormat f;
    f.setFontPointSize(size);
    mergeFormat(f);
}

void iisTextEditorDialog::textStyle(int s)
{
    if (!m_rich)
        return;
    QTextCursor cursor = m_edit->textCursor();
    // Index 0, and anything outside 1 to 6, means Standard.
    if (s <= 0 || s > 6) {
        // Standard: take the block out of its list.
        if (QTextList *list = cursor.currentList()) {
            QTextBlockFormat bf = cursor.blockFormat();
            list->remove(cursor.block());
            bf.setIndent(0);
            cursor.setBlockFormat(bf);
        }
        return;
    }
    // Indexed by s - 1: s = 1 gives disc and s = 4 gives decimal.
    static const QTextListFormat::Style styles[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                    QTextListFormat::ListSquare, QTextListFormat::ListDecimal,
                                                    QTextListFormat::ListLowerAlpha, QTextListFormat::ListUpperAlpha};
    // The edit block makes the whole change a single undo step.
    cursor.beginEditBlock();
    QTextListFormat lf;
    if (QTextList *list = cursor.currentList()) {
        // Inside an existing list only the style changes; the list keeps its indent.
        lf = list->format();
    } else {
        QTextBlockFormat bf = cursor.blockFormat();
        // A new list starts one level deeper than the block. The block's own indent is zeroed so
        // it is not added on top of the list's indent.
        lf.setIndent(bf.indent() + 1);
        bf.setIndent(0);
        cursor.setBlockFormat(bf);
    }
    lf.setStyle(styles[s - 1]);
    cursor.createList(lf);
    cursor.endEditBlock();
}

void iisTextEditorDialog::textColor()
{
    // The colour dialog starts at the current text colour; cancelling returns an invalid colour,
    // which is ignored.
    const QColor c = QColorDialog::getColor(m_edit->textColor(), this, tr("Pick a Color"));
    if (c.isValid())
        setTextColor(c);
}

// Invalid colours and plain mode are ignored. The swatch is updated at once instead of waiting for
// the editor's format signal.
void iisTextEditorDialog::setTextColor(QColor c)
{
    if (!c.isValid() || !m_rich)
        return;
    QTextCharFormat f;
    f.setForeground(c);
    mergeFormat(f);
    colorChanged(c);
}

void iisTextEditorDialog::textAlign(QAction *a)
{
    // AlignAbsolute keeps left and right fixed in right-to-left layouts; without it they would
    // swap.
    if (a == m_left)
        m_edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (a == m_center)
        m_edit->setAlignment(Qt::AlignHCenter);
    else if (a == m_right)
        m_edit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    else if (a == m_justify)
        m_edit->setAlignment(Qt::AlignJustify);
}

void iisTextEditorDialog::fontChanged(QFont f)
{
    // blockSignals returns the previous state, which is restored afterwards so an outer block is
    // not lifted. Blocking keeps the sync from firing currentFontChanged, which would merge the
    // font back into the text.
    const bool b1 = m_fontBox->blockSignals(true);
    // QFontInfo gives the family actually resolved. findText returns -1 when that family is
    // absent, which leaves the box with no current entry.
    m_fontBox->setCurrentIndex(m_fontBox->findText(QFontInfo(f).family()));
    m_fontBox->blockSignals(b1);
    const bool b2 = m_sizeBox->blockSignals(true);
    // A size that is not in the standard list likewise finds -1 and clears the current entry.
    m_sizeBox->setCurrentIndex(m_sizeBox->findText(QString::number(f.pointSize())));
    m_sizeBox->blockSignals(b2);
    // setChecked does not emit triggered, so the format actions are not reapplied to the text.
    m_bold->setChecked(f.bold());
    m_italic->setChecked(f.italic());
    m_underline->setChecked(f.underline());
}

void iisTextEditorDialog::colorChanged(QColor c)
{
    // When makeIcon returns a null icon, the previous swatch stays.
    const QIcon swatch = TColorList::makeIcon(c, 16, 16);
    if (!swatch.isNull())
        m_color->setIcon(swatch);
}

void iisTextEditorDialog::alignmentChanged(int a)
{
    // The flags are tested in this order and the first match wins: AlignLeft | AlignAbsolute
    // checks Left. Flags with none of the four bits change nothing.
    const Qt::Alignment al(a);
    if (al & Qt::AlignLeft)
        m_left->setChecked(true);
    else if (al & Qt::AlignHCenter)
        m_center->setChecked(true);
    else if (al & Qt::AlignRight)
        m_right->setChecked(true);
    else if (al & Qt::AlignJustify)
        m_justify->setChecked(true);
}

// Runs whenever the format at the cursor changes, so the controls show the format of the text
// being edited.
void iisTextEditorDialog::currentCharFormatChanged(QTextCharFormat f)
{
    fontChanged(f.font());
    colorChanged(f.foreground().color());
}

// The modified flag is cleared by setText and saveFile, so the mark shows edits made since then.
void iisTextEditorDialog::textChanged()
{
    // The modified mark shows only where the caller's title has its place.
    if (windowTitle().contains(QLatin1String("[*]")))
        setWindowModified(m_edit->document()->isModified());
}

// Runs after the checkable switch has flipped; setRichText then sets the check to match the new
// mode.
void iisTextEditorDialog::switchType()
{
    if (m_rich) {
        // Plain text keeps the words and drops the formatting.
        const QString plain = m_edit->toPlainText();
        setRichText(false);
        m_edit->setPlainText(plain);
    } else {
        // Going back to rich mode keeps the current plain text as it is; formatting dropped
        // earlier does not come back.
        setRichText(true);
    }
}
