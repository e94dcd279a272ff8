// Ctrl+V, the middle button and a drop in every multi-line text box of the program, on a
// real X server: with no clipboard owner (a fresh display, or the owner has quit) and with
// text another program offers. The offscreen platform never hands out an empty clipboard, so the
// test starts its own Xvfb and runs each paste in a child process on it: a crash is a failed row,
// not a dead test. Without a display the test fails.
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editor/chapteredit.h"
#include "editor/diffedit.h"
#include "editor/findreplaceedit.h"
#include "editor/highlighttextedit.h"
#include "editpage/createbookdialog.h"
#include "net/cloudutil.h"
#include "social/chatinputwidget.h"
#include "tests/support/testworld.h"
#include "tests/support/xvfb.h"
#include "widgets/adaptiveheightplainedit.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QJsonObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

XvfbServer *g_server = nullptr;

const QString kOriginal = QStringLiteral("原文");
const QString kPasted = QStringLiteral("粘贴的文字");

// ---------------------------------------------------------------- the child processes

// The text box named, inside top (which owns whatever holds it); book keeps the book of
// the chapter editor open, as its edit page does.
QWidget *makeBox(const QString &name, QWidget *top, QSharedPointer<OneBook> *book)
{
    auto *layout = new QVBoxLayout(top);
    if (name == QLatin1String("ChapterEdit")) {
        CloudUtil::saveLogin(QStringLiteral("token"), QJsonObject{{QStringLiteral("id"), 41}});
        *book = BookManager::creteOneBook(QStringLiteral("书"), 41, QPixmap(), QString(), false, 0,
                                          QString(), QString(), QString());
        const QSharedPointer<OneChapter> chapter =
            (*book)->getSubsections(false).at(1)->getChapters(false).first();
        chapter->setText(kOriginal);
        auto *edit = new ChapterEdit(chapter, top);
        layout->addWidget(edit);
        return edit;
    }
    if (name == QLatin1String("HighlightTextEdit") || name == QLatin1String("FindReplaceEdit")) {
        HighlightTextEdit *edit = name == QLatin1String("FindReplaceEdit")
                                      ? new FindReplaceEdit(top)
                                      : new HighlightTextEdit(top);
        edit->setPlainText(kOriginal);
        layout->addWidget(edit);
        return edit;
    }
    if (name == QLatin1String("DiffEdit")) {
        auto *edit = new DiffEdit(top);
        edit->setDiffText(QString(), kOriginal);
        layout->addWidget(edit);
        return edit;
    }
    if (name == QLatin1String("AdaptiveHeightPlainEdit")) {
        auto *edit = new AdaptiveHeightPlainEdit(kOriginal, top);
        layout->addWidget(edit);
        return edit;
    }
    if (name == QLatin1String("ChatInputWidget")) {
        auto *input = new ChatInputWidget(top);
        layout->addWidget(input);
        input->textEdit()->setPlainText(kOriginal);
        return input->textEdit();
    }
    if (name == QLatin1String("CreateBookDialog")) {
        CloudUtil::saveLogin(QStringLiteral("token"), QJsonObject{{QStringLiteral("id"), 41}});
        auto *dialog = new CreateBookDialog(top, QSharedPointer<OneBook>(), QString());
        dialog->showWithMask();
        auto *edit = dialog->findChild<QPlainTextEdit *>(QStringLiteral("introductionEdit"));
        if (edit)
            edit->setPlainText(kOriginal);
        return edit;
    }
    return nullptr;
}

QString textOf(QWidget *box)
{
    if (auto *edit = qobject_cast<QTextEdit *>(box))
        return edit->toPlainText();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(box))
        return edit->toPlainText();
    return QStringLiteral("<not a text box>");
}

// How the text comes into the box.
enum class Road
{
    CtrlV,
    MiddleClick, // X11's paste of the selection
    Drop         // text dragged from another program
};

// Drags the data into the box and drops it at the caret.
void dropInto(QWidget *box, QMimeData &mime)
{
    auto *area = static_cast<QAbstractScrollArea *>(box);
    QPoint at(1, 1);
    if (auto *edit = qobject_cast<QTextEdit *>(box))
        at = edit->cursorRect().center();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        at = plain->cursorRect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &drop);
}

// Shows the box, tells what the clipboard (for a middle click the selection, for a drop the
// dragged data) offers, brings it into the box and tells the box's text.
int pasteChild(const QString &name, Road road)
{
    QSharedPointer<OneBook> book; // outlives the editor
    QWidget top;
    top.resize(640, 480);
    QWidget *box = makeBox(name, &top, &book);
    if (!box) {
        std::printf("NOBOX\n");
        return 2;
    }
    top.show();
    if (!QTest::qWaitForWindowExposed(&top))
        return 3;
    if (auto *edit = qobject_cast<QTextEdit *>(box))
        edit->moveCursor(QTextCursor::End);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->moveCursor(QTextCursor::End);
    box->setFocus();
    QMimeData dragged;
    dragged.setText(kPasted);
    const QMimeData *offered = &dragged;
    if (road != Road::Drop) {
        offered = QGuiApplication::clipboard()->mimeData(
            road == Road::MiddleClick ? QClipboard::Selection : QClipboard::Clipboard);
    }
    std::printf("FORMATS %s\n",
                offered ? qPrintable(offered->formats().join(QLatin1Char(','))) : "<null>");
    std::fflush(stdout);
    if (road == Road::MiddleClick) {
        // Below the last line: X11's paste of the selection.
        auto *area = static_cast<QAbstractScrollArea *>(box);
        QTest::mouseClick(area->viewport(), Qt::MiddleButton, {}, QPoint(60, 60));
    } else if (road == Road::CtrlV) {
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else {
        dropInto(box, dragged);
    }
    QCoreApplication::processEvents();
    std::printf("TEXT %s\n", textOf(box).toUtf8().toBase64().constData());
    std::fflush(stdout);
    return 0;
}

// Puts text on the clipboard and in the selection (what the middle button pastes), and
// serves both until a line comes on stdin, then quits.
int ownerChild(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    std::printf("READY\n");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// ---------------------------------------------------------------- the parent

QProcessEnvironment displayEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(g_server->display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    return env;
}

void startChild(QProcess &process, const QStringList &arguments)
{
    process.setProcessEnvironment(displayEnvironment());
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(arguments);
    process.start();
}

} // namespace

class TestPasteGuard : public QObject
{
    Q_OBJECT
public:
    enum class Clipboard
    {
        NeverOwned,
        OwnerQuit,
        Text
    };
    Q_ENUM(Clipboard)

private slots:
    void initTestCase();
    void paste_data();
    void paste();
};

void TestPasteGuard::initTestCase()
{
    QVERIFY2(g_server, "no X display: the test cannot run without Xvfb");
}

void TestPasteGuard::paste_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("road");
    QTest::addColumn<Clipboard>("clipboard");
    QTest::addColumn<QString>("expected");

    const QStringList boxes = {QStringLiteral("ChapterEdit"),
                               QStringLiteral("HighlightTextEdit"),
                               QStringLiteral("FindReplaceEdit"),
                               QStringLiteral("DiffEdit"),
                               QStringLiteral("AdaptiveHeightPlainEdit"),
                               QStringLiteral("ChatInputWidget"),
                               QStringLiteral("CreateBookDialog")};
    // The rows of a display no program ever owned the clipboard of come first.
    // What arrives: the text offered, in every box the author can write in.
    const auto expected = [](const QString &box, bool offered) {
        return offered && box != QLatin1String("DiffEdit") ? kOriginal + kPasted : kOriginal;
    };
    for (Clipboard clipboard : {Clipboard::NeverOwned, Clipboard::OwnerQuit, Clipboard::Text}) {
        const char *state = QMetaEnum::fromType<Clipboard>().valueToKey(int(clipboard));
        const bool offered = clipboard == Clipboard::Text;
        for (const QString &box : boxes) {
            QTest::addRow("%s Ctrl+V %s", qPrintable(box), state)
                << box << QStringLiteral("--paste") << clipboard << expected(box, offered);
            // X11's other road: the middle button pastes the selection.
            QTest::addRow("%s middle click %s", qPrintable(box), state)
                << box << QStringLiteral("--middle-click") << clipboard << expected(box, offered);
        }
    }
    // Text dragged from another program, whatever the clipboard holds.
    for (const QString &box : boxes) {
        QTest::addRow("%s drop", qPrintable(box))
            << box << QStringLiteral("--drop") << Clipboard::NeverOwned << expected(box, true);
    }
}

void TestPasteGuard::paste()
{
    QFETCH(QString, box);
    QFETCH(QString, road);
    QFETCH(Clipboard, clipboard);
    QFETCH(QString, expected);

    QProcess owner;
    if (clipboard != Clipboard::NeverOwned) {
        startChild(owner, {QStringLiteral("--own-clipboard"), kPasted});
        QVERIFY(owner.waitForStarted());
        while (!owner.canReadLine())
            QVERIFY2(owner.waitForReadyRead(30000), "the clipboard owner did not start");
        QCOMPARE(owner.readLine().trimmed(), QByteArray("READY"));
        if (clipboard == Clipboard::OwnerQuit) {
            owner.write("quit\n");
            owner.closeWriteChannel();
            QVERIFY(owner.waitForFinished(30000));
            QCOMPARE(owner.exitStatus(), QProcess::NormalExit);
        }
    }

    QProcess child;
    startChild(child, {road, box});
    QVERIFY(child.waitForStarted());
    const bool finished = child.waitForFinished(60000);
    if (owner.state() != QProcess::NotRunning) {
        owner.write("quit\n");
        owner.closeWriteChannel();
        owner.waitForFinished(30000);
    }
    QVERIFY2(finished, "the paste did not end");
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the program ended at the paste: ") + err));
    QVERIFY2(child.exitCode() == 0, qPrintable(err));

    QString formats;
    QString text;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("FORMATS "))
            formats = QString::fromUtf8(line.mid(8));
        else if (line.startsWith("TEXT "))
            text = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
    }
    // The state the row is about: nothing offered, or the other program's text.
    if (clipboard == Clipboard::Text || road == QLatin1String("--drop"))
        QVERIFY2(formats.contains(QLatin1String("text/plain")), qPrintable(formats));
    else
        QCOMPARE(formats, QString());
    QCOMPARE(text, expected);
}

int main(int argc, char *argv[])
{
    TestWorld world;
    const QString home = world.path(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());
    const QByteArray role = argc >= 3 ? QByteArray(argv[1]) : QByteArray();
    if (role == "--paste" || role == "--middle-click" || role == "--drop" ||
        role == "--own-clipboard") {
        const QString value = QString::fromLocal8Bit(argv[2]);
        int childArgc = 1;
        QApplication app(childArgc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        if (role == "--own-clipboard")
            return ownerChild(value);
        if (role == "--middle-click")
            return pasteChild(value, Road::MiddleClick);
        return pasteChild(value, role == "--drop" ? Road::Drop : Road::CtrlV);
    }

    // The parent only starts children: it needs no display of its own.
    XvfbServer server;
    if (server.start())
        g_server = &server;
    else
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
    QCoreApplication app(argc, argv);
    TestPasteGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pasteguard.moc"
