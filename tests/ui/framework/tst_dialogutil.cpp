/*
 * Tests the static helpers of DialogUtil: rewriting file filters, refusing file dialogs while the
 * writing lock is set, carrying window geometry from one window to another by object name, and
 * cropping a picture to a requested size. The lock outlives a single test, so cleanup() releases
 * it after each one. The crop tests block in a modal dialog and therefore queue the action that
 * ends it before they open it.
 */
#include "tests/support/testworld.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/imagecropdialog.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestDialogUtil : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void normalizeFilter_data();
    void normalizeFilter();
    void fileDialogsRefuseDuringWritingLock();
    void windowGeometryRoundTrip();
    void cropResultSize_data();
    void cropResultSize();
    void cropCancelled();
};

void TestDialogUtil::cleanup()
{
    // Runs after every test function and data row, also when a check has returned early, so a lock
    // left set cannot make the next test's dialogs refuse.
    DialogUtil::setFileDialogsLocked(false);
}

// A single ; parts the patterns within one filter and becomes one space, while ;; parts whole
// filters and must survive. A ; right before the closing bracket vanishes.
void TestDialogUtil::normalizeFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("semicolons between patterns")
        << QStringLiteral("图片文件(*.jpg;*.png;*.bmp;*.gif;)")
        << QStringLiteral("图片文件(*.jpg *.png *.bmp *.gif)");
    QTest::newRow("filters stay separated by ;;")
        << QStringLiteral("文本(*.txt);;所有文件(*)") << QStringLiteral("文本(*.txt);;所有文件(*)");
    QTest::newRow("mixed") << QStringLiteral("书(*.pnb; *.del);;文本(*.txt)")
                           << QStringLiteral("书(*.pnb *.del);;文本(*.txt)");
    QTest::newRow("already spaced")
        << QStringLiteral("图片(*.jpg *.png)") << QStringLiteral("图片(*.jpg *.png)");
    QTest::newRow("empty") << QString() << QString();
}

void TestDialogUtil::normalizeFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(DialogUtil::normalizeFilter(filter), expected);
}

void TestDialogUtil::fileDialogsRefuseDuringWritingLock()
{
    QWidget window;
    window.resize(500, 400);
    auto *child = new QWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Unlocked, the check answers false and shows no toast; the count of exactly three further
    // down would be four otherwise.
    QVERIFY(!DialogUtil::checkFileDialogLock(child));

    DialogUtil::setFileDialogsLocked(true);
    // No dialog opens (a modal file dialog would block this test).
    QVERIFY(DialogUtil::getOpenFileName(child, QStringLiteral("选择")).isEmpty());
    QVERIFY(DialogUtil::getSaveFileName(child, QStringLiteral("保存")).isEmpty());
    QVERIFY(DialogUtil::getExistingDirectory(child, QStringLiteral("文件夹")).isEmpty());
    // Each refused call leaves one toast, and it sits on the child's top-level window, not on the
    // child that was passed in.
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(&window);
    QCOMPARE(toasts.size(), 3);
    QCOMPARE(toasts.first()->text(),
             QStringLiteral("您当前处于码字锁定状态，无法进行文件(夹)选择"));
    // Without a parent the refusal still holds and nothing is dereferenced.
    QVERIFY(DialogUtil::checkFileDialogLock(nullptr));
    QVERIFY(DialogUtil::cropImage(nullptr, 100, 100).isNull());
}

void TestDialogUtil::windowGeometryRoundTrip()
{
    QWidget first;
    first.setObjectName(QStringLiteral("GeometryProbe"));
    first.setGeometry(120, 130, 420, 330);
    DialogUtil::saveWindowGeometry(&first);

    // A different widget with the same object name receives the saved size, so the name is the
    // key: 100 x 100 gives way to 420 x 330.
    QWidget second;
    second.setObjectName(QStringLiteral("GeometryProbe"));
    second.resize(100, 100);
    DialogUtil::restoreWindowGeometry(&second);
    QCOMPARE(second.size(), QSize(420, 330));

    // With nothing saved under its name, a widget must keep the size it had.
    QWidget unknown;
    unknown.setObjectName(QStringLiteral("NeverSaved"));
    unknown.resize(111, 99);
    DialogUtil::restoreWindowGeometry(&unknown);
    QCOMPARE(unknown.size(), QSize(111, 99));
}

void TestDialogUtil::cropResultSize_data()
{
    QTest::addColumn<int>("ratioWidth");
    QTest::addColumn<int>("ratioHeight");
    QTest::newRow("book cover") << 120 << 160;
    QTest::newRow("avatar") << 100 << 100;
}

void TestDialogUtil::cropResultSize()
{
    QFETCH(int, ratioWidth);
    QFETCH(int, ratioHeight);
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = TestWorld::instance()->path(QStringLiteral("picture.png"));
    QVERIFY(image.save(path));

    // cropImage() blocks in its own event loop, so the click has to be queued first; the zero
    // timer fires once that loop runs and finds the dialog as the active modal widget.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<ImageCropDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("finish"))->click();
    });
    const QPixmap crop = DialogUtil::cropImage(nullptr, ratioWidth, ratioHeight, path);
    // The two numbers are the exact size of the result, not just a ratio: for the book cover the
    // 800 x 600 picture comes back as 120 x 160.
    QCOMPARE(crop.size(), QSize(ratioWidth, ratioHeight));
}

void TestDialogUtil::cropCancelled()
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = TestWorld::instance()->path(QStringLiteral("red.png"));
    QVERIFY(image.save(path));
    // Closing the dialog without finishing must give a null result, not the uncropped picture.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QVERIFY(ImageCropDialog::cropImage(nullptr, 100, 100, path).isNull());
}

PN_TEST_MAIN(TestDialogUtil)
#include "tst_dialogutil.moc"
