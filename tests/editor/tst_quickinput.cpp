/*
 * Drives the quick-input settings dialog through its table, cell editors and two buttons, then
 * compares the table's model with the rows of the book behind it. Each test gets a new book and a
 * visible host window from init(). Tests that need existing rows insert them straight into the
 * book with addRow() and call open() afterwards, so the dialog loads them. The dialog and the
 * tests share m_book, while storedRows() goes past it to what a reopened book returns.
 */
#include "db/quickinput.h"
#include "editor/quickinputlistdelegate.h"
#include "editor/quickinputsettingdialog.h"
#include "tests/book/bookfixture.h"
#include "tests/editor/screenshot.h"
#include "tests/support/testworld.h"
#include "widgets/svgtoolbutton.h"

#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace BookFixture;

// The quick-input dialog over a real book file; every change is checked by
// opening the file again.
class TestQuickInput : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    QScopedPointer<QWidget> m_host;
    // Becomes null by itself when the dialog is destroyed, so a test can delete the dialog and
    // call open() again, and cleanup() can delete whatever is left, including nothing.
    QPointer<QuickInputSettingDialog> m_dialog;

    QTableView *view() const { return m_dialog->findChild<QTableView *>("tableView"); }
    QAbstractItemModel *model() const { return view()->model(); }

    // A failed QVERIFY in here returns from this helper only and the calling test runs on, so the
    // first failure reported is the one to look at.
    void open()
    {
        m_dialog = new QuickInputSettingDialog(m_book, m_host.data());
        m_dialog->showWithMask();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
        QVERIFY(view()->model());
    }

    // (key, value) of the book's rows in table order, read from a fresh open of the file.
    QList<QPair<QString, QString>> storedRows()
    {
        QList<QPair<QString, QString>> rows;
        const QSharedPointer<OneBook> again = reopen(m_book);
        // A book that can't be reopened gives an empty list, which then fails the caller's
        // comparison with the rows it expects.
        if (!again)
            return rows;
        for (const QSharedPointer<QuickInput> &row : again->getAllQuickInput())
            rows.append({row->key(), row->value()});
        return rows;
    }

    void addRow(const QString &key, const QString &value)
    {
        QuickInput row;
        row.setKey(key);
        row.setValue(value);
        QVERIFY(m_book->insertQuickInput(&row));
    }

    // Returns the editor that the view has open on the cell, or null if it opened none. The cell
    // is made current first, as a user's click would do. Callers cast the result and check it
    // before use.
    QWidget *openEditor(int row, int column)
    {
        const QModelIndex index = model()->index(row, column);
        view()->setCurrentIndex(index);
        view()->edit(index);
        return view()->indexWidget(index);
    }

    // Finishes an edit by sending the delegate's own signals, without a closing key, since a key
    // editor would record that key as input. The data must be committed before the editor is
    // closed, because closing gives the editor up. The view handles both signals directly, so the
    // model can be checked on the next line.
    void commit(QWidget *editor)
    {
        auto *delegate = qobject_cast<QAbstractItemDelegate *>(view()->itemDelegate());
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor);
    }

private Q_SLOTS:
    void init()
    {
        m_book = newBook();
        QVERIFY(m_book);
        m_host.reset(new QWidget);
        m_host->resize(800, 600);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.data()));
    }

    void cleanup()
    {
        // The dialog was built with both the host and the book, so it goes first and the book
        // last. This also runs after a failed test, when the dialog may not exist yet; deleting
        // the null pointer does nothing.
        delete m_dialog;
        m_host.reset();
        m_book.reset();
    }

    void emptyBookShowsHeaders()
    {
        open();
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("快捷键"));
        QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("文本"));
        QCOMPARE(view()->columnWidth(0), 120);
        QCOMPARE(view()->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(m_dialog->findChild<QLabel *>("titleLabel")->text(),
                 QStringLiteral("快捷输入设置"));
    }

    // Rows load in table order with their ids in the row header.
    void rowsLoadInOrder()
    {
        addRow("Ctrl+1", QString::fromUtf8("他说："));
        addRow("Ctrl+2", QString::fromUtf8("——"));
        // Repeats the first key with another text, so a table that merged or sorted rows by key
        // would fail the comparison below.
        addRow("Ctrl+1", QString::fromUtf8("同一个键"));
        open();
        QCOMPARE(model()->rowCount(), 3);
        const QList<QSharedPointer<QuickInput>> rows = m_book->getAllQuickInput();
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(model()->index(r, 0).data().toString(), rows[r]->key());
            QCOMPARE(model()->index(r, 1).data().toString(), rows[r]->value());
            QCOMPARE(model()->headerData(r, Qt::Vertical).toString(), rows[r]->id().toString());
        }
    }

    void addEditRemoveReachTheFile()
    {
        open();
        auto *add = m_dialog->findChild<SvgToolButton *>("add");
        auto *remove = m_dialog->findChild<SvgToolButton *>("remove");

        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(model()->rowCount(), 2);
        // Taken while both rows exist: rows[1] supplies the id that must survive when the first
        // row is removed and the dialog is built anew.
        const QList<QSharedPointer<QuickInput>> rows = m_book->getAllQuickInput();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(model()->headerData(1, Qt::Vertical).toString(), rows[1]->id().toString());
        // The row added last becomes the current one, with its key cell selected.
        QCOMPARE(view()->currentIndex(), model()->index(1, 0));

        // The text cell is written as soon as the editor commits.
        QWidget *editor = openEditor(0, 1);
        auto *line = qobject_cast<QLineEdit *>(editor);
        QVERIFY(line);
        line->selectAll();
        // Puts the quotes in as text, as they have no Qt::Key to click. The insertion replaces the
        // selection made just before.
        line->insert(QString::fromUtf8("“”"));
        QTest::keyClick(line, Qt::Key_Return);
        // The view commits an editor closed by Return through a queued call.
        QTRY_COMPARE(model()->index(0, 1).data().toString(), QString::fromUtf8("“”"));
        QCOMPARE(storedRows().value(0).second, QString::fromUtf8("“”"));
        saveShot(m_dialog, QStringLiteral("quickinputsettingdialog"));

        // Removing with no current row does nothing.
        view()->setCurrentIndex(QModelIndex());
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(storedRows().size(), 2);

        // Removing the first row leaves the second, also in the file.
        view()->setCurrentIndex(model()->index(0, 1));
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->headerData(0, Qt::Vertical).toString(), rows[1]->id().toString());
        // The row left over was added by a click and never edited, so its key and text are both
        // empty. The edited row with the quotes is the one that went.
        QCOMPARE(storedRows(), (QList<QPair<QString, QString>>{{QString(""), QString("")}}));

        // Closing keeps everything; a new dialog shows the same rows.
        m_dialog->close();
        // Works whether or not closing has already destroyed the dialog, since the pointer would
        // be null by then.
        delete m_dialog;
        open();
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->headerData(0, Qt::Vertical).toString(), rows[1]->id().toString());
    }

    // The key editor records one chord and stores its portable text; a
    // second chord replaces the first instead of extending it.
    void recordsOneChord()
    {
        // Both keys start empty; the texts x and y tell the rows apart in the final comparison.
        addRow(QString(""), "x");
        addRow(QString(""), "y");
        open();
        QWidget *editor = openEditor(0, 0);
        auto *keys = qobject_cast<QKeySequenceEdit *>(editor);
        QVERIFY(keys);
        QTest::keyClick(keys, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(keys->keySequence().count(), 1);
        // A plain QKeySequenceEdit would append here and hold "Ctrl+Shift+K, Ctrl+J", a sequence
        // of two chords. Expected is Ctrl+J alone, and then Ctrl+Shift+K alone after the third
        // click.
        QTest::keyClick(keys, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(keys->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_J));
        QTest::keyClick(keys, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(keys->keySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
        commit(editor);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("Ctrl+Shift+K"));

        // Two rows may carry the same key; both are stored.
        editor = openEditor(1, 0);
        keys = qobject_cast<QKeySequenceEdit *>(editor);
        QVERIFY(keys);
        QTest::keyClick(keys, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        commit(editor);
        QCOMPARE(storedRows(),
                 (QList<QPair<QString, QString>>{{"Ctrl+Shift+K", "x"}, {"Ctrl+Shift+K", "y"}}));
    }

    void keyTextLoadsIntoTheEditor_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QKeySequence>("loaded");
        QTest::newRow("portable") << "Ctrl+Shift+K"
                                  << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
        QTest::newRow("function key") << "F5" << QKeySequence(Qt::Key_F5);
        // Text that gives no key sequence must open an empty editor, the same as an empty key
        // does.
        QTest::newRow("unparsable") << QString::fromUtf8("不是按键+?+?") << QKeySequence();
        QTest::newRow("empty") << "" << QKeySequence();
    }

    void keyTextLoadsIntoTheEditor()
    {
        QFETCH(QString, stored);
        QFETCH(QKeySequence, loaded);
        // Stores the text directly in the book, because the key editor itself could not produce
        // the unparsable one.
        addRow(stored, "v");
        open();
        auto *keys = qobject_cast<QKeySequenceEdit *>(openEditor(0, 0));
        QVERIFY(keys);
        QCOMPARE(keys->keySequence(), loaded);
    }
};

PN_TEST_MAIN(TestQuickInput)
#include "tst_quickinput.moc"
