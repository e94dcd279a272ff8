#pragma once

// Helpers of the account tests: answering dialogs that block in their own
// loop, counting bus events and reading the toasts of a widget.

#include "core/eventbus.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace AccountTest {

// Runs act every 20 ms (from inside whatever loop is running then) until it
// answers true or about 10 s are over.
inline void whenReady(std::function<bool()> act, int triesLeft = 500)
{
    QTimer::singleShot(20, qApp, [act = std::move(act), triesLeft]() mutable {
        if (!act() && triesLeft > 0)
            whenReady(std::move(act), triesLeft - 1);
    });
}

template <class T> T *visibleWidget()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (auto *typed = qobject_cast<T *>(widget); typed && typed->isVisible())
            return typed;
    }
    return nullptr;
}

// Answers the next confirmation dialog with OK (true) or Cancel; the dialog's
// text lands in *content when given.
inline void answerConfirm(bool ok, QString *content = nullptr)
{
    whenReady([ok, content] {
        BaseDialog *dialog = visibleWidget<BaseDialog>();
        if (!dialog)
            return false;
        if (content)
            *content = dialog->findChild<QLabel *>(QStringLiteral("content"))->text();
        dialog->findChild<QPushButton *>(ok ? QStringLiteral("sure") : QStringLiteral("cancel"))
            ->click();
        return true;
    });
}

// Answers the next file dialog with the path, or cancels it for an empty path.
inline void answerFileDialog(const QString &path)
{
    whenReady([path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return false;
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            // selectFile leaves the name box alone while it has the focus.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            static_cast<QDialog *>(dialog)->accept();
        }
        return true;
    });
}

// Counts the bus events it receives, by id.
class BusSpy : public QObject
{
    Q_OBJECT
public:
    explicit BusSpy(const QList<int> &events) { EventBus::subscribe(this, events); }
    ~BusSpy() override { EventBus::unsubscribe(this); }
    int count(int event) const { return m_counts.value(event); }
    void clear() { m_counts.clear(); }

public slots:
    void onEventBus(int event, void *) { ++m_counts[event]; }

private:
    QHash<int, int> m_counts;
};

inline QStringList toastTexts(QWidget *parent)
{
    QStringList texts;
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(parent);
    for (ToastDialog *toast : toasts)
        texts << toast->text();
    return texts;
}

inline void closeToasts(QWidget *parent)
{
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(parent);
    for (ToastDialog *toast : toasts)
        toast->close();
}

} // namespace AccountTest
