/*
 * Tests dialogs that live as child widgets inside a host window, with a mask covering the host
 * behind them. init() builds a fresh 600 x 400 host for each test and cleanup() deletes it.
 * Blocking tests queue an action with whileOpen() and then call exec(), whose nested event loop
 * runs that action; the others call showWithMask(), which returns at once. The test that quits the
 * application has to stay last among the declared slots, since QTest runs them in that order.
 */
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/maskwidget.h"
#include "ui/framework/pndialog.h"
#include "ui/framework/titlebar.h"
#include "widgets/svgtoolbutton.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// SubWindow without a frame keeps the dialog a child inside the host instead of a top-level
// window, so its position is in host coordinates.
const Qt::WindowFlags kInWindow =
    Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint;

// A minimal dialog of 200 x 100, the size that the clamping numbers below rely on, with a title
// bar whose close button a test can click.
class Dialog : public PnDialog
{
public:
    explicit Dialog(QWidget *parent, bool closeOnMask = false)
        : PnDialog(parent, kInWindow, closeOnMask, true)
    {
        resize(200, 100);
        auto *layout = new QVBoxLayout(this);
        bar = new TitleBar(this);
        layout->addWidget(bar);
        layout->addStretch();
        setTitleBar(bar, nullptr);
    }
    int inits = 0;
    TitleBar *bar;

protected:
    // Counts the calls of this hook for initRunsOnce().
    void init() override { ++inits; }
};

// Runs action as soon as the dialog's private loop is running.
void whileOpen(std::function<void()> action)
{
    // A zero timer fires at the next turn of an event loop, so this must be called before exec().
    // Actions that capture locals by reference rely on exec() following in the same scope.
    QTimer::singleShot(0, action);
}
} // namespace

class TestPnDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void execResult_data();
    void execResult();
    void secondExecReturnsAtOnce();
    void maskPress();
    void placement_data();
    void placement();
    void hostResizeKeepsDialogInside();
    void initRunsOnce();
    void hostDestroyedWhileBlocking();
    void focusGoesIntoDialogAndBack();
    void nothingStaysOnTheHost_data();
    void nothingStaysOnTheHost();
    // Last: once the application has quit, no nested loop runs any more.
    void execReturnsWhenApplicationQuits();

private:
    // A test that destroys the host itself must set this to null, so that cleanup() does not
    // delete it a second time.
    QWidget *m_host = nullptr;
};

void TestPnDialog::init()
{
    m_host = new QWidget;
    m_host->resize(600, 400);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
}

void TestPnDialog::cleanup()
{
    delete m_host;
    m_host = nullptr;
}

// Accepting gives 1 and each other way of ending gives 0. The value for the title bar matches none
// of the names compared in the test and so reaches its final else, which clicks the button.
void TestPnDialog::execResult_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    QTest::newRow("accept") << QStringLiteral("accept") << 1;
    QTest::newRow("reject") << QStringLiteral("reject") << 0;
    QTest::newRow("title-bar close") << QStringLiteral("close button") << 0;
    QTest::newRow("close()") << QStringLiteral("close") << 0;
}

void TestPnDialog::execResult()
{
    QFETCH(QString, how);
    QFETCH(int, expected);
    Dialog dialog(m_host);
    QVERIFY(dialog.getMask());
    whileOpen([&] {
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.getMask()->isVisible());
        if (how == u"accept")
            dialog.accept();
        else if (how == u"reject")
            dialog.reject();
        else if (how == u"close")
            dialog.close();
        else
            QTest::mouseClick(dialog.bar->closeButton(), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), expected);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.getMask()->isVisible());
}

void TestPnDialog::secondExecReturnsAtOnce()
{
    Dialog dialog(m_host);
    whileOpen([&] { dialog.accept(); });
    QCOMPARE(dialog.exec(), 1);
    QElapsedTimer timer;
    timer.start();
    // No action is queued here, so a second nested loop would have nothing to end it; exec() has
    // to hand back the earlier result, 1, without blocking.
    QCOMPARE(dialog.exec(), 1); // nothing accepts it this time
    QVERIFY(timer.elapsed() < 1000);
}

void TestPnDialog::maskPress()
{
    Dialog dialog(m_host, true);
    dialog.showWithMask();
    // A click on the dialog itself or a right click on the mask must leave it open; a left click
    // on the mask ends it with result 0, like a reject.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(100, 80));
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(dialog.getMask(), Qt::RightButton, {}, QPoint(5, 5));
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(dialog.getMask(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    // Turned off again, a click on the mask changes nothing.
    Dialog second(m_host, true);
    second.setCloseOnMaskPress(false);
    second.showWithMask();
    QTest::mouseClick(second.getMask(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(second.isVisible());
}

void TestPnDialog::placement_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("showPos");
    QTest::addColumn<QPoint>("expected");
    // Host 600 x 400.
    QTest::newRow("centred") << QSize(200, 100) << QPoint() << QPoint(200, 150);
    QTest::newRow("as large as the host") << QSize(600, 400) << QPoint() << QPoint(0, 0);
    // (600 - 700) / 2 = -50 and (400 - 300) / 2 = 50: the dialog sticks out by 50 on both the left
    // and the right.
    QTest::newRow("larger than the host: centred, not clamped")
        << QSize(700, 300) << QPoint() << QPoint(-50, 50);
    // x is cut to 600 - 200 = 400 and y raised to 0, the nearest place where the whole dialog lies
    // in the host.
    QTest::newRow("show position partly outside is clamped")
        << QSize(200, 100) << QPoint(500, -20) << QPoint(400, 0);
    QTest::newRow("show position inside") << QSize(200, 100) << QPoint(30, 40) << QPoint(30, 40);
}

void TestPnDialog::placement()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, showPos);
    QFETCH(QPoint, expected);
    Dialog dialog(m_host);
    // The minimum keeps the dialog from ending up smaller than the size the expected position is
    // worked out from.
    dialog.setMinimumSize(size);
    dialog.resize(size);
    dialog.setShowPos(showPos);
    dialog.showWithMask();
    QCOMPARE(dialog.pos(), expected);
    QCOMPARE(dialog.getMask()->geometry(), m_host->rect());
}

void TestPnDialog::hostResizeKeepsDialogInside()
{
    Dialog dialog(m_host);
    // With the right edge at 580 and the bottom at 380 the dialog still fits into 600 x 400, so
    // the position is taken as given.
    dialog.setShowPos(QPoint(380, 280));
    dialog.showWithMask();
    QCOMPARE(dialog.pos(), QPoint(380, 280));
    // The old position would now stick out, so the dialog is clamped to 400 - 200 = 200 and 300 -
    // 100 = 200. The mask follows the host through events, hence the waiting comparison before the
    // position is read.
    m_host->resize(400, 300);
    QTRY_COMPARE(dialog.getMask()->size(), QSize(400, 300));
    QCOMPARE(dialog.pos(), QPoint(200, 200));
    m_host->resize(900, 700);
    QTRY_COMPARE(dialog.getMask()->size(), QSize(900, 700));
}

void TestPnDialog::initRunsOnce()
{
    // Construction alone does not call init(); the first show does, and a show after hide() must
    // not repeat it.
    Dialog dialog(m_host);
    QCOMPARE(dialog.inits, 0);
    dialog.showWithMask();
    dialog.hide();
    dialog.showWithMask();
    QCOMPARE(dialog.inits, 1);
}

void TestPnDialog::hostDestroyedWhileBlocking()
{
    // The caller owns the dialog and deletes it after exec: the host going
    // away meanwhile must neither delete it first nor leave exec hanging.
    auto *dialog = new Dialog(m_host);
    // Turns null if the host takes the dialog down with it, so survival can be checked without
    // touching a dangling pointer.
    QPointer<Dialog> guard(dialog);
    whileOpen([this] {
        delete m_host;
        m_host = nullptr;
    });
    QCOMPARE(dialog->exec(), 0);
    QVERIFY(guard);
    QVERIFY(!dialog->isVisible());
    delete dialog;
}

void TestPnDialog::focusGoesIntoDialogAndBack()
{
    auto *layout = new QVBoxLayout(m_host);
    auto *editor = new QPlainTextEdit(m_host);
    layout->addWidget(editor);
    editor->show();
    m_host->activateWindow();
    editor->setFocus();
    // Activation and focus arrive through the event loop, so the test waits; if the editor never
    // had the focus, checking its return at the end would prove nothing.
    QTRY_VERIFY(editor->hasFocus());

    BaseDialog dialog(m_host);
    dialog.setSureVisible(true)->setCancelVisible(true);
    bool focusInside = false;
    whileOpen([&] {
        QWidget *focus = QApplication::focusWidget();
        // Recorded here and checked after exec(): a failing QVERIFY would leave the lambda before
        // the key press that ends the dialog.
        focusInside = focus && (focus == &dialog || dialog.isAncestorOf(focus));
        // Return, as the platform delivers it to the window.
        QTest::keyClick(m_host->windowHandle(), Qt::Key_Return);
    });
    QCOMPARE(dialog.exec(), 1);
    QVERIFY(focusInside);
    QVERIFY(editor->toPlainText().isEmpty()); // no line typed behind the mask
    QVERIFY(editor->hasFocus());
}

void TestPnDialog::execReturnsWhenApplicationQuits()
{
    // Last: after the quit the process runs no further event loops.
    Dialog dialog(m_host);
    // Quitting ends the dialog's nested loop as well, and since nobody accepted, exec() gives 0.
    whileOpen([] { QCoreApplication::exit(0); });
    QCOMPARE(dialog.exec(), 0);
}

void TestPnDialog::nothingStaysOnTheHost_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("exec, deleted by its caller") << QStringLiteral("heap");
    QTest::newRow("exec, local object") << QStringLiteral("stack");
    QTest::newRow("shown, delete on close") << QStringLiteral("delete on close");
    QTest::newRow("loading indicator closed") << QStringLiteral("loading");
}

void TestPnDialog::nothingStaysOnTheHost()
{
    // A session shows hundreds of dialogs on one window: none of them may
    // leave its mask or itself behind as a hidden child.
    QFETCH(QString, how);
    // Each round must come back to this count, so a leftover shows in the very round that caused
    // it.
    const int before = m_host->children().size();
    for (int i = 0; i < 5; ++i) {
        // Clears itself when the dialog is destroyed, whether by its caller, by leaving the scope
        // or by closing.
        QPointer<PnDialog> seen;
        if (how == QStringLiteral("heap")) {
            auto *dialog = DialogUtil::createConfirmDialog(
                m_host, QStringLiteral("题"), QStringLiteral("内容"), false, {}, 1, 10);
            seen = dialog;
            whileOpen([seen] {
                if (seen)
                    seen->accept();
            });
            QCOMPARE(dialog->exec(), 1);
            delete dialog;
        } else if (how == QStringLiteral("stack")) {
            // Destroyed at the end of this branch, so seen is already null when the wait below
            // begins.
            Dialog dialog(m_host);
            seen = &dialog;
            whileOpen([seen] {
                if (seen)
                    seen->reject();
            });
            QCOMPARE(dialog.exec(), 0);
        } else if (how == QStringLiteral("delete on close")) {
            auto *dialog = new Dialog(m_host);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            seen = dialog;
            dialog->showWithMask();
            QVERIFY(dialog->getMask()->isVisible());
            dialog->accept();
        } else {
            LoadingDialog *loading = DialogUtil::showLoading(m_host, QStringLiteral("加载中"));
            seen = loading;
            QVERIFY(loading->getMask()->isVisible());
            loading->close();
        }
        // Gone at the next turns of the event loop.
        QTRY_VERIFY(seen.isNull());
        // A mask is a separate object that could outlive its dialog, so it is looked for by type;
        // the child count then catches anything else left behind.
        QTRY_COMPARE(m_host->findChildren<MaskWidget *>().size(), 0);
        QCOMPARE(m_host->children().size(), before);
    }
}

PN_TEST_MAIN(TestPnDialog)
#include "tst_pndialog.moc"
