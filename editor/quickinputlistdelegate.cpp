/*
 * Gives the key column of the table an editor that holds a single chord and leaves other columns
 * to the standard delegate. A cell's text is parsed into a key sequence on loading and written
 * back as portable text on commit. Loading and committing recognise the key editor by its type, so
 * createEditor alone decides by column. After the model is written, onEdited passes on what the
 * model then holds.
 */
#include "editor/quickinputlistdelegate.h"

#include <QKeyEvent>
#include <QKeySequenceEdit>

namespace {
constexpr int KeyColumn = 0;

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Qt 6.4's editor records up to four chords. Clearing it before each chord
// key (not before a lone modifier) makes every chord start a new sequence,
// so the editor always holds the last chord typed.
class OneChordFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the editor sees the key, so the clearing comes first and the
        // chord is then recorded into an empty sequence. Ctrl+K followed by Ctrl+L thus leaves
        // Ctrl+L.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Shift ||
                                      key == Qt::Key_Alt || key == Qt::Key_Meta ||
                                      key == Qt::Key_AltGr;
            if (!modifierOnly)
                static_cast<QKeySequenceEdit *>(watched)->clear();
        }
        // False passes the event on; true would keep the key from the editor.
        return false;
    }
};
#endif

void limitToOneChord(QKeySequenceEdit *edit)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // This setter exists from Qt 6.5 on; the filter does the work for earlier versions.
    edit->setMaximumSequenceLength(1);
#else
    // The editor is the filter's parent, so both are deleted together.
    edit->installEventFilter(new OneChordFilter(edit));
#endif
}
} // namespace

QuickInputListDelegate::QuickInputListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QWidget *QuickInputListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    if (index.column() == KeyColumn) {
        auto *edit = new QKeySequenceEdit(parent);
        limitToOneChord(edit);
        return edit;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void QuickInputListDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->deleteLater();
}

void QuickInputListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QKeySequenceEdit *>(editor)) {
        // Native text also accepts the portable names; anything else loads empty.
        const QString text = index.data(Qt::DisplayRole).toString();
        const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::NativeText);
        // The count is tested first because an empty sequence has no element 0. Text that can't be
        // parsed yields Key_unknown. A stored "Ctrl+K, Ctrl+L" loads as Ctrl+K, the first chord.
        const bool usable = sequence.count() > 0 && sequence[0].key() != Qt::Key_unknown;
        edit->setKeySequence(usable ? QKeySequence(sequence[0]) : QKeySequence());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void QuickInputListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                          const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QKeySequenceEdit *>(editor))
        model->setData(index, edit->keySequence().toString(QKeySequence::PortableText),
                       Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
    // Sent after the write and read back from the model, so a receiver gets the stored text rather
    // than what the editor held. It is sent for a commit without a change too.
    emit onEdited(index, model->data(index, Qt::DisplayRole));
}
