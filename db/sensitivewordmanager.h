#pragma once

#include <QObject>
#include <QStringList>

class SswGroupDao;
class SswWordDao;

// The process-wide sensitive-word list from ssw.db, which the program only
// reads: the words of the groups switched on, loaded once and then served
// from memory (the highlighter asks for every block it scans).
class SensitiveWordManager : public QObject
{
public:
    static SensitiveWordManager *instance();

    // The store over the given ssw.db; instance() builds the one the program uses.
    explicit SensitiveWordManager(const QString &dbPath, QObject *parent = nullptr);
    ~SensitiveWordManager() override;

    QStringList getAllWords();
    // The first listed word found in the text (case-sensitive); null when none.
    QString findWord(const QString &text);

private:
    SswGroupDao *groupDao;
    SswWordDao *wordDao;
    QStringList words;
    bool loaded = false;
};
