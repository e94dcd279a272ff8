/*
 * Turns editor changes and clock ticks into writing statistics. addDelta() collects words and
 * marks the time of input; tick() splits the elapsed time into writing and idle, tries to store a
 * record and runs the idle-upload countdown. Both may count down a writing lock, by words or by
 * time. Each hook may be left empty, but the clock is called at once and must be set.
 */
#include "editpage/writingstatistics.h"

#include "editpage/editpagelog.h"

#include <cmath>

namespace {

constexpr int LockWords = 0;
constexpr int LockTime = 1;

} // namespace

WritingStatistics::WritingStatistics(Clock clock, Hooks hooks)
    : m_clock(std::move(clock))
    , m_hooks(std::move(hooks))
{
    const QDateTime now = m_clock();
    // All marks start together, so no time from before the page opened is counted.
    m_lastTickTime = now;
    m_lastInputTime = now;
    m_lastBookedTime = now;
}

void WritingStatistics::addDelta(qint64 delta)
{
    m_netWords += delta;
    if (delta > 0) {
        // Only additions go into the record; deletions lower the net count but take nothing back
        // here.
        m_unsavedWords += delta;
        m_inputActivity += delta;
    } else {
        m_inputActivity -= delta;
    }
    if (m_hooks.reportInput)
        m_hooks.reportInput(delta < 0 ? -delta : delta);
    // Deleting older text cannot push the net count below zero: +10 then -15 gives 0, and a
    // following +3 gives 3.
    if (m_netWords < 0)
        m_netWords = 0;
    m_lastInputTime = m_clock();
    if (delta > 0 && m_hooks.isLocked && m_hooks.isLocked() && m_hooks.lockType &&
        m_hooks.lockType() == LockWords && m_hooks.reduceLock)
        m_hooks.reduceLock(delta);
    // Any change, even one of size 0, restarts the pause from the beginning.
    m_idleUploadCounter = 0;
}

qint64 WritingStatistics::tick(bool visible)
{
    const QDateTime now = m_clock();
    const qint64 elapsed = m_lastTickTime.msecsTo(now);
    // The whole interval goes to one side, decided by the age of the last input at its end.
    if (m_lastInputTime.msecsTo(now) <= WritingWindowMs)
        m_writingTime += elapsed;
    else
        m_idleTime += elapsed;
    saveRecord(false);
    m_lastTickTime = now;
    if (visible && m_hooks.isLocked && m_hooks.isLocked() && m_hooks.lockType &&
        m_hooks.lockType() == LockTime && m_hooks.reduceLock)
        m_hooks.reduceLock(elapsed);
    // A negative counter means disarmed. With ticks of exactly 1000 ms the upload fires on the
    // seventh, at 7000, and then waits for the next change.
    if (m_idleUploadCounter >= 0) {
        m_idleUploadCounter += elapsed;
        if (m_idleUploadCounter > IdleUploadAfterMs) {
            m_idleUploadCounter = -1;
            if (m_hooks.idleUpload)
                m_hooks.idleUpload();
        }
    }
    return elapsed;
}

bool WritingStatistics::saveRecord(bool force)
{
    const QDateTime now = m_clock();
    if (m_lastInputTime.msecsTo(now) <= WritingWindowMs)
        m_unsavedUseTime += qMax<qint64>(0, m_lastBookedTime.msecsTo(now));
    // Moved on even when idle, so that a pause is not booked as writing time later.
    m_lastBookedTime = now;
    if (m_unsavedWords <= 0 || (m_unsavedUseTime < RecordAfterMs && !force))
        return false;
    // A forced record may come very early; 300 ms are stored as 1000.
    const qint64 useTime = qMax(m_unsavedUseTime, MinRecordUseTimeMs);
    qCDebug(lcEditPage) << "EditPage::saveRecord: " << m_unsavedWords << useTime;
    // On failure the amounts stay and go into the next attempt.
    if (!m_hooks.storeRecord || !m_hooks.storeRecord(m_unsavedWords, useTime)) {
        qCCritical(lcEditPage) << "EditPage::saveRecord: 插入码字记录失败";
        return false;
    }
    m_unsavedWords = 0;
    m_unsavedUseTime = 0;
    return true;
}

qint64 WritingStatistics::takeInputActivity()
{
    const qint64 activity = m_inputActivity;
    m_inputActivity = 0;
    return activity;
}

QString WritingStatistics::formatDuration(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    // For example 3723000 ms gives 01:02:03; negative input shows as zero.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 WritingStatistics::wordSpeed(qint64 words, qint64 writingMs)
{
    if (writingMs <= 0)
        return 0;
    // Rounded up: 100 words in 420000 ms are 857.14 an hour, shown as 858.
    return qint64(std::ceil(double(words) / double(writingMs) * 1000.0 * 60.0 * 60.0));
}

QString WritingStatistics::lockCountText(int lockType, qint64 count)
{
    if (lockType == LockTime)
        return QStringLiteral("%1 %2")
            .arg(qint64(std::ceil(float(count) / 60000.0f)))
            .arg(QStringLiteral("分钟"));
    return QStringLiteral("%1 %2").arg(count).arg(QStringLiteral("字"));
}
