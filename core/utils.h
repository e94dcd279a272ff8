#pragma once

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QWidget;
class RoundImageView;

// The membership badge shown beside a user's name; decoration only.
enum class VipType : int
{
    none = 0, // no membership, or it has ended
    vip = 1,  // at most 200 days left
    svip = 2, // more than 200 days left
};

// Static helpers used by every page, window, dialog and list delegate.
class Utils
{
public:
    // ---- style sheets and SVG pictures ----

    // Gives the widget the current skin's sheet of that name (relative to the skin root).
    static void loadQss(QWidget *widget, const QString &file);
    // The same for several sheets, later sheets winning where they overlap.
    static void loadQssList(QWidget *widget, const QStringList &files);
    // Frameless windows draw their border only while "showBorder" is true.
    static void setHideBorder(QWidget *widget, bool hide);
    // Makes selectors on changed dynamic properties take effect.
    static void repolish(QWidget *widget);
    // Our SVG pictures are drawn in one colour, `placeholder`, replaced by `color` when valid.
    static QPixmap loadSvg(const QString &file, const QColor &color, QSize size = QSize(),
                           const QString &placeholder = QStringLiteral("#333333"));
    static QPixmap renderSvg(const QString &svgText, const QColor &color, QSize size = QSize(),
                             const QString &placeholder = QStringLiteral("#333333"));
    // The picture in its own colours.
    static QPixmap svgPixmap(const QString &file, QSize size = QSize());
    // Normal and disabled pictures coloured from the widget's button-text colours.
    static QIcon svgIcon(QWidget *widget, const QString &file, QSize size = QSize(),
                         const QString &placeholder = QStringLiteral("#333333"));
    // Dark text on light backgrounds, light text on dark ones.
    static QColor contrastColor(const QColor &background);
    // The pen that draws the names of SVIP users.
    static QPen rainbowPen(const QRect &rect);

    // ---- top-level windows ----

    static void saveWindowState(QWidget *widget);
    static void restoreWindowState(QWidget *widget);
    // Keeps a window of `size` at `pos` inside `parent`, or on a screen when there is none.
    static QPoint clampPosition(QPoint pos, QSize size, QWidget *parent);
    // Brings the program back to the front while the writing lock covers the screens.
    static void forceActivateWindow(QWidget *widget);
    // Asks every window whether the program may close; false at the first refusal.
    // Top-level InitWidgets are asked directly; other windows (the main window)
    // answer through the check they registered.
    static bool requireCloseAll();
    // A window that is not an InitWidget registers how it answers; GUI thread.
    static void registerCloseCheck(QWidget *window, std::function<bool()> check);
    static void unregisterCloseCheck(QWidget *window);
    // The process-wide exiting flag; read from worker threads too.
    static void setExiting();
    static void resetExiting();
    static bool isExiting();
    // Waits in a local event loop of the calling thread; returns at once while exiting.
    static void sleep(int ms);

    // ---- dates, texts and numbers ----

    static QString formatDate(const QDateTime &time, bool withYear);
    static QString formatDateTime(const QDateTime &time, bool withYear, bool withSeconds);
    static QString formatTime(const QDateTime &time, bool withSeconds);
    // Relative texts; the two-argument forms measure from `now` instead of the clock.
    static QString timeAgoText(const QDateTime &time);
    static QString timeAgoText(const QDateTime &time, const QDateTime &now);
    static QString messageTimeText(const QDateTime &time);
    static QString messageTimeText(const QDateTime &time, const QDateTime &now);
    static QString chatTimeText(const QDateTime &time);
    static QString chatTimeText(const QDateTime &time, const QDateTime &now);
    static QString formatSize(qint64 bytes);
    static bool isEmail(const QString &text);
    static QString linkify(const QString &text);
    // First-line indent with two ideographic spaces and blank lines between paragraphs.
    static QString typesetText(const QString &text, bool firstIndent, bool blankLine);
    // A `VipType` value for a membership that ends at vipOverDate.
    static int vipType(const QDateTime &vipOverDate);
    static int vipType(const QDateTime &vipOverDate, const QDateTime &now);
    static void setVipLabel(QLabel *label, bool visible, bool svip);

    // ---- images and avatars ----

    // Lower-case hexadecimal MD5 of the text's UTF-8 bytes: names cached pictures.
    static QString md5(const QString &text);
    // The image cache folder (cache/img/ beside the program), created when missing.
    static QString imageCacheDir();
    // JPEG at quality 80; empty when encoding fails.
    static QByteArray pixmapToJpeg(const QPixmap &pixmap);
    // Writes a file that does not exist yet, through a temporary file renamed
    // into place: an existing file is never replaced and a reader never sees
    // half a file. False when the file existed or could not be written.
    static bool saveNewFile(const QString &path, const QByteArray &data);

    // The following need the service client and the user cache; they are
    // defined in net/utils_avatar.cpp and run on the GUI thread only.

    // The default head in the colour (the held one when the colour is invalid).
    static QPixmap defaultAvatar(const QColor &color, int size);
    // Shows the picture of a URL, downloading it into the image cache once.
    static void setImage(RoundImageView *view, const QString &url);
    // Shows a user's avatar (or the default head) and fetches it when it is not
    // on disk yet; done(ok) runs only when a download was started. At most one
    // download per user runs at a time.
    static void downloadUserImg(qint64 userId, RoundImageView *view,
                                const std::function<void(bool ok)> &done = {});
    // Fetches a user's avatar for a list row and repaints the row when it came.
    static void downloadUserImgForIndex(qint64 userId, QAbstractItemView *view,
                                        const QModelIndex &index);

    // ---- experience levels ----

    // The experience at which `level` ends and level + 1 begins. The product
    // is taken through doubles (x 1.2 x 500), so some thresholds are one less
    // than level x (level + 1) x 600: 3599, 7199, 43199.
    static int getLevelExp(int level);
    // The level of an experience value: 1 up to the first threshold, then
    // the smallest level whose threshold lies above the experience.
    static int getLevel(qint64 experience);
};
