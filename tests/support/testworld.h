#pragma once

#include <QString>
#include <QTemporaryDir>

// A private world for one test process: its own program folder (through the
// PENNORA_APP_DIR override that PathUtil honours), its own settings store, its
// own home folder and its own temporary folder, so parallel tests never share
// cache/, settings/, the user's settings or the user's documents (chapter backups),
// and nothing is left behind. Children inherit the world through the environment;
// a child that builds a world of its own builds it inside its parent's.
class TestWorld
{
public:
    TestWorld();
    ~TestWorld();

    // The temporary program folder (what PathUtil::appDir returns).
    QString appDir() const;
    // A path inside the program folder.
    QString path(const QString &relative) const;

    static TestWorld *instance();

private:
    QTemporaryDir m_dir;
};

// Use in place of QTEST_MAIN: builds the world before the application object.
#define PN_TEST_MAIN(TestObject)                                                                   \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestWorld world;                                                                           \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// The same for tests that need no widgets.
#define PN_TEST_GUILESS_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestWorld world;                                                                           \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
