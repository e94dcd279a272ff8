/*
 * Tests notices that stack inside a parent widget in groups by position, fade in, glide to a new
 * place when their stack changes, and delete themselves after closing. Each test starts with a
 * fresh 800 x 600 parent, the size most expected coordinates are worked out from. A closed toast
 * leaves toastsOf() at once, while its object lives on until the event loop has finished with it,
 * which is why the tests hold toasts in QPointer and wait for null. Most toasts are shown with a
 * duration of 0, which means they stay until something closes them.
 */
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/toastdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class TestToastDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void topCenterStackAndGlide();
    void bottomRightPushesOlderUp();
    void horizontalPlacement_data();
    void horizontalPlacement();
    void overflowClosesOldestOfGroup();
    void overflowClosesNewToastDuringItsConstruction();
    void expiry();
    void closeAllOfParent();
    void markupRendersAsRichText();
    void escapedNameShowsLiterally();
    void linksReachTheCallback();
    void longTextWraps();
    void longNoticeFitsAndCloses_data();
    void longNoticeFitsAndCloses();
    void nullParent();
    void fadeIsNoStillPicture();

private:
    QWidget *m_parent = nullptr;
};

void TestToastDialog::init()
{
    m_parent = new QWidget;
    m_parent->resize(800, 600);
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent));
}

void TestToastDialog::cleanup()
{
    delete m_parent;
    m_parent = nullptr;
}

void TestToastDialog::topCenterStackAndGlide()
{
    // QPointer, because a closed toast is deleted from the event loop and a plain pointer would
    // then dangle.
    QList<QPointer<ToastDialog>> toasts;
    for (int i = 0; i < 3; ++i)
        toasts << ToastDialog::showToast(m_parent, QStringLiteral("已保存"), ToastType::Success,
                                         ToastPos::TopCenter, 0);
    const int h = toasts[0]->height();
    QCOMPARE(toasts[1]->height(), h);
    for (int i = 0; i < 3; ++i) {
        // The stack starts 40 below the top and leaves gaps of 10: with a height of 50 the targets
        // are 40, 100 and 160.
        QCOMPARE(toasts[i]->targetPos().y(), 40 + i * (h + 10));
        QCOMPARE(toasts[i]->targetPos().x(), 400 - toasts[i]->width() / 2);
        QCOMPARE(toasts[i]->pos(), toasts[i]->targetPos()); // placed at once
    }
    // The list shrinks immediately and the other two get new targets one place up, but their pos()
    // moves there over time, so the positions are waited for.
    toasts[0]->closeToast();
    QCOMPARE(ToastDialog::toastsOf(m_parent).size(), 2);
    QTRY_VERIFY(toasts[0].isNull());
    QTRY_COMPARE(toasts[1]->pos().y(), 40);
    QTRY_COMPARE(toasts[2]->pos().y(), 40 + h + 10);
}

void TestToastDialog::bottomRightPushesOlderUp()
{
    auto *top = ToastDialog::showToast(m_parent, QStringLiteral("上"), 0, ToastPos::TopCenter, 0);
    auto *older =
        ToastDialog::showToast(m_parent, QStringLiteral("旧"), 0, ToastPos::BottomRight, 0);
    auto *newer =
        ToastDialog::showToast(m_parent, QStringLiteral("新"), 0, ToastPos::BottomRight, 0);
    // The margins are 20 at the right and 10 at the bottom. The newest takes the corner and the
    // older one goes above it: with both 50 high, the newer is at 600 - 50 - 10 = 540 and the
    // older at 600 - 60 - 50 - 10 = 480.
    QCOMPARE(newer->targetPos(), QPoint(800 - newer->width() - 20, 600 - newer->height() - 10));
    QCOMPARE(older->targetPos().y(), 600 - (newer->height() + 10) - older->height() - 10);
    QTRY_COMPARE(older->pos(), older->targetPos());
    // The other group keeps its place.
    QCOMPARE(top->targetPos().y(), 40);
}

void TestToastDialog::horizontalPlacement_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("expected");
    // Sets both flags at once, which fixes the order of precedence between them.
    QTest::newRow("right wins over centre")
        << int(ToastPos::Right | ToastPos::HCenter) << QStringLiteral("right");
    QTest::newRow("centre") << int(ToastPos::HCenter) << QStringLiteral("centre");
    // Append carries neither horizontal flag, so the toast falls back to the left margin of 20.
    QTest::newRow("neither: left") << int(ToastPos::Append) << QStringLiteral("left");
}

void TestToastDialog::horizontalPlacement()
{
    QFETCH(int, flags);
    QFETCH(QString, expected);
    auto *toast = ToastDialog::showToast(m_parent, QStringLiteral("提示"), 0, flags, 0);
    const int x = toast->targetPos().x();
    if (expected == u"right")
        QCOMPARE(x, 800 - toast->width() - 20);
    else if (expected == u"centre")
        QCOMPARE(x, 400 - toast->width() / 2);
    else
        QCOMPARE(x, 20);
}

void TestToastDialog::overflowClosesOldestOfGroup()
{
    QList<QPointer<ToastDialog>> toasts;
    // Shown while the parent still has its full height, to learn the real toast height h that the
    // parent is then resized to suit.
    toasts << ToastDialog::showToast(m_parent, QStringLiteral("一"), 0, ToastPos::TopCenter, 0);
    const int h = toasts[0]->height();
    // Room for exactly three: 3 (h + 10) + 100 is not more than the height.
    m_parent->resize(800, 3 * (h + 10) + 100);
    toasts << ToastDialog::showToast(m_parent, QStringLiteral("二"), 0, ToastPos::TopCenter, 0);
    toasts << ToastDialog::showToast(m_parent, QStringLiteral("三"), 0, ToastPos::TopCenter, 0);
    QVERIFY(!toasts[0]->isClosing());
    // A fourth would need 4 (h + 10) + 100. With h = 50 that is 340, more than the parent's 280,
    // so the oldest has to go.
    toasts << ToastDialog::showToast(m_parent, QStringLiteral("四"), 0, ToastPos::TopCenter, 0);
    QVERIFY(toasts[0]->isClosing());
    QCOMPARE(ToastDialog::toastsOf(m_parent).size(), 3);
    // The closing toast is out of the list although its object still exists, so the second one is
    // now first.
    QCOMPARE(ToastDialog::toastsOf(m_parent).first(), toasts[1].data());
    QTRY_VERIFY(toasts[0].isNull());
}

void TestToastDialog::overflowClosesNewToastDuringItsConstruction()
{
    // Too low for a second toast. The one at the bottom right belongs to another group and stays,
    // so the oldest toast in the new one's group is the new one itself.
    m_parent->resize(800, 100);
    auto *other =
        ToastDialog::showToast(m_parent, QStringLiteral("底"), 0, ToastPos::BottomRight, 0);
    QPointer<ToastDialog> fresh =
        ToastDialog::showToast(m_parent, QStringLiteral("新"), 0, ToastPos::TopCenter, 0);
    // showToast() still returns the object, already closing, so a caller may receive a toast that
    // never becomes visible.
    QVERIFY(fresh);
    QVERIFY(fresh->isClosing());
    QVERIFY(!fresh->isVisible());
    QCOMPARE(ToastDialog::toastsOf(m_parent), QList<ToastDialog *>{other});
    // Never shown, yet still finished and deleted.
    QTRY_VERIFY(fresh.isNull());
}

void TestToastDialog::expiry()
{
    // Expires after 150 milliseconds, while the 0 of the next toast must not be read as expiring
    // at once.
    QPointer<ToastDialog> brief =
        ToastDialog::showToast(m_parent, QStringLiteral("短"), 0, ToastPos::TopCenter, 150);
    QPointer<ToastDialog> lasting =
        ToastDialog::showToast(m_parent, QStringLiteral("久"), 0, ToastPos::TopCenter, 0);
    QTRY_VERIFY_WITH_TIMEOUT(brief.isNull(), 3000);
    QVERIFY(lasting);
    QVERIFY(!lasting->isClosing());
    // It was placed second, below the brief one, and glides up to the top place once that is gone.
    QTRY_COMPARE(lasting->pos().y(), 40);
}

void TestToastDialog::closeAllOfParent()
{
    QList<QPointer<ToastDialog>> toasts;
    // Toasts 0 and 2 go to the top and toast 1 to the bottom right, so the removal has to reach
    // across groups.
    for (int i = 0; i < 3; ++i)
        toasts << ToastDialog::showToast(m_parent, QString::number(i), 0,
                                         i % 2 ? ToastPos::BottomRight : ToastPos::TopCenter, 0);
    QWidget bystander;
    ToastDialog::removeToast(&bystander, nullptr); // never showed one: nothing happens
    // A null toast stands for all toasts of this parent.
    ToastDialog::removeToast(m_parent, nullptr);
    QVERIFY(ToastDialog::toastsOf(m_parent).isEmpty());
    // Closing has begun but no event loop has run since, so the objects must still exist here;
    // their deletion is waited for afterwards.
    for (const auto &t : toasts)
        QVERIFY(t && t->isClosing());
    for (const auto &t : toasts)
        QTRY_VERIFY(t.isNull());
}

namespace {
// Finds the text label by its object name, so the tests can measure, grab and click the text apart
// from the toast around it.
QLabel *textLabel(ToastDialog *toast)
{
    return toast->findChild<QLabel *>(QStringLiteral("text"));
}
} // namespace

void TestToastDialog::markupRendersAsRichText()
{
    // The notices of later features hand their markup over as it is.
    const QString markup = QStringLiteral("<h4>签到</h4>获得10经验<br/>连续签到3天");
    // Both toasts get the same string and differ in text format alone, so a difference in size
    // comes from how the tags are read. AutoText is the default and recognises them.
    auto *rich = ToastDialog::showToast(m_parent, markup, ToastType::Success, 17, 0);
    auto *plain = ToastDialog::showToast(m_parent, markup, ToastType::Success, 17, 0);
    plain->setTextFormat(Qt::PlainText);
    QCOMPARE(rich->textFormat(), Qt::AutoText);
    QCOMPARE(plain->textFormat(), Qt::PlainText);
    QCOMPARE(rich->text(), markup);

    // Rendered: three lines without the tags; plain: one line with them.
    const QSize richSize = textLabel(rich)->sizeHint();
    const QSize plainSize = textLabel(plain)->sizeHint();
    QVERIFY(richSize.height() >= 2 * plainSize.height());
    QVERIFY(richSize.width() < plainSize.width() / 2);
    // The toast refitted itself to its plain text.
    QVERIFY(plain->width() >= plainSize.width());
    QVERIFY(plain->height() < rich->height());
}

void TestToastDialog::escapedNameShowsLiterally()
{
    // A book name from the file or the service, put into markup escaped.
    const QString name = QStringLiteral("<b>名字</b> & 1");
    // The name alone is escaped, turning its angle brackets and ampersand into entities, while the
    // heading around it stays markup.
    const QString markup = QStringLiteral("<h4>导出</h4>《%1》").arg(name.toHtmlEscaped());
    auto *escaped = ToastDialog::showToast(m_parent, markup, 0, 17, 0);
    // The reference: the same name shown as plain text, with a line break in place of the heading
    // so that the name again stands on the last line.
    auto *literal =
        ToastDialog::showToast(m_parent, QStringLiteral("导出\n《%1》").arg(name), 0, 17, 0);
    literal->setTextFormat(Qt::PlainText);
    auto *unescaped =
        ToastDialog::showToast(m_parent, QStringLiteral("<h4>导出</h4>《%1》").arg(name), 0, 17, 0);
    QTest::qWait(600); // past the fade-in

    // The escaped name's line looks exactly like the name shown as plain text.
    auto lastLine = [](QLabel *label) {
        const QImage image = label->grab().toImage();
        // Height of one text line plus 4 pixels, cut from the bottom. The first lines differ, a
        // heading in one label and plain text in the other, so the whole labels cannot be
        // compared.
        const int h = label->fontMetrics().height() + 4;
        return image.copy(0, image.height() - h, image.width(), h);
    };
    const QImage shown = lastLine(textLabel(escaped));
    const QImage expected = lastLine(textLabel(literal));
    // Checked before the pictures, since images of different width are never equal and the reason
    // would be harder to see.
    QCOMPARE(textLabel(escaped)->width(), textLabel(literal)->width());
    QCOMPARE(shown, expected);
    // Unescaped, the same name would have been read as markup.
    QVERIFY(textLabel(unescaped)->sizeHint().width() < textLabel(literal)->sizeHint().width());
}

void TestToastDialog::linksReachTheCallback()
{
    QString clicked;
    ToastDialog *seen = nullptr;
    auto *linked = ToastDialog::showToast(
        m_parent, QStringLiteral("新版本 <a href=\"update\">更新</a>"), 0, ToastPos::TopCenter, 0,
        [&](ToastDialog *toast, const QString &link) {
            seen = toast;
            clicked = link;
        });
    // Emitting the label's signal directly avoids having to find where the link lies in the
    // rendered text.
    emit textLabel(linked)->linkActivated(QStringLiteral("update"));
    QCOMPARE(clicked, QStringLiteral("update"));
    QCOMPARE(seen, linked);
    QVERIFY(!linked->isClosing()); // a link does not close the toast by itself
}

void TestToastDialog::longTextWraps()
{
    // Two thirds of the parent's width: 800 / 3 * 2 is about 533.3, cut to 533.
    const int limit = int(800 / 3.0f * 2);
    auto *shortToast = ToastDialog::showToast(m_parent, QStringLiteral("短"), 0, 17, 0);
    QVERIFY(!shortToast->findChild<QLabel *>(QStringLiteral("text"))->wordWrap());
    // 200 characters on a single line with no break of their own, far wider than the limit, so the
    // toast has to wrap and grow in height.
    auto *longToast =
        ToastDialog::showToast(m_parent, QStringLiteral("很长的文字").repeated(40), 0, 17, 0);
    QVERIFY(longToast->findChild<QLabel *>(QStringLiteral("text"))->wordWrap());
    QVERIFY(longToast->width() <= limit);
    QVERIFY(longToast->height() > shortToast->height());
}

// A notice that stays until closed, with hundreds of lines (a pull that could write no
// chapter): it keeps to its corner of the parent, its text scrolls, and it closes by its
// close button and by Esc.
void TestToastDialog::longNoticeFitsAndCloses_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("bottom right, markup, close button")
        << int(ToastPos::BottomRight) << true << false;
    QTest::newRow("bottom right, markup, Esc") << int(ToastPos::BottomRight) << true << true;
    QTest::newRow("top centre, plain, close button") << int(ToastPos::TopCenter) << false << false;
    QTest::newRow("bottom centre, plain, Esc")
        << int(ToastPos::Bottom | ToastPos::HCenter) << false << true;
}

void TestToastDialog::longNoticeFitsAndCloses()
{
    QFETCH(int, flags);
    QFETCH(bool, markup);
    QFETCH(bool, byEsc);
    QString lines;
    for (int i = 1; i <= 200; ++i)
        lines += QStringLiteral("● 拉取章节【第%1章】失败，写入章节失败\n").arg(i);
    // Escaping comes before the line breaks are put in; the other way round the break tags would
    // be escaped too and show as text.
    QString text = markup ? QStringLiteral("<h4>书籍《书》同步失败</h4>") +
                                lines.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"))
                          : lines;
    QPointer<ToastDialog> toast =
        ToastDialog::showToast(m_parent, text, ToastType::Error, flags, 0);
    if (!markup)
        toast->setTextFormat(Qt::PlainText);
    // Size and place are judged at rest: the toast has reached its target, and the graphics effect
    // it carries while fading in is gone.
    QTRY_COMPARE(toast->pos(), toast->targetPos());
    QTRY_VERIFY(!toast->graphicsEffect());

    const QRect inside = m_parent->rect();
    QVERIFY2(inside.contains(toast->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                .arg(toast->x())
                                                                .arg(toast->y())
                                                                .arg(toast->width())
                                                                .arg(toast->height())));
    // For the 800 x 600 parent this allows a height of 200 and a width of 533, however many lines
    // the text has.
    QVERIFY(toast->height() <= m_parent->height() / 3);
    QVERIFY(toast->width() <= m_parent->width() * 2 / 3);
    // Every line is still there, below the ones in view.
    auto *scroll = toast->findChild<QScrollArea *>();
    QVERIFY(scroll);
    // A range above 0 means the text is taller than the area in view, so the rest can be scrolled
    // to and is not cut off.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);

    if (byEsc) {
        // The click on the text brings the keyboard focus; Esc then goes to whichever widget holds
        // it, as a typed key would.
        QTest::mouseClick(textLabel(toast), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        // The close button has to be visible before it can be clicked, so the pointer first moves
        // onto the toast and the test waits for the button to show.
        QTest::mouseMove(toast, QPoint(toast->width() / 2, toast->height() / 2));
        auto *close = toast->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
        QTRY_VERIFY(close->isVisible());
        // Mapped into the parent's coordinates, because a button pushed outside the parent by the
        // long text could not be reached.
        const QRect button(close->mapTo(m_parent, QPoint(0, 0)), close->size());
        QVERIFY(inside.contains(button));
        QTest::mouseClick(close, Qt::LeftButton);
    }
    QVERIFY(toast->isClosing());
    QTRY_VERIFY(toast.isNull());
}

void TestToastDialog::nullParent()
{
    // Without a parent there is nothing to place a toast in, and both entry points answer with
    // null, so callers must check the result.
    QVERIFY(!ToastDialog::showToast(nullptr, QStringLiteral("x"), 0, 17, 0));
    QVERIFY(DialogUtil::showToast(nullptr, QStringLiteral("x")).isNull());
}

// A notice fades in over half a second. Its picture holds still only once the fade has
// brought it to what it ends as: a picture from the middle of the fade never passes.
void TestToastDialog::fadeIsNoStillPicture()
{
    QPointer<ToastDialog> toast = ToastDialog::showToast(
        m_parent, QStringLiteral("淡入的通知"), ToastType::Success, ToastPos::TopCenter, 0);
    // Proves that the wait below starts during the fade; with the fade already over, any picture
    // would pass.
    QVERIFY(toast->graphicsEffect()); // fading in
    QVERIFY(LookProbe::waitForStillPicture(toast));
    // Taken before waiting for the effect to go. If waitForStillPicture() returned too early, this
    // would hold a half-faded picture and differ from the end.
    const QImage still = LookProbe::shown(toast);
    QTRY_VERIFY(!toast->graphicsEffect()); // the fade is over
    const QImage end = LookProbe::shown(toast);
    // The loops address both pictures by the size of end, so the sizes must agree first.
    QCOMPARE(still.size(), end.size());
    // The worst pixel decides, so a small area that is still fading cannot be averaged away.
    int largest = 0;
    for (int y = 0; y < end.height(); ++y)
        for (int x = 0; x < end.width(); ++x)
            largest = std::max(largest,
                               LookProbe::distance(still.pixelColor(x, y), end.pixelColor(x, y)));
    // The last steps of the fade move a channel by a step or two at most.
    QVERIFY2(largest <= 3, qPrintable(QString::number(largest)));
}

PN_TEST_MAIN(TestToastDialog)
#include "tst_toastdialog.moc"
