#pragma once

// A small real book for the catalogue tests: "作品相关" with r1-r3, "第1卷" with
// 序章 and 第1章-第4章, an empty "第2卷", and the outline the book manager makes.

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "tests/book/bookfixture.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QTest>

namespace CatalogueFixture {

inline QSharedPointer<OneChapter> append(const QSharedPointer<OneSubsection> &volume,
                                         const QString &name)
{
    const int n = int(volume->getChapters(false).size());
    return volume->insertChapterToNext(n - 1, name, 0, QString(), QDateTime(), QDateTime());
}

inline QSharedPointer<OneBook> makeBook()
{
    const auto book = BookFixture::newBook(7, false, QStringLiteral("测试书"));
    if (!book)
        return book;
    auto volumes = book->getSubsections(false);
    for (const char *name : {"r1", "r2", "r3"})
        append(volumes.at(0), QString::fromUtf8(name));
    for (int i = 1; i <= 4; ++i)
        append(volumes.at(1), QStringLiteral("第%1章").arg(i));
    book->insertSubsectionToNext(volumes.size() - 1, QStringLiteral("第2卷"), 0, QDateTime());
    return book;
}

inline QStringList names(const QList<QSharedPointer<OneChapter>> &chapters)
{
    QStringList result;
    for (const auto &chapter : chapters)
        result << chapter->name();
    return result;
}

// "volume:chapter,chapter" per live volume, in order: the whole shape of a book.
inline QStringList shape(const QSharedPointer<OneBook> &book)
{
    QStringList result;
    for (const auto &volume : book->getSubsections(false))
        result << volume->name() + QLatin1Char(':') +
                      names(volume->getChapters(false)).join(QLatin1Char(','));
    return result;
}

// The row whose user role holds the chapter or volume of that name; -1 when none shows it.
inline int rowNamed(const QAbstractItemModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariant item = model.index(row, 0).data(Qt::UserRole);
        if (const auto chapter = item.value<QSharedPointer<OneChapter>>()) {
            if (chapter->name() == name)
                return row;
        } else if (const auto volume = item.value<QSharedPointer<OneSubsection>>()) {
            if (volume->name() == name)
                return row;
        }
    }
    return -1;
}

} // namespace CatalogueFixture
