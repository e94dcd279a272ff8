// The chat input box: the one-attempt-per-second throttle, the empty and
// length checks, Enter against Shift+Enter, and the owner's answer.
#include "social/chatinputwidget.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// An empty result means no toast, which is how the data rows write an accepted attempt.
QString lastToast(QWidget *parent)
{
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(parent);
    return toasts.isEmpty() ? QString() : toasts.last()->text();
}
} // namespace

// Drives the box through its button, its keys and a direct call. A lambda connected to send plays
// the owner: an empty return accepts the text, any other string refuses it and becomes the toast.
class TestChatInput : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void throttleAndChecks_data();
    void throttleAndChecks();
    void enterSendsAndShiftEnterBreaksTheLine();
    void ownersRefusalKeepsTheText();
    void noOwnerAcceptsAndClears();
};

// QtTest runs this after each test function and each data row, so toasts left on top-level widgets
// don't reach the next one.
void TestChatInput::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        ToastDialog::removeToast(widget, nullptr);
}

// Each row: attempts as "second|text", the toasts and what the owner got.
void TestChatInput::throttleAndChecks_data()
{
    // The first three columns run in parallel, one entry per attempt; sent is shorter when
    // attempts are refused, as it lists accepted texts only.
    QTest::addColumn<QList<qint64>>("seconds");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("toasts"); // per attempt, empty = none
    QTest::addColumn<QStringList>("sent");

    const QString a = QStringLiteral("你好");
    const QString b = QStringLiteral("再见");
    QTest::newRow("two in one second")
        << QList<qint64>{100, 100} << QStringList{a, b}
        << QStringList{QString(), QStringLiteral("发送过快")} << QStringList{a};
    QTest::newRow("consecutive seconds") << QList<qint64>{100, 101} << QStringList{a, b}
                                         << QStringList{QString(), QString()} << QStringList{a, b};
    // The empty attempt at 100 is refused yet uses up that second, so the real text at 100 is too
    // fast and passes only at 101.
    QTest::newRow("empty opens a window too")
        << QList<qint64>{100, 100, 101} << QStringList{QString(), a, a}
        << QStringList{QStringLiteral("请输入内容"), QStringLiteral("发送过快"), QString()}
        << QStringList{a};
    // The limit is inclusive and counts UTF-16 units, not bytes: each of these characters takes
    // three bytes in UTF-8.
    QTest::newRow("exactly 1000 units")
        << QList<qint64>{100} << QStringList{QString(1000, u'字')} << QStringList{QString()}
        << QStringList{QString(1000, u'字')};
    QTest::newRow("1001 units") << QList<qint64>{100} << QStringList{QString(1001, u'a')}
                                << QStringList{QStringLiteral("不能超过1000个字符")}
                                << QStringList();
    // U+1F600 is two UTF-16 units: 999 + 2 = 1001.
    const QString surrogate = QString(999, u'a') + QString::fromUcs4(U"\U0001F600");
    QTest::newRow("surrogate pair counts twice")
        << QList<qint64>{100} << QStringList{surrogate}
        << QStringList{QStringLiteral("不能超过1000个字符")} << QStringList();
    const QString blanks = QStringLiteral("  \n ");
    // Whitespace is neither trimmed nor taken for empty; the owner gets it unchanged.
    QTest::newRow("blanks are text") << QList<qint64>{100} << QStringList{blanks}
                                     << QStringList{QString()} << QStringList{blanks};
    // 99 differs from 100 but is not later, so a check for a changed second alone would wrongly
    // let it through.
    QTest::newRow("clock behind the last attempt")
        << QList<qint64>{100, 99} << QStringList{a, b}
        << QStringList{QString(), QStringLiteral("发送过快")} << QStringList{a};
}

void TestChatInput::throttleAndChecks()
{
    QFETCH(QList<qint64>, seconds);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, toasts);
    QFETCH(QStringList, sent);

    ChatInputWidget box;
    box.show();
    qint64 now = 0;
    // The clock reads now by reference, so assigning to it moves time without waiting.
    box.setClock([&now] { return now; });
    QStringList received;
    connect(&box, &ChatInputWidget::send, &box, [&received](const QString &text) {
        received << text;
        return QString();
    });
    for (int i = 0; i < seconds.size(); ++i) {
        now = seconds.at(i);
        // Clears the previous attempt's toast, so that lastToast can only report this one.
        ToastDialog::removeToast(&box, nullptr);
        box.textEdit()->setPlainText(texts.at(i));
        QTest::mouseClick(box.sendButton(), Qt::LeftButton);
        QCOMPARE(lastToast(&box), toasts.at(i));
        // A refused text stays; an accepted one is cleared.
        const bool accepted = toasts.at(i).isEmpty();
        QCOMPARE(box.textEdit()->toPlainText(), accepted ? QString() : texts.at(i));
    }
    // Checks order as well, and that no refused attempt reached the owner.
    QCOMPARE(received, sent);
}

void TestChatInput::enterSendsAndShiftEnterBreaksTheLine()
{
    ChatInputWidget box;
    box.show();
    qint64 now = 100;
    box.setClock([&now] { return now; });
    QStringList received;
    connect(&box, &ChatInputWidget::send, &box, [&received](const QString &text) {
        received << text;
        return QString();
    });
    QPlainTextEdit *edit = box.textEdit();
    edit->setFocus();

    // Enter on an empty box: refused, and no line break slips in.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(lastToast(&box), QStringLiteral("请输入内容"));
    QCOMPARE(edit->toPlainText(), QString());

    // The empty Enter used up second 100; without this step the send below would be refused as too
    // fast.
    now = 101;
    QTest::keyClicks(edit, QStringLiteral("line one"));
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("line two"));
    // Shift+Return and Ctrl+Return reach the editor; neither sends.
    const QString typed = edit->toPlainText();
    // Only both ends are compared, which leaves open what Ctrl+Return inserts between them.
    QVERIFY2(typed.startsWith(QStringLiteral("line one\n")) &&
                 typed.endsWith(QStringLiteral("line two")),
             qPrintable(typed));
    QCOMPARE(received, QStringList());
    // Keypad Enter sends even with Shift held. It is accepted at 101, so the two earlier Return
    // presses did not count as attempts.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
    QCOMPARE(received, QStringList{typed});
    QCOMPARE(edit->toPlainText(), QString());
}

void TestChatInput::ownersRefusalKeepsTheText()
{
    ChatInputWidget box;
    box.show();
    box.setClock([] { return qint64(100); });
    // The signal's return value carries the answer back, so the box knows of the refusal before it
    // decides whether to clear.
    connect(&box, &ChatInputWidget::send, &box,
            [](const QString &) { return QStringLiteral("<b>不行</b>"); });
    box.textEdit()->setPlainText(QStringLiteral("留着"));
    QTest::mouseClick(box.sendButton(), Qt::LeftButton);
    QCOMPARE(box.textEdit()->toPlainText(), QStringLiteral("留着"));
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(&box);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first()->text(), QStringLiteral("<b>不行</b>"));
    // The text comparison would pass for rich text too; only the format shows that the tags appear
    // literally.
    QCOMPARE(toasts.first()->textFormat(), Qt::PlainText);
}

// With nothing connected, the signal returns a default QString, which is empty and so reads as
// acceptance. One attempt needs no test clock.
void TestChatInput::noOwnerAcceptsAndClears()
{
    ChatInputWidget box;
    box.textEdit()->setPlainText(QStringLiteral("无人接收"));
    box.checkAndSend();
    QCOMPARE(box.textEdit()->toPlainText(), QString());
}

PN_TEST_MAIN(TestChatInput)
#include "tst_chatinput.moc"
