#include "tests/editpage/editpagefixture.h"

#include "core/busevent.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "editor/typingaids.h"
#include "editpage/booksearchopener.h"
#include "editpage/fulltextsearchjob.h"
#include "editpage/morefunctionswidget.h"
#include "lock/lockutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/toastdialog.h"
#include "widgets/customcheckbox.h"
#include "widgets/svgtoolbutton.h"

#include <QMenu>

using namespace EditorFixture;
using namespace EditPageFixture;

// The tool panel: the unlock price, whole-book typesetting, its switches and
// commands, each as the author meets them.
class TestMoreFunctions : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;

    static qint64 historyRows(const QSharedPointer<OneBook> &book)
    {
        return BookFixture::scalar(BookFixture::pathOf(book),
                                   QStringLiteral("select count(*) from PnText"));
    }
    // A save of the open chapter that has not ended: the whole-book typesetting waits for it
    // before it reads a chapter, so the run is held at a known step until release. The held
    // run takes a thread of the global pool: the pool gets one more meanwhile, so that all
    // else (the painting of the busy indicator among it) runs on one CPU too.
    class SaveInFlight
    {
    public:
        explicit SaveInFlight(ChapterEdit *editor)
            : m_lane(editor->saveLane())
            , m_turn(m_lane->takeTurn())
        {
            m_pool->setMaxThreadCount(m_threads + 1);
        }
        ~SaveInFlight() { release(); }
        void release()
        {
            if (std::exchange(m_released, true))
                return;
            m_lane->runInTurn(m_turn, [](ChapterSaveChain &) {});
            m_pool->setMaxThreadCount(m_threads);
        }

    private:
        QSharedPointer<ChapterSaveLane> m_lane;
        quint64 m_turn;
        QThreadPool *m_pool = QThreadPool::globalInstance();
        const int m_threads = m_pool->maxThreadCount();
        bool m_released = false;
    };
    // Runs its work once, on the event loop, after a confirmation dialog has shown: the
    // dialog's own loop is running by then.
    class WhenShown : public QObject
    {
    public:
        explicit WhenShown(std::function<void(BaseDialog *)> work)
            : m_work(std::move(work))
        {
            qApp->installEventFilter(this);
        }
        ~WhenShown() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *dialog = qobject_cast<BaseDialog *>(watched);
            if (dialog && event->type() == QEvent::Show && m_work) {
                QMetaObject::invokeMethod(
                    this,
                    [this, dialog = QPointer<BaseDialog>(dialog)] {
                        if (dialog && m_work)
                            std::exchange(m_work, {})(dialog);
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }

    private:
        std::function<void(BaseDialog *)> m_work;
    };
    // The texts of the toasts showing over the widget or within it.
    static QStringList toastTexts(QWidget *over)
    {
        QStringList texts;
        for (ToastDialog *toast : over->window()->findChildren<ToastDialog *>())
            if (!toast->isClosing())
                texts << toast->text();
        return texts;
    }
    // The busy indicator showing over the page's window holds a key typed while it shows.
    static bool indicatorHoldsKeys(QWidget *window)
    {
        for (LoadingDialog *loading : window->findChildren<LoadingDialog *>())
            if (loading->isVisible() && loading->holdsKeys())
                return true;
        return false;
    }
    // Typesetting indents and spaces paragraphs; the cloud answers at once.
    static void setUpTypesetting()
    {
        SettingUtil::setFirstIndent(true);
        SettingUtil::setTypesetMoreLine(true);
        EditPageCloud::setInstance(std::make_shared<FakeCloud>());
    }
    // What 全书排版 tells over a book of total chapters, left of them not typeset for the
    // reasons given: "全书排版完成" only when every chapter was typeset.
    static QString typesetTold(qsizetype total, qsizetype left, const QString &reasons)
    {
        if (left == 0)
            return QStringLiteral("全书排版完成");
        if (left == total)
            return QStringLiteral("全书排版：没有章节被排版，%1章未排版：").arg(left) + reasons;
        return QStringLiteral("全书排版：已排版%1章，%2章未排版：").arg(total - left).arg(left) +
               reasons;
    }
    // 90 chapters of 40 paragraphs each, added to the book's second volume: a typesetting
    // long enough to type through. Empty when one could not be made.
    static QList<QSharedPointer<OneChapter>> addLongChapters(const QSharedPointer<OneBook> &book)
    {
        const QSharedPointer<OneSubsection> volume = book->getSubsections(false).at(1);
        QString paragraphs;
        for (int line = 0; line < 40; ++line)
            paragraphs += QStringLiteral("这是第%1段，写得不长也不短。\n").arg(line);
        QList<QSharedPointer<OneChapter>> chapters;
        for (int n = 1; n <= 90; ++n) {
            const QSharedPointer<OneChapter> chapter =
                CatalogueFixture::append(volume, QStringLiteral("卷中%1章").arg(n));
            if (!chapter || !chapter->setText(paragraphs + QStringLiteral("末段")))
                return {};
            chapters << chapter;
        }
        return chapters;
    }
    // Opens the chapter on the host's page, the tool panel in view and the keyboard in the
    // chapter's editor; null when any of it failed.
    static ChapterEdit *openWithToolPanel(Host &host, const QSharedPointer<OneChapter> &chapter)
    {
        if (!host.open())
            return nullptr;
        host.page->openChapter(chapter);
        if (host.page->getEditWidgets().isEmpty())
            return nullptr;
        ChapterEdit *editor = host.page->getEditWidgets().first()->currentEdit();
        auto *functions = host.page->findChild<QAbstractButton *>(QStringLiteral("functions"));
        if (!editor || !functions)
            return nullptr;
        QTest::mouseClick(functions, Qt::LeftButton);
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        const bool shown = QTest::qWaitFor(
            [panel] { return panel->typesetButton() && panel->typesetButton()->isVisible(); });
        return shown && focusEditor(editor) ? editor : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_book = CatalogueFixture::makeBook();
        QVERIFY(m_book);
    }
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        SettingUtil::setValue(QStringLiteral("EditPage"), QStringLiteral("firstIndent"),
                              QVariant());
        SettingUtil::setValue(QStringLiteral("EditPage"), QStringLiteral("typesetMoreLine"),
                              QVariant());
        BookSearchOpener::setOpener({});
        LockUtil::resetForTests();
        EditPageCloud::setInstance(nullptr);
        m_book.clear();
    }

    void unlockPrice_data()
    {
        QTest::addColumn<bool>("isTime");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<int>("coins");
        QTest::newRow("20 minutes") << true << qint64(20 * 60000) << 4;
        QTest::newRow("exactly 15 minutes") << true << qint64(15 * 60000) << 2;
        QTest::newRow("one millisecond") << true << qint64(1) << 2;
        QTest::newRow("2001 words") << false << qint64(2001) << 6;
        QTest::newRow("2000 words") << false << qint64(2000) << 4;
    }
    void unlockPrice()
    {
        QFETCH(bool, isTime);
        QFETCH(qint64, remaining);
        QFETCH(int, coins);
        QCOMPARE(MoreFunctionsWidget::unlockUnits(isTime, remaining) * 2, coins);
    }

    void typesetWorker_data()
    {
        QTest::addColumn<bool>("settingsOn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both off") << false << "一段\n二段";
        QTest::newRow("both on") << true << "　　一段\n\n　　二段";
    }
    void typesetWorker()
    {
        QFETCH(bool, settingsOn);
        QFETCH(QString, expected);
        SettingUtil::setFirstIndent(settingsOn);
        SettingUtil::setTypesetMoreLine(settingsOn);
        const auto outline = addOutline(m_book, QStringLiteral("大纲一"));
        const auto cloudOnly = chapterNamed(m_book, QStringLiteral("第4章"));
        cloudOnly->setYunId(5);
        cloudOnly->setTextUpdatedAt(QDateTime());
        QVERIFY(cloudOnly->isTextOnlyInCloud());
        const QString raw = QStringLiteral("  一段  \n\n\n 二段");
        QVERIFY(chapterNamed(m_book, QStringLiteral("第1章"))->setText(raw));
        QVERIFY(outline->setText(raw));

        const QList<FullTextSearchJob::Entry> entries = FullTextSearchJob::entries(m_book);
        const int chapters = int(entries.size());
        const qint64 rowsBefore = historyRows(m_book);
        BusProbe probe({BusEvent::chapterTextChanged});
        QStringList named;
        const MoreFunctionsWidget::TypesetOutcome outcome = MoreFunctionsWidget::typesetWorker(
            entries, [&named](const QString &name) { named << name; });
        const int written = outcome.written;
        QCOMPARE(written, chapters - 1);
        QCOMPARE(outcome.inCloud, QStringList{QStringLiteral("第4章")});
        QVERIFY(outcome.unreadable.isEmpty());
        QVERIFY(outcome.failed.isEmpty());
        QCOMPARE(probe.count(BusEvent::chapterTextChanged), chapters - 1);
        QVERIFY(!probe.payloads.contains(cloudOnly.data()));
        QVERIFY(!named.contains(QStringLiteral("第4章")));
        QVERIFY(named.contains(QStringLiteral("大纲一")));
        QCOMPARE(chapterNamed(m_book, QStringLiteral("第1章"))->getText(), expected);
        QCOMPARE(outline->getText(), expected);
        // Every rewritten chapter kept its old text as a version first.
        QVERIFY(historyRows(m_book) >= rowsBefore + written);
        const auto reopened = BookFixture::reopen(m_book);
        QCOMPARE(reopened->getChapterById(outline->id().toLongLong())->getText(), expected);
    }

    // A book of 90 chapters typeset as a whole while the author types on in one of them
    // from the moment of the confirmation, one key every 10 ms through the window, to
    // twenty keys after the run. Every key is in the editor once, in order, where the
    // author was typing in the typeset text, and the book holds what the editor shows.
    void typingGoesOnThroughTheTypesetting_data()
    {
        QTest::addColumn<int>("open"); // the chapter typed into, counted from 0
        QTest::addColumn<QString>("caretAfter");
        QTest::newRow("first chapter, at the end") << 0 << "末段";
        QTest::newRow("last chapter, at the end") << 89 << "末段";
        QTest::newRow("last chapter, mid-text") << 89 << "第20段";
    }
    void typingGoesOnThroughTheTypesetting()
    {
        QFETCH(int, open);
        QFETCH(QString, caretAfter);
        setUpTypesetting();
        const QList<QSharedPointer<OneChapter>> chapters = addLongChapters(m_book);
        QVERIFY(!chapters.isEmpty());
        const QSharedPointer<OneChapter> typedInto = chapters.at(open);
        const QString before = typedInto->getText();

        Host host(m_book);
        ChapterEdit *editor = openWithToolPanel(host, typedInto);
        QVERIFY(editor);
        QCOMPARE(editor->toPlainText(), before);
        QTextCursor caret = editor->textCursor();
        caret.setPosition(int(before.indexOf(caretAfter) + caretAfter.size()));
        editor->setTextCursor(caret);
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        panel->setConfirm([](const QString &, const QString &) { return true; });
        QSignalSpy finished(panel, &MoreFunctionsWidget::typesetFinished);
        QWindow *window = host.windowHandle();
        QVERIFY(window);

        QString keys;
        for (int piece = 1; piece <= 999; ++piece)
            keys += QStringLiteral("k%1.").arg(piece, 3, 10, QLatin1Char('0'));
        qsizetype sent = 0;
        qsizetype sentAtEnd = -1;
        // The run waits for the chapter's save until the author has typed this many keys.
        constexpr qsizetype typedWhileHeld = 20;
        bool heldWhileRunning = false;
        SaveInFlight hold(editor);
        QTimer typist;
        typist.setInterval(10);
        const auto typeOne = [&] {
            // Through the window, to whatever holds the keyboard.
            QTest::keyClick(window, keys.at(sent).toLatin1());
            ++sent;
            if (sent == typedWhileHeld) {
                // The keys typed so far came while the run rewrote the book: the indicator
                // holds them, and the editor shows the text as it was.
                heldWhileRunning = finished.isEmpty() && indicatorHoldsKeys(&host) &&
                                   editor->toPlainText() == before;
                hold.release();
            }
            if (sentAtEnd < 0 && !finished.isEmpty())
                sentAtEnd = sent;
            if ((sentAtEnd >= 0 && sent >= sentAtEnd + 20) || sent == keys.size())
                typist.stop();
        };
        QObject::connect(&typist, &QTimer::timeout, typeOne);
        panel->typesetButton()->click();
        typist.start();
        QTRY_VERIFY_WITH_TIMEOUT(!typist.isActive(), 120000);
        QVERIFY2(heldWhileRunning, "the keys typed during the run were not held for the editor");
        const QString typed = keys.left(sent);

        QVERIFY(settle(editor));
        const QString typeset = Utils::typesetText(before, true, true);
        QString expected = typeset;
        expected.insert(typeset.indexOf(caretAfter) + caretAfter.size(), typed);
        QCOMPARE(editor->toPlainText(), expected);
        QCOMPARE(typedInto->getText(), expected);
        // The other chapters were typeset as ever.
        QCOMPARE(chapters.at(open == 0 ? 1 : 0)->getText(), typeset);
    }

    // The whole-book typesetting as the author meets it: a click on 全书排版, the real
    // confirmation answered with the mouse, and typing on at once through the window: right
    // after the answer (before the confirmation has let go of the panel), during the run (in
    // one row after a click back into the text, which lands on the busy indicator) and after
    // it. Every key goes into the editor typed into, in order, where the author was typing in
    // the typeset text, and the book holds what the editor shows.
    void keysAfterTheConfirmation_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("clickBack");
        QTest::addColumn<QString>("caretAt"); // the caret right before it, or after it
        QTest::addColumn<bool>("caretAfter");
        QTest::addColumn<bool>("enter");       // Enter pressed there before 全书排版
        QTest::addColumn<QString>("atAnswer"); // keys typed right after the answer
        QTest::newRow("确定, then keys") << true << false << "末段" << true << false << "ab";
        QTest::newRow("确定, a click back into the text, then keys")
            << true << true << "第5段，写得" << true << false << "ab";
        QTest::newRow("取消, then keys")
            << false << false << "第5段，写得" << true << false << "ab";
        QTest::newRow("确定, caret at a paragraph's start")
            << true << false << "这是第3段" << false << false << "";
        QTest::newRow("确定, a click back, caret at a paragraph's start")
            << true << true << "这是第3段" << false << false << "";
        QTest::newRow("确定, caret right after Enter")
            << true << false << "这是第3段，写得不长也不短。" << true << true << "";
    }
    void keysAfterTheConfirmation()
    {
        QFETCH(bool, accept);
        QFETCH(bool, clickBack);
        QFETCH(QString, caretAt);
        QFETCH(bool, caretAfter);
        QFETCH(bool, enter);
        QFETCH(QString, atAnswer);
        setUpTypesetting();
        const QList<QSharedPointer<OneChapter>> chapters = addLongChapters(m_book);
        QVERIFY(!chapters.isEmpty());
        const QSharedPointer<OneChapter> typedInto = chapters.at(44);
        const QString before = typedInto->getText();

        Host host(m_book);
        ChapterEdit *editor = openWithToolPanel(host, typedInto);
        QVERIFY(editor);
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        QCOMPARE(editor->toPlainText(), before);
        const int caretPosition = int(before.indexOf(caretAt) + (caretAfter ? caretAt.size() : 0));
        QTextCursor caret = editor->textCursor();
        caret.setPosition(caretPosition);
        editor->setTextCursor(caret);
        QWindow *window = host.windowHandle();
        QVERIFY(window);
        const auto type = [window](const QString &keys) {
            for (const QChar key : keys)
                QTest::keyClick(window, key.toLatin1());
        };
        const QString enterText = TypingAids::enterInsertion(true, true);
        if (enter) {
            QTest::keyClick(window, Qt::Key_Return);
            QCOMPARE(editor->toPlainText(), QString(before).insert(caretPosition, enterText));
        }
        QSignalSpy finished(panel, &MoreFunctionsWidget::typesetFinished);

        // The confirmation is answered with the mouse once it has shown, and the first keys
        // follow at once.
        bool answered = false;
        WhenShown answer([&](BaseDialog *dialog) {
            auto *button = dialog->findChild<QPushButton *>(accept ? QStringLiteral("sure")
                                                                   : QStringLiteral("cancel"));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            answered = true;
            type(atAnswer);
        });
        QTest::mouseClick(panel->typesetButton(), Qt::LeftButton);
        QVERIFY(answered);
        // The run's end cannot have been taken up before these keys: the event loop has not
        // run again since the answer, but for the click's own turn.
        if (clickBack) {
            const QPoint at =
                editor->viewport()->mapTo(editor->window(), editor->cursorRect().center());
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        }
        QVERIFY2(finished.isEmpty(), "the typesetting ended before the author typed");
        type(QStringLiteral("cd"));
        // Each key click lets the event loop run, so the end may come within one.
        if (accept)
            QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(editor->hasFocus(), 20000);
        type(QStringLiteral("ef"));
        const QString typed = atAnswer + QStringLiteral("cdef");

        QVERIFY(settle(editor));
        QString expected = before;
        int at = caretPosition;
        if (accept) {
            expected = Utils::typesetText(before, true, true);
            at = int(expected.indexOf(caretAt) + (caretAfter ? caretAt.size() : 0));
        }
        expected.insert(at, (enter ? enterText : QString()) + typed);
        QCOMPARE(editor->toPlainText(), expected);
        QCOMPARE(typedInto->getText(), expected);
    }

    // Keys typed during the whole-book typesetting go in where the caret was in the
    // paragraph, as typesetting rewrites it: after a blank it keeps, before the indentation
    // it adds, before the blanks and blank lines it removes. '|' marks the caret in the text
    // and where the keys are in the typeset text.
    void heldKeysGoWhereTheCaretWas_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("after a space inside a paragraph")
            << QStringLiteral("hello |world") << QStringLiteral("　　hello |world");
        QTest::newRow("between two spaces inside a paragraph")
            << QStringLiteral("hello | world") << QStringLiteral("　　hello | world");
        QTest::newRow("after an ideographic space inside a paragraph")
            << QStringLiteral("你好　|世界") << QStringLiteral("　　你好　|世界");
        QTest::newRow("after a space, blank lines removed before it")
            << QStringLiteral("one\n\n\n\ntwo |three")
            << QStringLiteral("　　one\n\n　　two |three");
        QTest::newRow("after a space, old indentation and trailing blanks replaced")
            << QStringLiteral("　 a b |c  \n\n\nd") << QStringLiteral("　　a b |c\n\n　　d");
        QTest::newRow("after the old indentation")
            << QStringLiteral("  |hello world") << QStringLiteral("　　|hello world");
        QTest::newRow("after a paragraph's trailing spaces")
            << QStringLiteral("hello  |\nworld") << QStringLiteral("　　hello|\n\n　　world");
    }
    void heldKeysGoWhereTheCaretWas()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        setUpTypesetting();
        const int caretPosition = int(text.indexOf(u'|'));
        text.remove(u'|');
        const QSharedPointer<OneChapter> typedInto = chapterNamed(m_book, QStringLiteral("第1章"));
        QVERIFY(typedInto && typedInto->setText(text));

        Host host(m_book);
        ChapterEdit *editor = openWithToolPanel(host, typedInto);
        QVERIFY(editor);
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        QCOMPARE(editor->toPlainText(), text);
        QTextCursor caret = editor->textCursor();
        caret.setPosition(caretPosition);
        editor->setTextCursor(caret);
        panel->setConfirm([](const QString &, const QString &) { return true; });
        QSignalSpy finished(panel, &MoreFunctionsWidget::typesetFinished);
        QWindow *window = host.windowHandle();
        QVERIFY(window);

        // The run waits for the chapter's save: the key comes while it runs, is held by the
        // busy indicator and goes in once the typeset text is shown.
        SaveInFlight hold(editor);
        panel->typesetButton()->click();
        QTest::keyClick(window, 'x');
        QVERIFY(indicatorHoldsKeys(&host));
        QCOMPARE(editor->toPlainText(), text);
        QVERIFY(finished.isEmpty());
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QVERIFY(settle(editor));
        expected.replace(u'|', u'x');
        QCOMPARE(editor->toPlainText(), expected);
        QCOMPARE(typedInto->getText(), expected);
    }

    // The author began a paragraph with Enter, marked the tab 只读 and typed on through the
    // whole-book typesetting. The tab's 只读 keeps its chapter as it is: the run leaves it
    // out and says so; the editor takes none of the held keys, nor the paragraph they would
    // have gone into. The other chapters are typeset.
    void heldKeysStayOutOfAReadOnlyTab()
    {
        setUpTypesetting();
        const QSharedPointer<OneChapter> typedInto = chapterNamed(m_book, QStringLiteral("第1章"));
        const QString text = QStringLiteral("第一段\n第二段");
        QVERIFY(typedInto && typedInto->setText(text));

        Host host(m_book);
        ChapterEdit *editor = openWithToolPanel(host, typedInto);
        QVERIFY(editor);
        EditWidget *pane = host.page->getEditWidgets().first();
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        QTextCursor caret = editor->textCursor();
        caret.setPosition(int(text.indexOf(u'\n')));
        editor->setTextCursor(caret);
        QWindow *window = host.windowHandle();
        QVERIFY(window);
        QTest::keyClick(window, Qt::Key_Return);
        const QString begun =
            QString(text).insert(text.indexOf(u'\n'), TypingAids::enterInsertion(true, true));
        QCOMPARE(editor->toPlainText(), begun);
        QVERIFY(toggleTabReadOnly(pane, typedInto));
        QVERIFY(editor->isReadOnly());
        QVERIFY(focusEditor(editor));
        panel->setConfirm([](const QString &, const QString &) { return true; });
        QSignalSpy finished(panel, &MoreFunctionsWidget::typesetFinished);
        const QSharedPointer<OneChapter> other = chapterNamed(m_book, QStringLiteral("第2章"));
        QVERIFY(other && other->setText(QStringLiteral("  别的一段\n\n\n别的二段")));
        // The paragraph begun is stored: the run waits for no save but the held one.
        QVERIFY(settle(editor));

        SaveInFlight hold(editor);
        panel->typesetButton()->click();
        QTest::keyClick(window, 'x');
        QVERIFY(indicatorHoldsKeys(&host));
        QVERIFY(finished.isEmpty());
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QVERIFY(settle(editor));
        QCOMPARE(editor->toPlainText(), begun);
        QVERIFY(editor->isReadOnly());
        QCOMPARE(typedInto->getText(), begun);
        QCOMPARE(storedText(m_book, typedInto->id().toLongLong()), begun);
        QCOMPARE(other->getText(), QStringLiteral("　　别的一段\n\n　　别的二段"));
        QVERIFY(toastTexts(host.page).contains(
            typesetTold(FullTextSearchJob::entries(m_book).size(), 1,
                        QStringLiteral("已设为只读的章节未排版：【第1章】"))));
    }

    // 全书排版 as the author meets it, on a book where some chapters cannot be typeset: the
    // stored text of one cannot be read, the file refuses the write of another (another
    // program's trigger), the tab of a third is marked 只读. Each is left as it is and named
    // with why; "全书排版完成" stands alone only when every chapter was typeset, and every
    // other chapter is typeset.
    void typesetNamesWhatItLeft_data()
    {
        QTest::addColumn<QString>("unreadable"); // empty: none
        QTest::addColumn<QString>("refused");    // *: every chapter
        QTest::addColumn<bool>("marked");        // the open 第1章's tab is marked 只读
        QTest::addColumn<int>("left");           // chapters not typeset
        QTest::addColumn<QString>("reasons");
        QTest::newRow("every chapter typeset") << ""
                                               << "" << false << 0 << "";
        QTest::newRow("an unreadable chapter")
            << "第2章"
            << "" << false << 1 << "内容无法读取的章节未排版：【第2章】";
        QTest::newRow("a failed write")
            << ""
            << "第3章" << false << 1 << "保存失败的章节未排版：【第3章】";
        QTest::newRow("a 只读 tab") << ""
                                    << "" << true << 1 << "已设为只读的章节未排版：【第1章】";
        QTest::newRow("all three")
            << "第2章"
            << "第3章" << true << 3
            << "内容无法读取的章节未排版：【第2章】；保存失败的章节未排版：【第3章】"
               "；已设为只读的章节未排版：【第1章】";
        QTest::newRow("no chapter typeset") << ""
                                            << "*" << false << -1 << "保存失败的章节未排版：";
    }
    void typesetNamesWhatItLeft()
    {
        QFETCH(QString, unreadable);
        QFETCH(QString, refused);
        QFETCH(bool, marked);
        QFETCH(int, left);
        QFETCH(QString, reasons);
        setUpTypesetting();
        const QString raw = QStringLiteral("  一段\n\n\n二段");
        const QString typeset = QStringLiteral("　　一段\n\n　　二段");
        const QList<FullTextSearchJob::Entry> entries = FullTextSearchJob::entries(m_book);
        for (const FullTextSearchJob::Entry &entry : entries)
            QVERIFY(entry.chapter->setText(raw));
        const QString path = BookFixture::pathOf(m_book);
        if (!unreadable.isEmpty()) {
            // A blob no key decrypts.
            BookFixture::exec(path, QStringLiteral("update PnText set text = ? where id = ?"),
                              {QByteArray(32, 'x'), chapterNamed(m_book, unreadable)->textId()});
        }
        const bool refuseAll = refused == QLatin1String("*");
        if (refuseAll) {
            // Every chapter is left: named, the first three, and counted.
            left = int(entries.size());
            for (const FullTextSearchJob::Entry &entry : entries.mid(0, 3))
                reasons += QStringLiteral("【%1】").arg(entry.name);
            if (entries.size() > 3)
                reasons += QStringLiteral("等");
        }
        if (!refused.isEmpty()) {
            const QString id =
                refuseAll ? QString() : chapterNamed(m_book, refused)->id().toString();
            const auto when = [&](const char *row) {
                return refuseAll ? QStringLiteral("1")
                                 : QStringLiteral("%1.chapId = %2").arg(QLatin1String(row), id);
            };
            BookFixture::exec(path, QStringLiteral("create trigger refuseNew before insert on "
                                                   "PnText when %1 begin select "
                                                   "raise(abort, '拒绝写入'); end")
                                        .arg(when("new")));
            BookFixture::exec(path, QStringLiteral("create trigger refuseChange before update on "
                                                   "PnText when %1 begin select "
                                                   "raise(abort, '拒绝写入'); end")
                                        .arg(when("old")));
        }
        const QString told = typesetTold(entries.size(), left, reasons);
        const QSharedPointer<OneChapter> open = chapterNamed(m_book, QStringLiteral("第1章"));

        Host host(m_book);
        ChapterEdit *editor = openWithToolPanel(host, open);
        QVERIFY(editor);
        if (marked)
            QVERIFY(toggleTabReadOnly(host.page->getEditWidgets().first(), open));
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        panel->setConfirm([](const QString &, const QString &) { return true; });
        QSignalSpy finished(panel, &MoreFunctionsWidget::typesetFinished);
        QTest::mouseClick(panel->typesetButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QVERIFY(settle(editor));

        const QStringList toasts = toastTexts(host.page);
        QVERIFY2(toasts.contains(told), qPrintable(toasts.join(u'|')));
        QVERIFY2(told == QStringLiteral("全书排版完成") ||
                     !toasts.contains(QStringLiteral("全书排版完成")),
                 qPrintable(toasts.join(u'|')));
        for (const FullTextSearchJob::Entry &entry : entries) {
            const QString name = entry.chapter->name();
            if (name == unreadable)
                QVERIFY(entry.chapter->getText().isNull());
            else if (refuseAll || name == refused || (marked && entry.chapter == open))
                QCOMPARE(storedText(m_book, entry.chapter->id().toLongLong()), raw);
            else
                QCOMPARE(storedText(m_book, entry.chapter->id().toLongLong()), typeset);
        }
        QCOMPARE(editor->toPlainText(), marked || refuseAll ? raw : typeset);
    }

    void switches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("event");
        QTest::newRow("focus mode") << "focusMode"
                                    << "focusMode" << int(BusEvent::editStyleChanged);
        QTest::newRow("live sensitive words")
            << "autoSensitive"
            << "checkSensitive" << int(BusEvent::editStyleChanged);
        QTest::newRow("paired punctuation")
            << "autoDialogComplete"
            << "autoDialogComplete" << int(BusEvent::editBehaviorChanged);
    }
    void switches()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(int, event);
        BusProbe probe({BusEvent::editStyleChanged, BusEvent::editBehaviorChanged});
        MoreFunctionsWidget panel(m_book);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(probe.ids.size(), 0);
        auto *box = panel.findChild<CustomCheckBox *>(name);
        QVERIFY(box);
        QVERIFY(box->isChecked()); // default on
        box->setChecked(false);
        QCOMPARE(SettingUtil::value(QStringLiteral("EditPage"), key, true).toBool(), false);
        QCOMPARE(probe.ids, QList<int>{event});
        SettingUtil::setValue(QStringLiteral("EditPage"), key, QVariant());
    }

    void commands()
    {
        MoreFunctionsWidget panel(m_book);
        bool accept = false;
        QStringList asked;
        panel.setConfirm([&](const QString &title, const QString &) {
            asked << title;
            return accept;
        });
        int dialogs = 0;
        QStringList dialogNames;
        panel.setDialogRunner([&](QWidget *dialog) {
            ++dialogs;
            dialogNames << QString::fromLatin1(dialog->metaObject()->className());
            dialog->close();
        });
        QList<QSharedPointer<OneBook>> searched;
        BookSearchOpener::setOpener(
            [&](QSharedPointer<OneBook> book, const QString &, QWidget *) { searched << book; });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        BusProbe probe(
            {BusEvent::dealSensitive, BusEvent::quickInputChanged, BusEvent::chapterTextChanged});

        panel.sensitiveButton()->click(); // cancelled
        QCOMPARE(probe.ids.size(), 0);
        accept = true;
        panel.sensitiveButton()->click();
        QCOMPARE(probe.ids, QList<int>{BusEvent::dealSensitive});
        QCOMPARE(probe.payloads.last(), static_cast<void *>(m_book.data()));

        panel.quickInputButton()->click();
        QCOMPARE(dialogs, 1);
        QCOMPARE(probe.ids.last(), int(BusEvent::quickInputChanged));

        panel.searchButton()->click();
        QCOMPARE(searched, QList<QSharedPointer<OneBook>>{m_book});

        accept = false;
        panel.typesetButton()->click();
        QCOMPARE(probe.count(BusEvent::chapterTextChanged), 0);
        accept = true;
        QSignalSpy finished(&panel, &MoreFunctionsWidget::typesetFinished);
        panel.typesetButton()->click();
        QVERIFY(finished.wait(20000));
        QVERIFY(probe.count(BusEvent::chapterTextChanged) > 0);
        QCOMPARE(asked, (QStringList{"敏感词处理", "敏感词处理", "全书排版", "全书排版"}));

        // Not locked: the start dialog opens; cancelled, the button stays off.
        panel.lockButton()->click();
        QCOMPARE(dialogNames.last(), QStringLiteral("StartLockDialog"));
        QVERIFY(!panel.lockButton()->isChecked());
        QCOMPARE(panel.lockButton()->text(), QStringLiteral("码字锁定"));
    }

    // The coin release: the price asked, the request sent, the lock ended on
    // success and kept (with the reason) on failure.
    void releaseLockForCoins()
    {
        auto cloud = std::make_shared<FakeCloud>();
        EditPageCloud::setInstance(cloud);
        MoreFunctionsWidget panel(m_book);
        QStringList asked;
        panel.setConfirm([&](const QString &, const QString &text) {
            asked << text;
            return true;
        });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        LockUtil::startLock(true, 20);
        QVERIFY(panel.lockButton()->isChecked());
        QCOMPARE(panel.lockButton()->text(), QStringLiteral("解除锁定"));

        panel.lockButton()->click();
        QCOMPARE(asked, QStringList{"您是否花费 4 枚硬币解除码字锁定？"});
        QCOMPARE(cloud->unlocks, (QList<QPair<bool, int>>{{true, 2}}));
        cloud->unlockReply(false, QStringLiteral("硬币不足"));
        QVERIFY(LockUtil::isLocked());
        bool shown = false;
        for (QWidget *widget : QApplication::allWidgets())
            if (auto *toast = qobject_cast<ToastDialog *>(widget))
                shown = shown || toast->text() == QStringLiteral("解除码字锁定失败，硬币不足");
        QVERIFY(shown);

        panel.lockButton()->click();
        cloud->unlockReply(true, QString());
        QVERIFY(!LockUtil::isLocked());
        QVERIFY(!panel.lockButton()->isChecked());
        QCOMPARE(panel.lockButton()->text(), QStringLiteral("码字锁定"));

        // A reply after the panel is gone is dropped.
        LockUtil::startLock(false, 2001);
        {
            MoreFunctionsWidget gone(m_book);
            gone.setConfirm([](const QString &, const QString &) { return true; });
            gone.show();
            QVERIFY(QTest::qWaitForWindowExposed(&gone));
            gone.lockButton()->click();
            QCOMPARE(cloud->unlocks.last(), qMakePair(false, 3));
        }
        cloud->unlockReply(true, QString());
        QVERIFY(LockUtil::isLocked());
    }

    void hideButton()
    {
        MoreFunctionsWidget panel(m_book);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy hidden(&panel, &MoreFunctionsWidget::onHideButton);
        auto *button = panel.findChild<QPushButton *>(QStringLiteral("hideButton"));
        QVERIFY(button);
        button->click();
        QCOMPARE(hidden.count(), 1);
    }
};

PN_EDITOR_TEST_MAIN(TestMoreFunctions)
#include "tst_morefunctions.moc"
