#pragma once

#include "ui/framework/pndialog.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <memory>

class OneChapter;
class PnText;
class TextCompareWidget;
QT_BEGIN_NAMESPACE
class QModelIndex;
class QStringListModel;
QT_END_NAMESPACE

// The stored versions of one chapter, newest first; pressing one compares it
// with the chapter's current text. Read-only: the author copies from a
// version with the comparison's copy buttons.
class ChapterHistoryDialog : public PnDialog
{
    Q_OBJECT
public:
    ChapterHistoryDialog(const QSharedPointer<OneChapter> &chapter, QWidget *parent = nullptr);
    ~ChapterHistoryDialog() override;

    TextCompareWidget *compareWidget() const;
    void done(int result) override;

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    void applyStyle();
    void showVersion(const QModelIndex &index);

    struct Ui;
    std::unique_ptr<Ui> ui;
    QSharedPointer<OneChapter> m_chapter;
    QStringListModel *m_model = nullptr;
    QStringList m_dates;
    QList<QSharedPointer<PnText>> m_versions;
    int m_shownRow = -1;
};
