/*
 * Drives the book dialog as a user would: fill in the named form fields, press OK, then look at
 * the result. Without a book the dialog creates one in the given group; with a book it edits that
 * one. The edit tests reopen the book from its file afterwards, so they judge what was stored and
 * not what the object in memory says. The last test reaches the dialog through the catalogue's
 * settings button instead of building it directly.
 */
#include "book/onesubsection.h"
#include "editpage/cataloguewidget.h"
#include "editpage/createbookdialog.h"
#include "tests/editor/screenshot.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/testworld.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QtTest>

using namespace ShelfFixture;

// The create and edit book dialog, driven through its form.
class TestCreateBookDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { signIn(); }
    // Runs before each test function and each data row, so create() can take any book file it
    // finds after a refusal as one the dialog wrote.
    void init() { wipeBooks(); }
    void create_data();
    void create();
    void nameEditStopsAt30();
    void editWithoutChangesWritesNothing();
    void editWritesWhatChanged();
    void catalogueOpensTheSameForm();

private:
    // Keeps the dialog's parent alive. The dialog is a child of host and goes with it, so the raw
    // pointer is valid only as long as this struct is.
    struct Shown
    {
        std::unique_ptr<QWidget> host;
        CreateBookDialog *dialog = nullptr;
    };
    Shown show(const QSharedPointer<OneBook> &book, const QString &group);
    // Clicks the real OK button, so the dialog's own checks run before it accepts. The object name
    // has to match the form.
    static void ok(CreateBookDialog *dialog)
    {
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Ok)
            ->click();
    }
    // Looks a form field up by type and object name. Renaming a field in the form means changing
    // the names passed here.
    template <class T> static T *field(CreateBookDialog *dialog, const char *name)
    {
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }
};

TestCreateBookDialog::Shown TestCreateBookDialog::show(const QSharedPointer<OneBook> &book,
                                                       const QString &group)
{
    Shown shown;
    shown.host = std::make_unique<QWidget>();
    shown.host->resize(700, 600);
    shown.host->show();
    shown.dialog = new CreateBookDialog(shown.host.get(), book, group);
    // Returns while the dialog is still open, so the tests can go on to fill in the form.
    shown.dialog->showWithMask();
    return shown;
}

void TestCreateBookDialog::create_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("introLength");
    QTest::addColumn<QString>("toast"); // empty: accepted
    QTest::newRow("empty name") << QString() << 0 << QStringLiteral("书名不能为空");
    // 501 and 500 characters bracket the limit: 500 is the longest introduction that is accepted.
    QTest::newRow("intro 501") << QStringLiteral("甲") << 501
                               << QStringLiteral("简介字数不能大于500字");
    QTest::newRow("intro 500") << QStringLiteral("甲") << 500 << QString();
    QTest::newRow("no intro") << QStringLiteral("甲") << 0 << QString();
}

void TestCreateBookDialog::create()
{
    QFETCH(QString, name);
    QFETCH(int, introLength);
    QFETCH(QString, toast);
    // No book is passed, which puts the dialog in create mode; the group name must end up on the
    // new book.
    Shown shown = show({}, QStringLiteral("A组"));
    CreateBookDialog *dialog = shown.dialog;
    QSignalSpy accepted(dialog, &QDialog::accepted);
    field<QLineEdit>(dialog, "bookNameEdit")->setText(name);
    field<QPlainTextEdit>(dialog, "introductionEdit")->setPlainText(QString(introLength, u'字'));
    ok(dialog);
    // A refusal has to leave nothing behind: the dialog is not accepted, it holds no book, the
    // reason is shown and no file exists.
    if (!toast.isEmpty()) {
        QCOMPARE(accepted.count(), 0);
        QVERIFY(!dialog->getBook());
        QVERIFY(toastTexts(dialog).contains(toast));
        QVERIFY(BookManager::getBookFiles(kUser).isEmpty());
        return;
    }
    QCOMPARE(accepted.count(), 1);
    const auto book = dialog->getBook();
    QVERIFY(book);
    QCOMPARE(book->getBookName(), name);
    QCOMPARE(book->getBookGroup(), QStringLiteral("A组"));
    QCOMPARE(book->getIntroduction().size(), introLength);
    QCOMPARE(book->getUserId(), kUser);
    // Empty prefixes: the book keeps the default ones.
    QCOMPARE(book->getSubsections(false).at(1)->name(), QStringLiteral("第1卷"));
}

void TestCreateBookDialog::nameEditStopsAt30()
{
    Shown shown = show({}, QString());
    auto *edit = field<QLineEdit>(shown.dialog, "bookNameEdit");
    // Typed key by key, as the field's own limit is meant to stop the 31st character.
    QTest::keyClicks(edit, QString(31, u'x'));
    QCOMPARE(edit->text().size(), 30);
}

void TestCreateBookDialog::editWithoutChangesWritesNothing()
{
    // A stored name longer than the field holds is shown cut; confirming must not store
    // the cut name over it, nor touch the book's time.
    const QString longName = QString(35, u'名');
    auto book = makeBook(longName);
    // 34 characters plus %n make a prefix of 36, stored in full and expected back in full, like
    // the name of 35.
    QVERIFY(book->setSubNamePrefix(QString(34, u'卷') + QStringLiteral("%n")));
    QVERIFY(book->setIntroduction(QStringLiteral("简介"), false));
    const QDateTime before = QDateTime::currentDateTime().addDays(-2);
    // Set last, so the setters above cannot move the time again. Two days back makes even a short
    // touch by the dialog visible.
    QVERIFY(book->setUpdatedAt(before));
    Shown shown = show(book, QString());
    QCOMPARE(field<QLineEdit>(shown.dialog, "bookNameEdit")->text().size(), 30);
    saveShot(shown.host.get(), QStringLiteral("createbookdialog"));
    ok(shown.dialog);
    // Confirming an unchanged form still counts as accepted; it just writes nothing.
    QCOMPARE(shown.dialog->result(), int(QDialog::Accepted));
    const auto stored = BookManager::openOneBook(QFile(book->getFile().fileName()));
    QCOMPARE(stored->getBookName(), longName);
    QCOMPARE(stored->getSubNamePrefix(), QString(34, u'卷') + QStringLiteral("%n"));
    QCOMPARE(stored->getIntroduction(), QStringLiteral("简介"));
    QCOMPARE(stored->getUpdatedAt(), before);
}

void TestCreateBookDialog::editWritesWhatChanged()
{
    auto book = makeBook(QStringLiteral("旧名"));
    QVERIFY(book->setSubNamePrefix(QStringLiteral("卷%n")));
    Shown shown = show(book, QString());
    field<QLineEdit>(shown.dialog, "bookNameEdit")->setText(QStringLiteral("新名"));
    field<QLineEdit>(shown.dialog, "subName")->clear(); // an emptied prefix keeps the stored one
    field<QSpinBox>(shown.dialog, "autoDividerSpinBox")->setValue(3000);
    ok(shown.dialog);
    // Read back from the file, so a change made only in memory would fail here.
    const auto stored = BookManager::openOneBook(QFile(book->getFile().fileName()));
    QCOMPARE(stored->getBookName(), QStringLiteral("新名"));
    QCOMPARE(stored->getSubNamePrefix(), QStringLiteral("卷%n"));
    QCOMPARE(stored->getAutoDivider(), 3000);
}

void TestCreateBookDialog::catalogueOpensTheSameForm()
{
    auto book = makeBook(QStringLiteral("目录书"));
    CatalogueWidget catalogue(nullptr, book);
    catalogue.resize(300, 600);
    catalogue.show();
    QString title;
    QString name;
    // Armed before the click below, because the click does not come back until the dialog is
    // closed. The timer fires while the dialog is open, fills it in and confirms it.
    QTimer::singleShot(100, &catalogue, [&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *dialog = qobject_cast<CreateBookDialog *>(widget);
            // allWidgets() lists every widget of the application, so anything that is not a
            // visible book dialog is passed over.
            if (!dialog || !dialog->isVisible())
                continue;
            // Title and name are only noted here, before the name is overwritten, and compared
            // after the click. A failed QCOMPARE inside the lambda would leave just the lambda,
            // with the dialog still open.
            title = dialog->windowTitle();
            name = field<QLineEdit>(dialog, "bookNameEdit")->text();
            field<QLineEdit>(dialog, "bookNameEdit")->setText(QStringLiteral("改名了"));
            ok(dialog);
        }
    });
    catalogue.findChild<QPushButton *>(QStringLiteral("bookSetting"))->click();
    QCOMPARE(title, QStringLiteral("修改书籍"));
    QCOMPARE(name, QStringLiteral("目录书"));
    // The catalogue was given this very book object, so the new name has to appear on it without
    // reopening the file.
    QCOMPARE(book->getBookName(), QStringLiteral("改名了"));
}

PN_TEST_MAIN(TestCreateBookDialog)
#include "tst_createbookdialog.moc"
