#pragma once

#include "book/epubbookinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <memory>

class AtomicFilePath;

// Writes an EPUB 2 book into a ZIP archive in one pass: the container files on open,
// then the cover and one XHTML page per chapter as they come, and the information page,
// the NCX and the OPF on close. Not shared between threads.
class EpubMaker
{
public:
    EpubMaker(const QString &path, const EpubBookInfo &info);
    ~EpubMaker();
    EpubMaker(const EpubMaker &) = delete;
    EpubMaker &operator=(const EpubMaker &) = delete;

    bool open();
    bool addCover(const QByteArray &png);
    bool addVolume(const QString &volumeId, const QString &title);
    bool addChapter(const QString &title, const QString &text, const QString &volumeId);
    bool close();
    QString getError() const;

private:
    struct ManifestItem
    {
        QString id;
        QString href;
        QString mediaType;
    };
    struct NavPoint
    {
        bool isVolume = false;
        QString id;
        QString title;
        QString href;
        QList<QSharedPointer<NavPoint>> children;
    };
    using NavList = QList<QSharedPointer<NavPoint>>;

    bool writeEntry(const QString &name, const QByteArray &data, int level);
    bool addNavPoint(const QString &id, const QString &title, const QString &href,
                     const QString &volumeId);
    bool writeInfoPage();
    bool writeNcx(QString &spine);
    bool writeOpf(const QString &spine);
    QString navPointsXml(const NavList &points, QString &spine,
                         QHash<QString, qint64> &orders) const;
    int navDepth() const;

    qint64 m_counter = 1; // numbers the chapter pages; volumes take a number too
    QString m_path;
    EpubBookInfo m_info;
    void *m_zip = nullptr;
    // The file being written, moved over m_path only by a successful close().
    std::unique_ptr<AtomicFilePath> m_target;
    QString m_error;
    QString m_uuid;
    QDateTime m_time; // every entry carries the time the export began
    bool m_hasCover = false;
    QList<ManifestItem> m_manifest;
    NavList m_nav;
    QHash<QString, QSharedPointer<NavPoint>> m_volumes;
};
