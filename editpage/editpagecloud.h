#pragma once

#include <QJsonArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class OneBook;
class OneChapter;
class SvgToolButton;

// The service and sync calls of the edit page and its tool panel in one place:
// the upload of changed chapters, the day's word count, the coin release of
// the writing lock, and the writers of a book's sync state. The day count and
// the coin release go to the service, the upload to the cloud sync's partial
// upload; tests install their own form with setInstance.
class EditPageCloud
{
public:
    using Reply = std::function<void(bool ok, const QString &message)>;

    virtual ~EditPageCloud();

    // Uploads the chapters of the book; done may run on a worker thread.
    virtual void uploadCloudBook(QSharedPointer<OneBook> book,
                                 const QList<QSharedPointer<OneChapter>> &chapters,
                                 std::function<void()> done);
    // Sends today's unsent writing records; the reply runs on the GUI thread.
    virtual void addDayCount(const QJsonArray &records, Reply reply);
    // Pays the release of the running writing lock; the reply runs on the GUI thread.
    virtual void cancelWordLock(bool isTime, int count, Reply reply);

    // A book's sync state: a run starts (running, its title and text, no
    // message) or reports (a null text or message leaves that field alone).
    // Both announce the change with BusEvent 8. Safe from any thread.
    static void beginSync(const QSharedPointer<OneBook> &book, const QString &title,
                          const QString &text);
    static void setSyncProgress(const QSharedPointer<OneBook> &book, bool running, float progress,
                                const QString &text, const QString &message);
    // The cloud-state icon and text of a chapter on a tool button.
    static void setCloudStatusButton(SvgToolButton *button, int status);
    static QString cloudStatusText(int status);

    static EditPageCloud *instance();
    // Replaces the process-wide form; null restores the standing one.
    static void setInstance(std::shared_ptr<EditPageCloud> cloud);
};
