// The account page against the real local service: each field goes to the
// service first and only an accepted value reaches the stored record; the
// avatar upload fills the image cache with the uploaded bytes; unbinding and
// the deletion request.
#include "account/usersettingpage.h"
#include "core/busevent.h"
#include "core/pathutil.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/dbutil.h"
#include "db/sensitivewordmanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "tests/account/accountfixture.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/imagecropdialog.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/roundimageview.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

using namespace AccountTest;

namespace {
// Drives the branches of textFields. Kept and Refused both end with the old value in the record
// and in the edit; they differ in whether a request may leave the page, which is why they are
// separate values.
enum class Outcome
{
    Kept,     // nothing sent, the stored value shown again
    Accepted, // sent, stored, success toast
    Refused,  // sent, refused by the service, stored value shown again
};
} // namespace
// addColumn and QFETCH carry the enum through QVariant, which needs the type registered. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class TestSettingsAccount : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void textFields_data();
    void textFields();
    void storedAsTheServiceStoredIt_data();
    void storedAsTheServiceStoredIt();
    void sexChange();
    void avatarUpload();
    void avatarCancelled();
    void unbinding();
    void deletionRequest();

private:
    // Creates a new account and makes it the logged-in one, returning its id. Call it before
    // showPage(), because the page fills its fields from the stored login.
    qint64 signIn(const QJsonObject &extra = {});
    void showPage();
    int requestsTo(const QString &path);
    template <class T> T *child(const QString &name) { return m_page->findChild<T *>(name); }

    // One service serves the whole run, so accounts made by earlier tests still exist in later
    // ones.
    ServiceFixture m_service;
    std::unique_ptr<UserSettingPage> m_page;
    // Not reset between tests: each signIn() takes the next number, author1, author2 and so on, so
    // no two accounts share an email address.
    int m_users = 0;
};

void TestSettingsAccount::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    // The word list is read once per process: seed it before anything asks.
    const QString path = PathUtil::sswDbDir() + QStringLiteral("ssw.db");
    // The folder has to exist before a database file can be created in it.
    QDir().mkpath(PathUtil::sswDbDir());
    {
        // Built and destroyed just for its effect on the file: the inserts below create no tables
        // themselves, so they rely on Groups and Words being there afterwards.
        SensitiveWordManager maker(path);
    }
    QSqlQuery query(DBUtil::getDatabase(path));
    // The word below belongs to this group through groupId 1.
    QVERIFY(query.exec(QStringLiteral("insert into Groups(id,name,user,used) values(1,'g',0,1)")));
    // The "signature with a listed word" row of textFields_data depends on this exact word, both
    // in the typed text and in the expected toast. Change them together.
    QVERIFY(query.exec(QStringLiteral("insert into Words(groupId,word) values(1,'坏人')")));
}

void TestSettingsAccount::init()
{
    // Runs before every data row too, so the request counts in a test start from zero.
    m_service.clearRequests();
}

void TestSettingsAccount::cleanup()
{
    // Qt Test calls this even when a check has ended the test early, so a page and its toasts do
    // not live on into the next row.
    m_page.reset();
}

qint64 TestSettingsAccount::signIn(const QJsonObject &extra)
{
    QJsonObject fields{
        {QStringLiteral("email"), QStringLiteral("author%1@pennora.test").arg(++m_users)},
        {QStringLiteral("password"), QStringLiteral("secret1")},
        {QStringLiteral("name"), QStringLiteral("作者")},
        {QStringLiteral("login"), true}};
    // insert() replaces the value of an existing key, so a field in extra wins over the default
    // above, and a new key such as "sign" is simply added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    QJsonObject user = m_service.createUser(fields);
    // take() also removes the token from the object, so the record saved with the login holds the
    // user's fields without it.
    const QString token = user.take(QStringLiteral("token")).toString();
    CloudUtil::saveLogin(token, user);
    return user.value(QStringLiteral("id")).toInteger();
}

void TestSettingsAccount::showPage()
{
    m_page = std::make_unique<UserSettingPage>();
    m_page->resize(520, 480);
    m_page->show();
    // Key clicks, mouse clicks and isVisible() checks in the tests need a window that is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

// Counts exact path matches in the log since the last clearRequests(). The comparison yields a
// bool, which adds 0 or 1.
int TestSettingsAccount::requestsTo(const QString &path)
{
    int count = 0;
    const QJsonArray log = m_service.requests();
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}

void TestSettingsAccount::textFields_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Outcome>("outcome");
    // An empty string means that no toast at all may appear, not that the toast is left unchecked.
    QTest::addColumn<QString>("toast");
    // Expected number of userInfoChanged events. In these rows an accepted nickname or signature
    // announces itself once, while an accepted QQ or WeChat value announces nothing.
    QTest::addColumn<int>("announced");
    QTest::newRow("nickname unchanged") << "userNameEdit"
                                        << "name"
                                        << "作者" << Outcome::Kept << QString() << 0;
    QTest::newRow("nickname emptied") << "userNameEdit"
                                      << "name"
                                      << "" << Outcome::Kept << QString() << 0;
    // The only Kept row with a toast: the text contains the word seeded in initTestCase(), and it
    // has to be stopped before any request is made.
    QTest::newRow("signature with a listed word")
        << "signEdit"
        << "sign"
        << "我不是坏人哦" << Outcome::Kept << "存在敏感词【坏人】" << 0;
    QTest::newRow("nickname accepted") << "userNameEdit"
                                       << "name"
                                       << "新笔名" << Outcome::Accepted << "修改昵称成功" << 1;
    QTest::newRow("QQ accepted") << "qqEdit"
                                 << "QQ"
                                 << "123456789" << Outcome::Accepted << "修改QQ成功" << 0;
    QTest::newRow("WeChat accepted") << "wxEdit"
                                     << "weiXin"
                                     << "wx_author" << Outcome::Accepted << "修改微信成功" << 0;
    QTest::newRow("signature accepted") << "signEdit"
                                        << "sign"
                                        << "日更万字" << Outcome::Accepted << "修改签名成功" << 1;
    // Nothing about the typed name causes the refusal; textFields() queues the failing reply. The
    // part of the toast after the comma is the message of that reply, which is why the QQ row
    // below ends in the same words.
    QTest::newRow("nickname refused")
        << "userNameEdit"
        << "name"
        << "重名" << Outcome::Refused << "修改昵称失败，昵称已被占用" << 0;
    QTest::newRow("QQ refused") << "qqEdit"
                                << "QQ"
                                << "1" << Outcome::Refused << "修改QQ失败，昵称已被占用" << 0;
}

void TestSettingsAccount::textFields()
{
    QFETCH(QString, editName);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(Outcome, outcome);
    QFETCH(QString, toast);
    QFETCH(int, announced);
    // QQ and the signature get old values here, so a refused or kept edit has something definite
    // to fall back to.
    signIn({{QStringLiteral("QQ"), QStringLiteral("10001")},
            {QStringLiteral("sign"), QStringLiteral("旧签名")}});
    // Read before the edit, and converted with the same toText() as the later reading, so the two
    // can be compared as plain text.
    const QString stored = JsonEntity::toText(CloudUtil::getUserMsg().value(key));
    showPage();
    auto *edit = child<QLineEdit>(editName);
    QCOMPARE(edit->text(), stored);
    // Has to be queued before Return is pressed, or the real service would answer the request and
    // accept the value.
    if (outcome == Outcome::Refused)
        m_service.control(
            QStringLiteral("reply-once"),
            {{QStringLiteral("path"), QStringLiteral("user/action/changeInfo")},
             {QStringLiteral("body"),
              QStringLiteral(R"({"success":false,"message":"昵称已被占用","code":400})")}});
    // Created after the login and the page, so events from setting those up are not counted.
    BusSpy spy({BusEvent::userInfoChanged});

    edit->setFocus();
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    if (outcome == Outcome::Kept) {
        // Nothing signals that a request was not sent, so a fixed wait gives a stray one time to
        // reach the log.
        QTest::qWait(200);
        QCOMPARE(requestsTo(QStringLiteral("user/action/changeInfo")), 0);
        QCOMPARE(edit->text(), stored);
    } else {
        // The toast shows that the answer has been handled. Looking at the log, the record or the
        // edit earlier would race with the request.
        QVERIFY(waitFor([&] { return toastTexts(m_page.get()).contains(toast); }));
        const QJsonObject sent =
            QJsonDocument::fromJson(lastRequest(m_service, QStringLiteral("user/action/changeInfo"))
                                        .value(QStringLiteral("body"))
                                        .toString()
                                        .toUtf8())
                .object();
        // One key at a time.
        QCOMPARE(sent, (QJsonObject{{key, typed}}));
        const QString now = JsonEntity::toText(CloudUtil::getUserMsg().value(key));
        // With the typed name "重名" refused, both the record and the edit must still hold "作者";
        // with "新笔名" accepted, both must hold the new name.
        QCOMPARE(now, outcome == Outcome::Accepted ? typed : stored);
        QCOMPARE(edit->text(), outcome == Outcome::Accepted ? typed : stored);
    }
    if (!toast.isEmpty())
        QVERIFY2(toastTexts(m_page.get()).contains(toast),
                 qPrintable(toastTexts(m_page.get()).join(u'|')));
    else
        QVERIFY(toastTexts(m_page.get()).isEmpty());
    QCOMPARE(spy.count(BusEvent::userInfoChanged), announced);
}

void TestSettingsAccount::storedAsTheServiceStoredIt_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // on the service, in the record and in the edit
    // True when the text without its outer blanks is neither empty nor equal to the stored value.
    // "旧签名   " comes down to the stored "旧签名", so no request is due.
    QTest::addColumn<bool>("sent");
    QTest::newRow("signature with trailing blanks") << "signEdit"
                                                    << "sign"
                                                    << "日更万字  "
                                                    << "日更万字" << true;
    QTest::newRow("nickname with blanks around") << "userNameEdit"
                                                 << "name"
                                                 << " 新笔名 "
                                                 << "新笔名" << true;
    // U+3000 is a blank outside ASCII; trimming only ASCII spaces would leave it at the end of the
    // value.
    QTest::newRow("WeChat with an ideographic space") << "wxEdit"
                                                      << "weiXin"
                                                      << "wx_author\u3000"
                                                      << "wx_author" << true;
    QTest::newRow("stored signature with blanks after") << "signEdit"
                                                        << "sign"
                                                        << "旧签名   "
                                                        << "旧签名" << false;
    QTest::newRow("signature of blanks only") << "signEdit"
                                              << "sign"
                                              << "   "
                                              << "旧签名" << false;
}

void TestSettingsAccount::storedAsTheServiceStoredIt()
{
    QFETCH(QString, editName);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, sent);
    const qint64 id = signIn({{QStringLiteral("sign"), QStringLiteral("旧签名")}});
    showPage();
    auto *edit = child<QLineEdit>(editName);
    edit->setFocus();
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    if (sent) {
        // Any toast ends the wait as well, so a refused edit fails in the comparisons below, which
        // show the actual values, instead of in a bare timeout.
        QVERIFY(waitFor([&] {
            return CloudUtil::getUserMsg().value(key).toString() == expected ||
                   toastTexts(m_page.get()).size() > 0;
        }));
        QCOMPARE(requestsTo(QStringLiteral("user/action/changeInfo")), 1);
    } else {
        QTest::qWait(200);
        QCOMPARE(requestsTo(QStringLiteral("user/action/changeInfo")), 0);
    }
    // Given just the id of an existing account, the call serves here to read back what the service
    // holds, independently of the local record.
    const QJsonObject onService = m_service.createUser({{QStringLiteral("id"), id}});
    QCOMPARE(onService.value(key).toString(), expected);
    QCOMPARE(CloudUtil::getUserMsg().value(key).toString(), expected);
    QCOMPARE(edit->text(), expected);
}

void TestSettingsAccount::sexChange()
{
    signIn();
    showPage();
    auto *box = child<QComboBox>(QStringLiteral("userSexBox"));
    QCOMPARE(box->currentIndex(), 0);
    BusSpy spy({BusEvent::userInfoChanged});
    // A change made in code emits currentIndexChanged but not activated, so this step works only
    // while the page reacts to the former.
    box->setCurrentIndex(1);
    QVERIFY(
        waitFor([&] { return toastTexts(m_page.get()).contains(QStringLiteral("修改性别成功")); }));
    QCOMPARE(CloudUtil::getUserMsg().getSex(), true);
    // Unlike the nickname and the signature, this field is stored without an announcement.
    QCOMPARE(spy.count(BusEvent::userInfoChanged), 0);

    // Refused: the box goes back to the stored value without a second request.
    m_service.clearRequests();
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("user/action/changeInfo")},
                       {QStringLiteral("body"),
                        QStringLiteral(R"({"success":false,"message":"稍后再试","code":500})")}});
    box->setCurrentIndex(0);
    QVERIFY(waitFor([&] {
        return toastTexts(m_page.get()).contains(QStringLiteral("修改性别失败，稍后再试"));
    }));
    // Index 1 was accepted above, index 0 was refused, so the box must show 1 again.
    QCOMPARE(box->currentIndex(), 1);
    // Putting the box back is itself an index change and could set off another request; the wait
    // gives one time to show up in the count.
    QTest::qWait(200);
    QCOMPARE(requestsTo(QStringLiteral("user/action/changeInfo")), 1);
    QCOMPARE(CloudUtil::getUserMsg().getSex(), true);
}

void TestSettingsAccount::avatarUpload()
{
    const qint64 id = signIn();
    // Deliberately not square: the 100 by 100 result below then proves that the picture was both
    // cropped and scaled.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString picture = TestWorld::instance()->path(QStringLiteral("me.png"));
    QVERIFY(image.save(picture));
    showPage();
    BusSpy spy({BusEvent::userInfoChanged});

    // The answers for both dialogs are prepared before the click, because a dialog that runs its
    // own event loop would hold up the code after it.
    answerFileDialog(picture);
    whenReady([] {
        auto *crop = visibleWidget<ImageCropDialog>();
        // The crop dialog appears only after the file has been chosen, so the callback reports
        // false until it is visible and true once the button has been pressed.
        if (!crop)
            return false;
        crop->findChild<QPushButton *>(QStringLiteral("finish"))->click();
        return true;
    });
    QTest::mouseClick(child<RoundImageView>(QStringLiteral("userImageView")), Qt::LeftButton);
    QVERIFY(
        waitFor([&] { return toastTexts(m_page.get()).contains(QStringLiteral("修改头像成功")); }));
    QVERIFY(!visibleWidget<LoadingDialog>());
    QCOMPARE(spy.count(BusEvent::userInfoChanged), 1);

    // The request body is the JPEG as Base64 text. The decoded bytes are kept for the comparison
    // with the cached file.
    const QByteArray uploaded = QByteArray::fromBase64(
        lastRequest(m_service, QStringLiteral("user/action/changeUserHeadImg"))
            .value(QStringLiteral("body"))
            .toString()
            .toLatin1());
    const QImage sent = QImage::fromData(uploaded, "JPEG");
    QCOMPARE(sent.size(), QSize(100, 100));

    UserDataCache *row = CacheManager::instance()->getUserCache(id);
    QVERIFY(row);
    const QString url = row->userImgUrl();
    QVERIFY(url.startsWith(m_service.baseUrl()));
    // The cache goes by the MD5 of the address, not of the picture: the row stores it, and the
    // file in the cache folder has it as its name.
    QCOMPARE(row->userImgUrlMd5(), Utils::md5(url));
    QFile cached(Utils::imageCacheDir() + Utils::md5(url));
    QVERIFY(cached.open(QIODevice::ReadOnly));
    // Compared byte for byte, so saving a newly encoded copy of the picture in the cache would
    // fail here.
    QCOMPARE(cached.readAll(), uploaded);
    // The picture needed no download, and the stored record is left as it was.
    QCOMPARE(requestsTo(url.mid(m_service.baseUrl().size())), 0);
    // The new address is found in the cache row alone; the login record still has none.
    QCOMPARE(CloudUtil::getUserMsg().getUserImgUrl(), QString());
}

void TestSettingsAccount::avatarCancelled()
{
    signIn();
    showPage();
    // An empty path stands for a file dialog closed without a choice.
    answerFileDialog(QString());
    QTest::mouseClick(child<RoundImageView>(QStringLiteral("userImageView")), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(!visibleWidget<LoadingDialog>());
    QCOMPARE(requestsTo(QStringLiteral("user/action/changeUserHeadImg")), 0);
}

void TestSettingsAccount::unbinding()
{
    // The account starts with two ways to log in, the email from signIn() and QQ. That lets the
    // first unbinding succeed and makes the second one hit the limit.
    signIn({{QStringLiteral("bindQQ"), true}});
    showPage();
    auto *emailButton = child<QPushButton>(QStringLiteral("unbindEmail"));
    auto *qqButton = child<QPushButton>(QStringLiteral("unbindQQ"));
    QVERIFY(emailButton->isVisible() && qqButton->isVisible());
    QCOMPARE(child<QLabel>(QStringLiteral("bindQQLabel"))->text(), QStringLiteral("已绑定"));

    // Cancel sends nothing.
    QString question;
    answerConfirm(false, &question);
    emailButton->click();
    // Checked straight after click(), so the confirmation has to run and fill in the question
    // before click() returns.
    QCOMPARE(question, QStringLiteral("您是否确定要解绑邮箱？\n至少需要保留一种登录方式。"));
    QTest::qWait(100);
    QCOMPARE(requestsTo(QStringLiteral("acl/login/unbindEmail")), 0);

    // The answer is armed again for each confirmation, always ahead of the click that opens it.
    answerConfirm(true);
    emailButton->click();
    QVERIFY(
        waitFor([&] { return toastTexts(m_page.get()).contains(QStringLiteral("已解绑邮箱")); }));
    QCOMPARE(CloudUtil::getUserMsg().getBindEmail(), QString());
    QCOMPARE(child<QLabel>(QStringLiteral("bindEmailLabel"))->text(), QStringLiteral("未绑定"));
    QVERIFY(!emailButton->isVisible());

    // The last way to log in stays: the service says why.
    answerConfirm(true);
    // No reply is queued here: with the email gone, QQ is the last binding and the service itself
    // refuses.
    qqButton->click();
    QVERIFY(waitFor([&] {
        return toastTexts(m_page.get())
            .contains(QStringLiteral("解绑QQ失败，至少需要保留一种登录方式"));
    }));
    QCOMPARE(CloudUtil::getUserMsg().getBindQQ(), true);
    QVERIFY(qqButton->isVisible());
}

void TestSettingsAccount::deletionRequest()
{
    signIn();
    showPage();
    answerConfirm(false);
    child<QPushButton>(QStringLiteral("logoffButton"))->click();
    QTest::qWait(100);
    QCOMPARE(requestsTo(QStringLiteral("acl/login/logoffUser")), 0);

    answerConfirm(true);
    child<QPushButton>(QStringLiteral("logoffButton"))->click();
    QVERIFY(waitFor(
        [&] { return toastTexts(m_page.get()).contains(QStringLiteral("已发送注销申请")); }));
    // Still logged in: the token still works.
    bool answered = false, ok = false;
    // The callback writes to locals by reference, so the test must not leave this scope before it
    // has run; the wait below sees to that.
    CloudUtil::loginToken([&](bool success, const QString &) {
        answered = true;
        ok = success;
    });
    // ok is false both before the answer and after a failed one, so the separate flag is what
    // tells that an answer came.
    QVERIFY(waitFor([&] { return answered; }));
    QVERIFY(ok);
}

PN_TEST_MAIN(TestSettingsAccount)
#include "tst_settingsaccount.moc"
