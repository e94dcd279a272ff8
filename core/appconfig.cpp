/*
 * Reads the "key = value" file beside the program into an AppConfig and checks it. instance() does
 * this once per run through programDir() and load(), and logs the problems found. load() does not
 * fail as a whole: it collects problems and returns what it could read. The checks of the chapter
 * key and the signature are shared by load() and keysValid(), so a rule changed there holds in
 * both.
 */
#include "core/appconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {
// The keys whose absence load() reports. supportContact and recordSalt are not listed, so a file
// may leave them out; a new optional key needs its branch in load() but no entry here.
const char *const kKeys[] = {"apiHost", "webSite",     "chapterKey",
                             "appSign", "feedbackUrl", "userGroupUrl"};
}

const char *AppConfig::fileName()
{
    return "pennora.conf";
}

QString AppConfig::programDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before main the application object does not exist yet; the running
    // program's own path is known to the system.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Empty when the link cannot be resolved, as on a system without /proc; the current folder is
    // used then.
    const QString target = self.canonicalFilePath();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
    return QStringLiteral(".");
}

const AppConfig &AppConfig::instance()
{
    static const AppConfig config = [] {
        AppConfig c = load(programDir() + QLatin1Char('/') + QLatin1String(fileName()));
        for (const QString &problem : std::as_const(c.m_problems))
            qCritical().noquote() << "AppConfig::instance:" << problem;
        return c;
    }();
    return config;
}

AppConfig AppConfig::load(const QString &path)
{
    AppConfig c;
    c.m_path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        c.m_problems << QStringLiteral("configuration file %1 cannot be read (%2)")
                            .arg(path, file.errorString());
        return c;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    QStringList seen;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Split at the first '=', so a value may contain more of them, as Base64 padding does: 32
        // bytes encode to 44 characters ending in one '='. A line starting with '=' gives eq 0 and
        // counts as malformed.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        const QString value = eq > 0 ? line.mid(eq + 1).trimmed() : QString();
        if (key.isEmpty()) {
            c.m_problems
                << QStringLiteral("%1 line %2 is not \"key = value\"").arg(path).arg(i + 1);
            continue;
        }
        if (key == QLatin1String("apiHost")) {
            c.m_apiHost = value;
        } else if (key == QLatin1String("webSite")) {
            c.m_webSite = value;
        } else if (key == QLatin1String("chapterKey")) {
            // With this option an invalid character fails the decoding instead of being skipped,
            // and the key is left empty rather than partly decoded.
            const auto decoded = QByteArray::fromBase64Encoding(
                value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            c.m_chapterKey = decoded ? decoded.decoded : QByteArray();
        } else if (key == QLatin1String("appSign")) {
            c.m_appSign = value;
        } else if (key == QLatin1String("feedbackUrl")) {
            c.m_feedbackUrl = value;
        } else if (key == QLatin1String("userGroupUrl")) {
            c.m_userGroupUrl = value;
        } else if (key == QLatin1String("supportContact")) {
            c.m_supportContact = value;
        } else if (key == QLatin1String("recordSalt")) {
            // A malformed salt leaves the value set before in place, which is the default unless
            // an earlier line gave a valid one.
            if (isValidRecordSalt(value))
                c.m_recordSalt = value;
            else
                c.m_problems
                    << QStringLiteral("%1: recordSalt must be lower-case ASCII letters").arg(path);
        } else {
            c.m_problems << QStringLiteral("%1 line %2 has the unknown key \"%3\"")
                                .arg(path)
                                .arg(i + 1)
                                .arg(key);
            continue;
        }
        // Notes that the key was present, whether or not its value is valid. A repeated key
        // overwrites the earlier value.
        seen << key;
    }
    for (const char *key : kKeys) {
        if (!seen.contains(QLatin1String(key)))
            c.m_problems << QStringLiteral("%1 has no value for \"%2\"").arg(path, key);
    }
    // Checked only for a key that was present, so a missing one is not reported twice.
    if (seen.contains(QLatin1String("chapterKey")) && !isValidChapterKey(c.m_chapterKey))
        c.m_problems
            << QStringLiteral("%1: chapterKey must be Base64 of exactly 32 bytes").arg(path);
    if (seen.contains(QLatin1String("appSign")) && !isValidAppSign(c.m_appSign))
        c.m_problems << QStringLiteral("%1: appSign must be 64 hexadecimal characters").arg(path);
    return c;
}

QString AppConfig::defaultRecordSalt()
{
    return QStringLiteral("quillinkledgerbalance");
}

bool AppConfig::isValidRecordSalt(const QString &salt)
{
    // An empty salt would pass the loop below, so it is refused here.
    if (salt.isEmpty())
        return false;
    for (const QChar ch : salt) {
        if (ch.unicode() < u'a' || ch.unicode() > u'z')
            return false;
    }
    return true;
}

bool AppConfig::keysValid() const
{
    // Judges the two values, not m_problems: a missing webSite does not make this false.
    return isValidChapterKey(m_chapterKey) && isValidAppSign(m_appSign);
}

bool AppConfig::isValidChapterKey(const QByteArray &decoded)
{
    return decoded.size() == 32;
}

bool AppConfig::isValidAppSign(const QString &sign)
{
    if (sign.size() != 64)
        return false;
    for (const QChar ch : sign) {
        const char16_t u = ch.unicode();
        // Both letter cases pass, and load() keeps the text as written, without converting it to
        // one case.
        const bool hex =
            (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            return false;
    }
    return true;
}
