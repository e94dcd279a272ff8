#pragma once

#include "ui/framework/toastdialog.h"

#include <QFileDialog>
#include <QPixmap>
#include <QPointer>
#include <QString>

class BaseDialog;
class EmptyDialog;
class LoadingDialog;

// The helpers through which features open stock dialogs, toasts, file
// choosers and the image-crop dialog.
class DialogUtil
{
public:
    // While the writing lock runs: shows the refusal toast and answers true.
    static bool checkFileDialogLock(QWidget *widget);
    // Set by the writing lock while it runs: file dialogs are refused then. GUI thread.
    static void setFileDialogsLocked(bool locked);
    static QString getExistingDirectory(QWidget *parent = nullptr, const QString &caption = {},
                                        const QString &dir = {},
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);
    static QString getOpenFileName(QWidget *parent = nullptr, const QString &caption = {},
                                   const QString &dir = {}, const QString &filter = {},
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = {});
    static QString getSaveFileName(QWidget *parent = nullptr, const QString &caption = {},
                                   const QString &dir = {}, const QString &filter = {},
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = {});
    // Name filters list their patterns separated by spaces; a filter written
    // with ';' between patterns would match no file at all.
    static QString normalizeFilter(const QString &filter);

    static BaseDialog *createBaseDialog(QWidget *parent, const QString &title,
                                        const QString &content, bool sureVisible,
                                        bool cancelVisible, bool progressVisible, float progress,
                                        bool editVisible, const QString &editText, int minLen,
                                        int maxLen);
    static BaseDialog *createConfirmDialog(QWidget *parent, const QString &title,
                                           const QString &content, bool editVisible = false,
                                           const QString &editText = {}, int minLen = 1,
                                           int maxLen = 32767);
    static BaseDialog *createProgressDialog(QWidget *parent, const QString &title,
                                            const QString &content, float progress);
    static EmptyDialog *showEmpty(QWidget *parent, const QString &text,
                                  bool showBackground = false);
    static LoadingDialog *showLoading(QWidget *parent, const QString &text);
    static QPointer<ToastDialog> showToast(QWidget *parent, const QString &text,
                                           int type = ToastType::Normal,
                                           int flags = ToastPos::TopCenter, int duration = 4000,
                                           const ToastDialog::LinkCallback &linkCallback = {});
    static void openLocalFile(const QString &path);
    static QPixmap cropImage(QWidget *parent, int ratioWidth, int ratioHeight,
                             const QString &imagePath = {});

    // Geometry kept between runs in the settings group named after the
    // widget's objectName, key "windowGeometry".
    static void restoreWindowGeometry(QWidget *widget);
    static void saveWindowGeometry(QWidget *widget);
};
