#include "editor/typingpause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

namespace {

QElapsedTimer &lastKey()
{
    static QElapsedTimer clock;
    return clock;
}

} // namespace

void TypingPause::keyTyped()
{
    lastKey().start();
}

int TypingPause::stillToWait()
{
    if (!lastKey().isValid())
        return 0;
    return int(qMax<qint64>(0, QuietMs - lastKey().elapsed()));
}

TypingPause::TypingPause(QObject *context, int waitMs, std::function<void()> run)
    : QObject(context)
    , m_run(std::move(run))
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        qApp->removeEventFilter(this);
        const std::function<void()> run = std::move(m_run);
        // run may delete the context and with it this object: nothing of it is touched after.
        deleteLater();
        if (run)
            run();
    });
    // Any key meanwhile, wherever it goes, starts the pause again.
    qApp->installEventFilter(this);
    m_quiet.start(waitMs);
}

void TypingPause::whenQuiet(QObject *context, std::function<void()> run)
{
    if (!context || !QCoreApplication::instance())
        return;
    if (const int wait = stillToWait(); wait > 0)
        new TypingPause(context, wait, std::move(run));
    else if (run)
        run();
}

void TypingPause::waitQuiet()
{
    const int wait = stillToWait();
    if (wait == 0 || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    new TypingPause(&loop, wait, [&loop] { loop.quit(); });
    // The application's leaving ends every loop, this one too.
    loop.exec();
}

bool TypingPause::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        m_quiet.start(QuietMs);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
