/*
 * Keeps the state of one book's run behind a mutex, changed through small setters and read as
 * whole copies. A run goes from start, through continueRun for a further stage, to
 * setRunning(false), after which claimOutcome hands the result to one caller. Messages and notes
 * reopen that claim, so something said late is still told. The mutex is not recursive, so no
 * method here may call another that locks it.
 */
#include "book/booksyncstate.h"

BookSyncState::Snapshot BookSyncState::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    Snapshot copy = m_values;
    // The field in m_values is never written; the current number lives in the atomic and is filled
    // into the copy here.
    copy.cloudStatus = m_cloudStatus;
    return copy;
}

void BookSyncState::setImage(const QIcon &image, bool isDefault)
{
    QMutexLocker lock(&m_mutex);
    m_values.image = image;
    m_values.isDefaultImage = isDefault;
}

void BookSyncState::setDefaultImage(bool isDefault)
{
    QMutexLocker lock(&m_mutex);
    m_values.isDefaultImage = isDefault;
}

void BookSyncState::start(const QString &title)
{
    QMutexLocker lock(&m_mutex);
    m_values.running = true;
    m_values.title = title;
    m_values.progress = 0;
    m_values.text.clear();
    m_values.message.clear();
    m_failures.clear();
    m_values.notes.clear();
    m_values.toldByOwner = false;
    m_values.abort = false;
    m_outcomeTold = false;
}

void BookSyncState::continueRun(const QString &title)
{
    QMutexLocker lock(&m_mutex);
    m_values.running = true;
    m_values.title = title;
    m_values.progress = 0;
    m_values.abort = false;
}

void BookSyncState::clearOutcome()
{
    QMutexLocker lock(&m_mutex);
    m_values.message.clear();
    m_failures.clear();
    m_values.notes.clear();
    m_values.toldByOwner = false;
    m_outcomeTold = false;
}

bool BookSyncState::claimOutcome(Snapshot *seen)
{
    QMutexLocker lock(&m_mutex);
    // Test and set share one lock, so two readers cannot both win. Asking during a run returns
    // false without using up the claim.
    if (m_values.running || m_outcomeTold)
        return false;
    m_outcomeTold = true;
    if (seen) {
        *seen = m_values;
        seen->cloudStatus = m_cloudStatus;
    }
    return true;
}

void BookSyncState::setRunning(bool running)
{
    QMutexLocker lock(&m_mutex);
    m_values.running = running;
}

void BookSyncState::setTitle(const QString &title)
{
    QMutexLocker lock(&m_mutex);
    m_values.title = title;
}

void BookSyncState::setProgress(float progress, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_values.progress = progress;
    m_values.text = text;
}

void BookSyncState::setMessage(const QString &message)
{
    QMutexLocker lock(&m_mutex);
    m_values.message = message;
    // The list is seeded with this message, because appendMessage may rebuild the text from the
    // list and would otherwise lose it.
    m_failures.clear();
    if (!message.isEmpty())
        m_failures.append(message);
    m_outcomeTold = false;
}

void BookSyncState::appendMessage(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    if (m_failures.append(line))
        m_values.message = m_failures.text();
    else
        m_values.message += line;
    m_outcomeTold = false;
}

void BookSyncState::appendNotes(const QString &lines)
{
    QMutexLocker lock(&m_mutex);
    m_values.notes += lines;
    m_outcomeTold = false;
}

void BookSyncState::setAbort(bool abort)
{
    QMutexLocker lock(&m_mutex);
    m_values.abort = abort;
}

void BookSyncState::setToldByOwner(bool told)
{
    QMutexLocker lock(&m_mutex);
    m_values.toldByOwner = told;
}

bool BookSyncState::newRefusal(const QString &topic, const QString &refusal)
{
    QMutexLocker lock(&m_mutex);
    if (refusal.isEmpty()) {
        m_refusals.remove(topic);
        return false;
    }
    // Passing "full" twice gives true, then false; once an empty refusal has removed the topic,
    // "full" counts as new again.
    if (m_refusals.value(topic) == refusal)
        return false;
    m_refusals.insert(topic, refusal);
    return true;
}
