#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The installation configuration: the values an installation supplies instead
// of the program (service host, web links and the two key values), kept in
// "pennora.conf" beside the program and read once per run.
class AppConfig
{
public:
    // The file name looked for in the program's folder.
    static const char *fileName();

    // The configuration of this run, read on first use from the program's
    // folder. Problems are logged when it is read and kept in problems().
    static const AppConfig &instance();

    // Reads one configuration file. A missing file or a malformed line is
    // recorded in problems(); the values read so far are kept.
    static AppConfig load(const QString &path);

    // The folder of the running program, also before the application object
    // exists (the configuration is read while global constants are built).
    static QString programDir();

    QString apiHost() const { return m_apiHost; }
    QString webSite() const { return m_webSite; }
    // The chapter key as decoded bytes (empty when it was not valid Base64).
    QByteArray chapterKey() const { return m_chapterKey; }
    QString appSign() const { return m_appSign; }
    QString feedbackUrl() const { return m_feedbackUrl; }
    QString userGroupUrl() const { return m_userGroupUrl; }
    // How users reach the operator with questions, as the ban notice names it.
    // Optional; empty when the installation gives none.
    QString supportContact() const { return m_supportContact; }
    // The salt of the writing records' check digest: lower-case ASCII letters.
    // Optional; an installation without one (or with a malformed one) keeps
    // the salt earlier versions used, so waiting records stay valid.
    QString recordSalt() const { return m_recordSalt; }
    static QString defaultRecordSalt();

    // Everything wrong with the file, one text per problem; empty when fine.
    QStringList problems() const { return m_problems; }
    // True when the two key values are usable: the chapter key decodes to
    // exactly 32 bytes and the signature is 64 hexadecimal characters.
    bool keysValid() const;

    static bool isValidChapterKey(const QByteArray &decoded);
    static bool isValidAppSign(const QString &sign);
    static bool isValidRecordSalt(const QString &salt);

private:
    QString m_path;
    QString m_apiHost;
    QString m_webSite;
    QByteArray m_chapterKey;
    QString m_appSign;
    QString m_feedbackUrl;
    QString m_userGroupUrl;
    QString m_supportContact;
    QString m_recordSalt = defaultRecordSalt();
    QStringList m_problems;
};
