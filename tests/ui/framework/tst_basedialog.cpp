/*
 * Checks the dialogs of the UI framework by driving real widgets: length limits, progress, markup
 * in the content, and the loading indicator with its handling of keys. Each test builds its dialog
 * over a fresh host window and finds the inner widgets by object name, so renaming one of them
 * breaks the tests. Functions ending in _data supply the rows that Qt Test feeds to the function
 * of the same name.
 */
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

class TestBaseDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so no test
    // sees a window used by another.
    void init();
    void cleanup();
    void minimumLength();
    void hiddenEditIgnoresMinimum();
    void maximumLength();
    void progressTruncates_data();
    void progressTruncates();
    void newDialogShowsOnlyTitleAndContent();
    void contentMarkupAndPlainOption();
    void loadingAngle_data();
    void loadingAngle();
    void loadingIndicatorIsUsedOnce();
    void loadingIndicatorKeys_data();
    void loadingIndicatorKeys();

private:
    QWidget *m_host = nullptr;
};

void TestBaseDialog::init()
{
    m_host = new QWidget;
    m_host->resize(600, 400);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
}

void TestBaseDialog::cleanup()
{
    // Dialogs held by a unique_ptr or on the stack are already gone here, as the test function has
    // returned, even after a failed check.
    delete m_host;
}

void TestBaseDialog::minimumLength()
{
    std::unique_ptr<BaseDialog> dialog(DialogUtil::createConfirmDialog(
        m_host, QStringLiteral("改名"), QStringLiteral("新名字"), true, QString(), 1, 10));
    auto *sure = dialog->findChild<QPushButton *>(QStringLiteral("sure"));
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("editText"));
    bool enabledAtFirst = false;
    bool disabledWhenEmpty = false;
    bool stayedOpen = false;
    // Queued now, but run inside the event loop that exec() starts below. The results go into
    // flags because a failing QVERIFY in the lambda would leave only the lambda, and the dialog
    // would stay open with exec() still waiting.
    QTimer::singleShot(0, [&] {
        enabledAtFirst = sure->isEnabled(); // until the text changes
        QTest::keyClicks(edit, QStringLiteral("ab"));
        edit->clear();
        disabledWhenEmpty = !sure->isEnabled();
        // click() does nothing on a disabled button, so it is enabled by force to reach the check
        // made on accepting.
        sure->setEnabled(true);
        sure->click(); // too short: refused, and the button goes off
        stayedOpen = dialog->isVisible() && !sure->isEnabled();
        edit->insert(QStringLiteral("第三章"));
        sure->click();
    });
    QCOMPARE(dialog->exec(), 1);
    QVERIFY(enabledAtFirst);
    QVERIFY(disabledWhenEmpty);
    QVERIFY(stayedOpen);
    QCOMPARE(dialog->getEditText(), QStringLiteral("第三章"));
}

void TestBaseDialog::hiddenEditIgnoresMinimum()
{
    // The minimum is 5 and the text is empty, yet the click is accepted because the edit is not
    // shown.
    std::unique_ptr<BaseDialog> dialog(DialogUtil::createConfirmDialog(
        m_host, QStringLiteral("删除"), QStringLiteral("确定删除？"), false, QString(), 5, 10));
    QTimer::singleShot(0,
                       [&] { dialog->findChild<QPushButton *>(QStringLiteral("sure"))->click(); });
    QCOMPARE(dialog->exec(), 1);
}

void TestBaseDialog::maximumLength()
{
    BaseDialog dialog(m_host);
    dialog.setEditVisible(true)->setMaxLen(6);
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("editText"));
    dialog.showWithMask();
    // Seven letters against a limit of 6: the last one is dropped.
    QTest::keyClicks(edit, QStringLiteral("abcdefg"));
    QCOMPARE(edit->text(), QStringLiteral("abcdef"));
    edit->clear();
    edit->insert(QStringLiteral("一二三四五六七八")); // as a paste does
    QCOMPARE(edit->text(), QStringLiteral("一二三四五六"));
}

void TestBaseDialog::progressTruncates_data()
{
    QTest::addColumn<float>("progress");
    QTest::addColumn<int>("expected");
    // Rounding would give 100 here and show an unfinished job as complete; cutting the fraction
    // off gives 99.
    QTest::newRow("99.9") << 99.9f << 99;
    QTest::newRow("0.5") << 0.5f << 0;
    QTest::newRow("100") << 100.0f << 100;
}

void TestBaseDialog::progressTruncates()
{
    QFETCH(float, progress);
    QFETCH(int, expected);
    std::unique_ptr<BaseDialog> dialog(DialogUtil::createProgressDialog(
        m_host, QStringLiteral("正在导入"), QStringLiteral("第一章"), progress));
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progress"));
    QCOMPARE(bar->value(), expected);
    // The dialog is never shown, so isVisible() would be false for all its children. isHidden()
    // tells which of them were hidden on purpose.
    QVERIFY(!bar->isHidden());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("sure"))->isHidden());
}

void TestBaseDialog::newDialogShowsOnlyTitleAndContent()
{
    BaseDialog dialog(m_host);
    for (const char *name : {"progress", "editText", "sure", "cancel"})
        QVERIFY2(dialog.findChild<QWidget *>(QLatin1String(name))->isHidden(), name);
    QVERIFY(dialog.property("showBorder").toBool());
}

void TestBaseDialog::contentMarkupAndPlainOption()
{
    const QString name = QStringLiteral("<i>书</i>");
    BaseDialog dialog(m_host);
    auto *content = dialog.findChild<QLabel *>(QStringLiteral("content"));
    auto *title = dialog.findChild<QLabel *>(QStringLiteral("title"));
    dialog.setTitle(name)->setContent(QStringLiteral("<h3>导出TXT异常</h3>磁盘已满"));
    QCOMPARE(content->textFormat(), Qt::AutoText);
    QCOMPARE(title->textFormat(), Qt::PlainText); // titles never carry markup
    // One line of text is the measure: the heading and the message form two blocks and need at
    // least two lines, while the same string with its tags shown has to stay below that.
    const int line = content->fontMetrics().height();
    QVERIFY(content->heightForWidth(300) >= 2 * line); // heading and message

    // The plain option shows the text as given, tags and all, on one line.
    dialog.setTextFormat(Qt::PlainText);
    QCOMPARE(content->textFormat(), Qt::PlainText);
    QVERIFY(content->heightForWidth(300) < 2 * line);
    // An escaped name inside markup reads exactly like the name shown plain;
    // unescaped it would have been read as markup.
    auto show = [this](const QString &content, Qt::TextFormat format) {
        auto *shown = new BaseDialog(m_host);
        shown->setContent(content)->setTextFormat(format);
        shown->showWithMask();
        // Rendering the label to an image compares what the eye sees, whatever string or format
        // the label holds.
        return shown->findChild<QLabel *>(QStringLiteral("content"))->grab().toImage();
    };
    const QImage escaped =
        show(QStringLiteral("<p>%1</p>").arg(name.toHtmlEscaped()), Qt::AutoText);
    QCOMPARE(escaped, show(name, Qt::PlainText));
    // The counter-check: with its tags read as markup the name turns italic, so the images differ.
    // This shows that the equality above is able to fail.
    QVERIFY(escaped != show(QStringLiteral("<p>%1</p>").arg(name), Qt::AutoText));
}

void TestBaseDialog::loadingAngle_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("next");
    // The step is 10 and only a result above 360 goes back to 0: 355 gives 365 and so 0, not 5,
    // while 350 gives exactly 360, which stays.
    QTest::newRow("355 wraps") << 355.0 << 0.0;
    QTest::newRow("350 reaches 360") << 350.0 << 360.0;
    QTest::newRow("360 wraps") << 360.0 << 0.0;
    QTest::newRow("0") << 0.0 << 10.0;
}

void TestBaseDialog::loadingAngle()
{
    QFETCH(double, angle);
    QFETCH(double, next);
    QCOMPARE(LoadingDialog::nextAngle(angle), next);
}

void TestBaseDialog::loadingIndicatorIsUsedOnce()
{
    // The checks after close() still use the object, so closing must not delete it at once.
    QPointer<LoadingDialog> loading = DialogUtil::showLoading(m_host, QStringLiteral("加载中"));
    QVERIFY(loading->isVisible());
    QVERIFY(loading->isSpinning());
    QVERIFY(loading->angle() >= 0 && loading->angle() < 360);
    loading->setText(QStringLiteral("快好了"));
    QCOMPARE(loading->text(), QStringLiteral("快好了"));
    loading->close();
    QVERIFY(!loading->isVisible());
    QVERIFY(!loading->isSpinning());
}

void TestBaseDialog::loadingIndicatorKeys_data()
{
    QTest::addColumn<int>("keys"); // LoadingDialog::Keys
    QTest::addColumn<QString>("whileShown");
    QTest::addColumn<QString>("afterClose");
    // Take drops the keys for good, PassOn lets them reach the field at once, and Hold keeps them
    // until the indicator closes.
    QTest::newRow("taken") << int(LoadingDialog::Keys::Take) << QString() << QString();
    QTest::newRow("passed on") << int(LoadingDialog::Keys::PassOn) << "ab\u7bc7"
                               << "ab\u7bc7";
    QTest::newRow("held") << int(LoadingDialog::Keys::Hold) << QString() << "ab\u7bc7";
}

// Keys typed at the window while the indicator shows, as the keyboard sends them (Escape
// and an input method's commit among them), then keys after it closed.
void TestBaseDialog::loadingIndicatorKeys()
{
    QFETCH(int, keys);
    QFETCH(QString, whileShown);
    QFETCH(QString, afterClose);
    auto *field = new QLineEdit(m_host);
    field->show();
    m_host->activateWindow();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Keys go to the window and not to the field, so that the indicator gets its chance to step in
    // as it would with a real keyboard.
    QWindow *window = m_host->windowHandle();

    QPointer<LoadingDialog> loading =
        LoadingDialog::showLoading(m_host, QStringLiteral("加载中"), LoadingDialog::Keys(keys));
    for (const char key : {'a', 'b'})
        QTest::keyClick(window, key);
    QTest::keyClick(window, Qt::Key_Escape);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u7bc7"));
    QVERIFY(QGuiApplication::focusObject());
    // A commit goes to the object that has the focus at this moment, which need not be the field
    // while the indicator shows.
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &commit);
    QCoreApplication::processEvents();
    QCOMPARE(field->text(), whileShown);
    QVERIFY2(loading && loading->isVisible(), "a key closed the indicator");

    loading->close();
    QTRY_VERIFY(field->hasFocus());
    // Retried, since held keys may arrive only after some turns of the event loop.
    QTRY_COMPARE(field->text(), afterClose);
    // The keyboard is back where it was.
    for (const char key : {'c', 'd'})
        QTest::keyClick(window, key);
    QCOMPARE(field->text(), afterClose + QStringLiteral("cd"));
}

PN_TEST_MAIN(TestBaseDialog)
#include "tst_basedialog.moc"
