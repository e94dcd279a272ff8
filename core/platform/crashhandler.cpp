/*
 * Reports a fatal signal from inside the handler, working with fixed buffers and system calls
 * instead of Qt or the heap. install() copies the folder paths and the UTC offset into globals
 * before it registers onFatalSignal, because the handler uses them without any check. On a signal
 * the handler takes one time stamp, writes the dump file through Buf and writeAll, then sends one
 * message to standard error and to the day's log. Last it raises the signal again, so that the
 * process ends with that signal's status.
 */
#include "core/platform/crashhandler.h"

#include "core/loghandler.h"
#include "core/pathutil.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>

#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int kPathMax = 4096;
char g_crashDir[kPathMax];  // ends with '/'
char g_cacheDir[kPathMax];  // ends with '/'
char g_logDir[kPathMax];    // no trailing '/'
long g_utcOffset = 0;       // seconds east of UTC, taken at install
// onFatalSignal keeps four Buf objects of about 8 KB each on its stack, roughly half of this
// space, so a larger kPathMax or more buffers there need a larger stack here.
char g_altStack[64 * 1024]; // so that a stack overflow can still be reported

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// A small fixed buffer that only appends; nothing here allocates.
struct Buf
{
    char data[kPathMax * 2];
    size_t len = 0;
    void add(const char *s)
    {
        while (*s && len + 1 < sizeof(data))
            data[len++] = *s++;
        data[len] = '\0';
    }
    // Digits come out lowest first, are padded with zeros up to minDigits and then copied in
    // reverse: 7 in base 10 with minDigits 2 is "70" in tmp and "07" in data. The do loop runs at
    // least once, so 0 prints as "0".
    void addNum(unsigned long long v, int base, int minDigits = 1)
    {
        char tmp[32];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < minDigits && n < 32)
            tmp[n++] = '0';
        while (n > 0 && len + 1 < sizeof(data))
            data[len++] = tmp[--n];
        data[len] = '\0';
    }
};

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civil(long long days, int &y, unsigned &m, unsigned &d)
{
    // Moves the origin to 1 March of year 0, so that a leap day comes last in a counted year. Day
    // 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1
    // and, with the January correction, 1969 + 1 = 1970.
    days += 719468;
    // Rounds down for negative days, where plain division would round towards zero: -1 belongs to
    // era -1.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

struct LocalTime
{
    int year;
    unsigned month, day, hour, minute, second, msec;
};

// Adds the stored offset by hand because localtime and its relatives are not async-signal-safe.
LocalTime localNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long local = static_cast<long long>(ts.tv_sec) + g_utcOffset;
    long long days = local / 86400;
    long long rest = local % 86400;
    // Division rounds towards zero, so a time before 1970 leaves a negative rest: -1 becomes
    // 23:59:59 of day -1.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalTime t{};
    civil(days, t.year, t.month, t.day);
    t.hour = unsigned(rest / 3600);
    t.minute = unsigned(rest % 3600 / 60);
    t.second = unsigned(rest % 60);
    t.msec = unsigned(ts.tv_nsec / 1000000);
    return t;
}

void writeAll(int fd, const char *data, size_t len)
{
    // write may take only part of the data; the loop sends the rest and gives up silently on an
    // error.
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n <= 0)
            return;
        data += n;
        len -= size_t(n);
    }
}

void onFatalSignal(int sig, siginfo_t *info, void *)
{
    const LocalTime t = localNow();
    const unsigned long long address =
        reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr);
    const long tid = syscall(SYS_gettid);

    // 1. The dump file.
    Buf path;
    path.add(g_crashDir);
    mkdir(g_crashDir, 0755);
    path.addNum(unsigned(t.year), 10, 4);
    path.addNum(t.month, 10, 2);
    path.addNum(t.day, 10, 2);
    path.addNum(t.hour, 10, 2);
    path.addNum(t.minute, 10, 2);
    path.addNum(t.second, 10, 2);
    path.add(".dmp");
    const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = false;
    if (fd >= 0) {
        Buf head;
        head.add("Pennora crash dump\nsignal: ");
        head.addNum(unsigned(sig), 10);
        head.add(" (");
        head.add(signalName(sig));
        head.add(")\nsi_code: ");
        // A negative si_code appears as its unsigned 32-bit value: -6, which Linux sets for
        // raise() and abort(), reads 4294967290.
        head.addNum(static_cast<unsigned long long>(info ? unsigned(info->si_code) : 0u), 10);
        head.add("\naddress: 0x");
        head.addNum(address, 16);
        head.add("\nthread: ");
        head.addNum(static_cast<unsigned long long>(tid), 10);
        head.add("\nbacktrace:\n");
        writeAll(fd, head.data, head.len);
        void *frames[64];
        const int count = backtrace(frames, 64);
        // Writes straight to the descriptor, whereas backtrace_symbols would call malloc, whose
        // state cannot be relied on after a crash.
        backtrace_symbols_fd(frames, count, fd);
        // The message below names the dump's path only if the file was opened and closed without
        // an error.
        written = ::close(fd) == 0;
    }

    // 2. The message, as a line of the day's log and on standard error. A
    // window cannot be shown safely from a signal handler.
    Buf msg;
    msg.add("FATAL [");
    msg.addNum(unsigned(t.year), 10, 4);
    msg.add("-");
    msg.addNum(t.month, 10, 2);
    msg.add("-");
    msg.addNum(t.day, 10, 2);
    msg.add(" ");
    msg.addNum(t.hour, 10, 2);
    msg.add(":");
    msg.addNum(t.minute, 10, 2);
    msg.add(":");
    msg.addNum(t.second, 10, 2);
    msg.add(".");
    msg.addNum(t.msec, 10, 3);
    msg.add("]-[thread-");
    msg.addNum(static_cast<unsigned long long>(tid), 10);
    msg.add("] <FONT size=4><div><b>非常抱歉，程序发生错误</b><br/></div><div>错误代码：");
    // Hexadecimal here but decimal in the dump: signal 11 reads "b" in the message.
    msg.addNum(unsigned(sig), 16);
    msg.add("</div><div>错误地址：");
    msg.addNum(address, 16);
    msg.add("</div></FONT>");
    if (written) {
        msg.add("<p>已将错误信息储存至：<br/>");
        msg.add(path.data);
        msg.add("<br/>请将该文件发送给开发者以便于修复谢谢！</p>");
    }
    msg.add("\n");
    writeAll(STDERR_FILENO, msg.data, msg.len);

    mkdir(g_cacheDir, 0755);
    mkdir(g_logDir, 0755);
    Buf logPath;
    logPath.add(g_logDir);
    logPath.add("/error-");
    logPath.addNum(unsigned(t.year), 10, 4);
    logPath.addNum(t.month, 10, 2);
    logPath.addNum(t.day, 10, 2);
    logPath.add(".log");
    const int logFd = ::open(logPath.data, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd >= 0) {
        writeAll(logFd, msg.data, msg.len);
        ::close(logFd);
    }

    // 3. End with the signal's own default action (the handler was reset on
    // entry; the raised signal is delivered when this handler returns).
    signal(sig, SIG_DFL);
    raise(sig);
}

// dest must have room for kPathMax bytes; a longer path is cut to 4095 bytes plus the terminator.
void copyPath(char *dest, const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const size_t n = std::min(size_t(bytes.size()), size_t(kPathMax - 1));
    std::memcpy(dest, bytes.constData(), n);
    dest[n] = '\0';
}
} // namespace

void CrashHandler::install()
{
    copyPath(g_crashDir, PathUtil::crashDir());
    copyPath(g_cacheDir, PathUtil::cacheDir());
    copyPath(g_logDir, LogHandler::logDir());
    g_utcOffset = QDateTime::currentDateTime().offsetFromUtc();

    // The first backtrace loads what it needs; done here, not in the handler.
    void *frames[4];
    backtrace(frames, 4);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action
    {};
    action.sa_sigaction = &onFatalSignal;
    // SA_SIGINFO supplies the faulting address, SA_ONSTACK selects the stack set above, and
    // SA_RESETHAND restores the default action on entry, so that the same fault inside the handler
    // ends the process instead of recursing.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
}
