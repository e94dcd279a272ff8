#pragma once

#include "ui/framework/pndialog.h"

#include <QList>
#include <QSharedPointer>
#include <memory>

class OneBook;
class QuickInput;
class QuickInputListDelegate;
QT_BEGIN_NAMESPACE
class QStandardItemModel;
QT_END_NAMESPACE

// Edits one book's quick-input phrases: a shortcut and the text it types.
// Every add, removal and edit is written to the book file at once; Ok or the
// close button only closes the dialog.
class QuickInputSettingDialog : public PnDialog
{
    Q_OBJECT
public:
    QuickInputSettingDialog(const QSharedPointer<OneBook> &book, QWidget *parent = nullptr);
    ~QuickInputSettingDialog() override;

protected:
    void init() override;

private:
    void addRow();
    void removeCurrentRow();
    void writeBack(const QModelIndex &index, const QVariant &data);

    struct Ui;
    std::unique_ptr<Ui> ui;
    QStandardItemModel *m_model = nullptr;
    QuickInputListDelegate *m_delegate = nullptr;
    QSharedPointer<OneBook> m_book;
    // The book's rows; list index = model row.
    QList<QSharedPointer<QuickInput>> m_rows;
};
