#pragma once

#include "db/pnbookmsgdao.h"
#include "db/pnchapterdao.h"
#include "db/pnrecorddao.h"
#include "db/pnsubdao.h"
#include "db/pntextdao.h"
#include "db/quickinputdao.h"

#include <QMutex>

// The data-access objects of one book file, with the book's raw statements and
// the text of the last statement that failed through it.
class BookDaoMaster : public QObject
{
public:
    explicit BookDaoMaster(const QString &path, QObject *parent = nullptr);
    // Drops the file's connections of every thread.
    ~BookDaoMaster() override;

    const QString path;
    PnBookMsgDao pnBookMsgDao;
    PnSubDao pnSubDao;
    PnChapterDao pnChapterDao;
    PnTextDao pnTextDao;
    QuickInputDao quickInputDao;
    PnRecordDao pnRecordDao;

    // Runs the statement with the values bound in order; on failure keeps the error
    // text as the last error and throws it.
    QSqlQuery execSql(const QString &sql, const QVariantList &values = {});
    // The same; a failure is logged and gives false.
    bool execSqlNoThrow(const QString &sql, const QVariantList &values = {});

    // Safe to use from any thread: pool threads save chapters while the GUI reads it.
    QString lastError() const;
    void setLastError(const QString &text);

private:
    mutable QMutex m_errorMutex;
    QString m_lastError;
};
