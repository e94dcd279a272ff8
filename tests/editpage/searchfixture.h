#pragma once

// Real book files and probes for the book-wide search tests.

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "editpage/bookfulltextsearchdialog.h"
#include "tests/book/bookfixture.h"
#include "ui/framework/basedialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

namespace SearchFixture {

struct Chapter
{
    QString name;
    QString text;
};

// A book with one ordinary volume "第1卷" holding the chapters in order (the
// book manager's first volume is the related-material one and stays empty).
inline QSharedPointer<OneBook> makeBook(const QList<Chapter> &chapters,
                                        const QString &bookName = QStringLiteral("检索书"))
{
    const auto book = BookFixture::newBook(7, false, bookName);
    if (!book)
        return book;
    const auto volumes = book->getSubsections(false);
    const auto volume = volumes.last();
    for (const Chapter &c : chapters) {
        const int n = int(volume->getChapters(false).size());
        const auto chapter =
            volume->insertChapterToNext(n - 1, c.name, 0, QString(), QDateTime(), QDateTime());
        if (!chapter || !chapter->setText(c.text))
            return {};
    }
    return book;
}

// Every chapter of the book in catalogue order.
inline QList<QSharedPointer<OneChapter>> chapters(const QSharedPointer<OneBook> &book)
{
    QList<QSharedPointer<OneChapter>> result;
    for (const auto &volume : book->getSubsections(false))
        result += volume->getChapters(false);
    return result;
}

inline QSharedPointer<OneChapter> chapterNamed(const QSharedPointer<OneBook> &book,
                                               const QString &name)
{
    for (const auto &chapter : chapters(book)) {
        if (chapter->name() == name)
            return chapter;
    }
    return {};
}

// Rows of PnText that belong to the chapter: its current text and its versions.
inline qint64 textRows(const QSharedPointer<OneBook> &book, const QSharedPointer<OneChapter> &c)
{
    return BookFixture::scalar(BookFixture::pathOf(book),
                               QStringLiteral("select count(*) from PnText where chapId = ?"),
                               {c->id()});
}

// Makes the chapter's stored text unreadable (a blob no key decrypts).
inline void spoilText(const QSharedPointer<OneBook> &book, const QSharedPointer<OneChapter> &c)
{
    BookFixture::exec(BookFixture::pathOf(book),
                      QStringLiteral("update PnText set text = ? where id = ?"),
                      {QByteArray(32, 'x'), c->textId()});
}

inline QByteArray storedBlob(const QSharedPointer<OneBook> &book,
                             const QSharedPointer<OneChapter> &c)
{
    QSqlQuery q =
        BookFixture::exec(BookFixture::pathOf(book),
                          QStringLiteral("select text from PnText where id = ?"), {c->textId()});
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}

// Counts the posts of one bus event and keeps what their payloads name.
class BusProbe : public QObject
{
    Q_OBJECT
public:
    explicit BusProbe(int event) { EventBus::subscribe(this, {event}); }
    ~BusProbe() override { EventBus::unsubscribe(this); }

    QList<OneChapter *> textChanged;                  // event 37
    QList<QSharedPointer<OneChapter>> openedChapters; // event 10, read during the post

public slots:
    void onEventBus(int event, void *msg)
    {
        if (event == BusEvent::chapterTextChanged)
            textChanged << static_cast<OneChapter *>(msg);
        else if (event == BusEvent::openChapter)
            openedChapters << *static_cast<QSharedPointer<OneChapter> *>(msg);
    }
};

// Collects the edit page's debug lines ("pennora.editpage") while it lives.
class DebugLines
{
public:
    DebugLines()
    {
        s_self = this;
        QLoggingCategory::setFilterRules(QStringLiteral("pennora.editpage.debug=true"));
        m_previous = qInstallMessageHandler(&DebugLines::handle);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("pennora.editpage.debug=false"));
        s_self = nullptr;
    }
    // Lines that start with prefix.
    int count(const QString &prefix) const
    {
        QMutexLocker lock(&m_lock);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_self && context.category && qstrcmp(context.category, "pennora.editpage") == 0) {
            QMutexLocker lock(&s_self->m_lock);
            s_self->m_lines << message;
        }
        if (type != QtDebugMsg && s_self && s_self->m_previous)
            s_self->m_previous(type, context, message);
    }
    static inline DebugLines *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QStringList m_lines;
};

// Spins the event loop until the dialog's search (and any it restarts) is over.
inline bool waitIdle(BookFullTextSearchDialog *dialog, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!dialog->isSearching() && !dialog->isReplacing())
            return true;
    }
    return false;
}

// The author opens the replace field, puts the replacement in, presses 替换全部章节 and
// answers 确定 when the confirmation runs. Answers the confirmation's text; null when none
// was asked.
inline QString replaceAllChapters(BookFullTextSearchDialog *dialog, const QString &replacement)
{
    auto *open = dialog->findChild<QPushButton *>(QStringLiteral("openReplaceButton"));
    if (!open->isChecked())
        open->click();
    dialog->findChild<QLineEdit *>(QStringLiteral("replaceEdit"))->setText(replacement);
    QString asked;
    // The confirmation runs modally: the answer comes from its event loop.
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, dialog, [dialog, &asked] {
        if (auto *confirm = dialog->findChild<BaseDialog *>()) {
            const auto *content = confirm->findChild<QLabel *>(QStringLiteral("content"));
            asked = content ? content->text() : QStringLiteral("");
            confirm->accept();
        }
    });
    answer.start(0);
    dialog->findChild<QPushButton *>(QStringLiteral("replaceAllChapterButton"))->click();
    return asked;
}

} // namespace SearchFixture
