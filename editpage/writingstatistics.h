#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The writing counters of one edit page: words and time written versus idle
// since the page opened, the amounts not yet stored as a writing record, the
// input since the last day-count upload and the idle-upload countdown. The
// clock and everything it acts on are handed in, so the rules run the same on
// a test's clock. GUI thread only.
class WritingStatistics
{
public:
    using Clock = std::function<QDateTime()>;
    struct Hooks
    {
        // Stores a writing record; false leaves the amounts for the next try.
        std::function<bool(qint64 words, qint64 useTimeMs)> storeRecord;
        // The author paused long enough after a change: upload what changed.
        std::function<void()> idleUpload;
        // The size of every word change, for a running competition.
        std::function<void(qint64 count)> reportInput;
        // The writing lock: running, its type (0 words, 1 time), count it down.
        std::function<bool()> isLocked;
        std::function<int()> lockType;
        std::function<void(qint64 amount)> reduceLock;
    };

    // Writing while the last change is younger than this.
    static constexpr qint64 WritingWindowMs = 5000;
    // A record is stored once this much writing time has gathered.
    static constexpr qint64 RecordAfterMs = 5000;
    static constexpr qint64 MinRecordUseTimeMs = 1000;
    // The idle upload fires when the pause grows beyond this.
    static constexpr qint64 IdleUploadAfterMs = 6999;

    WritingStatistics(Clock clock, Hooks hooks);

    // One saved change of an editor (0 included: it still counts as input).
    void addDelta(qint64 delta);
    // The one-second tick; visible tells whether a time lock counts down.
    // Answers the elapsed milliseconds.
    qint64 tick(bool visible);
    // Stores a record when enough gathered, or whenever there are words if forced.
    bool saveRecord(bool force);
    // Clears the input since the last day-count upload and answers it.
    qint64 takeInputActivity();
    // An upload of the changes started otherwise: the countdown's upload would repeat it.
    void cancelIdleUpload() { m_idleUploadCounter = -1; }

    qint64 netWords() const { return m_netWords; }
    qint64 unsavedWords() const { return m_unsavedWords; }
    qint64 unsavedUseTime() const { return m_unsavedUseTime; }
    qint64 writingTime() const { return m_writingTime; }
    qint64 idleTime() const { return m_idleTime; }
    qint64 inputActivity() const { return m_inputActivity; }
    qint64 idleUploadCounter() const { return m_idleUploadCounter; }

    // "HH:mm:ss"; hours go on past 23 ("25:03:10").
    static QString formatDuration(qint64 ms);
    // Words per hour, 0 before any writing time.
    static qint64 wordSpeed(qint64 words, qint64 writingMs);
    // The remaining count of a writing lock as shown: "3 分钟" or "1500 字".
    static QString lockCountText(int lockType, qint64 count);

private:
    Clock m_clock;
    Hooks m_hooks;
    qint64 m_netWords = 0;
    qint64 m_unsavedWords = 0;
    qint64 m_unsavedUseTime = 0;
    qint64 m_writingTime = 0;
    qint64 m_idleTime = 0;
    qint64 m_inputActivity = 0;
    qint64 m_idleUploadCounter = -1;
    QDateTime m_lastTickTime;
    QDateTime m_lastInputTime;
    // Up to when writing time went into unsavedUseTime: a forced record between
    // two ticks books its part once, and the next tick only the rest.
    QDateTime m_lastBookedTime;
};
