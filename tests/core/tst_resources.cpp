/*
 * Checks that resource paths resolve to compiled-in files, from two directions. One test takes the
 * path constants row by row, opens each file and inspects its content by format. The other walks
 * the source tree, picks quoted resource paths out of the text with a regular expression and asks
 * whether each one exists. The two overlap on purpose of coverage: the first sees what a constant
 * holds, the second sees literals that no constant names.
 */
#include "core/constants.h"
#include "tests/support/testworld.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>
#include <QUrl>
#include <QtEndian>

// Every picture and sound the program names is compiled in, and is what its
// users expect: recolourable pictures, a 3 : 4 cover, short PCM sounds.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void constantsNameExistingResources_data();
    void constantsNameExistingResources();
    void sourcesNameExistingResources();
};

namespace {
// ":/res/..." from a resource path or a "qrc:" URL.
QString resourcePath(const QString &named)
{
    // QFile opens ":/..." paths but not "qrc:" URLs, so "qrc:/res/a.wav" is cut to its path
    // "/res/a.wav" and becomes ":/res/a.wav". Other names pass through unchanged.
    return named.startsWith(QLatin1String("qrc:")) ? QLatin1Char(':') + QUrl(named).path() : named;
}
} // namespace

void TestResources::constantsNameExistingResources_data()
{
    QTest::addColumn<QString>("path");
    const QStringList icons = {ICON_CHAPTER,
                               ICON_OUTLINE,
                               ICON_CLOUD_DOWNLOAD,
                               ICON_CLOUD_ERROR,
                               ICON_CLOUD_MODIFIED,
                               ICON_CLOUD_READY,
                               ICON_CLOUD_UPLOAD,
                               ICON_HEAD,
                               ICON_DELETE,
                               ICON_DOWN_ARROW,
                               ICON_RIGHT_ARROW,
                               ICON_FOLDER_CLOSE,
                               ICON_FOLDER_OPEN,
                               ICON_COMPUTER,
                               ICON_PHONE,
                               ICON_LOCK,
                               ICON_MAN,
                               ICON_WOMAN};
    // The path doubles as the row name, so a failure names the resource at fault.
    for (const QString &path : icons + KEY_SOUNDS + QStringList{DEFAULT_BOOK_IMAGE})
        QTest::newRow(qPrintable(path)) << path;
}

void TestResources::constantsNameExistingResources()
{
    QFETCH(QString, path);
    const QString file = resourcePath(path);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // The suffix picks the check. Whatever is neither .svg nor .png is read as a WAV file, so a
    // constant of a new format needs a branch of its own.
    if (file.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(bytes);
        QVERIFY(renderer.isValid());
        // Drawn in the placeholder colour that the skins replace.
        QVERIFY(bytes.contains("#333333"));
    } else if (file.endsWith(QLatin1String(".png"))) {
        const QImage image = QImage::fromData(bytes);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width() * 4, image.height() * 3); // a cover's 3 : 4
    } else {
        // A 16-bit PCM WAV that the sound effect plays, short enough for a key.
        QVERIFY(bytes.size() > 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        // Bytes 4 to 7 hold the RIFF size, which differs from file to file, so the comparison
        // skips them.
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
        QCOMPARE(qFromLittleEndian<quint16>(d + 20), quint16(1)); // PCM
        QCOMPARE(qFromLittleEndian<quint16>(d + 34), quint16(16));
        const quint32 byteRate = qFromLittleEndian<quint32>(d + 28);
        // Also keeps the division below from dividing by zero.
        QVERIFY(byteRate > 0);
        // Everything after the first 44 bytes counts as samples: at 88200 bytes per second, 8820
        // such bytes last 0.1 s.
        const double seconds = double(bytes.size() - 44) / byteRate;
        QVERIFY2(seconds > 0.01 && seconds < 0.2, qPrintable(QString::number(seconds)));
    }
}

void TestResources::sourcesNameExistingResources()
{
    // The compiled-in folders named anywhere in the program's sources; pack
    // paths and templates with a "%" placeholder are resolved at run time.
    const QRegularExpression named(
        QStringLiteral("\"(:/?res/(?:svg|image|sound|titlebar|skin)/[^\"%\\\\]+)\""));
    QStringList missing;
    int seen = 0;
    QDirIterator it(QStringLiteral(PN_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The leading slash stays on the relative path, so the prefix "/build" skips top-level
        // folders such as "/build-debug" as well.
        const QString relative = source.mid(int(qstrlen(PN_SOURCE_DIR)));
        if (relative.startsWith(QLatin1String("/build")) ||
            relative.startsWith(QLatin1String("/tests/")))
            continue;
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        auto matches = named.globalMatch(text);
        while (matches.hasNext()) {
            const QString path = matches.next().captured(1);
            // Counts matches, repeats included, whether or not the file exists.
            ++seen;
            if (!QFile::exists(path))
                missing << relative + QLatin1String(": ") + path;
        }
    }
    // Without this a wrong source folder or a pattern that matches nothing would leave the missing
    // list empty and pass.
    QVERIFY(seen > 20);
    // Gathered over the whole tree, so one run reports all the broken names, a line apiece.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

PN_TEST_MAIN(TestResources)
#include "tst_resources.moc"
