#pragma once

#include <QStyledItemDelegate>
#include <QVariant>

// Edits the quick-input table: the key column with a key-sequence editor that
// records one chord, stored as its portable text ("Ctrl+Shift+K"); the text
// column with the usual line editor. Every commit is announced by onEdited.
class QuickInputListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit QuickInputListDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

signals:
    // After every commit: the edited cell and its new display text.
    void onEdited(const QModelIndex &index, const QVariant &data) const;
};
