// Writing statistics, writing records, the day-count upload, the idle upload
// of changed chapters and the writing-lock countdown.
#include "editpage/editpage.h"
#include "editpage/editpageform.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "core/settingutil.h"
#include "db/writerecord.h"
#include "db/writerecordmanager.h"
#include "editpage/editpagecloud.h"
#include "editpage/editpagelock.h"
#include "editpage/editpagelog.h"
#include "editpage/editwidget.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"
#include "widgets/svgtoolbutton.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTimerEvent>

#include <exception>

// Turns typing into counts, stored records and uploads. Word changes go into m_stats, and
// timerEvent advances its clock and refreshes the labels, so the figures shown come from that one
// object. Two uploads leave from here: uploadDayCount sends stored writing records, autoUpload
// sends changed chapters of the open editors. Each has its own guard against overlapping runs, a
// page flag for the first and the book's sync state for the second. Their callbacks may outlive
// the page, so they reach it through a QPointer.
void EditPage::onWordDelta(qlonglong addCount)
{
    m_stats->addDelta(addCount);
    updateStatistics();
}

// Tells the page's two timers apart by id and leaves other timers to QFrame. Exceptions are caught
// and logged here because Qt does not support throwing out of an event handler.
void EditPage::timerEvent(QTimerEvent *event)
{
    try {
        if (event->timerId() == m_tickTimerId) {
            // A hidden page still ticks; the statistics are told whether it is visible.
            m_stats->tick(isVisible());
            updateStatistics();
            if (isVisible() && EditPageLock::isLocked())
                updateLockFrame();
        } else if (event->timerId() == m_uploadTimerId) {
            // With no input since the activity was last taken, the upload timer does nothing.
            if (m_stats->inputActivity() > 0)
                uploadDayCount();
        } else {
            QFrame::timerEvent(event);
        }
    } catch (const std::exception &e) {
        qCCritical(lcEditPage) << "EditPage::timerEvent: " << e.what();
    } catch (const QString &e) {
        qCCritical(lcEditPage).noquote() << "EditPage::timerEvent: " << e;
    }
}

void EditPage::updateStatistics()
{
    const WritingStatistics &s = *m_stats;
    ui->wordCount->setText(QString::number(s.netWords()));
    ui->wordSpeed->setText(
        QString::number(WritingStatistics::wordSpeed(s.netWords(), s.writingTime())));
    ui->useTime->setText(QStringLiteral("● 用时 ") +
                         WritingStatistics::formatDuration(s.writingTime()));
    ui->freeTime->setText(QStringLiteral("● 闲置 ") +
                          WritingStatistics::formatDuration(s.idleTime()));
}

void EditPage::updateLockFrame()
{
    // The lock state is shared through EditPageLock rather than held by the page, so it is read
    // anew on each call.
    const bool locked = EditPageLock::isLocked();
    ui->lockFrame->setVisible(locked);
    if (locked)
        ui->lockCount->setText(WritingStatistics::lockCountText(EditPageLock::lockType(),
                                                                EditPageLock::lockCount()));
}

// The fee is the book's price times the words, so a price of 0.5 and 200 words give 100; without a
// book it is 0.
bool EditPage::storeRecord(qint64 words, qint64 useTime)
{
    const float fee = (m_book ? m_book->getFeePrice() : 0.0f) * float(words);
    return WriteRecordManager::instance()->insert(CloudUtil::getUserId(), words, useTime,
                                                  double(fee), EditPageLock::isLocked());
}

bool EditPage::saveRecord(bool force)
{
    return m_stats->saveRecord(force);
}

void EditPage::uploadDayCount()
{
    // Called for its effect on the activity count, the result is unused.
    m_stats->takeInputActivity();
    // Stored before the query below, so that words still waiting are part of this upload. It also
    // comes before the early return: while an upload runs or the user is banned, words are still
    // recorded locally.
    saveRecord(true);
    if (m_dayCountUploading || CloudUtil::isBanned())
        return;
    const QList<QSharedPointer<WriteRecord>> records =
        WriteRecordManager::instance()->todayNotUploadRecord(CloudUtil::getUserId());
    if (records.isEmpty())
        return;
    // Set only once there is something to send, since only the reply clears it.
    m_dayCountUploading = true;
    QJsonArray array;
    for (const QSharedPointer<WriteRecord> &record : records) {
        QJsonObject item;
        item.insert(QStringLiteral("id"), record->id().toLongLong());
        item.insert(QStringLiteral("count"), record->count().toLongLong());
        item.insert(QStringLiteral("createAt"), record->createAt().toMSecsSinceEpoch());
        item.insert(QStringLiteral("useTime"), record->useTime().toLongLong());
        item.insert(QStringLiteral("isBlackHome"), record->isBlackHome().toBool());
        item.insert(QStringLiteral("upload"), record->upload().toInt());
        array.append(item);
    }
    const QPointer<EditPage> self(this);
    EditPageCloud::instance()->addDayCount(
        array, [self, records](bool ok, const QString &message) {
            if (ok) {
                // The list captured at sending is marked, so records stored while the request ran
                // stay unsent.
                WriteRecordManager::instance()->uploadFinish(records);
            } else {
                // If the page is gone, the failure is shown on the active window, or not at all
                // when there is none.
                QWidget *where = self ? static_cast<QWidget *>(self.data())
                                      : QApplication::activeWindow();
                if (where)
                    PlainToast::show(where, QStringLiteral("上传码字字数失败，") + message,
                                     ToastType::Error, ToastPos::TopCenter, 4000);
            }
            if (self)
                self->m_dayCountUploading = false;
        });
}

void EditPage::autoUpload(bool force)
{
    // Force skips only this setting; a run already in progress on the book still stops the upload.
    if (!force && !SettingUtil::getIdleCloud())
        return;
    if (!m_book || m_book->getSyncState().snapshot().running)
        return;
    QList<QSharedPointer<OneChapter>> chapters;
    for (EditWidget *page : std::as_const(m_editWidgets))
        for (const QSharedPointer<OneChapter> &chapter : page->getChapters())
            if (chapter->getCloudStatus() & CloudStatus::NeedUpload)
                chapters << chapter;
    if (chapters.isEmpty())
        return;
    // A pending idle upload would send the same chapters again and repeat this run's
    // notice: this run is that upload.
    m_stats->cancelIdleUpload();
    setSyncing(true);
    qCDebug(lcEditPage) << "自动上传开始";
    // Keeps the book alive for the callback even if the page is destroyed first.
    const QSharedPointer<OneBook> book = m_book;
    const QPointer<EditPage> self(this);
    // May run on a worker thread, and after the page is gone: the refresh is
    // handed to the GUI thread, which checks the page there.
    EditPageCloud::instance()->uploadCloudBook(m_book, chapters, [book, self] {
        qCDebug(lcEditPage) << "自动上传完成" << book->getSyncState().snapshot().message;
        QMetaObject::invokeMethod(qApp, [self] {
            if (self)
                self->onUploadFinished();
        });
    });
}

void EditPage::onUploadFinished()
{
    m_syncing = false;
    ui->cloudDownload->setVisible(!m_currentChapter.isNull());
    ui->cloudDownload->setEnabled(true);
    if (m_currentChapter)
        EditPageCloud::setCloudStatusButton(ui->cloudDownload, m_currentChapter->getCloudStatus());
}

void EditPage::setSyncing(bool syncing)
{
    m_syncing = syncing;
    ui->cloudDownload->setVisible(!m_currentChapter.isNull());
    ui->cloudDownload->setEnabled(!syncing);
    if (m_currentChapter)
        EditPageCloud::setCloudStatusButton(ui->cloudDownload, m_currentChapter->getCloudStatus());
    // Written after the status call so that the syncing text is what remains on the button.
    if (syncing)
        ui->cloudDownload->setText(QStringLiteral("同步中"));
}

void EditPage::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Sends pending activity on hiding instead of waiting for the upload timer.
    if (m_stats->inputActivity() > 0)
        uploadDayCount();
}
