#pragma once

// Shared by the tests of the single-chapter pull and the conflict dialog: a book
// whose chapters have cloud ids, cloud records built as the service keeps them
// (the text in its transfer form), and literal one-shot service replies.

#include "book/onechapter.h"
#include "db/pntext.h"
#include "net/cloudmanager.h"
#include "net/uploadchap.h"
#include "tests/book/bookfixture.h"
#include "tests/support/servicefixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace CloudChapters {

inline const QString getUserChap = QStringLiteral("cloud/action/getUserChap");
inline const QString getUserChapText = QStringLiteral("cloud/action/getUserChapText");

// A chapter of the first ordinary volume with a cloud id, its text stored at textTime and
// last matched with the cloud at syncTime (invalid: never).
inline QSharedPointer<OneChapter> cloudChapter(const QSharedPointer<OneBook> &book,
                                               const QString &name, qint64 yunId,
                                               const QString &text, const QDateTime &textTime,
                                               const QDateTime &syncTime)
{
    const auto volume = book->getSubsections(false).at(1);
    const auto chapter = volume->insertChapterToNext(volume->getChapters(false).size(), name, yunId,
                                                     QString(), syncTime, syncTime);
    if (!chapter)
        return chapter;
    if (textTime.isValid() && !chapter->setText(text, QVariant(), textTime))
        return {};
    if (!textTime.isValid())
        chapter->setTextUpdatedAt(QDateTime());
    return chapter;
}

// The transfer form of a text, as another device would have sent it.
inline QString encoded(const QString &text)
{
    QString refusal;
    return CloudManager::encodeChapterText(text.toUtf8(), &refusal);
}

// The cloud record of a chapter holding text; withText false leaves "text" out.
inline UploadChap cloudRecord(qint64 chapId, const QString &text, const QDateTime &textTime,
                              bool withText = true, int selection = 3)
{
    UploadChap chap;
    chap.setChapId(chapId);
    chap.setChapName(QStringLiteral("云端章节"));
    chap.setChapLength(text.size());
    chap.setMd5(OneChapter::seal(text).md5);
    chap.setSelection(selection);
    chap.setUpdatedAt(textTime);
    chap.setTextUpdatedAt(textTime);
    if (withText)
        chap.setText(encoded(text));
    return chap;
}

inline QString envelope(bool success, const QJsonValue &data, const QString &message = {},
                        int code = 200)
{
    const QJsonObject object{{QStringLiteral("success"), success},
                             {QStringLiteral("data"), data},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("code"), code}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The next request to path gets this data as a successful reply.
inline void replyOnce(ServiceFixture &service, const QString &path, const QJsonValue &data,
                      int delayMs = 0)
{
    const QJsonObject reply = service.control(QStringLiteral("reply-once"),
                                              {{QStringLiteral("path"), path},
                                               {QStringLiteral("body"), envelope(true, data)},
                                               {QStringLiteral("delayMs"), delayMs}});
    QVERIFY2(reply.value(QStringLiteral("success")).toBool(),
             QJsonDocument(reply).toJson().constData());
}

// The next request to path is refused with the message.
inline void refuseOnce(ServiceFixture &service, const QString &path, const QString &message)
{
    const QJsonObject reply =
        service.control(QStringLiteral("reply-once"),
                        {{QStringLiteral("path"), path},
                         {QStringLiteral("body"), envelope(false, QJsonValue(), message, 500)}});
    QVERIFY2(reply.value(QStringLiteral("success")).toBool(),
             QJsonDocument(reply).toJson().constData());
}

inline qint64 versionCount(const QSharedPointer<OneChapter> &chapter)
{
    // Every text row of the chapter but its current one.
    return chapter->getHistoryTexts().size();
}

inline bool hasVersion(const QSharedPointer<OneChapter> &chapter, const QString &text)
{
    const auto versions = chapter->getHistoryTexts();
    for (const auto &version : versions) {
        if (OneChapter::decryptText(version->text()) == text)
            return true;
    }
    return false;
}

} // namespace CloudChapters
