// Loading and saving of the chapter editor. The typing aids are in
// chapteredit_aids.cpp, display, settings and commands in chapteredit_display.cpp.
#include "editor/chapteredit.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/openeditors.h"
#include "book/pulledtext.h"
#include "book/synccontext.h"
#include "book/wordcounter.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "core/utils.h"
#include "editor/chapterbackup.h"
#include "editor/chaptersavelane.h"
#include "editor/conflictdealdialog.h"
#include "editor/editorlog.h"
#include "editor/savestatus.h"
#include "editor/typingpause.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"
#include "ui/framework/toastdialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <utility>

ChapterEdit::ChapterEdit(QSharedPointer<OneChapter> chapter, QWidget *parent)
    : PasteGuarded(parent)
    , m_countButton(this)
    , m_chapter(std::move(chapter))
    , m_lane(QSharedPointer<ChapterSaveLane>::create())
{
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursorWidth(2);
    setAcceptRichText(false);
    setAlignment(Qt::AlignJustify);
    m_countButton.setObjectName(QStringLiteral("countWidget"));
    m_countButton.setFixedHeight(20);
    m_countButton.setContentsMargins(15, 0, 15, 0);
    m_countButton.setCursor(Qt::PointingHandCursor);
    connect(this, &QTextEdit::undoAvailable, this, &ChapterEdit::undoRedoChanged);
    connect(this, &QTextEdit::redoAvailable, this, &ChapterEdit::undoRedoChanged);
    // A pull asks the open editors of its book to store what they hold before it decides.
    OpenEditors::enter(this);
}

QSharedPointer<OneChapter> ChapterEdit::editedChapter() const
{
    return m_chapter;
}

std::function<void()> ChapterEdit::storeUnsavedText()
{
    saveNow();
    if (m_lane->pending() == 0)
        return {};
    const QSharedPointer<ChapterSaveLane> lane = m_lane;
    return [lane] { lane->waitIdle(); };
}

bool ChapterEdit::holdsUnstoredText() const
{
    // A text that could not be read is never stored: it holds nothing of the author's.
    return !holdsNoText() && (m_changed || m_passesInFlight > 0);
}

bool ChapterEdit::markedReadOnly() const
{
    return m_readOnlyReasons & TabReadOnly;
}

QSharedPointer<OneChapter> ChapterEdit::getOneChapter() const
{
    return m_chapter;
}

int ChapterEdit::getSaveStatus() const
{
    return m_saveStatus;
}

void ChapterEdit::setKeyRepeat(bool repeat)
{
    m_keyRepeat = repeat;
}

bool ChapterEdit::holdsNoText() const
{
    return m_readOnlyReasons & (TextComing | Unreadable);
}

bool ChapterEdit::awaitingCloud() const
{
    return m_readOnlyReasons & TextComing;
}

QSharedPointer<ChapterSaveLane> ChapterEdit::saveLane() const
{
    return m_lane;
}

void ChapterEdit::showEvent(QShowEvent *event)
{
    Q_UNUSED(event);
    if (m_initialised)
        return;
    m_initialised = true;
    setUp();
}

void ChapterEdit::setUp()
{
    connect(&m_countButton, &QPushButton::clicked, this, &ChapterEdit::showWordCountMenu);

    // A chapter whose text is only in the cloud shows nothing to type into until its text
    // is here: keys typed into an empty page would be stored over the cloud's text.
    const bool fromCloud = m_chapter && m_chapter->isTextOnlyInCloud();
    const QString text = m_chapter && !fromCloud ? m_chapter->getText() : QString();
    bool loaded = false;
    if (fromCloud)
        awaitCloudText();
    else
        loaded = loadText(text, false);
    // A book written by a newer version is read and copied, never changed.
    if (m_chapter) {
        if (const auto book = m_chapter->getBook().toStrongRef(); book && book->isReadOnly())
            setReadOnlyReason(NewerBook, true);
    }

    connect(document(), &QTextDocument::contentsChange, this, &ChapterEdit::onContentsChange);
    connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_focusMode)
            viewport()->update();
    });
    connect(document(), &QTextDocument::blockCountChanged, this,
            [this] { setLineHeight(m_lineHeightIndex); });

    setUpDisplay();
    setUpHighlighting();
    applySettings();

    placeCaret(loaded && !text.isEmpty() ? m_chapter->selection().toLongLong() : 0);
    // The caret restored may lie below the first screen; show it once laid out.
    QTimer::singleShot(0, this, [this] { ensureCursorVisible(); });

    if (fromCloud)
        pullCloudChapter(0);
}

void ChapterEdit::awaitCloudText()
{
    // Held like a text that could not be read: read-only, never stored, until a pull or a
    // sync stores the text and the editor reloads it.
    setReadOnlyReason(TextComing, true);
    setPlaceholderText(QStringLiteral("正在从云端获取本章内容，请稍候…"));
}

void ChapterEdit::endCloudWait()
{
    if (!awaitingCloud() || !m_chapter)
        return;
    if (!m_chapter->isTextOnlyInCloud()) {
        // Stored by a way that told the editor nothing.
        reloadText();
        return;
    }
    // The pull has said why; the page stays read-only so that nothing is stored over the
    // cloud's text. A later pull (the tool bar's sync) may still bring it.
    setPlaceholderText(QStringLiteral("未能从云端获取本章内容，为保护云端原文暂不可编辑，请稍后"
                                      "点击同步重新拉取"));
}

bool ChapterEdit::loadText(const QString &text, bool reload)
{
    if (text.isNull()) {
        // A text that cannot be read is never shown as an empty page the
        // editor would then save over it.
        showLoadFailure();
        return false;
    }
    if (holdsNoText()) {
        // The text is here: read at last, or come from the cloud.
        setReadOnlyReason(Unreadable, false);
        setReadOnlyReason(TextComing, false);
        setPlaceholderText(QString());
    }
    if (reload) {
        m_loading = true;
        ++m_reloadSerial;
    }
    m_wordCount = WordCounter::count(text, WordCountType::Words);
    m_savedMd5 = m_chapter->getMd5();
    m_rebase = true;
    if (text.isEmpty() && !reload)
        setPlainText(Utils::typesetText(QString(), m_firstIndent, m_typesetMoreLine));
    else
        setPlainText(text);
    document()->setModified(false);
    return true;
}

void ChapterEdit::showLoadFailure()
{
    const QString error = m_chapter ? m_chapter->lastError() : QString();
    qCWarning(lcEditor).noquote() << "ChapterEdit: cannot read the chapter text:" << error;
    setReadOnlyReason(Unreadable, true);
    setPlaceholderText(QStringLiteral("章节内容读取失败，为保护原文已设为只读"));
    PlainToast::show(this,
                     error.isEmpty() ? QStringLiteral("读取章节内容失败")
                                     : QStringLiteral("读取章节内容失败，%1").arg(error),
                     ToastType::Error, ToastPos::TopCenter, 0);
}

void ChapterEdit::setTabReadOnly(bool on)
{
    setReadOnlyReason(TabReadOnly, on);
}

void ChapterEdit::setReadOnlyReason(ReadOnlyReason reason, bool on)
{
    const bool took = takesText();
    if (on)
        m_readOnlyReasons |= reason;
    else
        m_readOnlyReasons &= ~reason;
    // The one place the editor's read-only state is set. QTextEdit's own flag shuts the
    // keyboard, the clipboard and drops; the program's roads ask takesText.
    setReadOnly(!takesText());
    if (took != takesText())
        Q_EMIT undoRedoChanged();
}

bool ChapterEdit::takesText() const
{
    return m_readOnlyReasons == 0;
}

bool ChapterEdit::insertAtCaret(const QString &text)
{
    if (!takesText())
        return false;
    insertPlainText(text);
    return true;
}

void ChapterEdit::undoEdit()
{
    if (takesText())
        undo();
}

void ChapterEdit::redoEdit()
{
    if (takesText())
        redo();
}

bool ChapterEdit::canUndo() const
{
    return takesText() && document()->isUndoAvailable();
}

bool ChapterEdit::canRedo() const
{
    return takesText() && document()->isRedoAvailable();
}

void ChapterEdit::placeCaret(qint64 position)
{
    // The stored position may lie beyond a text that was cut or replaced since.
    const qint64 last = qMax(0, document()->characterCount() - 1);
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(qBound<qint64>(0, position, last)));
    setTextCursor(cursor);
}

void ChapterEdit::onContentsChange(int position, int charsRemoved, int charsAdded)
{
    Q_UNUSED(position);
    if (holdsNoText() || m_reloading)
        return;
    if (textCursor().block() == document()->lastBlock())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_inputPending += qAbs(charsRemoved - charsAdded);
    ++m_generation;
    m_changed = true;
    setStatus(SaveStatus::Changed);
    if (!m_saveTimer) {
        m_saveTimer = new QTimer(this);
        m_saveTimer->setSingleShot(true);
        m_saveTimer->setInterval(SaveDelayMs);
        connect(m_saveTimer, &QTimer::timeout, this, &ChapterEdit::saveText);
    }
    if (!m_saveTimer->isActive())
        m_saveTimer->start();
}

void ChapterEdit::setStatus(int status)
{
    if (status == m_saveStatus)
        return;
    m_saveStatus = status;
    Q_EMIT onSaveAvailable(status);
}

void ChapterEdit::saveText()
{
    qCDebug(lcEditor) << "ChapterEdit::saveText: saveStatus:" << m_saveStatus;
    if (holdsNoText() || !m_chapter)
        return;
    if (m_passesInFlight > 0) {
        // One pass at a time: the running pass's completion starts this one.
        m_followUp = true;
        return;
    }
    if (m_saveStatus != SaveStatus::Changed)
        return;
    startPass(false, true);
}

void ChapterEdit::saveNow()
{
    if (holdsNoText() || !m_chapter || m_saveStatus != SaveStatus::Changed)
        return;
    if (m_saveTimer)
        m_saveTimer->stop();
    // A pass may be running with an older text: this one stores the newer text behind it.
    m_followUp = false;
    startPass(false, true);
}

void ChapterEdit::storeNow(std::function<void(bool stored)> done)
{
    saveNow();
    if (m_passesInFlight == 0) {
        // Nothing was left to store.
        done(true);
        return;
    }
    m_storeWaits.append(StoreWait{std::move(done), false});
}

void ChapterEdit::saveHistory(bool force)
{
    if (holdsNoText() || !m_chapter)
        return;
    if (m_changed || m_passesInFlight > 0) {
        // The pass that stores the current text checks for the version too.
        m_forceHistory = m_forceHistory || force;
        if (m_passesInFlight == 0)
            saveText();
        return;
    }
    startPass(force, false);
}

void ChapterEdit::saveTxtFile(const QString &text)
{
    if (!m_chapter)
        return;
    const QSharedPointer<OneBook> book = m_chapter->getBook().toStrongRef();
    const QSharedPointer<OneSubsection> volume = m_chapter->getSubsection().toStrongRef();
    if (!book || !volume)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    ChapterBackup::write(ChapterSavePass::backupDayDir(CloudUtil::getUserId(), now.date()),
                         book->getBookName(), volume->name(), m_chapter->name(), text, now);
}

void ChapterEdit::startPass(bool forceHistory, bool storeText)
{
    ChapterSaveSnapshot s;
    s.chapter = m_chapter;
    s.book = m_chapter->getBook().toStrongRef();
    s.storeText = storeText;
    s.text = toPlainText();
    s.caret = textCursor().position();
    s.generation = m_generation;
    s.typed = m_typed;
    m_typed = false;
    s.keyRepeat = m_keyRepeat;
    s.loading = m_loading;
    s.forceHistory = forceHistory || m_forceHistory;
    m_forceHistory = false;
    s.inputAdded = m_inputPending;
    m_inputPending = 0;
    if (m_rebase) {
        s.rebase = true;
        s.baseCount = m_wordCount;
        s.baseMd5 = m_savedMd5;
        m_rebase = false;
    }
    s.userId = CloudUtil::getUserId();
    s.chapterName = m_chapter->name();
    if (const auto volume = m_chapter->getSubsection().toStrongRef())
        s.volumeName = volume->name();

    ++m_passesInFlight;
    setStatus(SaveStatus::Saving);

    const QSharedPointer<ChapterSaveLane> lane = m_lane;
    const quint64 turn = lane->takeTurn();
    const auto result = QSharedPointer<ChapterSaveResult>::create();
    const bool loading = s.loading;
    const quint64 reloadSerial = m_reloadSerial;
    // The work holds the lane and the snapshot (with the chapter and its book), never
    // the editor; the completion runs only while the editor lives.
    LambdaThread::start(
        [lane, turn, s, result]() mutable {
            lane->runInTurn(
                turn, [&](ChapterSaveChain &chain) { *result = ChapterSavePass::run(s, chain); });
            ChapterSavePass::releaseHeld(s);
        },
        this,
        [this, result, loading, reloadSerial] { finishPass(*result, loading, reloadSerial); });
}

void ChapterEdit::finishPass(const ChapterSaveResult &result, bool loading, quint64 reloadSerial)
{
    --m_passesInFlight;
    // The pass stored a new count; the button follows it even while hidden.
    updateCountButton();
    viewport()->update();
    m_wordCount = result.chain.wordCount;
    m_inputCount = result.chain.inputCount + m_inputPending;
    m_savedMd5 = result.chain.savedMd5;
    if (loading && reloadSerial == m_reloadSerial)
        m_loading = false;

    // Changed stays set when the text could not be stored or was edited since.
    m_changed = result.failed || m_generation != result.generation;
    if (result.failed) {
        for (StoreWait &wait : m_storeWaits)
            wait.failed = true;
        rescueFailedSave(result);
    }
    const bool textPass = result.stored || result.failed;
    if (textPass && result.textLength > LengthWarningAt)
        showLengthWarning();
    if (textPass)
        Q_EMIT onTextCountAdd(result.delta);
    if (textPass && result.typed)
        checkAutoSplit();

    if (m_passesInFlight > 0)
        return;
    setStatus(m_changed ? SaveStatus::Changed : SaveStatus::Saved);
    const bool followUp = m_followUp;
    m_followUp = false;
    // Told after the status, so that those waiting see the editor as the passes left it;
    // they may close it, so nothing of the editor is touched after them.
    const QList<StoreWait> waits = std::exchange(m_storeWaits, {});
    if (m_changed && followUp)
        saveText();
    for (const StoreWait &wait : waits)
        wait.done(!wait.failed);
}

void ChapterEdit::rescueFailedSave(const ChapterSaveResult &result)
{
    QString rescue = QStringLiteral("已将章节内容复制到剪贴板");
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard) {
        clipboard->setText(result.text);
        if (clipboard->text() != result.text)
            rescue = QStringLiteral("复制章节内容到剪贴板失败，请手动复制！");
    } else {
        rescue = QStringLiteral("复制章节内容到剪贴板失败，请手动复制！");
    }
    qCWarning(lcEditor).noquote() << "ChapterEdit::saveText: the text was not stored:"
                                  << result.error;
    PlainToast::show(
        this, QStringLiteral("保存章节内容失败，%1").arg(result.error) + QLatin1Char('\n') + rescue,
        ToastType::Error, ToastPos::TopCenter, 4000);
}

void ChapterEdit::showLengthWarning()
{
    // A toast fading out after the author closed it counts as closed.
    if (m_lengthWarning && !m_lengthWarning->isClosing())
        return;
    const int limit = OneChapter::MaxTextLength / 10000;
    m_lengthWarning = DialogUtil::showToast(
        this,
        QStringLiteral("本章已超过%1万字符，超过%2万字符将无法保存，请新建章节！")
            .arg(limit - 1)
            .arg(limit),
        ToastType::Error, ToastPos::BottomRight, 0);
}

void ChapterEdit::closeEvent(QCloseEvent *event)
{
    QTextEdit::closeEvent(event);
    if (!m_changed || holdsNoText() || !m_chapter)
        return;
    if (m_saveTimer) {
        m_saveTimer->stop();
        m_saveTimer->deleteLater();
        m_saveTimer = nullptr;
    }
    // The editor may be deleted right after: this pass queues on the lane behind a
    // running one and stores the last text whether the editor lives or not.
    startPass(true, true);
}

void ChapterEdit::reloadText()
{
    if (!m_chapter)
        return;
    // Nothing stored here yet: an empty text would end the wait as an empty page.
    if (awaitingCloud() && m_chapter->isTextOnlyInCloud())
        return;
    const QString text = m_chapter->getText();
    if (!text.isNull())
        keepUnsavedTyping(text);
    // The stored caret is the one of whoever wrote the text (another computer's, after a
    // pull): the author goes on where they were. A text that has just come for the first
    // time has no place of the author's here yet: its caret is the one the chapter keeps.
    const bool firstText = awaitingCloud();
    const qint64 caret = firstText ? m_chapter->selection().toLongLong() : textCursor().position();
    // The text comes from the book: showing it is no change of the author's,
    // so it neither marks the editor changed nor starts a save.
    m_reloading = true;
    const bool loaded = loadText(text, true);
    m_reloading = false;
    if (!loaded)
        return;
    m_changed = false;
    if (m_saveTimer)
        m_saveTimer->stop();
    if (m_passesInFlight == 0)
        setStatus(SaveStatus::Saved);
    placeCaret(caret);
    applySettings();
    if (firstText)
        ensureCursorVisible();
}

void ChapterEdit::reloadPulledText()
{
    if (!holdsUnstoredText()) {
        reloadText();
        return;
    }
    // Typed into after the pull decided: that typing is the newer text here and goes in
    // over the pulled one, which is kept as a version.
    const QString pulled = m_chapter ? m_chapter->getText() : QString();
    if (pulled.isNull())
        return;
    qCInfo(lcEditor)
        << "ChapterEdit::reloadPulledText: typed meanwhile, the pulled text is a version";
    if (!PulledText::keepVersion(m_chapter, pulled))
        qCWarning(lcEditor).noquote()
            << "ChapterEdit::reloadPulledText: version:" << m_chapter->lastError();
    saveNow();
}

void ChapterEdit::keepUnsavedTyping(const QString &replacement)
{
    if (!m_changed || holdsNoText())
        return;
    const QString typed = toPlainText();
    if (typed == replacement)
        return;
    // The stored text was replaced while the author's last typing waited for
    // its save: that typing becomes a history version instead of being lost.
    if (PulledText::keepVersion(m_chapter, typed)) {
        qCInfo(lcEditor) << "ChapterEdit::reloadText: unsaved typing kept as a history version";
        return;
    }
    ChapterSaveResult rescue;
    rescue.text = typed;
    rescue.error = m_chapter->lastError();
    rescueFailedSave(rescue);
}

void ChapterEdit::pullCloudChapter(int collectConflicts, std::function<void()> done)
{
    if (!m_chapter)
        return;
    // The author types on while the chapter is pulled.
    QPointer<LoadingDialog> loading = LoadingDialog::showLoading(
        window(), QStringLiteral("拉取云端数据中"), LoadingDialog::Keys::PassOn);
    auto context = QSharedPointer<SyncContext>(new SyncContext(this, m_chapter->getBook()),
                                               &QObject::deleteLater);
    QPointer<ChapterEdit> self(this);
    auto onResult = [self, loading, context, done](QPointer<SyncContext> ctx) mutable {
        if (loading)
            loading->close();
        // A pull that stored the text has reloaded it already.
        if (self)
            self->endCloudWait();
        if (self && ctx) {
            if (!ctx->errors.isEmpty()) {
                QString lines;
                for (const QString &error : std::as_const(ctx->errors))
                    lines += QStringLiteral("● ") + error.toHtmlEscaped() + QStringLiteral("<br/>");
                // Markup only with a link callback; this toast has no links.
                DialogUtil::showToast(self,
                                      QStringLiteral("<h4>拉取云端数据失败</h4>") +
                                          QStringLiteral("<br/>") + lines,
                                      ToastType::Error, ToastPos::BottomRight, 0,
                                      [](ToastDialog *, const QString &) {});
            } else if (!ctx->message.isEmpty()) {
                PlainToast::show(self, ctx->message, ToastType::Success, ToastPos::TopCenter, 4000);
            }
            if (!ctx->conflicts.isEmpty()) {
                // Shown without waiting: the author settles it beside the editor. It takes
                // the keyboard, so it opens once the typing pauses.
                TypingPause::whenQuiet(self, [self, conflicts = ctx->conflicts] {
                    auto *dialog = new ConflictDealDialog(conflicts, self);
                    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
                    dialog->show();
                });
            }
        }
        if (done)
            done();
        context.reset();
    };
    auto onPulled = [self] {
        if (self)
            self->reloadPulledText();
    };
    CloudManager::pullChapter(QPointer<SyncContext>(context.data()), m_chapter,
                              collectConflicts != 0, onResult, onPulled);
}
