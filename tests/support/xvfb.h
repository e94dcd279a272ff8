#pragma once

// A private X server for a test that needs a real display: Xvfb on a display number it
// picks itself (-displayfd), ended with the test however the test ends.

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer
{
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;
    ~XvfbServer() { stop(); }

    // Starts the server; false (with the reason in error()) when there is none.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            m_error = QStringLiteral("Xvfb not found (package xvfb)");
            return false;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            m_error = QStringLiteral("no pipe");
            return false;
        }
        const QByteArray path = program.toLocal8Bit();
        const QByteArray fd = QByteArray::number(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0",
                    "1024x768x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            m_error = QStringLiteral("fork failed");
            return false;
        }
        // Xvfb writes the display number followed by a line break once it accepts clients.
        QByteArray answer;
        char buffer[16];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, n);
            if (answer.endsWith('\n'))
                break;
        }
        ::close(fds[0]);
        bool ok = false;
        m_display = answer.trimmed().toInt(&ok);
        if (!ok) {
            m_display = -1;
            m_error = QStringLiteral("Xvfb did not start");
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // ":N", the value of DISPLAY for clients of this server.
    QByteArray display() const { return QByteArray(":") + QByteArray::number(m_display); }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_display = -1;
    QString m_error;
};
