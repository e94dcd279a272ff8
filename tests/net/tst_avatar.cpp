// Avatars and pictures: downloaded once from the real local service into the
// image cache, written whole, shown when their view still exists, served from
// the cache afterwards, one download per user at a time.

#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "widgets/roundimageview.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>

namespace {
// A 2 x 2 picture in a text format, so the service can send it as a literal body.
const QString kPicture = QStringLiteral("P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n");
} // namespace

class TestAvatar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void userAvatarDownloadedOnce();
    void sameUserInOnePassStartsOneDownload();
    void viewGoneBeforeTheReply();
    void failedDownloadWritesNothingAndRetries();
    void userWithoutAddressGetsTheDefault();
    void setImageDownloadsOnceThenReadsTheCache();
    void listRowIsRepaintedWhenItsAvatarCame();
    void defaultHeadBesideAnotherChild();

private:
    QString serveOnce(const QString &name, int delayMs = 0, int status = 200);
    int requestsFor(const QString &name);
    void addUser(qint64 id, const QString &url);

    ServiceFixture m_service;
};

void TestAvatar::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
}

QString TestAvatar::serveOnce(const QString &name, int delayMs, int status)
{
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("files/") + name},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("delayMs"), delayMs},
                       {QStringLiteral("body"), kPicture}});
    return m_service.baseUrl() + QStringLiteral("files/") + name;
}

int TestAvatar::requestsFor(const QString &name)
{
    int count = 0;
    const QJsonArray log = m_service.requests();
    for (const QJsonValue &entry : log) {
        if (entry.toObject().value(QStringLiteral("path")).toString() ==
            QStringLiteral("files/") + name)
            ++count;
    }
    return count;
}

void TestAvatar::addUser(qint64 id, const QString &url)
{
    UserDataCache row;
    row.setId(id);
    row.setName(QStringLiteral("用户%1").arg(id));
    row.setUserImgUrl(url);
    CacheManager::instance()->saveUserCache(row);
}

void TestAvatar::userAvatarDownloadedOnce()
{
    const QString url = serveOnce(QStringLiteral("u1.ppm"));
    addUser(1, url);
    RoundImageView view;
    view.resize(40, 40);
    QList<bool> done;
    Utils::downloadUserImg(1, &view, [&](bool ok) { done.append(ok); });
    // The default head stands in meanwhile.
    QVERIFY(!view.getImage().isNull());
    QVERIFY(waitFor([&] { return !done.isEmpty(); }));
    QCOMPARE(done, QList<bool>{true});
    const QString path = Utils::imageCacheDir() + Utils::md5(url);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kPicture.toUtf8());
    QCOMPARE(view.getImage().size(), QSize(2, 2));
    QVERIFY(!CacheManager::instance()->isAvatarLoading(1));

    // Later views are served from the cache: no request, no callback.
    RoundImageView again;
    Utils::downloadUserImg(1, &again, [&](bool ok) { done.append(ok); });
    QCOMPARE(again.getImage().size(), QSize(2, 2));
    QTest::qWait(200);
    QCOMPARE(done.size(), 1);
    QCOMPARE(requestsFor(QStringLiteral("u1.ppm")), 1);
    // Nothing but the picture lies in the cache folder: no temporary leftovers.
    QCOMPARE(QDir(Utils::imageCacheDir()).entryList(QDir::Files), QStringList{Utils::md5(url)});
}

void TestAvatar::sameUserInOnePassStartsOneDownload()
{
    addUser(2, serveOnce(QStringLiteral("u2.ppm"), 200));
    int done = 0;
    for (int row = 0; row < 5; ++row)
        Utils::downloadUserImg(2, nullptr, [&](bool) { ++done; });
    QVERIFY(CacheManager::instance()->isAvatarLoading(2));
    QVERIFY(waitFor([&] { return done > 0; }));
    QTest::qWait(200);
    QCOMPARE(done, 1);
    QCOMPARE(requestsFor(QStringLiteral("u2.ppm")), 1);
}

void TestAvatar::viewGoneBeforeTheReply()
{
    const QString url = serveOnce(QStringLiteral("u3.ppm"), 300);
    addUser(3, url);
    auto *view = new RoundImageView;
    bool done = false;
    Utils::downloadUserImg(3, view, [&](bool ok) { done = ok; });
    delete view;
    QVERIFY(waitFor([&] { return done; }));
    QVERIFY(QFile::exists(Utils::imageCacheDir() + Utils::md5(url)));
    QVERIFY(!CacheManager::instance()->isAvatarLoading(3));
}

void TestAvatar::failedDownloadWritesNothingAndRetries()
{
    // Nothing is arranged for this path yet: the service answers 404.
    const QString url = m_service.baseUrl() + QStringLiteral("files/u4.ppm");
    addUser(4, url);
    QList<bool> done;
    Utils::downloadUserImg(4, nullptr, [&](bool ok) { done.append(ok); });
    QVERIFY(waitFor([&] { return !done.isEmpty(); }));
    QCOMPARE(done, QList<bool>{false});
    QVERIFY(!QFile::exists(Utils::imageCacheDir() + Utils::md5(url)));
    QVERIFY(!CacheManager::instance()->isAvatarLoading(4));

    serveOnce(QStringLiteral("u4.ppm"));
    Utils::downloadUserImg(4, nullptr, [&](bool ok) { done.append(ok); });
    QVERIFY(waitFor([&] { return done.size() == 2; }));
    QCOMPARE(done.last(), true);
    QVERIFY(QFile::exists(Utils::imageCacheDir() + Utils::md5(url)));
}

void TestAvatar::userWithoutAddressGetsTheDefault()
{
    addUser(5, QString());
    RoundImageView view;
    view.resize(32, 32);
    bool called = false;
    Utils::downloadUserImg(5, &view, [&](bool) { called = true; });
    Utils::downloadUserImg(999, &view, [&](bool) { called = true; }); // no row at all
    QCOMPARE(view.getImage().size(), QSize(32, 32));
    QTest::qWait(100);
    QVERIFY(!called);
    QVERIFY(!CacheManager::instance()->isAvatarLoading(5));
}

void TestAvatar::setImageDownloadsOnceThenReadsTheCache()
{
    const QString url = serveOnce(QStringLiteral("cover.ppm"));
    RoundImageView view;
    view.resize(24, 24);
    Utils::setImage(&view, url);
    QCOMPARE(view.getImage().size(), QSize(24, 24)); // the default head meanwhile
    QVERIFY(waitFor([&] { return view.getImage().size() == QSize(2, 2); }));

    RoundImageView second;
    Utils::setImage(&second, url);
    QCOMPARE(second.getImage().size(), QSize(2, 2));
    QCOMPARE(requestsFor(QStringLiteral("cover.ppm")), 1);

    // A failed download keeps the default and leaves a log line.
    RoundImageView third;
    third.resize(24, 24);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                            "^Utils::setImage: download image failed:")));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^HttpClient::replyResult:")));
    Utils::setImage(&third, m_service.baseUrl() + QStringLiteral("files/missing.ppm"));
    QVERIFY(waitFor([&] { return requestsFor(QStringLiteral("missing.ppm")) == 1; }));
    QTest::qWait(200);
    QCOMPARE(third.getImage().size(), QSize(24, 24));
}

namespace {
// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

void TestAvatar::listRowIsRepaintedWhenItsAvatarCame()
{
    addUser(6, serveOnce(QStringLiteral("u6.ppm"), 100));
    addUser(7, serveOnce(QStringLiteral("u7.ppm"), 100));
    QStandardItemModel model(3, 1);
    QListView list;
    list.setModel(&model);
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    PaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    QTest::qWait(50);
    counter.paints = 0;

    Utils::downloadUserImgForIndex(6, &list, model.index(1, 0));
    QVERIFY(waitFor([&] { return !CacheManager::instance()->isAvatarLoading(6); }));
    QVERIFY(waitFor([&] { return counter.paints > 0; }));
    QVERIFY(!CacheManager::instance()->getUserAvatar(6).isNull());

    // The row disappears before its picture arrives: the picture is still kept.
    Utils::downloadUserImgForIndex(7, &list, model.index(2, 0));
    model.removeRows(0, 3);
    QVERIFY(waitFor([&] { return !CacheManager::instance()->isAvatarLoading(7); }));
    QVERIFY(!CacheManager::instance()->getUserAvatar(7).isNull());
}

namespace {
// The colour of the picture's most opaque pixel: what the default head is drawn in.
QColor inkOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    QColor ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); !ink.isValid() || c.alpha() > ink.alpha())
                ink = c;
    return ink;
}
} // namespace

// A view with another child of its own (a badge over the avatar): the default head is
// still drawn, and drawn again in the view's colours when they change, while the badge
// stays as it was.
void TestAvatar::defaultHeadBesideAnotherChild()
{
    RoundImageView view;
    view.resize(32, 32);
    auto *badge = new QLabel(QStringLiteral("3"), &view);
    Utils::setImage(&view, QString());
    QCOMPARE(view.getImage().size(), QSize(32, 32));
    Utils::setImage(&view, QString()); // asked again, as a view shown anew is

    QPalette palette = view.palette();
    palette.setColor(QPalette::Text, QColor(200, 0, 0));
    view.setPalette(palette);
    QCOMPARE(inkOf(view.getImage()).rgb(), QColor(200, 0, 0).rgb());
    QCOMPARE(badge->text(), QStringLiteral("3"));
    QCOMPARE(view.findChildren<QLabel *>(), QList<QLabel *>{badge});
}

PN_TEST_MAIN(TestAvatar)
#include "tst_avatar.moc"
