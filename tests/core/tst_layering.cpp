// Dependencies point down: a folder never includes a header of a folder that
// stands above it. Reads the includes of the source tree.
#include "tests/support/testworld.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The folders each folder must not include. What stands above a folder is
// registered with it (callbacks, parts handed in by main), never named.
const QList<QPair<QString, QStringList>> &forbidden()
{
    // Ordered from the lowest window folder to the highest. The mid() calls below depend on this
    // order: editor skips itself with mid(1), and mainwindow with mid(3) is barred from account,
    // social, competition and app but may include editor and editpage. A folder inserted here
    // shifts those indexes.
    static const QStringList windows = {QStringLiteral("editor"),     QStringLiteral("editpage"),
                                        QStringLiteral("mainwindow"), QStringLiteral("account"),
                                        QStringLiteral("social"),     QStringLiteral("competition"),
                                        QStringLiteral("app")};
    static const QList<QPair<QString, QStringList>> table = {
        {QStringLiteral("widgets"),
         windows + QStringList{QStringLiteral("core"), QStringLiteral("ui"), QStringLiteral("db"),
                               QStringLiteral("book"), QStringLiteral("net"),
                               QStringLiteral("lock")}},
        {QStringLiteral("core"),
         windows + QStringList{QStringLiteral("db"), QStringLiteral("book"), QStringLiteral("net"),
                               QStringLiteral("lock")}},
        {QStringLiteral("ui"), windows + QStringList{QStringLiteral("book"), QStringLiteral("net"),
                                                     QStringLiteral("lock")}},
        {QStringLiteral("db"), windows + QStringList{QStringLiteral("lock")}},
        {QStringLiteral("book"), windows + QStringList{QStringLiteral("lock")}},
        {QStringLiteral("net"), windows + QStringList{QStringLiteral("lock")}},
        // The writing lock stands above net and ui, below every window.
        {QStringLiteral("lock"), windows},
        {QStringLiteral("editor"), windows.mid(1) + QStringList{QStringLiteral("lock")}},
        {QStringLiteral("editpage"), windows.mid(2)},
        {QStringLiteral("mainwindow"), windows.mid(3)},
    };
    // The table is static, so the reference stays valid and the list is built once.
    return table;
}

} // namespace

class TestLayering : public QObject
{
    Q_OBJECT
private slots:
    void lowerFoldersNeverIncludeHigherOnes();
};

void TestLayering::lowerFoldersNeverIncludeHigherOnes()
{
    // Matches quoted includes that start with a lower-case folder name and captures that name:
    // "net/x.h" gives net. Includes in angle brackets and quoted names without a folder do not
    // match.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s+"([a-z]+)/)"));
    const QString root = QStringLiteral(PN_SOURCE_DIR);
    QStringList offences;
    int files = 0;
    for (const auto &[folder, banned] : forbidden()) {
        // Files in subfolders are held to the row of their top folder. A folder that does not
        // exist yields no files and no error.
        QDirIterator it(root + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            int lineNumber = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++lineNumber;
                const QRegularExpressionMatch match = include.match(line);
                // Offences are collected instead of failing at once, so one run reports them all.
                // The path is cut after the root and its slash: with a root of /src,
                // /src/core/a.cpp is shown as core/a.cpp.
                if (match.hasMatch() && banned.contains(match.captured(1)))
                    offences << QStringLiteral("%1:%2: %3")
                                    .arg(path.mid(root.size() + 1))
                                    .arg(lineNumber)
                                    .arg(line.trimmed());
            }
        }
    }
    // Guards against an empty pass: with a wrong root no file would be read and no offence found.
    QVERIFY2(files > 100, "the source tree was not found");
    QVERIFY2(offences.isEmpty(), qPrintable(offences.join(u'\n')));
}

PN_TEST_MAIN(TestLayering)
#include "tst_layering.moc"
