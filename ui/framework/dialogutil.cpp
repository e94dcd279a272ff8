/*
 * Gives features one place to open message, progress, loading and empty panels, toasts, file
 * choosers and the crop dialog, and to keep window geometry between runs. The three file choosers
 * ask checkFileDialogLock first and answer an empty string while the lock is set; the two that
 * take a name filter also pass it through normalizeFilter before Qt sees it. Confirm and progress
 * dialogs are both createBaseDialog with fixed switches. The only state held here is the lock
 * flag; the rest is handed on to the dialog classes, Qt or SettingUtil.
 */
#include "ui/framework/dialogutil.h"

#include "core/settingutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/emptydialog.h"
#include "ui/framework/imagecropdialog.h"
#include "ui/framework/loadingdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {
// One flag for the whole process with no synchronisation, so it must be set and read on the GUI
// thread only.
bool g_fileDialogsLocked = false;
}

void DialogUtil::setFileDialogsLocked(bool locked)
{
    g_fileDialogsLocked = locked;
}

// True means refused: the toast has been requested and the caller must not open its chooser.
// Without the lock it returns before any toast is made.
bool DialogUtil::checkFileDialogLock(QWidget *widget)
{
    if (!g_fileDialogsLocked)
        return false;
    // Without a caller window the refusal goes to the active window, if any.
    QWidget *window = widget ? widget->window() : QApplication::activeWindow();
    // window can still be null here, when no widget was given and no window of the program is
    // active.
    showToast(window, QStringLiteral("您当前处于码字锁定状态，无法进行文件(夹)选择"),
              ToastType::Error, ToastPos::TopCenter, 4000);
    return true;
}

// Works in two passes: the first turns ';' into a space inside brackets, the second drops the
// surplus spaces this can leave. "Pics (*.jpg; *.png ;)" first becomes "Pics (*.jpg  *.png  )" and
// then "Pics (*.jpg *.png)". Text outside brackets is kept as written, so the ";;" by which Qt
// separates whole filters survives.
QString DialogUtil::normalizeFilter(const QString &filter)
{
    QString result;
    result.reserve(filter.size());
    // Bracket nesting depth. A stray ')' leaves it at 0 rather than negative, so a later '(' still
    // counts as an opening.
    int depth = 0;
    for (const QChar c : filter) {
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0)
            --depth;
        result.append(depth > 0 && c == u';' ? QChar(u' ') : c);
    }
    // Tidy the pattern lists: no doubled or trailing spaces inside brackets.
    QString tidy;
    tidy.reserve(result.size());
    depth = 0;
    for (int i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0)
            --depth;
        // A space is dropped when another space or the closing bracket follows, or when it would
        // come right after '('. Of several spaces in a row the last one stays, unless one of the
        // other two conditions removes it. prev is read from tidy, not result, so spaces already
        // dropped do not count.
        if (depth > 0 && c == u' ') {
            const QChar next = i + 1 < result.size() ? result.at(i + 1) : QChar();
            const QChar prev = tidy.isEmpty() ? QChar() : tidy.back();
            if (next == u' ' || next == u')' || prev == u'(')
                continue;
        }
        tidy.append(c);
    }
    return tidy;
}

QString DialogUtil::getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir, QFileDialog::Options options)
{
    // The empty string is also what Qt returns when the user cancels, so callers handle a refusal
    // and a cancel by the same path.
    if (checkFileDialogLock(parent))
        return {};
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QString DialogUtil::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter,
                                    QFileDialog::Options options)
{
    if (checkFileDialogLock(parent))
        return {};
    // The dialog knows only the normalised filter, so a filter preselected through selectedFilter
    // should be written in that form, with spaces between the patterns.
    return QFileDialog::getOpenFileName(parent, caption, dir, normalizeFilter(filter),
                                        selectedFilter, options);
}

QString DialogUtil::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter,
                                    QFileDialog::Options options)
{
    if (checkFileDialogLock(parent))
        return {};
    return QFileDialog::getSaveFileName(parent, caption, dir, normalizeFilter(filter),
                                        selectedFilter, options);
}

// Sets up the dialog in a single chain and returns it without showing it; showing it and
// connecting to it are left to the caller.
BaseDialog *DialogUtil::createBaseDialog(QWidget *parent, const QString &title,
                                         const QString &content, bool sureVisible,
                                         bool cancelVisible, bool progressVisible, float progress,
                                         bool editVisible, const QString &editText, int minLen,
                                         int maxLen)
{
    auto *dialog = new BaseDialog(parent);
    dialog->setTitle(title)
        ->setContent(content)
        ->setProgressVisible(progressVisible)
        ->setProgress(progress)
        ->setEditVisible(editVisible)
        ->setEditText(editText)
        ->setSureVisible(sureVisible)
        ->setCancelVisible(cancelVisible)
        ->setMinLen(minLen)
        ->setMaxLen(maxLen);
    return dialog;
}

BaseDialog *DialogUtil::createConfirmDialog(QWidget *parent, const QString &title,
                                            const QString &content, bool editVisible,
                                            const QString &editText, int minLen, int maxLen)
{
    return createBaseDialog(parent, title, content, true, true, false, 0, editVisible, editText,
                            minLen, maxLen);
}

// Has neither buttons nor an edit field, so the user gets no sure or cancel button from it; the
// length limits 1 and 100 are passed only because createBaseDialog takes them.
BaseDialog *DialogUtil::createProgressDialog(QWidget *parent, const QString &title,
                                             const QString &content, float progress)
{
    return createBaseDialog(parent, title, content, false, false, true, progress, false, {}, 1,
                            100);
}

EmptyDialog *DialogUtil::showEmpty(QWidget *parent, const QString &text, bool showBackground)
{
    return EmptyDialog::showEmpty(parent, text, showBackground);
}

LoadingDialog *DialogUtil::showLoading(QWidget *parent, const QString &text)
{
    return LoadingDialog::showLoading(parent, text);
}

// The guarded pointer turns null once the toast is destroyed, so a caller that keeps it must test
// it before each use.
QPointer<ToastDialog> DialogUtil::showToast(QWidget *parent, const QString &text, int type,
                                            int flags, int duration,
                                            const ToastDialog::LinkCallback &linkCallback)
{
    return QPointer<ToastDialog>(
        ToastDialog::showToast(parent, text, type, flags, duration, linkCallback));
}

void DialogUtil::openLocalFile(const QString &path)
{
    // fromLocalFile treats the text as a path, so a '#' or '%' in a file name stays part of the
    // name instead of being read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QPixmap DialogUtil::cropImage(QWidget *parent, int ratioWidth, int ratioHeight,
                              const QString &imagePath)
{
    return ImageCropDialog::cropImage(parent, ratioWidth, ratioHeight, imagePath);
}

// The objectName must be set before this call and be the same as when the geometry was saved;
// widgets sharing a name share one stored entry.
void DialogUtil::restoreWindowGeometry(QWidget *widget)
{
    if (!widget)
        return;
    const QVariant value =
        SettingUtil::value(widget->objectName(), QStringLiteral("windowGeometry"), QVariant());
    // With nothing stored the default QVariant gives an empty array, and the widget keeps the size
    // and position it already has.
    const QByteArray bytes = value.toByteArray();
    if (!bytes.isEmpty())
        widget->restoreGeometry(bytes);
}

void DialogUtil::saveWindowGeometry(QWidget *widget)
{
    if (!widget)
        return;
    SettingUtil::setValue(widget->objectName(), QStringLiteral("windowGeometry"),
                          widget->saveGeometry());
}
