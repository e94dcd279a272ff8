/*
 * Builds the shared texts, addresses and resource paths as global objects, from top to bottom,
 * during static initialisation. The configuration supplies the key, the signature and the host;
 * the host then goes into three addresses, while webPage() builds two page links from a separately
 * configured site. The remaining values are literals that depend on nothing else. C++ leaves the
 * order of initialisation between source files open, so the initialiser of a global in another
 * file cannot count on these values being filled yet.
 */
#include "core/constants.h"

#include "core/appconfig.h"

// Defined in one file so that their order of construction is the order
// written here: the service host before the addresses made from it.

const QString APP_NAME = QStringLiteral("Pennora");
const QString APP_PACKAGE = QStringLiteral("com.pennora.write");
const QString APP_VERSION = QStringLiteral("1.1.1");
// Written by hand beside the version text; neither value is derived from the other, so both need
// changing together.
const int APP_VERSION_CODE = 11100;
const QString APP_COPYRIGHT =
    QStringLiteral("Copyright © 2023-2026 the Pennora developers. All rights reserved.");
// A fixed text, not detected at run time.
const QString EQUIPMENT = QStringLiteral("windows");

// This first use of the configuration in the file happens before main, so before any application
// object that main creates.
const QByteArray CHAPTER_KEY = AppConfig::instance().chapterKey();
const QString APP_SIGN = AppConfig::instance().appSign();
const QString API_HOST = AppConfig::instance().apiHost();
// The host must be bare, without scheme, port or slash, because all of these are added around it
// here and below. The closing slash lets a relative path be appended directly.
const QString API_BASE_URL = QStringLiteral("https://") + API_HOST + QLatin1Char('/');
const QString NOTICE_WS_URL =
    QStringLiteral("ws://") + API_HOST + QStringLiteral(":9500/push/websocket");
const QString PK_WS_URL = QStringLiteral("ws://") + API_HOST + QStringLiteral(":9600/pk/websocket");

namespace {
QString webPage(const QString &path)
{
    // With no site configured the path is returned alone, as a relative link without a leading
    // slash.
    QString site = AppConfig::instance().webSite();
    // Exactly one slash joins the parts: the sites "a" and "a/" both give "a/b.html" for the path
    // "b.html".
    if (!site.isEmpty() && !site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    return site + path;
}
} // namespace

const QString userAgreementUrl = webPage(QStringLiteral("others/userprotocol.html"));
const QString privacyPolicyUrl = webPage(QStringLiteral("others/privacypolicy.html"));
const QString feedbackUrl = AppConfig::instance().feedbackUrl();
const QString userGroupUrl = AppConfig::instance().userGroupUrl();

// Each mark is a single UTF-16 unit, so index 0 of an entry is the opening mark and index 1 the
// closing one. A new pair has to keep that shape.
const QStringList PAIRED_PUNCTUATION = {
    QStringLiteral("“”"),   QStringLiteral("‘’"),   QStringLiteral("〝〞"), QStringLiteral("（）"),
    QStringLiteral("【】"), QStringLiteral("《》"), QStringLiteral("＜＞"), QStringLiteral("﹝﹞"),
    QStringLiteral("〈〉"), QStringLiteral("「」"), QStringLiteral("｛｝"), QStringLiteral("〖〗"),
    QStringLiteral("『』")};
const QString DATE_TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// An index equals the numeral's value only from 〇 at 0 to 十 at 10; 零 at 11 begins the second set
// of forms.
const QString NUMBER_CHARACTERS =
    QStringLiteral("〇一二三四五六七八九十零壹贰叁肆伍陆柒捌玖拾百千万亿佰仟");
// This is SQL to be placed in a statement, not a value to bind, since a bound text would not be
// evaluated. SQLite's datetime() works in UTC. Going back from 31 March gives 31 February, which
// SQLite normalises to 3 March, or 2 March in a leap year.
const QString RECYCLE_EXPIRY = QStringLiteral("datetime(datetime(),'-1 month')");
const QStringList PLOT_LINE_NAMES = {QStringLiteral("主线"),   QStringLiteral("辅线"),
                                     QStringLiteral("支线"),   QStringLiteral("事件线"),
                                     QStringLiteral("感情线"), QStringLiteral("身世线"),
                                     QStringLiteral("事业线"), QStringLiteral("伙伴线"),
                                     QStringLiteral("明线"),   QStringLiteral("暗线")};
const QStringList PK_SLOGANS = {QStringLiteral("只有拼字，才有码字的动力！"),
                                QStringLiteral("快来拼字呀，我手速贼溜！"),
                                QStringLiteral("没有什么是拼字不能解决的，如果有，那就两次！"),
                                QStringLiteral("我不当咸鱼啦，编辑！")};
const QString DEFAULT_SIGNATURE = QStringLiteral("这个人很懒，什么都没有留下");
const QString PAIRED_PUNCTUATION_HELP =
    QStringLiteral("【成对标点自动补全】该功能是中文标点的辅助补全功能。开启该功能后，每当你输入中"
                   "文成对标点符号中的任一一半，"
                   "系统将为您自动补全另一半。如有选中文本时，则系统会自动用此符号包裹，并且输入回"
                   "车后自动跳出标点。\n"
                   "另外的，当您输入中文冒号时，系统将会自动输入双引号，并将光标移动至引号中间。");
const QString WRITING_LOCK_HELP = QStringLiteral(
    "开启码字锁定后，需要完成指定任务后才能退出应用。如果采取非常规手动退出应用将会受到一定惩罚，"
    "根据剩余字数或时间按比例扣除经验值。如果无法完成锁定任务，可以再次点击码字锁定，"
    "消耗一定比例的硬币解除码字锁定。\n【奖励】在码字锁定状态下，码字获得的经验将翻倍！");
const QString COIN_HELP =
    QStringLiteral("\u3000\u30001.【代币】有效期为7天，请注意使用。\n\n"
                   "\u3000\u30002.【硬币】和【代币】是虚拟道具，部分功能需要消耗硬币才能使用，"
                   "如拼字功能。优先消耗【代币】。\n\n"
                   "\u3000\u30003.通过签到和每日任务可以获得【硬币】和【代币】。");
const QString signInHelpText =
    QStringLiteral("\u3000\u30001.每日签到可获得经验，连续签到天数越高获得的经验越多，"
                   "连续签到最高单次获得50点。\n\n"
                   "\u3000\u30002.每日签到同时可【随机】获得硬币。每次签到可获得1至3枚【代币】，"
                   "用户等级越高获得高数量的概率越高。");

// These folders carry a slash at both ends: they are appended to a root without a closing slash,
// and a file name follows directly.
const QString BOOKS_FOLDER = QStringLiteral("/books/");
const QString CACHE_FOLDER = QStringLiteral("/cache/");
const QString SETTINGS_FOLDER = QStringLiteral("/settings/");
const QString SKINS_FOLDER = QStringLiteral("/res/skins/");

const QString DEFAULT_BOOK_IMAGE = QStringLiteral(":/res/image/default_book_image.png");
// The sounds use the URL form "qrc:/", meant for QUrl, whereas the images and icons use the ":/"
// form that QFile and QIcon open.
const QStringList KEY_SOUNDS = {QStringLiteral("qrc:/res/sound/keysound1.wav"),
                                QStringLiteral("qrc:/res/sound/keysound2.wav"),
                                QStringLiteral("qrc:/res/sound/keysound3.wav")};
const QString ICON_CHAPTER = QStringLiteral(":/res/svg/ic_chapter.svg");
const QString ICON_OUTLINE = QStringLiteral(":/res/svg/ic_outline.svg");
const QString ICON_CLOUD_DOWNLOAD = QStringLiteral(":/res/svg/ic_cloud_download.svg");
const QString ICON_CLOUD_ERROR = QStringLiteral(":/res/svg/ic_cloud_error.svg");
const QString ICON_CLOUD_MODIFIED = QStringLiteral(":/res/svg/ic_cloud_modified.svg");
const QString ICON_CLOUD_READY = QStringLiteral(":/res/svg/ic_cloud_ready.svg");
const QString ICON_CLOUD_UPLOAD = QStringLiteral(":/res/svg/ic_cloud_upload.svg");
const QString ICON_HEAD = QStringLiteral(":/res/svg/ic_head.svg");
const QString ICON_DELETE = QStringLiteral(":/res/svg/ic_delete.svg");
const QString ICON_DOWN_ARROW = QStringLiteral(":/res/svg/ic_down-arrow.svg");
const QString ICON_RIGHT_ARROW = QStringLiteral(":/res/svg/ic_right-arrow.svg");
const QString ICON_FOLDER_CLOSE = QStringLiteral(":/res/svg/ic_folder-close.svg");
const QString ICON_FOLDER_OPEN = QStringLiteral(":/res/svg/ic_folder-open.svg");
const QString ICON_COMPUTER = QStringLiteral(":/res/svg/ic_computer.svg");
const QString ICON_PHONE = QStringLiteral(":/res/svg/ic_phone.svg");
const QString ICON_LOCK = QStringLiteral(":/res/svg/ic_lock.svg");
const QString ICON_MAN = QStringLiteral(":/res/svg/ic_man.svg");
const QString ICON_WOMAN = QStringLiteral(":/res/svg/ic_woman.svg");
