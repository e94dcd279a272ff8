/*
 * Keeps one process-wide skin state (the list, the current skin and its colour table) and builds
 * widget style sheets from it. loadSkins must run first: it fills the list and ends with a skin
 * applied, and ChangeSkin then switches by index into that same list. Both hand the work to
 * SkinItem::apply and keep just the current pack registered as a resource. applyQss joins the
 * built-in templates with the pack's and fills in colours from the table, which getColor and
 * isDark read too. The background settings go straight to the settings store and are not held in
 * this state.
 */
#include "core/skinmanager.h"

#include "core/pathutil.h"
#include "core/settingutil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QResource>
#include <QTextEdit>
#include <QWidget>

namespace {

const QString kBuiltInRoot = QStringLiteral(":/res/skin/");
// Doubles as the saved value for the built-in skin and as the folder name under ":/res/", which is
// why a pack called "skin" has to be refused.
const QString kBuiltInKey = QStringLiteral("skin");
const QString kGroup = QStringLiteral("Settings");

struct SkinState
{
    // Positions here are the indices ChangeSkin accepts; entry 0 is the built-in skin.
    QList<SkinItem> list;
    // A copy rather than an index, so it outlives a rebuild of the list and still knows which file
    // to unregister.
    SkinItem current;
    QHash<QString, QString> colors;
};

SkinState &state()
{
    // Built on first use, so it exists whenever a caller first asks for it.
    static SkinState s;
    return s;
}

QVariant setting(const QString &key, const QVariant &fallback)
{
    return SettingUtil::value(kGroup, key, fallback);
}

void setSetting(const QString &key, const QVariant &value)
{
    SettingUtil::setValue(kGroup, key, value);
}

// A file that can't be opened reads as empty text, the same as an empty file. applyQss relies on
// this: a pack may leave out any template.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The message of a skin, or an empty object when it is missing or not a JSON object.
QJsonObject readMessage(const QString &path)
{
    const QByteArray text = readText(path).toUtf8();
    if (text.isEmpty())
        return QJsonObject();
    return QJsonDocument::fromJson(text).object();
}

int readInt(const QString &text, bool *ok)
{
    return text.trimmed().toInt(ok, 10);
}

// A style sheet that sets a text box's colour draws its hint ("无", "书籍名称 ...") in that
// colour at half strength. On a dark skin's ground that falls under the contrast
// ordinary text needs, so there the hint takes the skin's quiet text colour instead;
// a light skin keeps the toolkit's. Only a hint the sheet derived is changed, each
// time the sheet sets the box's colours again.
class HintColor : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees events of every GUI-thread object, so the
        // cheap type test comes first and the widget test guards the cast below.
        if (event->type() != QEvent::PaletteChange || !watched->isWidgetType())
            return false;
        auto *box = static_cast<QWidget *>(watched);
        if (!qobject_cast<QLineEdit *>(box) && !qobject_cast<QTextEdit *>(box) &&
            !qobject_cast<QPlainTextEdit *>(box))
            return false;
        if (!SkinManager::isDark())
            return false;
        const QColor hint = SkinManager::getColor(QStringLiteral("text7"));
        if (!hint.isValid())
            return false;
        QPalette palette = box->palette();
        bool derived = false;
        // Each group is tested alone, since a sheet may give disabled text another colour.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor text = palette.color(group, QPalette::Text);
            const QColor shown = palette.color(group, QPalette::PlaceholderText);
            // Recognises a derived hint: same RGB as the text and half its alpha, rounded up.
            // Opaque text (255) gives 128. A hint colour set in some other way fails this test and
            // is left alone.
            if (shown.rgb() == text.rgb() && shown.alpha() == (text.alpha() + 1) / 2) {
                palette.setColor(group, QPalette::PlaceholderText, hint);
                derived = true;
            }
        }
        // Setting a palette can raise PaletteChange again; the replaced hint no longer matches the
        // test above, so the nested pass changes nothing and the recursion ends.
        if (derived)
            box->setPalette(palette);
        return false;
    }
};

// Watches the application's text boxes once a style sheet has been applied.
void watchHints()
{
    // The application owns the watcher; the QPointer turns null when it is destroyed, so no
    // dangling pointer is left here.
    static QPointer<HintColor> watcher;
    if (watcher || !QCoreApplication::instance())
        return;
    watcher = new HintColor(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

void SkinManager::loadSkins()
{
    SkinState &s = state();
    s.list.clear();
    s.list.append(
        SkinItem(QString(), kBuiltInKey,
                 readMessage(kBuiltInRoot + QStringLiteral("META-INF/skin-message.json"))));
    // The current pack is released before the scan so that the loop starts with none registered.
    // Assigning the built-in item directly does not store a key, so the saved choice read next is
    // still the user's.
    if (s.current.isPack()) {
        QResource::unregisterResource(s.current.getFile());
        s.current = s.list.first();
    }

    const QString savedKey = setting(QStringLiteral("skin"), QString()).toString();
    bool packApplied = false;
    const QFileInfoList packs =
        QDir(PathUtil::skinsDir()).entryInfoList(QStringList{QStringLiteral("*.rcc")}, QDir::Files);
    for (const QFileInfo &info : packs) {
        const QString path = info.absoluteFilePath();
        const QString key = info.completeBaseName();
        if (key == kBuiltInKey) {
            // Its files would lie over the built-in skin's own.
            qWarning().noquote()
                << "SkinManager::loadSkins: skin pack skipped, its name is reserved:" << path;
            continue;
        }
        if (!QResource::registerResource(path)) {
            qWarning().noquote() << "SkinManager::loadSkins: not a resource file, skipped:" << path;
            continue;
        }
        bool keepRegistered = false;
        // The pack's file name decides where its contents are looked up: "dark.rcc" must hold its
        // files under ":/res/dark/".
        const QJsonObject message =
            readMessage(QStringLiteral(":/res/%1/META-INF/skin-message.json").arg(key));
        // An empty JSON object counts as unreadable too.
        if (message.isEmpty()) {
            qWarning().noquote() << "SkinManager::loadSkins: skin pack without a readable "
                                    "META-INF/skin-message.json, skipped:"
                                 << path;
        } else {
            const SkinItem item(path, key, message);
            s.list.append(item);
            qDebug().noquote() << "find skin: file=" + path + ", name=" + item.getName();
            // False because the loop has already registered the pack. If apply fails, the pack
            // stays in the list but is unregistered below like the others.
            if (!packApplied && key == savedKey && item.apply(false)) {
                packApplied = true;
                keepRegistered = true;
            }
        }
        // Only the current pack stays registered.
        if (!keepRegistered)
            QResource::unregisterResource(path);
    }
    // Reached when no key was saved, the saved pack is gone or it failed to apply; the built-in
    // skin's key then replaces the saved one.
    if (!packApplied)
        ChangeSkin(0);
}

bool SkinManager::ChangeSkin(int index)
{
    SkinState &s = state();
    // Checked before anything is unregistered, so a bad index leaves the skin working.
    if (index < 0 || index >= s.list.size()) {
        qCritical().noquote() << "SkinManager::ChangeSkin: index error, index =" << index;
        return false;
    }
    // Copied because a successful apply replaces s.current, and the old file name is needed for
    // the rollback.
    const SkinItem previous = s.current;
    // Remembers whether the pack was really removed, so the rollback does not register it a second
    // time.
    bool unregistered = false;
    if (previous.isPack()) {
        unregistered = QResource::unregisterResource(previous.getFile());
        if (!unregistered)
            qCritical().noquote() << "SkinManager::ChangeSkin: unregisterResource failed: " +
                                         previous.getName();
    }
    if (s.list.at(index).apply(true))
        return true;
    // The previous skin stays current, so its style sheets must stay reachable.
    if (unregistered && !QResource::registerResource(previous.getFile()))
        qCritical().noquote() << "SkinManager::ChangeSkin: registerResource failed: " +
                                     previous.getName();
    return false;
}

bool SkinManager::isDark()
{
    // A missing or unreadable "background" counts as light. "#202020" has a grey value of 32,
    // below 128, so it is dark.
    const QColor ground = getColor(QStringLiteral("background"));
    return ground.isValid() && qGray(ground.rgb()) < 128;
}

// Storing the key is what lets the next loadSkins find this skin again. A colour value that is not
// a JSON string becomes empty text, which applyQss writes as "none".
void SkinManager::makeCurrent(const SkinItem &item, const QJsonObject &colors)
{
    SkinState &s = state();
    s.current = item;
    setSetting(QStringLiteral("skin"), item.getKey());
    for (auto it = colors.begin(); it != colors.end(); ++it)
        s.colors.insert(it.key(), it.value().toString());
}

void SkinManager::applyQss(QWidget *widget, const QStringList &files)
{
    if (!widget)
        return;
    // Must come before setStyleSheet, or the palette change caused by the first sheet would go
    // unseen.
    watchHints();
    const SkinState &s = state();
    QStringList prefixes;
    if (s.current.isPack()) {
        // Prefixes are joined to the file name as they stand, so each needs its own trailing
        // slash.
        const QJsonArray array = s.current.getMessage().value(QStringLiteral("prefix")).toArray();
        for (const QJsonValue &value : array)
            prefixes.append(value.toString());
    }
    QString sheet;
    for (const QString &name : files) {
        // The added line break keeps the last line of one template apart from the first of the
        // next. With files A and B the order is built-in A, pack A, built-in B, pack B, so B's
        // built-in rules still follow the pack's A.
        sheet += readText(kBuiltInRoot + name) + QLatin1Char('\n');
        // A pack's rules come after the built-in ones and win where both set a property.
        for (const QString &prefix : prefixes)
            sheet += readText(prefix + name) + QLatin1Char('\n');
    }

    // Greedy within a line: a template line holds at most one placeholder.
    static const QRegularExpression placeholder(QStringLiteral("@.*@"));
    QString filled;
    filled.reserve(sheet.size());
    // End of the last placeholder copied; the text between matches is taken over unchanged, and
    // with no match the whole sheet is.
    qsizetype last = 0;
    auto it = placeholder.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Strips both "@" signs: "@text7@" is 7 characters long, so mid(1, 5) gives "text7".
        const QString name = match.captured().mid(1, match.capturedLength() - 2);
        const QString color = s.colors.value(name);
        filled += QStringView(sheet).mid(last, match.capturedStart() - last);
        filled += color.isEmpty() ? QStringLiteral("none") : color;
        last = match.capturedEnd();
    }
    filled += QStringView(sheet).mid(last);
    widget->setStyleSheet(filled);
}

QColor SkinManager::getColor(const QString &name)
{
    const auto &colors = state().colors;
    const auto it = colors.constFind(name);
    return it == colors.constEnd() ? QColor() : parseColor(*it);
}

QColor SkinManager::parseColor(const QString &text)
{
    if (text.startsWith(QLatin1Char('#')))
        return QColor(text);
    // Also lets "rgba" through; the number of parts, not the prefix, decides whether there is an
    // alpha. Plain colour names such as "red" are rejected.
    if (!text.startsWith(QLatin1String("rgb")))
        return QColor();
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    // A missing ")" gives -1, which is below open, so this covers it as well.
    if (open < 0 || close < open)
        return QColor();
    const QStringList parts = text.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    if (parts.size() != 3 && parts.size() != 4)
        return QColor();
    // Alpha starts at 255, so three parts give an opaque colour. Alpha is a whole number from 0 to
    // 255: "rgba(0, 0, 0, 0.5)" fails to parse and yields an invalid colour.
    int channels[4] = {0, 0, 0, 255};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        channels[i] = readInt(parts.at(i), &ok);
        if (!ok || channels[i] < 0 || channels[i] > 255)
            return QColor();
    }
    return QColor(channels[0], channels[1], channels[2], channels[3]);
}

QList<SkinItem> SkinManager::getSkinList()
{
    return state().list;
}

// Before loadSkins has run this is a default item, with no file and no key.
SkinItem SkinManager::getCurrentSkin()
{
    return state().current;
}

bool SkinManager::getBackgroundEnable()
{
    return setting(QStringLiteral("skin-background-enable"), false).toBool();
}

QString SkinManager::getBackgroundFile()
{
    return setting(QStringLiteral("skin-background-file"), QString()).toString();
}

int SkinManager::getBackgroundOpacity()
{
    return setting(QStringLiteral("skin-background-opacity"), 30).toInt();
}

int SkinManager::getBackgroundMode()
{
    return setting(QStringLiteral("skin-background-mode"), 0).toInt();
}

void SkinManager::setBackgroundEnable(bool enable)
{
    setSetting(QStringLiteral("skin-background-enable"), enable);
}

void SkinManager::setBackgroundFile(const QString &file)
{
    setSetting(QStringLiteral("skin-background-file"), file);
}

void SkinManager::setBackgroundOpacity(int opacity)
{
    setSetting(QStringLiteral("skin-background-opacity"), opacity);
}

void SkinManager::setBackgroundMode(int mode)
{
    setSetting(QStringLiteral("skin-background-mode"), mode);
}

float SkinManager::getBackgroundOpacityF()
{
    // The default of 30 gives 30 / 200 + 0.7 = 0.85.
    return float(getBackgroundOpacity() / 200.0 + 0.7);
}
