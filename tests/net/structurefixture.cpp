#include "tests/net/structurefixture.h"

#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/bookdaomaster.h"
#include "editpage/cataloguecloud.h"
#include "editpage/cataloguewidget.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/recyclelistmodel.h"
#include "net/cloudutil.h"
#include "net/uploadbook.h"
#include "net/uploadsub.h"
#include "tests/net/netwait.h"
#include "tests/support/booklayout.h"

#include <QAbstractButton>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

namespace {

using Volume = QSharedPointer<OneSubsection>;

Volume volumeNamed(const Book &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false)) {
        if (volume->subType().toInt() == SubType::Normal && volume->name() == name)
            return volume;
    }
    return {};
}

// The deleted chapter of that name in the recycle bin, with the volume the bin lists it under.
Chapter recycled(const Book &book, const QString &name, Volume *volume)
{
    for (const auto &held : book->getHasDeletedChaptersSubs()) {
        for (const auto &chapter : held->getDeletedChapters(true)) {
            if (chapter->name() == name) {
                *volume = held;
                return chapter;
            }
        }
    }
    return {};
}

// The gap a drop puts a record into: after `after` in names (first when empty, last at kEnd).
int gapAfter(const QStringList &names, const QString &after)
{
    if (after == kEnd)
        return int(names.size());
    if (after.isEmpty())
        return 0;
    const qsizetype at = names.indexOf(after);
    return at < 0 ? -1 : int(at) + 1;
}

QStringList chapterNames(const Volume &volume)
{
    QStringList names;
    for (const auto &chapter : volume->getChapters(false))
        names << chapter->name();
    return names;
}

} // namespace

QString Step::toString() const
{
    static const char *const kinds[] = {
        "新章",     "修改",     "改名",     "移动",       "删除",         "恢复",          "新卷",
        "分卷改名", "分卷移动", "删除分卷", "编辑器上传", "上传到云端",   "云端同步",      "拉取",
        "应为",     "云端应为", "恢复分卷", "彻底删除",   "彻底删除分卷", "回收站满一个月"};
    QString out = QString(QLatin1Char(device)) + QLatin1Char(' ') + QString::fromUtf8(kinds[kind]);
    if (!name.isEmpty())
        out += QLatin1Char(' ') + name;
    if (!to.isEmpty())
        out += QStringLiteral(" → ") + to;
    if (!volume.isEmpty())
        out += QStringLiteral(" 入 ") + volume;
    if (kind == NewChapter || kind == Move || kind == NewVolume || kind == MoveVolume)
        out += QStringLiteral(" 在 ") + (after.isEmpty() ? QStringLiteral("<最前>") : after) +
               QStringLiteral(" 后");
    if (!names.isEmpty())
        out += QLatin1Char(' ') + names.join(QLatin1Char(','));
    if (clockAheadMs != 0)
        out += QStringLiteral(" (时钟快 %1 分钟)").arg(clockAheadMs / 60000);
    return out;
}

namespace StepOf {
Step newChapter(char device, const QString &name, const QString &volume, const QString &after)
{
    return {Step::NewChapter, device, name, volume, after, {}, {}};
}
Step mend(char device, const QString &name)
{
    return {Step::Mend, device, name, {}, {}, {}, {}};
}
Step clockAhead(qint64 ms, Step step)
{
    step.clockAheadMs = ms;
    return step;
}
Step rename(char device, const QString &name, const QString &to)
{
    return {Step::Rename, device, name, {}, {}, to, {}};
}
Step move(char device, const QString &name, const QString &volume, const QString &after)
{
    return {Step::Move, device, name, volume, after, {}, {}};
}
Step remove(char device, const QString &name)
{
    return {Step::Delete, device, name, {}, {}, {}, {}};
}
Step restore(char device, const QString &name)
{
    return {Step::Restore, device, name, {}, {}, {}, {}};
}
Step purge(char device, const QString &name)
{
    return {Step::Purge, device, name, {}, {}, {}, {}};
}
Step purgeVolume(char device, const QString &name)
{
    return {Step::PurgeVolume, device, name, {}, {}, {}, {}};
}
Step monthOld(char device)
{
    return {Step::MonthOld, device, {}, {}, {}, {}, {}};
}
Step restoreVolume(char device, const QString &name)
{
    return {Step::RestoreVolume, device, name, {}, {}, {}, {}};
}
Step newVolume(char device, const QString &name, const QString &after)
{
    return {Step::NewVolume, device, name, {}, after, {}, {}};
}
Step renameVolume(char device, const QString &name, const QString &to)
{
    return {Step::RenameVolume, device, name, {}, {}, to, {}};
}
Step moveVolume(char device, const QString &name, const QString &after)
{
    return {Step::MoveVolume, device, name, {}, after, {}, {}};
}
Step removeVolume(char device, const QString &name)
{
    return {Step::DeleteVolume, device, name, {}, {}, {}, {}};
}
Step editor(char device, const QStringList &names)
{
    return {Step::Editor, device, {}, {}, {}, {}, names};
}
Step upload(char device)
{
    return {Step::Upload, device, {}, {}, {}, {}, {}};
}
Step shelfSync(char device)
{
    return {Step::Sync, device, {}, {}, {}, {}, {}};
}
Step pull(char device)
{
    return {Step::Pull, device, {}, {}, {}, {}, {}};
}
Step holds(char device, const QString &layout)
{
    return {Step::Holds, device, {}, {}, {}, layout, {}};
}
Step cloudHolds(const QString &layout)
{
    return {Step::CloudHolds, 'A', {}, {}, {}, layout, {}};
}
} // namespace StepOf

bool StructureFixture::twoComputers(const QString &layout, bool fullPullOfB, Book *a, Book *b)
{
    static int books = 0;
    m_texts.clear();
    m_notes.clear();
    *a = newBook(QStringLiteral("结构%1").arg(++books));
    const Book &book = *a;
    static const QRegularExpression volumePattern(QStringLiteral("(\\S+)\\[([^\\]]*)\\]"));
    bool first = true;
    for (const auto &match : volumePattern.globalMatch(layout)) {
        const QString name = match.captured(1);
        const QStringList chapters = match.captured(2).split(u' ', Qt::SkipEmptyParts);
        Volume volume;
        if (first) {
            // The new book's first volume with its 序章 becomes the first of the layout.
            volume = book->getSubsections(false).at(1);
            volume->setName(name);
        } else {
            volume = book->insertSubsectionToNext(book->getSubsections(false).size() - 1, name, 0,
                                                  QDateTime());
        }
        if (!volume)
            return false;
        for (qsizetype i = 0; i < chapters.size(); ++i) {
            Chapter chapter;
            if (first && i == 0) {
                chapter = volume->getChapters(false).value(0);
                if (chapter)
                    chapter->setName(chapters.at(i));
            } else {
                chapter = volume->insertChapterToNext(volume->getChapters(false).size() - 1,
                                                      chapters.at(i), 0, QString(), QDateTime(),
                                                      QDateTime());
            }
            const QString text = chapters.at(i) + QStringLiteral("的正文");
            if (!chapter || !chapter->setText(text))
                return false;
            m_texts.insert(chapters.at(i), text);
        }
        first = false;
    }
    if (BookLayout::of(book) != layout) {
        qWarning() << "A holds" << BookLayout::of(book);
        return false;
    }
    const SyncOutcome up = sync(book, false, true);
    if (!up.finished || !up.message.isEmpty() || book->getYunId() < 1) {
        qWarning() << "upload of A failed:" << up.message;
        return false;
    }
    *b = copyOf(book);
    const SyncOutcome down = sync(*b, true, false, fullPullOfB);
    if (!down.finished || !down.message.isEmpty() || BookLayout::of(*b) != layout) {
        qWarning() << "pull of B failed:" << down.message << BookLayout::of(*b);
        return false;
    }
    return cloudLayout(book) == layout;
}

QString StructureFixture::notEverywhere(const QString &layout, const Book &a, const Book &b)
{
    QString why;
    for (const Step &check :
         {StepOf::holds('A', layout), StepOf::holds('B', layout), StepOf::cloudHolds(layout)}) {
        if (!run(check, a, b, &why))
            return why;
    }
    return textsDiffer(a, b);
}

QString StructureFixture::numbered(const Steps &steps)
{
    QStringList lines;
    for (qsizetype i = 0; i < steps.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i).arg(steps.at(i).toString());
    return lines.join(u'\n');
}

bool StructureFixture::run(const Step &step, const Book &a, const Book &b, QString *why)
{
    const Book book = step.device == 'A' ? a : b;
    const auto fail = [why](const QString &text) {
        *why = text;
        return false;
    };
    const auto runSync = [&](bool pull, bool upload, bool full) {
        const SyncOutcome outcome = sync(book, pull, upload, full);
        m_notes += outcome.notes;
        if (!outcome.finished)
            return fail(QStringLiteral("the run did not end"));
        if (!outcome.message.isEmpty() || !outcome.conflicts.isEmpty())
            return fail(QStringLiteral("the run failed: %1 (%2 conflicts)")
                            .arg(outcome.message)
                            .arg(outcome.conflicts.size()));
        return true;
    };
    switch (step.kind) {
    case Step::NewChapter: {
        // The catalogue makes it at the end of the volume; the author drags it into place.
        const Volume volume = volumeNamed(book, step.volume);
        if (!volume)
            return fail(QStringLiteral("no volume ") + step.volume);
        const int count = int(volume->getChapters(false).size());
        const Chapter chapter = volume->insertChapterToNext(count - 1, step.name, 0, QString(),
                                                            QDateTime(), QDateTime());
        const QString text = step.name + QStringLiteral("的正文");
        if (!chapter || !chapter->setText(text))
            return fail(QStringLiteral("not made"));
        m_texts.insert(step.name, text);
        if (step.after == kEnd)
            return true;
        const int gap = gapAfter(chapterNames(volume), step.after);
        return gap >= 0 && volume->moveChapter(count, gap) ? true
                                                           : fail(QStringLiteral("not dragged"));
    }
    case Step::Mend: {
        const Chapter chapter = chapterNamed(book, step.name);
        const QString text =
            step.name + QStringLiteral("的第%1次修改。").arg(++m_textCount) + m_texts[step.name];
        if (!chapter || !chapter->setText(text))
            return fail(QStringLiteral("not mended"));
        m_texts.insert(step.name, text);
        return true;
    }
    case Step::Rename: {
        const Chapter chapter = chapterNamed(book, step.name);
        if (!chapter)
            return fail(QStringLiteral("no chapter"));
        chapter->setName(step.to);
        if (chapter->name() != step.to)
            return fail(QStringLiteral("not renamed"));
        if (step.clockAheadMs != 0)
            chapter->setRecordTime(chapter->updatedAt().addMSecs(step.clockAheadMs));
        m_texts.insert(step.to, m_texts.take(step.name));
        return true;
    }
    case Step::Move: {
        const Chapter chapter = chapterNamed(book, step.name);
        const Volume from = chapter ? chapter->getSubsection().toStrongRef() : Volume();
        const Volume target = volumeNamed(book, step.volume);
        if (!from || !target)
            return fail(QStringLiteral("no chapter or volume"));
        const int index = int(from->getChapters(false).indexOf(chapter));
        // A drop names the gap among the target's chapters as the list shows them.
        const int gap = gapAfter(chapterNames(target), step.after);
        if (gap < 0)
            return fail(QStringLiteral("no chapter ") + step.after);
        const bool moved =
            from == target ? from->moveChapter(index, gap) : from->moveChapter(index, target, gap);
        return moved ? true : fail(QStringLiteral("not moved"));
    }
    case Step::Delete:
    case Step::DeleteVolume: {
        bool done = false;
        if (!deleteWithCloud(book, step.name, step.kind == Step::DeleteVolume, &done, {}, why))
            return false;
        return done ? true : fail(QStringLiteral("the cloud copy was not deleted"));
    }
    case Step::Purge:
    case Step::PurgeVolume:
        return purgeInCatalogue(book, step.name, step.kind == Step::PurgeVolume, why);
    case Step::MonthOld: {
        // As a month passing: the rows of the recycle bin changed a month ago, then the book
        // is opened, which purges them.
        try {
            book->getMaster()->execSql(QStringLiteral(
                "update PnChapter set updatedAt=datetime('now','-40 days') where isDelete=1"));
        } catch (const QString &error) {
            return fail(error);
        }
        book->deleteOverTimeRecycle();
        return true;
    }
    case Step::Restore: {
        // As the recycle bin's 恢复: the chapter goes last in its volume, which comes back last
        // when it had gone.
        Volume volume;
        const Chapter chapter = recycled(book, step.name, &volume);
        if (!chapter || !chapter->recoverDeletedThisChapter())
            return fail(QStringLiteral("not restored"));
        // By id, as the recycle bin does: a volume that comes back may list it loaded anew.
        auto &chapters = volume->getChapters(false);
        const bool listed = std::any_of(chapters.cbegin(), chapters.cend(), [&](const Chapter &c) {
            return c->id().toLongLong() == chapter->id().toLongLong();
        });
        if (!listed) {
            chapters.append(chapter);
            volume->resetChapterNextIds();
        }
        auto &live = book->getSubsections(false);
        if (!live.contains(volume)) {
            live.append(volume);
            book->resetNextIds();
        }
        return true;
    }
    case Step::NewVolume: {
        auto &volumes = book->getSubsections(false);
        const int count = int(volumes.size());
        if (!book->insertSubsectionToNext(count - 1, step.name, 0, QDateTime()))
            return fail(QStringLiteral("not made"));
        if (step.after == kEnd)
            return true;
        QStringList names;
        for (const auto &volume : volumes)
            names << volume->name();
        // The related material stays first.
        const int gap = step.after.isEmpty() ? 1 : gapAfter(names, step.after);
        return gap >= 1 && book->moveSubsection(count, gap) ? true
                                                            : fail(QStringLiteral("not dragged"));
    }
    case Step::RenameVolume: {
        const Volume volume = volumeNamed(book, step.name);
        if (!volume)
            return fail(QStringLiteral("no volume"));
        volume->setName(step.to);
        if (volume->name() != step.to)
            return fail(QStringLiteral("not renamed"));
        if (step.clockAheadMs != 0)
            volume->setRecordTime(volume->updatedAt().addMSecs(step.clockAheadMs));
        return true;
    }
    case Step::MoveVolume: {
        const auto &volumes = book->getSubsections(false);
        QStringList names;
        for (const auto &volume : volumes)
            names << volume->name();
        const int from = int(names.indexOf(step.name));
        const int gap = step.after.isEmpty() ? 1 : gapAfter(names, step.after);
        if (from < 1 || gap < 1)
            return fail(QStringLiteral("no volume"));
        return book->moveSubsection(from, gap) ? true : fail(QStringLiteral("not moved"));
    }
    case Step::RestoreVolume: {
        // As the recycle bin's 恢复 on a volume's header: it comes back with its chapters, last.
        Volume volume;
        for (const auto &held : book->getHasDeletedChaptersSubs()) {
            volume = held->name() == step.name ? held : volume;
        }
        if (!volume || !volume->recoverThisDeletedSub())
            return fail(QStringLiteral("not restored"));
        auto &live = book->getSubsections(false);
        if (!live.contains(volume))
            live.append(volume);
        book->resetNextIds();
        return true;
    }
    case Step::Editor: {
        QList<Chapter> chapters;
        for (const QString &name : step.names) {
            const Chapter chapter = chapterNamed(book, name);
            if (!chapter)
                return fail(QStringLiteral("no chapter ") + name);
            chapters << chapter;
        }
        if (!partialUpload(book, chapters))
            return fail(QStringLiteral("the upload did not end"));
        const QString message = SyncFixture::message(book);
        return message.isEmpty() ? true : fail(QStringLiteral("the upload failed: ") + message);
    }
    case Step::Upload:
        return runSync(false, true, false);
    case Step::Sync:
        return runSync(true, true, false);
    case Step::Pull:
        return runSync(true, false, false);
    case Step::Holds:
        return BookLayout::of(book) == step.to ? true
                                               : fail(QStringLiteral("%1 holds %2")
                                                          .arg(QLatin1Char(step.device))
                                                          .arg(BookLayout::of(book)));
    case Step::CloudHolds:
        return cloudLayout(a) == step.to
                   ? true
                   : fail(QStringLiteral("the cloud holds ") + cloudLayout(a));
    }
    return fail(QStringLiteral("unknown step"));
}

namespace {

// The catalogue's cloud calls as they stand, told to the fixture: how many deletions were
// sent, and the last one's answer.
struct Deletions
{
    int sent = 0;
    int answered = 0;
    bool done = false;
};

class HeardCloud : public CatalogueCloud
{
public:
    explicit HeardCloud(std::shared_ptr<Deletions> deletions)
        : m_deletions(std::move(deletions))
    {}
    void deleteUserSubs(const QList<UploadSub> &volumes, Reply reply) override
    {
        CatalogueCloud::deleteUserSubs(volumes, heard(volumes.value(0).getSubId(), reply));
    }
    void deleteUserChaps(const QList<UploadChap> &chapters, Reply reply) override
    {
        CatalogueCloud::deleteUserChaps(chapters, heard(chapters.value(0).getChapId(), reply));
    }

private:
    Reply heard(qint64 id, const Reply &reply)
    {
        ++m_deletions->sent;
        return [deletions = m_deletions, id, reply](bool ok, const QString &message,
                                                    const QList<qint64> &kept) {
            reply(ok, message, kept);
            deletions->done = ok && !kept.contains(id);
            ++deletions->answered;
        };
    }
    std::shared_ptr<Deletions> m_deletions;
};

std::shared_ptr<Deletions> heardDeletions()
{
    static std::shared_ptr<Deletions> deletions;
    if (!deletions) {
        deletions = std::make_shared<Deletions>();
        CatalogueCloud::setInstance(std::make_shared<HeardCloud>(deletions));
    }
    return deletions;
}

// The book's catalogue, shown with its lists loaded, the author confirming every question.
std::unique_ptr<CatalogueWidget> catalogueOf(const Book &book)
{
    auto catalogue = std::make_unique<CatalogueWidget>(nullptr, book);
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::listsLoaded);
    catalogue->resize(320, 900);
    catalogue->show();
    if (!catalogue->chapterModel() && !loaded.wait(20000))
        return {};
    catalogue->setConfirm([](const QString &, const QString &, const QPoint &) { return true; });
    return catalogue;
}

// Chooses the menu entry of that text when the catalogue opens a menu.
void choose(CatalogueWidget *catalogue, const QString &text)
{
    catalogue->setMenuRunner([text](QMenu *menu, const QPoint &) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text && action->isVisible())
                return action;
        }
        return nullptr;
    });
}

void selectRow(QListView *view, const QModelIndex &index)
{
    view->clearSelection();
    view->setCurrentIndex(index);
    view->selectionModel()->select(index, QItemSelectionModel::Select);
}

} // namespace

bool StructureFixture::deleteWithCloud(const Book &book, const QString &name, bool volume,
                                       bool *done, const std::function<bool()> &meanwhile,
                                       QString *why)
{
    const auto fail = [why](const QString &text) {
        *why = text;
        return false;
    };
    const QString path = volume ? QStringLiteral("cloud/action/deleteUserSubs")
                                : QStringLiteral("cloud/action/deleteUserChaps");
    const Chapter chapter = volume ? Chapter() : chapterNamed(book, name);
    const Volume held = volume    ? volumeNamed(book, name)
                        : chapter ? chapter->getSubsection().toStrongRef()
                                  : Volume();
    if (!held)
        return fail(QStringLiteral("no ") + name);
    const qint64 cloudId = volume ? held->yunId().toLongLong() : chapter->yunId().toLongLong();
    const std::shared_ptr<Deletions> deletions = heardDeletions();
    const int sentBefore = deletions->sent;
    const int answeredBefore = deletions->answered;
    const int requested = requestCount(path);
    // As the author does it: the row selected in the catalogue, 删除 in its menu, confirmed.
    const auto catalogue = catalogueOf(book);
    if (!catalogue)
        return fail(QStringLiteral("the catalogue did not load"));
    ChapterListModel *model = catalogue->chapterModel();
    auto *view = catalogue->findChild<QListView *>(QStringLiteral("chapterListView"));
    for (int at = 0; at < int(book->getSubsections(false).size()); ++at)
        model->setGroupExpend(at, true);
    int row = -1;
    for (int r = 0; r < model->rowCount() && row < 0; ++r) {
        const QVariant item = model->index(r, 0).data(Qt::UserRole);
        if (volume ? item.value<Volume>() == held : item.value<Chapter>() == chapter)
            row = r;
    }
    if (row < 0 || !view)
        return fail(QStringLiteral("the catalogue does not list ") + name);
    selectRow(view, model->index(row, 0));
    choose(catalogue.get(), QStringLiteral("删除"));
    QMetaObject::invokeMethod(catalogue.get(), "onChapterItemMenu", Q_ARG(QPoint, QPoint(5, 5)));
    // A text that never came here is fetched first; then the row goes to the recycle bin.
    if (!waitFor([&] { return volume ? !volumeNamed(book, name) : !chapterNamed(book, name); },
                 30000))
        return fail(QStringLiteral("not deleted"));
    // Never uploaded: no cloud copy to delete.
    *done = cloudId < 1;
    if (cloudId < 1)
        return true;
    if (deletions->sent == sentBefore)
        return fail(QStringLiteral("the catalogue sent no cloud deletion"));
    const auto came = [&] { return deletions->answered > answeredBefore; };
    if (meanwhile) {
        if (!waitFor([&] { return came() || requestCount(path) > requested; }, 30000))
            return fail(QStringLiteral("the deletion never reached the service"));
        if (came())
            return fail(QStringLiteral("the deletion was answered before the author went on"));
        if (!meanwhile())
            return fail(QStringLiteral("what the author did meanwhile failed"));
        if (came())
            return fail(QStringLiteral("the deletion was answered while the author went on"));
    }
    if (!waitFor(came, 60000))
        return fail(QStringLiteral("the deletion was never answered"));
    *done = deletions->done;
    return true;
}

bool StructureFixture::purgeInCatalogue(const Book &book, const QString &name, bool volume,
                                        QString *why)
{
    const auto fail = [why](const QString &text) {
        *why = text;
        return false;
    };
    const std::shared_ptr<Deletions> deletions = heardDeletions();
    const auto catalogue = catalogueOf(book);
    if (!catalogue)
        return fail(QStringLiteral("the catalogue did not load"));
    auto *recycles = catalogue->findChild<QAbstractButton *>(QStringLiteral("recycles"));
    auto *view = catalogue->findChild<QListView *>(QStringLiteral("recycleListView"));
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::recycleLoaded);
    if (!recycles || !view)
        return fail(QStringLiteral("no recycle bin"));
    recycles->click();
    if (!loaded.wait(20000) || !catalogue->recycleModel())
        return fail(QStringLiteral("the recycle bin did not load"));
    RecycleListModel *bin = catalogue->recycleModel();
    for (int at = 0; at < int(bin->getSubsections().size()); ++at)
        bin->setGroupExpend(at, true);
    int row = -1;
    for (int r = 0; r < bin->rowCount() && row < 0; ++r) {
        const QVariant item = bin->index(r, 0).data(Qt::UserRole);
        if (volume ? item.value<Volume>() && item.value<Volume>()->name() == name
                   : item.value<Chapter>() && item.value<Chapter>()->name() == name)
            row = r;
    }
    if (row < 0)
        return fail(QStringLiteral("the recycle bin does not list ") + name);
    selectRow(view, bin->index(row, 0));
    choose(catalogue.get(), QStringLiteral("彻底删除"));
    const int sent = deletions->sent;
    const int answered = deletions->answered;
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    // Every deletion the purge sent, answered or given up.
    const int asked = deletions->sent - sent;
    if (!waitFor([&] { return deletions->answered - answered >= asked; }, 60000))
        return fail(QStringLiteral("the purge's cloud deletion was never answered"));
    loaded.clear();
    recycles->click();
    if (!loaded.wait(20000))
        return fail(QStringLiteral("the recycle bin did not load again"));
    for (int r = 0; r < catalogue->recycleModel()->rowCount(); ++r) {
        const QVariant item = catalogue->recycleModel()->index(r, 0).data(Qt::UserRole);
        if (item.value<Chapter>() &&
            (volume ? item.value<Chapter>()->getSubsection().toStrongRef() &&
                          item.value<Chapter>()->getSubsection().toStrongRef()->name() == name
                    : item.value<Chapter>()->name() == name))
            return fail(QStringLiteral("still in the recycle bin"));
    }
    return true;
}

bool StructureFixture::syncInTurn(const Book &a, const Book &b, QString *why)
{
    for (int round = 0; round < 2; ++round) {
        for (const Book &book : {a, b}) {
            if (!run(StepOf::shelfSync(book == a ? 'A' : 'B'), a, b, why))
                return false;
        }
    }
    return true;
}

QString StructureFixture::textsDiffer(const Book &a, const Book &b)
{
    QStringList wrong;
    for (const Book &book : {a, b}) {
        const SyncOutcome full = sync(book, true, false, true);
        if (!full.finished || !full.message.isEmpty() || !full.conflicts.isEmpty())
            wrong << QStringLiteral("the full pull of %1 failed: %2")
                         .arg(book == a ? QStringLiteral("A") : QStringLiteral("B"))
                         .arg(full.message);
        for (const Chapter &chapter : liveChapters(book)) {
            const auto volume = chapter->getSubsection().toStrongRef();
            if (!volume || volume->subType().toInt() != SubType::Normal)
                continue;
            const QString name = chapter->name();
            if (chapter->getText() != m_texts.value(name))
                wrong << QStringLiteral("%1 %2: \"%3\", not \"%4\"")
                             .arg(book == a ? QStringLiteral("A") : QStringLiteral("B"))
                             .arg(name, chapter->getText(), m_texts.value(name));
        }
    }
    QStringList volumes;
    for (const auto &volume : a->getSubsections(false)) {
        if (volume->subType().toInt() == SubType::Normal)
            volumes << volume->name();
    }
    for (const CloudChapter &chapter : cloudChapters(a)) {
        if (volumes.contains(chapter.volume) && chapter.text != m_texts.value(chapter.name))
            wrong << QStringLiteral("云端 %1: \"%2\", not \"%3\"")
                         .arg(chapter.name, chapter.text, m_texts.value(chapter.name));
    }
    return wrong.join(u'\n');
}

QString StructureFixture::cloudLayout(const Book &book)
{
    return BookLayout::cloud(m_service, m_userId, book);
}

QString StructureFixture::layouts(const Book &a, const Book &b)
{
    return QStringLiteral("\n  A:    %1\n  B:    %2\n  云端: %3\n  A回收站: %4\n  B回收站: %5")
        .arg(BookLayout::of(a), BookLayout::of(b), cloudLayout(a),
             BookLayout::recycleBin(a).join(u' '), BookLayout::recycleBin(b).join(u' '));
}
