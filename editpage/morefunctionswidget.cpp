#include "editpage/morefunctionswidget.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/openeditors.h"
#include "core/busevent.h"
#include "core/chapternames.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "db/dbutil.h"
#include "editor/chapteredit.h"
#include "editor/quickinputsettingdialog.h"
#include "editor/typingaids.h"
#include "editpage/bookcloudtexts.h"
#include "editpage/booksearchopener.h"
#include "editpage/editpagecloud.h"
#include "editpage/editpagelock.h"
#include "editpage/editpagelog.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"
#include "widgets/customcheckbox.h"
#include "widgets/customline.h"
#include "widgets/flowlayout.h"
#include "widgets/flowwidget.h"
#include "widgets/svgpushbutton.h"
#include "widgets/svgtoolbutton.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Chapters a notice names; the rest are only counted.
constexpr int kNamed = 3;

const char *const HelpText =
    "【成对标点自动补全】该功能是中文标点的辅助补全功能。开启该功能后，每当你输入中文成对标点"
    "符号中的任一一半，系统将为您自动补全另一半。如有选中文本时，则系统会自动用此符号包裹，并且"
    "输入回车后自动跳出标点。\n另外的，当您输入中文冒号时，系统将会自动输入双引号，并将光标移动"
    "至引号中间。";

CustomCheckBox *makeSwitch(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new CustomCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFixedHeight(30);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// Where a caret goes when its text is typeset: into the same paragraph (counting the lines
// that are not blank), after as many of that paragraph's characters that are not white
// space as it had before it, and after the white space that followed the last of them as
// far as typesetting keeps it (inside the paragraph, not at its end); at a paragraph's
// start that is before its first character, after the new indentation.
struct PlacedCaret
{
    int position = 0;
    // The caret was on a blank line, a paragraph just begun with Enter, which typesetting
    // drops: position is the end of the paragraph before it.
    bool onBlankLine = false;
};

PlacedCaret placeTypesetCaret(const QString &text, int position, const QString &typeset)
{
    position = qBound(0, position, int(text.size()));
    const qsizetype lineStart = position == 0 ? 0 : text.lastIndexOf(u'\n', position - 1) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', position);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QString line = text.mid(lineStart, lineEnd - lineStart);
    const bool blank = line.trimmed().isEmpty();
    int paragraph = 0;
    const QStringList linesBefore = text.left(lineStart).split(u'\n');
    for (const QString &before : linesBefore)
        paragraph += !before.trimmed().isEmpty();
    int kept = 0;
    // The white space between the last kept character and the caret; typesetting keeps it
    // only when more of the paragraph follows the caret.
    int spaces = 0;
    for (qsizetype i = lineStart; i < position; ++i) {
        const bool space = text.at(i).isSpace();
        kept += !space;
        spaces = space ? spaces + 1 : 0;
    }
    bool textFollows = false;
    for (qsizetype i = position; i < lineEnd && !textFollows; ++i)
        textFollows = !text.at(i).isSpace();
    if (kept == 0 || !textFollows)
        spaces = 0;

    // The typeset text's paragraphs, one a line that is not blank.
    int seen = 0;
    int previousEnd = -1;
    for (qsizetype start = 0; start <= typeset.size();) {
        qsizetype end = typeset.indexOf(u'\n', start);
        if (end < 0)
            end = typeset.size();
        qsizetype first = start;
        while (first < end && typeset.at(first).isSpace())
            ++first;
        if (first < end) {
            if (blank && seen == paragraph && previousEnd >= 0)
                return {previousEnd, true};
            if (blank && seen == paragraph)
                return {int(first), false};
            if (seen == paragraph) {
                qsizetype at = first;
                for (int count = kept; at < end && count > 0; ++at)
                    count -= !typeset.at(at).isSpace();
                for (int count = spaces; at < end && count > 0 && typeset.at(at).isSpace(); ++at)
                    --count;
                return {int(at), false};
            }
            ++seen;
            previousEnd = int(end);
        }
        start = end + 1;
    }
    return {int(typeset.size()), blank && previousEnd >= 0};
}

} // namespace

MoreFunctionsWidget::MoreFunctionsWidget(QSharedPointer<OneBook> book, QWidget *parent)
    : InitWidget(parent)
    , m_book(std::move(book))
{
    setObjectName(QStringLiteral("MoreFunctionsWidget"));
    resize(260, 441);
    auto *widgetLayout = new QVBoxLayout(this);
    widgetLayout->setObjectName(QStringLiteral("widgetLayout"));
    widgetLayout->setSpacing(0);
    widgetLayout->setContentsMargins(0, 0, 0, 0);
    auto *toolLayout = new QHBoxLayout();
    toolLayout->setObjectName(QStringLiteral("toolLayout"));
    toolLayout->setContentsMargins(5, 5, 5, toolLayout->contentsMargins().bottom());
    toolLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *hideButton = new SvgPushButton(this);
    hideButton->setObjectName(QStringLiteral("hideButton"));
    hideButton->setFixedSize(24, 24);
    hideButton->setSvgFile(QStringLiteral(":/res/svg/ic_back.svg"));
    hideButton->setToolTip(QStringLiteral("隐藏"));
    m_hideButton = hideButton;
    toolLayout->addWidget(hideButton);
    widgetLayout->addLayout(toolLayout);

    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 260, 400);
    auto *scrollLayout = new QVBoxLayout(contents);
    scrollLayout->setObjectName(QStringLiteral("scrollLayout"));
    scrollLayout->setSpacing(0);
    scrollLayout->setContentsMargins(5, 5, 5, 0);
    auto *functionWidget = new FlowWidget(contents);
    functionWidget->setObjectName(QStringLiteral("functionWidget"));
    functionWidget->setMinimumHeight(50);
    m_functionWidget = functionWidget;
    scrollLayout->addWidget(functionWidget);
    auto *divider1 = new CustomLine(contents);
    divider1->setObjectName(QStringLiteral("divider_1"));
    divider1->setFrameShape(QFrame::HLine);
    divider1->setFixedHeight(5);
    divider1->setLineWidth(1);
    scrollLayout->addWidget(divider1);
    m_focusMode = makeSwitch(contents, "focusMode", QStringLiteral("专注模式"));
    m_autoSensitive = makeSwitch(contents, "autoSensitive", QStringLiteral("实时敏感词检测"));
    scrollLayout->addWidget(m_focusMode);
    scrollLayout->addWidget(m_autoSensitive);
    auto *completeLayout = new QHBoxLayout();
    completeLayout->setObjectName(QStringLiteral("autoDialogCompleteLayout"));
    completeLayout->setSpacing(0);
    m_tipButton = new SvgToolButton(contents);
    m_tipButton->setObjectName(QStringLiteral("autoDialogCompleteTipButton"));
    m_tipButton->setSvgFile(QStringLiteral(":/res/svg/ic_msg.svg"));
    m_autoDialogComplete =
        makeSwitch(contents, "autoDialogComplete", QStringLiteral("成对标点自动补全"));
    m_autoDialogComplete->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    completeLayout->addWidget(m_tipButton);
    completeLayout->addWidget(m_autoDialogComplete);
    scrollLayout->addLayout(completeLayout);
    auto *divider2 = new CustomLine(contents);
    divider2->setObjectName(QStringLiteral("divider_2"));
    divider2->setFrameShape(QFrame::HLine);
    divider2->setFixedHeight(15);
    divider2->setLineWidth(10);
    scrollLayout->addWidget(divider2);
    scrollLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    scrollArea->setWidget(contents);
    widgetLayout->addWidget(scrollArea);
}

MoreFunctionsWidget::~MoreFunctionsWidget()
{
    EventBus::unsubscribe(this);
    // A fetch of texts for a typesetting still on its way brings nothing more.
    if (m_typesetStop)
        m_typesetStop->store(true);
}

void MoreFunctionsWidget::setConfirm(Confirm confirm)
{
    m_confirm = std::move(confirm);
}

void MoreFunctionsWidget::setDialogRunner(DialogRunner runner)
{
    m_dialogRunner = std::move(runner);
}

void MoreFunctionsWidget::setTypingEditor(TypingEditor editor)
{
    m_typingEditor = std::move(editor);
}

SvgToolButton *MoreFunctionsWidget::createFunctionButton(const QString &text, const QString &svg)
{
    auto *button = new SvgToolButton(this);
    button->setFixedSize(70, 60);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(24, 24));
    button->setText(text);
    button->setSvgFile(svg);
    return button;
}

void MoreFunctionsWidget::init()
{
    EventBus::subscribe(this, {BusEvent::writingLockChanged});
    auto *flow = static_cast<FlowWidget *>(m_functionWidget);
    flow->getFlowLayout()->setContentsMargins(0, 5, 0, 5);
    flow->getFlowLayout()->setHorizontalSpacing(5);
    flow->getFlowLayout()->setVerticalSpacing(5);
    m_lockButton =
        createFunctionButton(QStringLiteral("码字锁定"), QStringLiteral(":/res/svg/ic_lock.svg"));
    m_lockButton->setCheckable(true);
    m_sensitiveButton = createFunctionButton(QStringLiteral("敏感词处理"),
                                             QStringLiteral(":/res/svg/ic_search_h.svg"));
    m_searchButton = createFunctionButton(QStringLiteral("全书检索"),
                                          QStringLiteral(":/res/svg/ic_full_text_search.svg"));
    m_typesetButton = createFunctionButton(QStringLiteral("全书排版"),
                                           QStringLiteral(":/res/svg/ic_typeset_book.svg"));
    m_quickInputButton = createFunctionButton(QStringLiteral("快捷输入"),
                                              QStringLiteral(":/res/svg/ic_quick_input.svg"));
    for (SvgToolButton *button :
         {m_lockButton, m_sensitiveButton, m_searchButton, m_typesetButton, m_quickInputButton})
        flow->addWidget(button);

    connect(static_cast<SvgPushButton *>(m_hideButton), &QPushButton::clicked, this,
            &MoreFunctionsWidget::onHideButton);
    connect(m_lockButton, &QAbstractButton::clicked, this, &MoreFunctionsWidget::onLockButton);
    connect(m_sensitiveButton, &QAbstractButton::clicked, this,
            &MoreFunctionsWidget::dealSensitive);
    connect(m_searchButton, &QAbstractButton::clicked, this,
            [this] { BookSearchOpener::open(m_book, QString(), this); });
    connect(m_typesetButton, &QAbstractButton::clicked, this, &MoreFunctionsWidget::typesetBook);
    connect(m_quickInputButton, &QAbstractButton::clicked, this,
            &MoreFunctionsWidget::openQuickInput);
    connect(m_tipButton, &QAbstractButton::clicked, this,
            &MoreFunctionsWidget::showDialogCompleteHelp);

    // Each switch shows its setting before its handler is connected.
    m_focusMode->setChecked(SettingUtil::getFocusMode());
    connect(m_focusMode, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setFocusMode(on);
        EventBus::post(BusEvent::editStyleChanged, &on);
    });
    m_autoSensitive->setChecked(SettingUtil::getCheckSensitive());
    connect(m_autoSensitive, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setCheckSensitive(on);
        EventBus::post(BusEvent::editStyleChanged, &on);
    });
    m_autoDialogComplete->setChecked(SettingUtil::getAutoDialogComplete());
    connect(m_autoDialogComplete, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setAutoDialogComplete(on);
        EventBus::post(BusEvent::editBehaviorChanged, &on);
    });
}

void MoreFunctionsWidget::showEvent(QShowEvent *event)
{
    InitWidget::showEvent(event);
    refreshLockButton();
}

void MoreFunctionsWidget::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg);
    if (event == BusEvent::writingLockChanged)
        refreshLockButton();
}

void MoreFunctionsWidget::refreshLockButton()
{
    if (!m_lockButton)
        return;
    const bool locked = EditPageLock::isLocked();
    m_lockButton->setChecked(locked);
    m_lockButton->setSvgFile(locked ? QStringLiteral(":/res/svg/ic_unlock.svg")
                                    : QStringLiteral(":/res/svg/ic_lock.svg"));
    m_lockButton->setText(locked ? QStringLiteral("解除锁定") : QStringLiteral("码字锁定"));
}

bool MoreFunctionsWidget::confirm(const QString &title, const QString &text)
{
    if (m_confirm)
        return m_confirm(title, text);
    BaseDialog *dialog = DialogUtil::createBaseDialog(window(), title, text, true, true, false, 0,
                                                      false, QString(), 1, 100);
    const QPointer<BaseDialog> guard(dialog);
    const int result = dialog->exec();
    delete guard.data();
    return result == QDialog::Accepted;
}

void MoreFunctionsWidget::runDialog(QWidget *dialog)
{
    if (m_dialogRunner) {
        m_dialogRunner(dialog);
        return;
    }
    if (auto *modal = qobject_cast<QDialog *>(dialog))
        modal->exec();
}

void MoreFunctionsWidget::onLockButton()
{
    m_lockButton->setChecked(EditPageLock::isLocked());
    if (m_lockButton->isChecked()) {
        releaseLock();
    } else if (QWidget *dialog = EditPageLock::createStartDialog(window())) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (m_dialogRunner)
            m_dialogRunner(dialog);
        else if (auto *modal = qobject_cast<QDialog *>(dialog))
            modal->open();
        else
            dialog->show();
    }
    m_lockButton->setChecked(EditPageLock::isLocked());
}

int MoreFunctionsWidget::unlockUnits(bool isTime, qint64 remaining)
{
    const float unit = isTime ? 900000.0f : 1000.0f;
    return int(std::ceil(float(remaining) / unit));
}

void MoreFunctionsWidget::releaseLock()
{
    if (!EditPageLock::isLocked())
        return;
    const bool isTime = EditPageLock::lockType() == EditPageLock::Time;
    const int units = unlockUnits(isTime, EditPageLock::lockCount());
    if (!confirm(QStringLiteral("解除码字锁定"),
                 QStringLiteral("您是否花费 %1 枚硬币解除码字锁定？").arg(units * 2)))
        return;
    const QPointer<MoreFunctionsWidget> self(this);
    EditPageCloud::instance()->cancelWordLock(
        isTime, units, [self](bool ok, const QString &message) {
            // A reply after the panel is gone is dropped.
            if (!self)
                return;
            if (ok) {
                EditPageLock::stopLock();
            } else {
                PlainToast::show(self, QStringLiteral("解除码字锁定失败，") + message,
                                 ToastType::Error, ToastPos::TopCenter, 4000);
            }
            self->refreshLockButton();
        });
}

void MoreFunctionsWidget::dealSensitive()
{
    if (!confirm(QStringLiteral("敏感词处理"),
                 QStringLiteral("是否处理当前编辑的章节的敏感词？\n系统将会在敏感词中间自动添加"
                                "字符进行隔离。\n如：“敏感词”将被替换为“敏.感.词”。")))
        return;
    EventBus::post(BusEvent::dealSensitive, m_book.data());
}

void MoreFunctionsWidget::openQuickInput()
{
    auto *dialog = new QuickInputSettingDialog(m_book, window());
    const QPointer<QuickInputSettingDialog> guard(dialog);
    runDialog(dialog);
    delete guard.data();
    EventBus::post(BusEvent::quickInputChanged, m_book.data());
}

void MoreFunctionsWidget::showDialogCompleteHelp()
{
    BaseDialog *dialog = DialogUtil::createBaseDialog(window(), QStringLiteral("对话标点自动补全"),
                                                      QString::fromUtf8(HelpText), true, false,
                                                      false, 0, false, QString(), 1, 100);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

MoreFunctionsWidget::TypesetOutcome
MoreFunctionsWidget::typesetWorker(const QList<FullTextSearchJob::Entry> &entries,
                                   const std::function<void(const QString &)> &onChapter)
{
    TypesetOutcome outcome;
    const bool firstIndent = SettingUtil::getFirstIndent();
    const bool blankLine = SettingUtil::getTypesetMoreLine();
    for (const FullTextSearchJob::Entry &entry : entries) {
        const QSharedPointer<OneChapter> &chapter = entry.chapter;
        // A pull meanwhile may have left a text in the cloud too.
        if (entry.inCloud || chapter->isTextOnlyInCloud()) {
            outcome.inCloud << entry.name;
            continue;
        }
        if (onChapter)
            onChapter(chapter->name());
        const QString text = chapter->getText();
        // A text that cannot be read is never typeset into an empty one.
        if (text.isNull()) {
            qCWarning(lcEditPage).noquote()
                << "MoreFunctionsWidget::typesetWorker: unreadable:" << entry.name
                << chapter->lastError();
            outcome.unreadable << entry.name;
            continue;
        }
        if (!chapter->setText(Utils::typesetText(text, firstIndent, blankLine), QVariant(),
                              QDateTime(), true)) {
            const QString error = chapter->lastError();
            qCWarning(lcEditPage).noquote()
                << "MoreFunctionsWidget::typesetWorker: not stored:" << entry.name << error;
            outcome.failed << entry.name;
            outcome.diskFull = outcome.diskFull || DBUtil::isDiskFull(error);
            continue;
        }
        ++outcome.written;
        EventBus::post(BusEvent::chapterTextChanged, chapter.data());
    }
    return outcome;
}

// What a typesetting holds from its confirmation to its end.
struct MoreFunctionsWidget::TypesetRun
{
    QPointer<LoadingDialog> loading;
    // The editor typed into, its text and caret at the confirmation; null when there is
    // none, or it held no text of its chapter's then.
    QPointer<ChapterEdit> typing;
    QString typingText;
    int typingCaret = 0;
    // Waits (off the GUI thread) until the open editors' typing is stored.
    std::function<void()> stored;
};

void MoreFunctionsWidget::typesetBook()
{
    // The click on the button left the keyboard with the panel. Whichever the answer, the
    // author types on in the editor of the current tab: the confirmation gives the keyboard
    // back to it, and it has it again when the confirmation has gone.
    const QPointer<ChapterEdit> typing = m_typingEditor ? m_typingEditor() : nullptr;
    if (typing)
        typing->setFocus(Qt::OtherFocusReason);
    const bool accepted =
        confirm(QStringLiteral("全书排版"), QStringLiteral("您是否确定重新排版所有章节？"));
    if (typing)
        typing->setFocus(Qt::OtherFocusReason);
    if (!accepted)
        return;
    const auto run = QSharedPointer<TypesetRun>::create();
    // The caret of the editor typed into follows its text into the typeset one, so the
    // held keys go on where the author was typing.
    if (typing && !typing->holdsNoText()) {
        run->typing = typing;
        run->typingText = typing->toPlainText();
        run->typingCaret = typing->textCursor().position();
    }
    // The open chapters are typeset from what their editors show: their typing goes to the
    // book first, at once. The keys typed while the run rewrites them are held by the
    // indicator (a click into the text included) and go into the editor once it has shown
    // the typeset text.
    run->stored = OpenEditors::storeUnsavedText(m_book);
    run->loading = LoadingDialog::showLoading(window(), QStringLiteral("排版中..."),
                                              LoadingDialog::Keys::Hold);
    // A text still in the cloud is typeset once it is here, as the book-wide search
    // searches it.
    if (m_typesetStop)
        m_typesetStop->store(true);
    m_typesetStop = DeletionTexts::makeStop();
    const QPointer<MoreFunctionsWidget> self(this);
    BookCloudTexts::fetch(m_book, m_typesetStop,
                          [self, run](const QList<FullTextSearchJob::Entry> &entries,
                                      const DeletionTexts::Outcome &fetched) {
                              if (self)
                                  self->startTypesetJob(run, entries, fetched);
                          });
}

void MoreFunctionsWidget::startTypesetJob(const QSharedPointer<TypesetRun> &run,
                                          QList<FullTextSearchJob::Entry> entries,
                                          const DeletionTexts::Outcome &fetched)
{
    m_typesetStop.reset();
    // A tab marked 只读 is the author's word that its chapter stays as it is.
    QStringList marked;
    for (const FullTextSearchJob::Entry &entry :
         FullTextSearchJob::takeMarkedReadOnly(m_book.data(), entries))
        marked << entry.name;
    const auto outcome = QSharedPointer<TypesetOutcome>::create();
    const QSharedPointer<OneBook> book = m_book;
    const QPointer<LoadingDialog> loading = run->loading;
    const std::function<void()> stored = run->stored;
    LambdaThread::start(
        // The job holds the book (and, through entries, every chapter) to its end.
        [book, entries, loading, stored, outcome] {
            // The stores were queued on the pool before this job, so none waits behind it.
            if (stored)
                stored();
            *outcome = typesetWorker(entries, [loading](const QString &name) {
                // The dialog is touched only on the GUI thread.
                QMetaObject::invokeMethod(qApp, [loading, name] {
                    if (loading)
                        loading->setText(name);
                });
            });
        },
        this,
        [this, run, outcome, marked, why = fetched.failure] {
            typesetEnded(*run, *outcome, marked, why);
        });
}

void MoreFunctionsWidget::typesetEnded(const TypesetRun &run, const TypesetOutcome &outcome,
                                       const QStringList &marked, DeletionTexts::Failure why)
{
    ChapterEdit *const typing = run.typing;
    if (typing && !typing->holdsNoText()) {
        const QString now = typing->toPlainText();
        QTextCursor caret = typing->textCursor();
        if (now == run.typingText) {
            caret.setPosition(qMin(run.typingCaret, int(now.size())));
        } else {
            const PlacedCaret placed = placeTypesetCaret(run.typingText, run.typingCaret, now);
            caret.setPosition(placed.position);
            // The keys typed meanwhile go into the paragraph the author had begun, opened
            // again as Enter opens one; a read-only editor takes none of them.
            if (placed.onBlankLine && run.loading && run.loading->holdsKeys() &&
                typing->takesText())
                caret.insertText(TypingAids::enterInsertion(SettingUtil::getTypesetMoreLine(),
                                                            SettingUtil::getFirstIndent()));
        }
        typing->setTextCursor(caret);
        // The held keys follow the keyboard: into this editor, whatever the run or a click
        // on the indicator did to the focus.
        typing->setFocus(Qt::OtherFocusReason);
    }
    if (run.loading)
        run.loading->close();
    // Every chapter left as it was is named, by why; only the author's 只读 is no failure.
    QStringList left;
    if (!outcome.inCloud.isEmpty()) {
        const QString advice = DeletionTexts::advice(why);
        left << QStringLiteral("内容未能从云端下载的章节未排版：%1")
                        .arg(ChapterNames::bracketed(outcome.inCloud, kNamed)) +
                    (advice.isEmpty() ? QString() : QStringLiteral("，") + advice);
    }
    if (!outcome.unreadable.isEmpty())
        left << QStringLiteral("内容无法读取的章节未排版：%1")
                    .arg(ChapterNames::bracketed(outcome.unreadable, kNamed));
    if (!outcome.failed.isEmpty())
        left << QStringLiteral("保存失败的章节未排版%1：%2")
                    .arg(outcome.diskFull ? QStringLiteral("（%1）").arg(DBUtil::diskFullText())
                                          : QString(),
                         ChapterNames::bracketed(outcome.failed, kNamed));
    const bool failed = !left.isEmpty();
    if (!marked.isEmpty())
        left << QStringLiteral("已设为只读的章节未排版：%1")
                    .arg(ChapterNames::bracketed(marked, kNamed));
    if (failed) {
        qCWarning(lcEditPage).noquote()
            << "MoreFunctionsWidget::typesetBook: not typeset:" << outcome.inCloud
            << outcome.unreadable << outcome.failed;
    }
    // "全书排版完成" only when every chapter was; otherwise first how many were and were not.
    const qsizetype notTypeset =
        outcome.inCloud.size() + outcome.unreadable.size() + outcome.failed.size() + marked.size();
    QString told = QStringLiteral("全书排版完成");
    if (notTypeset > 0) {
        told = (outcome.written > 0
                    ? QStringLiteral("全书排版：已排版%1章，%2章未排版：").arg(outcome.written)
                    : QStringLiteral("全书排版：没有章节被排版，%2章未排版："))
                   .arg(notTypeset) +
               left.join(QStringLiteral("；"));
    }
    // Chapter names are shown as written.
    PlainToast::show(parentWidget() ? parentWidget() : this, told,
                     failed ? ToastType::Error : ToastType::Success, ToastPos::TopCenter, 4000);
    Q_EMIT typesetFinished();
}
