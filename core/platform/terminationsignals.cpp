/*
 * Hands termination signals from onSignal to a stored handler through a pipe. install() needs the
 * pipe before it creates the notifier and registers the signals; onSignal then writes a byte, and
 * the event loop runs onReadable, which calls the handler. Pipe and instance are process-wide, and
 * uninstall() resets both so that install() can start afresh.
 */
#include "core/platform/terminationsignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// [0] read end (event loop), [1] write end (signal handler).
int g_pipe[2] = {-1, -1};
QPointer<TerminationSignals> g_instance;
constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};

void onSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up: dropping this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

bool makePipe()
{
    if (::pipe(g_pipe) != 0)
        return false;
    // Both ends are non-blocking: onSignal must not wait on a full pipe, and onReadable ends its
    // loop on an empty one.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
}

TerminationSignals::~TerminationSignals()
{
    if (g_instance == this)
        uninstall();
}

bool TerminationSignals::install(QObject *parent, Handler handler)
{
    if (!g_instance) {
        if (g_pipe[0] < 0 && !makePipe())
            return false;
        g_instance = new TerminationSignals(parent);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : Signals)
            ::sigaction(signal, &action, nullptr);
    }
    g_instance->m_handler = std::move(handler);
    return true;
}

void TerminationSignals::uninstall()
{
    // The default actions come back first, so that onSignal cannot write to a closed descriptor.
    for (int signal : Signals)
        ::signal(signal, SIG_DFL);
    if (g_instance) {
        TerminationSignals *instance = g_instance.data();
        g_instance = nullptr;
        instance->m_notifier->setEnabled(false);
    }
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::onReadable()
{
    unsigned char number = 0;
    int last = 0;
    // Drains the pipe, so signals that queued up give one call with the last number: 15 followed
    // by 2 calls the handler with 2.
    while (::read(g_pipe[0], &number, 1) == 1)
        last = number;
    if (last && m_handler)
        m_handler(last);
}
