// The tool bar bound to the focused chapter editor, copying, DOCX export and
// the quick-input shortcuts.
#include "editpage/editpage.h"
#include "editpage/editpageform.h"

#include "book/bookexport.h"
#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/quickinput.h"
#include "editor/chapteredit.h"
#include "editor/savestatus.h"
#include "editpage/editpagecloud.h"
#include "editpage/editpagelog.h"
#include "editpage/editwidget.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"
#include "widgets/svgtoolbutton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <QShortcut>

void EditPage::setCurrentEdit(ChapterEdit *edit)
{
    if (!edit)
        return;
    // Only the bound editor drives the tool bar: every handler has the editor
    // as its context, so dropping the previous editor's connections (both
    // ways) leaves none behind.
    const QList<QObject *> driven{ui->undo,          ui->redo, ui->copyAll,   ui->typeset,
                                  ui->outPutDocx,    ui->cloudDownload, ui->save, m_copyMenu,
                                  m_forcePullAction};
    if (m_boundEdit) {
        for (QObject *object : driven) {
            disconnect(object, nullptr, m_boundEdit, nullptr);
            disconnect(m_boundEdit, nullptr, object, nullptr);
        }
        disconnect(m_boundEdit, &ChapterEdit::onSaveAvailable, this, nullptr);
    }

    // Every handler has the editor as its context: it ends with the editor.
    // Undo and redo go through the editor's gate: shut, and the buttons off, while it is
    // read-only.
    ui->undo->setEnabled(edit->canUndo());
    ui->redo->setEnabled(edit->canRedo());
    connect(edit, &ChapterEdit::undoRedoChanged, ui->undo,
            [this, edit] { ui->undo->setEnabled(edit->canUndo()); });
    connect(edit, &ChapterEdit::undoRedoChanged, ui->redo,
            [this, edit] { ui->redo->setEnabled(edit->canRedo()); });
    connect(ui->undo, &QAbstractButton::clicked, edit, &ChapterEdit::undoEdit);
    connect(ui->redo, &QAbstractButton::clicked, edit, &ChapterEdit::redoEdit);
    connect(m_copyMenu, &QMenu::triggered, edit,
            [this, edit](QAction *action) { copyChapterText(action, edit); });
    connect(ui->copyAll, &QAbstractButton::clicked, edit, [this, edit] { copyChapterContent(edit); });
    connect(ui->typeset, &QAbstractButton::clicked, edit, &ChapterEdit::typesetText);
    connect(ui->outPutDocx, &QAbstractButton::clicked, edit,
            [this, edit] { outPutDocx(edit->getOneChapter()); });
    connect(ui->cloudDownload, &QAbstractButton::clicked, edit, [this, edit] { syncChapter(edit); });
    connect(m_forcePullAction, &QAction::triggered, edit, [this, edit] {
        const QPointer<EditPage> self(this);
        edit->pullCloudChapter(1, [self] {
            if (self)
                self->setSyncing(self->m_syncing);
        });
    });
    connect(ui->save, &QAbstractButton::clicked, edit, &ChapterEdit::saveText);

    m_boundEdit = edit;
    m_currentChapter = edit->getOneChapter();
    setSyncing(m_syncing);
    showSaveStatus(edit->getSaveStatus());
    connect(edit, &ChapterEdit::onSaveAvailable, this, &EditPage::showSaveStatus);
}

void EditPage::showSaveStatus(int status)
{
    switch (status) {
    case SaveStatus::Saving:
        ui->save->setEnabled(false);
        ui->save->setShowRedPoint(true);
        ui->save->setText(QStringLiteral("保存中"));
        break;
    case SaveStatus::Changed:
        ui->save->setEnabled(true);
        ui->save->setShowRedPoint(true);
        ui->save->setText(QStringLiteral("未保存"));
        break;
    case SaveStatus::Saved:
        ui->save->setEnabled(false);
        ui->save->setShowRedPoint(false);
        ui->save->setText(QStringLiteral("已保存"));
        break;
    default:
        break;
    }
    setSyncing(m_syncing);
}

void EditPage::copyChapterText(QAction *action, ChapterEdit *edit)
{
    QWidget *where = edit->parentWidget() ? edit->parentWidget() : this;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        DialogUtil::showToast(where, QStringLiteral("无法设置剪贴板"), ToastType::Error,
                              ToastPos::TopCenter, 4000);
        return;
    }
    const QSharedPointer<OneChapter> chapter = edit->getOneChapter();
    const QString name = chapter ? chapter->name() : QString();
    if (action->data().toInt() == 0) {
        clipboard->setText(name);
        DialogUtil::showToast(where, QStringLiteral("已复制章节标题"), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
    } else {
        clipboard->setText(name + QStringLiteral("\n\n") + edit->toPlainText());
        DialogUtil::showToast(where, QStringLiteral("已复制章节标题和内容"), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
    }
}

void EditPage::copyChapterContent(ChapterEdit *edit)
{
    QWidget *where = edit->parentWidget() ? edit->parentWidget() : this;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        DialogUtil::showToast(where, QStringLiteral("无法设置剪贴板"), ToastType::Error,
                              ToastPos::TopCenter, 4000);
        return;
    }
    clipboard->setText(edit->toPlainText());
    DialogUtil::showToast(where, QStringLiteral("已复制章节内容"), ToastType::Normal,
                          ToastPos::TopCenter, 4000);
}

void EditPage::syncChapter(ChapterEdit *edit)
{
    if (!edit->getOneChapter())
        return;
    // What was typed just now goes up with this press: it is stored before the chapter's
    // state is read. The save runs on the pool, so the press goes on once it has ended and
    // never waits for it here; the window and the typing go on meanwhile.
    const QPointer<EditPage> self(this);
    const QPointer<ChapterEdit> editor(edit);
    edit->storeNow([self, editor](bool) {
        // The tab or the whole page may have closed meanwhile.
        if (self && editor)
            self->syncStoredChapter(editor);
    });
}

void EditPage::syncStoredChapter(ChapterEdit *edit)
{
    const QSharedPointer<OneChapter> chapter = edit->getOneChapter();
    if (chapter->getCloudStatus() & CloudStatus::NeedUpload) {
        autoUpload(true);
        return;
    }
    const QPointer<EditPage> self(this);
    edit->pullCloudChapter(0, [self] {
        if (!self)
            return;
        // A pulled text changes the state even when nothing is left to upload.
        self->setSyncing(self->m_syncing);
        self->autoUpload(true);
    });
}

void EditPage::outPutDocx(QSharedPointer<OneChapter> oneChapter,
                          QSharedPointer<OneSubsection> oneSubsection)
{
    if (!m_book)
        return;
    const BookSyncState::Snapshot state = m_book->getSyncState().snapshot();
    if (state.running) {
        PlainToast::show(
            this,
            QStringLiteral("书籍《%1》正在%2，请稍后").arg(m_book->getBookName(), state.title),
            ToastType::Error, ToastPos::TopCenter, 4000);
        return;
    }
    const QSharedPointer<OneBook> book = m_book;
    ExportCallbacks callbacks;
    // Runs on the export's pool thread: the sync state's writers are locked.
    callbacks.onProgress = [book](float progress, const QString &text) {
        EditPageCloud::setSyncProgress(book, true, progress, text, QString());
    };
    if (oneChapter) {
        const QString caption = QStringLiteral("导出DOCX");
        const QString filter = QStringLiteral("WORD文档(*.docx)");
        const QString path =
            m_dialogs.saveFile ? m_dialogs.saveFile(this, caption, oneChapter->name(), filter)
                               : DialogUtil::getSaveFileName(this, caption, oneChapter->name(),
                                                             filter);
        if (path.isEmpty())
            return;
        EditPageCloud::beginSync(m_book, caption, QStringLiteral("正在导出DOCX稍后..."));
        // Named as it is when the result arrives: it may be renamed meanwhile.
        callbacks.onFinish = [this, oneChapter](bool ok, const QString &message) {
            onDocxExported(ok, message, oneChapter->name(), false);
        };
        BookExport::exportDocxFile(this, {oneChapter}, path, 1, callbacks);
    } else if (oneSubsection) {
        const QString caption = QStringLiteral("导出分卷");
        const QString dir = m_dialogs.directory
                                ? m_dialogs.directory(this, caption)
                                : DialogUtil::getExistingDirectory(this, caption, QString(),
                                                                   QFileDialog::ShowDirsOnly);
        if (dir.isEmpty())
            return;
        const QString target =
            dir + QLatin1Char('/') + BookManager::toLegalFileName(m_book->getBookName());
        EditPageCloud::beginSync(m_book, QStringLiteral("导出DOCX"),
                                 QStringLiteral("正在导出DOCX稍后..."));
        callbacks.onFinish = [this, oneSubsection](bool ok, const QString &message) {
            onDocxExported(ok, message, oneSubsection->name(), true);
        };
        BookExport::exportDocxChapters(this, {oneSubsection}, target, callbacks);
    }
}

QString EditPage::exportErrorText(const QString &message)
{
    QString text = message.size() > 200 ? message.left(200) + QStringLiteral("...") : message;
    // File and chapter names end up in markup: shown as text, never as tags.
    text = text.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return text;
}

void EditPage::onDocxExported(bool ok, const QString &message, const QString &name, bool volume)
{
    // The toast below is the only word on the export: the catalogue, which hears the
    // end of the run, does not announce it too.
    if (m_book)
        m_book->getSyncState().setToldByOwner(true);
    EditPageCloud::setSyncProgress(m_book, false, 0, QString(), QString());
    if (ok) {
        PlainToast::show(
            this,
            (volume ? QStringLiteral("已导出分卷【%1】") : QStringLiteral("已导出章节【%1】"))
                .arg(name),
            ToastType::Success, ToastPos::TopCenter, 4000);
        return;
    }
    const QString title = (volume ? QStringLiteral("<h3>导出分卷【%1】失败</h3>")
                                  : QStringLiteral("<h3>导出章节【%1】失败</h3>"))
                              .arg(name.toHtmlEscaped());
    // Markup only with a link callback; this toast has no links.
    DialogUtil::showToast(this, title + exportErrorText(message), ToastType::Error,
                          ToastPos::BottomRight, 0, [](ToastDialog *, const QString &) {});
}

// ---------------------------------------------------------------- quick input

void EditPage::loadQuickInput()
{
    for (auto it = m_quickInputs.cbegin(); it != m_quickInputs.cend(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        it.key()->deleteLater();
    }
    m_quickInputs.clear();
    if (!m_book)
        return;
    QSet<QString> keys;
    const QList<QSharedPointer<QuickInput>> inputs = m_book->getAllQuickInput();
    for (const QSharedPointer<QuickInput> &input : inputs) {
        if (!input || input->key().isEmpty() || input->value().isEmpty() ||
            keys.contains(input->key()))
            continue;
        keys.insert(input->key());
        auto *shortcut = new QShortcut(
            QKeySequence::fromString(input->key(), QKeySequence::NativeText), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        m_quickInputs.insert(shortcut, input->value());
        connect(shortcut, &QShortcut::activated, this,
                [this, shortcut] { onQuickInputShortcut(shortcut); });
    }
}

void EditPage::onQuickInputShortcut(QShortcut *shortcut)
{
    onQuickInput(m_quickInputs.value(shortcut));
}

void EditPage::onQuickInput(const QString &value)
{
    if (value.isEmpty())
        return;
    for (EditWidget *page : std::as_const(m_editWidgets)) {
        ChapterEdit *edit = page->currentEdit();
        if (edit && edit->hasFocus()) {
            // A read-only editor takes none: its gate decides.
            edit->insertAtCaret(value);
            return;
        }
    }
}
