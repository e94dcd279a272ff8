#pragma once

#include "ui/framework/pndialog.h"

#include <QPixmap>
#include <QSharedPointer>

#include <memory>

class OneBook;

// The one form in which an author creates a book or edits an existing one: name,
// introduction, cover, the volume and chapter name prefixes, the automatic chapter
// split and the fee per thousand words. With no book it creates one in the given
// group; with a book it edits that book. Run with exec; after an accepted end
// getBook() holds the book. Lives beside the catalogue, which opens it too, so the
// shelf above and the catalogue share one form.
class CreateBookDialog : public PnDialog
{
    Q_OBJECT
public:
    CreateBookDialog(QWidget *parent, QSharedPointer<OneBook> book, const QString &groupName);
    ~CreateBookDialog() override;

    QSharedPointer<OneBook> &getBook();

protected:
    void init() override;

private:
    struct Ui;

    void chooseCover();
    void onAccepted();
    void errorToast(const QString &text);

    std::unique_ptr<Ui> ui;
    QSharedPointer<OneBook> m_book;
    QString m_groupName;
    QPixmap m_cover;
    // What init put into the fields: a field is written only when the author changed it.
    QString m_shownName;
    QString m_shownSubName;
    QString m_shownChapName;
};
