#pragma once

#include "net/conflictitem.h"
#include "ui/framework/pndialog.h"

#include <QList>
#include <QStringList>
#include <memory>

class TextCompareWidget;
QT_BEGIN_NAMESPACE
class QListView;
class QModelIndex;
class QPushButton;
class QStringListModel;
QT_END_NAMESPACE

// What the author decides for one conflicting chapter.
namespace ConflictChoice {
enum : int
{
    ApplyLocal = 0,
    ApplyCloud = 1,
    Later = 2,
};
}

// The chapters whose local and cloud texts both changed since the last sync,
// one at a time: the cloud text on the left, the local one on the right, and
// "应用云端", "暂不解决" and "应用本地". Ends accepted (1) when every chapter was
// settled by one of the apply buttons, rejected (0) when one was left for later
// or the window was closed. A cloud text left unsettled is first kept as a
// history version of its chapter, so a later upload of the local text cannot
// lose it. GUI thread only.
class ConflictDealDialog : public PnDialog
{
    Q_OBJECT
public:
    ConflictDealDialog(const QList<ConflictItem> &items, QWidget *parent = nullptr);
    ~ConflictDealDialog() override;

    // Settles the current chapter (ConflictChoice); nothing without a current row.
    void dealConflict(int choice);
    // The chapters not settled yet, in list order.
    QList<ConflictItem> items() const;

    TextCompareWidget *compareWidget() const;
    QListView *listView() const;
    QPushButton *applyCloudButton() const;
    QPushButton *applyLocalButton() const;
    QPushButton *laterButton() const;

    void done(int result) override;

public slots:
    void onEventBus(int event, void *payload);

protected:
    void init() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // One listed chapter: the item, and why its cloud text could not be fetched.
    struct Entry
    {
        ConflictItem item;
        QString fetchError;
        bool fetching = false;
    };

    void applyStyle();
    void showItem(const QModelIndex &index);
    void fetchCloudText(int row);
    void onCloudText(const QSharedPointer<OneChapter> &chapter, const QString &text, bool ok,
                     const QString &message);
    bool applyCloud(Entry &entry);
    bool applyLocal(Entry &entry);
    void removeRow(int row);
    // Keeps the cloud text of every chapter still listed as a history version.
    void keepUnsettledCloudTexts();

    struct Ui;
    std::unique_ptr<Ui> ui;
    QList<Entry> m_entries;
    QStringList m_titles;
    QStringListModel *m_model = nullptr;
    int m_shownRow = -1;
    bool m_unresolved = false;
    bool m_kept = false;
};
