// Two computers of one author write a book for some days, each day a random mix of the
// catalogue's and the edit page's changes on both, with the edit page's uploads, whole uploads
// without a pull and syncs between. A model of the book says what the cloud and each computer
// must hold after every upload, pull and deletion; after both sync in turn, twice, A, B and the
// cloud hold one book, each record at most once, every change survives unless a deletion took
// it, every live chapter holds its last text, and nothing the cloud kept went untold.
//
// A deletion follows one rule: it deletes a cloud record the cloud holds as the deleting
// computer last heard of it (every pull tells it, for every record it saw, whichever side's
// change won; so does every answered upload, for every record it listed) or as that computer
// last wrote it (also by an upload whose answer was lost), and keeps one another computer
// changed since, which comes back as a live row there. A chapter's record (name, volume,
// place) and its text are judged apart. A volume
// goes with the chapters it holds on the deleting computer (one dragged out of it there first
// stays where the author put it, one dragged in goes with it), or is kept whole. A record
// deleted elsewhere goes to the recycle bin unless it changed here since: then it goes up
// again, whole. The steps include deletions of records changed on either computer, deletions
// the service refuses, never answers or cannot take (down), which the next pull sends again,
// purges of recycle-bin rows (彻底删除, a volume's header, the month-old purge on open), also
// while their deletion waits, restores of a chapter and of a volume whole, renames of one
// chapter on both computers (the later record wins), an upload the service stores with its
// answer lost, and syncs the service lets down or whose writes to the book file are refused.
//
// The model places a new or moved record right after its predecessor on the computer that
// sends it (first when none), and a pull puts a record that changed here after its
// predecessor here. Where that does not say one order (two computers placing after the same
// record, or after records one of them does not know, a volume's chapters restored together),
// only the order that is said is checked, and the order found is taken on from there. The
// steps keep to what has one answer: neither computer moves a chapter the other has changed
// and not yet sent, both do not type into one chapter between syncs, and a computer restores
// only a chapter whose text it holds. Both computers may rename and move one volume: the later
// change wins whole, its name and its place, on both and in the cloud.
//
// After the days the book goes to both computers' shelves, each with a book folder of its own:
// one computer deletes it there (删除书籍, with its cloud book or without), both type, sync
// (云端同步, or the shelf's fetch on its own), restore or purge it in 书籍回收站, and the
// service answers, refuses, stays silent or is down. The shelves follow the book as its cloud
// copy changes: a copy deleted elsewhere goes to the recycle bin unless changed here since,
// and a copy changed here, or restored after its cloud book went, goes up as a book of its own.
//
// PN_STRUCTURE_SEEDS=<n> adds n more seeds (from 1000 on).

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "core/settingutil.h"
#include "db/bookdaomaster.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "net/uploadbook.h"
#include "tests/mainwindow/shelfcloudsteps.h"
#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace {

// What a computer, or the cloud, holds: live volumes and chapters in order, names and texts.
struct View
{
    QList<int> volumes;
    QHash<int, QList<int>> chapters;
    QHash<int, QString> volumeName;
    QHash<int, QString> chapterName;
    QHash<int, QString> text;
    QHash<int, int> volumeTime; // when each volume was last renamed or moved (a step count)
    QHash<int, int> recordTime; // when each chapter was last renamed, moved or made here

    bool hasVolume(int v) const { return volumes.contains(v); }
    int volumeOf(int c) const
    {
        for (const int v : volumes) {
            if (chapters.value(v).contains(c))
                return v;
        }
        return -1;
    }
    bool hasChapter(int c) const { return volumeOf(c) >= 0; }
    int chapterNamed(const QString &name) const
    {
        for (const int v : volumes) {
            for (const int c : chapters.value(v)) {
                if (chapterName.value(c) == name)
                    return c;
            }
        }
        return -1;
    }
    int volumeNamed(const QString &name) const
    {
        for (const int v : volumes) {
            if (volumeName.value(v) == name)
                return v;
        }
        return -1;
    }
    QString layout() const
    {
        QStringList out;
        for (const int v : volumes) {
            QStringList names;
            for (const int c : chapters.value(v))
                names << chapterName.value(c);
            out << volumeName.value(v) + u'[' + names.join(u' ') + u']';
        }
        return out.join(u' ');
    }
};

// What a computer last heard of a chapter's cloud record: its time and its text.
struct Heard
{
    int time = 0;
    QString text;
};

// A computer: its view and what changed here since its last sync.
struct Computer : View
{
    char id = 'A';
    QSet<int> place;  // chapters placed here: moved, new, restored
    QSet<int> named;  // chapters renamed here
    QSet<int> typed;  // chapters whose text changed here
    QSet<int> fresh;  // chapters the cloud never had
    QSet<int> vPlace; // volumes moved or new here
    QSet<int> vNamed;
    QSet<int> vFresh;
    QSet<int> textless;             // chapters a pull brought here: a quick pull fetches no text
    QHash<int, QString> syncedText; // each chapter's text at its last sync here
    QHash<int, int> bin;            // deleted chapter -> the volume the recycle bin lists
    QHash<int, int> heard;          // the time of each cloud record last heard of here
    QHash<int, int> vHeard;         // the time of each cloud volume last heard of here
    // Cloud deletions asked for here and not answered: what was heard of the record then.
    QHash<int, Heard> pending;
    struct VolumeDeletion
    {
        int heardTime = 0;
        QHash<int, Heard> chapters; // the chapters it deletes, each as heard
    };
    QHash<int, VolumeDeletion> vPending;
    QSet<int> lostSent;   // chapters whose last upload was stored, its answer lost; unchanged since
    QSet<int> binVolumes; // volumes deleted here, in the recycle bin with their chapters
    QSet<int> goneVolumes; // volumes ever deleted here: their chapters come back only with them
    // Names of rows the recycle bin keeps that let go of their records (the record came back
    // as a live row): a step that picks a row by name leaves those names alone.
    QSet<QString> shadow;
    QSet<QString> shadowVolumes;
    QSet<int> shadowIn; // the volumes such rows are under: a volume's restore would take them

    bool waiting(int c) const
    {
        return place.contains(c) || named.contains(c) || typed.contains(c);
    }
    // Changed here since the cloud heard of it: an upload whose answer was lost told it of
    // the record, not of the text (that goes after the answer).
    bool changedHere(int c) const
    {
        return (waiting(c) || fresh.contains(c)) && (!lostSent.contains(c) || typed.contains(c));
    }
    void settle(int c)
    {
        place.remove(c);
        named.remove(c);
        typed.remove(c);
        fresh.remove(c);
        lostSent.remove(c);
    }
    void touch(int c, int time)
    {
        recordTime.insert(c, time);
        lostSent.remove(c);
    }
};

// How the service, or the book file, lets a step down.
enum class Fault
{
    None,
    Refused, // an error reply
    Down,    // a bare 503
    Silent,  // no answer: the client gives up
    Lost,    // stored, but answered only after the client gave up
    DiskFull // a write to the book file refused inside the run
};

// A step and how it is let down.
struct Act
{
    Step step;
    Fault fault = Fault::None;

    QString toString() const
    {
        static const char *const faults[] = {"",           "（云端拒绝）", "（服务停止）",
                                             "（无应答）", "（应答丢失）", "（磁盘已满）"};
        return step.toString() + QString::fromUtf8(faults[int(fault)]);
    }
};

using Pair = QPair<int, int>;
Pair pairOf(int x, int y)
{
    return x < y ? Pair(x, y) : Pair(y, x);
}

class Model
{
public:
    Computer a, b;
    View cloud;
    QHash<int, QString> lastText;
    // The computer that last wrote each chapter's cloud record (its name, volume and place)
    // and its text: a deletion keeps a record changed since the asking computer heard of it,
    // unless that computer wrote the change itself.
    QHash<int, char> recordWriter;
    QHash<int, char> textWriter;
    // Orders the steps left open since the last check.
    QSet<Pair> loose;
    QSet<int> floating;
    QSet<Pair> looseVolumes;
    QSet<int> floatingVolumes;
    int nextId = 1;
    int clock = 0; // the steps' times: a later step is a later change
    // The records a deletion left in the cloud, changed elsewhere: each named to the author.
    QSet<int> told;
    QSet<int> toldVolumes;
    // The records the last pull's deletions left in the cloud: its notes name them.
    QList<int> keptInRun;
    QList<int> keptVolumesInRun;

    Computer &computer(char id) { return id == 'A' ? a : b; }
    Computer &other(char id) { return id == 'A' ? b : a; }

    // The records the other computer's placements lean on: for each chapter placed there and
    // not sent, the chapters before it there back to one the cloud has in its place.
    static QSet<int> leanedOn(const Computer &x, const View &cloud)
    {
        QSet<int> out;
        for (const int v : x.volumes) {
            const QList<int> &list = x.chapters.value(v);
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!x.place.contains(list.at(i)))
                    continue;
                for (qsizetype j = i - 1; j >= 0; --j) {
                    const int q = list.at(j);
                    out.insert(q);
                    if (cloud.volumeOf(q) == v && !x.place.contains(q))
                        break;
                }
            }
        }
        return out;
    }
    static QSet<int> leanedOnVolumes(const Computer &x, const View &cloud)
    {
        QSet<int> out;
        for (qsizetype i = 0; i < x.volumes.size(); ++i) {
            if (!x.vPlace.contains(x.volumes.at(i)))
                continue;
            for (qsizetype j = i - 1; j >= 0; --j) {
                const int w = x.volumes.at(j);
                out.insert(w);
                if (cloud.hasVolume(w) && !x.vPlace.contains(w))
                    break;
            }
        }
        return out;
    }

    // ---- the cloud side of an upload

    // Puts c into the cloud after its nearest predecessor on x that the cloud holds there:
    // one placed here and not sent now (the edit page's upload sends only some) is no such.
    void placeChapter(const Computer &x, int c, int v, const QSet<int> *only)
    {
        for (const int w : cloud.volumes)
            cloud.chapters[w].removeOne(c);
        const QList<int> &here = x.chapters.value(v);
        const qsizetype i = here.indexOf(c);
        int pred = -1;
        for (qsizetype j = i - 1; j >= 0 && pred < 0; --j) {
            const int q = here.at(j);
            if (cloud.hasChapter(q) && !(only && x.place.contains(q) && !only->contains(q)))
                pred = q;
        }
        QList<int> &list = cloud.chapters[v];
        qsizetype at = 0;
        if (pred >= 0 && cloud.volumeOf(pred) != v) {
            // Its predecessor here went elsewhere in the cloud: no place is said.
            floating.insert(c);
            at = list.size();
        } else if (pred >= 0) {
            at = list.indexOf(pred) + 1;
            // After a record whose place is not said, its own is not said either.
            if (floating.contains(pred))
                floating.insert(c);
        }
        list.insert(at, c);
        markRun(list, at, here, c, loose);
    }
    void placeVolume(const Computer &x, int v, bool partial)
    {
        cloud.volumes.removeOne(v);
        const qsizetype i = x.volumes.indexOf(v);
        int pred = -1;
        for (qsizetype j = i - 1; j >= 0 && pred < 0; --j) {
            const int w = x.volumes.at(j);
            if (cloud.hasVolume(w) && !(partial && x.vPlace.contains(w)))
                pred = w;
        }
        const qsizetype at = pred < 0 ? 0 : cloud.volumes.indexOf(pred) + 1;
        cloud.volumes.insert(at, v);
        markRun(cloud.volumes, at, x.volumes, v, looseVolumes);
    }
    // The records right after the one placed at `at` that the placing computer does not hold
    // after it: whether it goes before or after them is not said.
    static void markRun(const QList<int> &list, qsizetype at, const QList<int> &here, int placed,
                        QSet<Pair> &into)
    {
        const qsizetype mine = here.indexOf(placed);
        for (qsizetype k = at + 1; k < list.size(); ++k) {
            const qsizetype there = here.indexOf(list.at(k));
            if (there > mine)
                break;
            into.insert(pairOf(placed, list.at(k)));
        }
    }

    // The upload of x: every change waiting there, or only the chapters given (the edit
    // page's upload, with the new volumes they need).
    void upload(Computer &x, const QSet<int> *only = nullptr)
    {
        for (const int v : QList<int>(x.volumes)) {
            // A volume the other computer deleted since this one heard of it comes back only
            // holding a chapter changed here: it is made again.
            if (!cloud.hasVolume(v) && !x.vFresh.contains(v)) {
                bool holds = false;
                for (const int c : x.chapters.value(v))
                    holds = holds || ((!only || only->contains(c)) && x.changedHere(c));
                if (!holds)
                    continue;
                x.vFresh.insert(v);
                x.vPlace.insert(v);
                x.vNamed.insert(v);
            }
            bool send = x.vPlace.contains(v) || x.vNamed.contains(v) || x.vFresh.contains(v);
            if (only) {
                bool needed = false;
                for (const int c : x.chapters.value(v))
                    needed = needed || only->contains(c);
                send = needed && x.vFresh.contains(v);
            }
            if (!send)
                continue;
            // A record older than the cloud's (the other computer changed the volume later)
            // changes neither its name nor its place; a later one wins whole.
            const bool later =
                x.vFresh.contains(v) || x.volumeTime.value(v) >= cloud.volumeTime.value(v);
            if (x.vFresh.contains(v))
                cloud.chapters.insert(v, {});
            if (later && (x.vPlace.contains(v) || x.vFresh.contains(v)))
                placeVolume(x, v, only != nullptr);
            if (later) {
                cloud.volumeName.insert(v, x.volumeName.value(v));
                cloud.volumeTime.insert(v, x.volumeTime.value(v));
            }
            x.vHeard.insert(v, cloud.volumeTime.value(v));
            x.vPlace.remove(v);
            x.vNamed.remove(v);
            x.vFresh.remove(v);
        }
        for (const int v : QList<int>(x.volumes)) {
            for (const int c : QList<int>(x.chapters.value(v))) {
                // Every chapter the upload lists (the whole book, or the edit page's) hears
                // of the cloud's record in its answer, whichever side's change wins.
                const auto hear = qScopeGuard([&] {
                    if ((!only || only->contains(c)) && cloud.hasVolume(v) && cloud.hasChapter(c))
                        x.heard.insert(c, cloud.recordTime.value(c));
                });
                if ((only && !only->contains(c)) || (!x.waiting(c) && !x.fresh.contains(c)) ||
                    !cloud.hasVolume(v))
                    continue;
                const bool made = x.fresh.contains(c) || !cloud.hasChapter(c);
                // The later record wins: a name older than the cloud's (the other computer
                // renamed the chapter later) changes nothing there.
                const bool later = made || x.recordTime.value(c) >= cloud.recordTime.value(c);
                if (x.place.contains(c) || made)
                    placeChapter(x, c, v, only);
                // Only what changed here goes up: a mended chapter keeps the cloud's name.
                if ((x.named.contains(c) && later) || made || !cloud.chapterName.contains(c))
                    cloud.chapterName.insert(c, x.chapterName.value(c));
                // An upload brings no text down: a chapter sent for its place or name keeps
                // the text it had here, and the cloud's newer one waits for the next pull.
                // A text sent again unchanged (its answer was lost) is the one stored.
                if (made)
                    lastText.insert(c, x.text.value(c));
                if (x.typed.contains(c) || made || !cloud.text.contains(c)) {
                    if (made || cloud.text.value(c) != x.text.value(c))
                        textWriter.insert(c, x.id);
                    cloud.text.insert(c, x.text.value(c));
                    x.syncedText.insert(c, x.text.value(c));
                }
                // The record is this computer's when its time changes the cloud's; sent again
                // with the time the cloud holds, it keeps its writer.
                if (later && (made || x.recordTime.value(c) != cloud.recordTime.value(c)))
                    recordWriter.insert(c, x.id);
                if (later)
                    cloud.recordTime.insert(c, x.recordTime.value(c));
                x.settle(c);
            }
        }
    }

    // ---- a pull on x

    // ---- deletions, judged by the rule: the cloud deletes a record it holds as the asking
    // computer last heard of it (every pull and every upload answered tells it) or as that
    // computer itself last wrote it (also by an upload whose answer was lost), and keeps one
    // another computer changed since.

    bool changedElsewhere(char id, int c, const Heard &heard) const
    {
        return (cloud.recordTime.value(c) != heard.time && recordWriter.value(c) != id) ||
               (cloud.text.value(c) != heard.text && textWriter.value(c) != id);
    }
    static Heard heardOf(const Computer &x, int c)
    {
        return Heard{x.heard.value(c), x.syncedText.value(c)};
    }

    void dropChapter(int c)
    {
        for (const int w : cloud.volumes)
            cloud.chapters[w].removeOne(c);
        cloud.chapterName.remove(c);
        cloud.text.remove(c);
        cloud.recordTime.remove(c);
    }
    // True when the cloud deleted the chapter (or held it no more).
    bool deleteChapter(char id, int c, const Heard &heard)
    {
        if (!cloud.hasChapter(c))
            return true;
        if (changedElsewhere(id, c, heard))
            return false;
        dropChapter(c);
        return true;
    }
    // A volume goes whole, with every chapter it holds in the cloud, or is kept whole: it is
    // kept when it or a chapter in it changed since, or holds one the asking computer never
    // heard of there (made or moved there elsewhere). A chapter moved into it here goes with
    // it, as heard.
    //
    // A chapter dragged out of it here, its move not sent yet, goes with the deletion to the
    // end of the volume it is in here (the next upload places it), or keeps the volume when
    // the cloud does not hold that one.
    bool deleteVolume(Computer &x, int v, const Computer::VolumeDeletion &d)
    {
        if (cloud.hasVolume(v)) {
            bool kept = cloud.volumeTime.value(v) != d.heardTime;
            QList<int> movedOut;
            for (const int c : cloud.chapters.value(v)) {
                if (d.chapters.contains(c))
                    continue;
                const int to = x.volumeOf(c);
                if (to >= 0 && to != v && x.place.contains(c) && cloud.hasVolume(to))
                    movedOut << c;
                else
                    kept = true;
            }
            // Those moved in here go with it, as heard; one changed elsewhere keeps it whole.
            for (auto it = d.chapters.cbegin(); it != d.chapters.cend(); ++it)
                kept = kept ||
                       (cloud.hasChapter(it.key()) && changedElsewhere(x.id, it.key(), it.value()));
            if (kept)
                return false;
            for (const int c : movedOut) {
                cloud.chapters[v].removeOne(c);
                cloud.chapters[x.volumeOf(c)].append(c);
                floating.insert(c);
            }
            for (const int c : cloud.chapters.value(v))
                dropChapter(c);
            cloud.volumes.removeOne(v);
            cloud.chapters.remove(v);
        }
        for (auto it = d.chapters.cbegin(); it != d.chapters.cend(); ++it) {
            if (!deleteChapter(x.id, it.key(), it.value()))
                keptBack(x, it.key());
        }
        return true;
    }
    // A record the cloud kept comes back as a live row here with the next pull: the recycle
    // bin's row has let go of it. Its last text is the cloud's, or the one waiting on the
    // other computer.
    void keptBack(Computer &x, int c)
    {
        if (x.bin.contains(c)) {
            x.shadow.insert(x.chapterName.value(c));
            x.shadowIn.insert(x.bin.take(c));
        }
        const Computer &y = other(x.id);
        lastText.insert(c, y.typed.contains(c) ? y.text.value(c) : cloud.text.value(c));
        told.insert(c);
    }
    void keptBackVolume(Computer &x, int v, const Computer::VolumeDeletion &d)
    {
        if (x.binVolumes.remove(v))
            x.shadowVolumes.insert(x.volumeName.value(v));
        for (auto it = d.chapters.cbegin(); it != d.chapters.cend(); ++it) {
            if (cloud.hasChapter(it.key()))
                keptBack(x, it.key());
        }
        for (const int c : cloud.chapters.value(v)) {
            // Dragged out of it here: it stays where the author put it.
            if (!x.hasChapter(c))
                keptBack(x, c);
        }
        toldVolumes.insert(v);
    }
    // The pull sends the deletions still waiting first; what the cloud keeps comes back with
    // this pull.
    void resend(Computer &x)
    {
        keptInRun.clear();
        keptVolumesInRun.clear();
        for (auto it = x.vPending.cbegin(); it != x.vPending.cend(); ++it) {
            if (!deleteVolume(x, it.key(), it.value())) {
                keptBackVolume(x, it.key(), it.value());
                keptVolumesInRun << it.key();
            }
        }
        x.vPending.clear();
        for (auto it = x.pending.cbegin(); it != x.pending.cend(); ++it) {
            if (!deleteChapter(x.id, it.key(), it.value())) {
                keptBack(x, it.key());
                keptInRun << it.key();
            }
        }
        x.pending.clear();
    }

    void pull(Computer &x)
    {
        resend(x);
        // A record the other computer deleted goes to the recycle bin here unless it changed
        // here since: then it goes up again whole, as new, and so does its volume. One whose
        // text never came here cannot go up whole: it goes to the recycle bin, changed or not.
        for (const int v : x.volumes) {
            bool holds = false;
            for (const int c : x.chapters.value(v)) {
                if (!cloud.hasChapter(c) && x.changedHere(c) && !x.textless.contains(c)) {
                    lastText.insert(c, x.text.value(c));
                    x.fresh.insert(c);
                    x.place.insert(c);
                    x.named.insert(c);
                    x.typed.insert(c);
                } else if (!cloud.hasChapter(c)) {
                    x.settle(c);
                }
                holds = holds || ((x.place.contains(c) || x.fresh.contains(c)) &&
                                  (!x.lostSent.contains(c) || x.typed.contains(c)));
            }
            // A volume renamed or moved here, emptied by the deletion, follows its chapters.
            if (!cloud.hasVolume(v) && !x.vFresh.contains(v) && holds) {
                x.vFresh.insert(v);
                x.vPlace.insert(v);
                x.vNamed.insert(v);
            }
        }
        // A volume changed here before the other computer changed it takes the cloud's
        // name and place: the later change wins.
        for (const int v : x.volumes) {
            if (cloud.hasVolume(v) && !x.vFresh.contains(v) &&
                cloud.volumeTime.value(v) > x.volumeTime.value(v)) {
                x.vPlace.remove(v);
                x.vNamed.remove(v);
            }
        }
        const QList<int> oldVolumes = x.volumes;
        const QHash<int, QList<int>> oldChapters = x.chapters;
        const auto placedHere = [&](int v) { return x.vPlace.contains(v) || x.vFresh.contains(v); };

        // Volumes: the cloud's order, then those placed here after their predecessor here.
        QList<int> volumes;
        for (const int v : cloud.volumes) {
            if (!placedHere(v))
                volumes << v;
        }
        for (const int v : oldVolumes) {
            if (!placedHere(v))
                continue;
            const qsizetype i = oldVolumes.indexOf(v);
            int pred = -1;
            for (qsizetype j = i - 1; j >= 0 && pred < 0; --j) {
                if (volumes.contains(oldVolumes.at(j)))
                    pred = oldVolumes.at(j);
            }
            const qsizetype at = pred < 0 ? 0 : volumes.indexOf(pred) + 1;
            volumes.insert(at, v);
            markRun(volumes, at, oldVolumes, v, looseVolumes);
        }
        // Chapters the cloud no longer has go to the recycle bin, under their volume here.
        for (const int v : oldVolumes) {
            for (const int c : oldChapters.value(v)) {
                if (!cloud.hasChapter(c) && !x.fresh.contains(c) && !x.waiting(c))
                    x.bin.insert(c, v);
            }
        }
        // One the cloud holds as this computer's upload left it (its answer lost), unchanged
        // here since, takes the cloud's place like any record heard of.
        const auto placedChapter = [&](int c) {
            return (x.place.contains(c) || x.fresh.contains(c)) &&
                   !(x.lostSent.contains(c) && cloud.hasChapter(c));
        };
        QHash<int, QList<int>> chapters;
        for (const int v : volumes) {
            QList<int> list;
            for (const int c : cloud.chapters.value(v)) {
                if (!placedChapter(c))
                    list << c;
            }
            chapters.insert(v, list);
        }
        const auto liveAfter = [&](int c) {
            for (const int v : volumes) {
                if (chapters.value(v).contains(c))
                    return v;
            }
            return -1;
        };
        for (const int v : oldVolumes) {
            const QList<int> &here = oldChapters.value(v);
            for (qsizetype i = 0; i < here.size(); ++i) {
                const int c = here.at(i);
                if (!placedChapter(c))
                    continue;
                int pred = -1;
                for (qsizetype j = i - 1; j >= 0 && pred < 0; --j) {
                    if (liveAfter(here.at(j)) >= 0)
                        pred = here.at(j);
                }
                QList<int> &list = chapters[v];
                qsizetype at = 0;
                if (pred >= 0 && liveAfter(pred) != v) {
                    floating.insert(c);
                    at = list.size();
                } else if (pred >= 0) {
                    at = list.indexOf(pred) + 1;
                    // After a record whose place is not said, its own is not said either.
                    if (floating.contains(pred))
                        floating.insert(c);
                }
                list.insert(at, c);
                markRun(list, at, here, c, loose);
            }
        }
        x.volumes = volumes;
        x.chapters = chapters;
        for (const int v : volumes) {
            if (x.binVolumes.remove(v))
                x.shadowVolumes.insert(x.volumeName.value(v));
            if (cloud.hasVolume(v))
                x.vHeard.insert(v, cloud.volumeTime.value(v));
            if (!x.vNamed.contains(v) && !x.vPlace.contains(v) && cloud.volumeName.contains(v)) {
                x.volumeName.insert(v, cloud.volumeName.value(v));
                x.volumeTime.insert(v, cloud.volumeTime.value(v));
            }
            for (const int c : chapters.value(v)) {
                if (x.bin.contains(c)) {
                    x.shadow.insert(x.chapterName.value(c));
                    x.shadowIn.insert(x.bin.value(c));
                }
                bool held = false;
                for (const int w : oldVolumes)
                    held = held || oldChapters.value(w).contains(c);
                if (!held)
                    x.textless.insert(c);
                // The later record wins its name.
                if (x.named.contains(c) && !x.fresh.contains(c) && cloud.hasChapter(c) &&
                    cloud.recordTime.value(c) > x.recordTime.value(c))
                    x.named.remove(c);
                if (!x.named.contains(c) && cloud.chapterName.contains(c)) {
                    x.chapterName.insert(c, cloud.chapterName.value(c));
                    x.recordTime.insert(c, qMax(x.recordTime.value(c), cloud.recordTime.value(c)));
                }
                // Every pull hears of every record it saw, whichever side's change wins.
                if (cloud.hasChapter(c))
                    x.heard.insert(c, cloud.recordTime.value(c));
                if (!x.typed.contains(c) && cloud.text.contains(c)) {
                    x.text.insert(c, cloud.text.value(c));
                    x.syncedText.insert(c, cloud.text.value(c));
                }
                x.bin.remove(c);
            }
        }
    }

    void forgetOpenOrders()
    {
        loose.clear();
        floating.clear();
        looseVolumes.clear();
        floatingVolumes.clear();
    }
};

// Compares what a book file or the cloud lists ("卷[章 章] …") with the model's view: the
// same volumes and chapters, and every order the model says. Empty when they agree; then the
// view takes on the order found.
QString agree(View &view, const QString &found, const Model &model)
{
    static const QRegularExpression pattern(QStringLiteral("(\\S+)\\[([^\\]]*)\\]"));
    QList<int> volumes;
    QHash<int, QList<int>> chapters;
    for (const auto &match : pattern.globalMatch(found)) {
        const int v = view.volumeNamed(match.captured(1));
        if (v < 0 || volumes.contains(v))
            return QStringLiteral("volume %1 is not expected").arg(match.captured(1));
        volumes << v;
        for (const QString &name : match.captured(2).split(u' ', Qt::SkipEmptyParts)) {
            const int c = view.chapterNamed(name);
            if (c < 0 || view.volumeOf(c) != v)
                return QStringLiteral("chapter %1 is not expected in %2")
                    .arg(name, match.captured(1));
            chapters[v] << c;
        }
    }
    if (volumes.size() != view.volumes.size())
        return QStringLiteral("volumes missing");
    const auto ordered = [](const QList<int> &want, const QList<int> &got, const QSet<Pair> &loose,
                            const QSet<int> &floating) {
        if (want.size() != got.size())
            return false;
        for (qsizetype i = 0; i < want.size(); ++i) {
            for (qsizetype j = i + 1; j < want.size(); ++j) {
                const int x = want.at(i);
                const int y = want.at(j);
                if (loose.contains(pairOf(x, y)) || floating.contains(x) || floating.contains(y))
                    continue;
                if (got.indexOf(x) > got.indexOf(y))
                    return false;
            }
        }
        return true;
    };
    if (!ordered(view.volumes, volumes, model.looseVolumes, model.floatingVolumes))
        return QStringLiteral("volumes out of order");
    for (const int v : view.volumes) {
        if (!ordered(view.chapters.value(v), chapters.value(v), model.loose, model.floating))
            return QStringLiteral("chapters of %1 missing or out of order")
                .arg(view.volumeName.value(v));
    }
    view.volumes = volumes;
    for (const int v : volumes)
        view.chapters.insert(v, chapters.value(v));
    return QString();
}

// The book on both shelves and in the cloud, for the shelf's steps after the days: each
// computer's own copy (the one the days wrote) and the cloud books, by the computer that made
// them ('O' the days' own, 'A' or 'B' one a computer sent up again as a book of its own). A
// book deleted on one computer goes to the other's 书籍回收站 unless changed there since it last
// heard of the cloud book; then it goes up again, whole, as a book of its own, and so does a
// book restored after the cloud confirmed its deletion. Each computer types into chapters of
// its own: the texts never clash.
struct Shelves
{
    enum Where
    {
        OnShelf,
        InBin,
        Purged
    };
    struct Own
    {
        Where where = OnShelf;
        char link = 'O';      // the cloud book it stands on; 0 for none
        bool flagged = false; // its cloud book is gone and it changed here: it goes up again
        bool pending = false; // the deletion of its cloud book was asked for, not confirmed
        QHash<QString, QString> texts;
        QSet<QString> typed;
        QString path;    // its book file, without the recycle bin's ending
        QString chapter; // the chapter this computer types into
    };
    Own own[2];
    QHash<char, QHash<QString, QString>> cloud; // the live cloud books
    QSet<char> pulled[2]; // the cloud books a shelf made a book of its own for
    QHash<char, qint64> ids;
    int deleter = -1;

    // What a run of that shelf's cloud fetch does (manual: 云端同步 pressed, else the fetch on
    // its own), the resend of a waiting deletion answered or not. True when the own copy went
    // to the recycle bin, which the author is told.
    bool fetch(int i, bool manual, bool resendDone)
    {
        Own &x = own[i];
        if (x.pending && resendDone) {
            cloud.remove(x.link);
            x.pending = false;
        }
        const auto held = [&](char book) {
            return (x.where == InBin || x.pending) && x.link == book;
        };
        for (auto it = cloud.cbegin(); it != cloud.cend(); ++it) {
            if (x.where == OnShelf && x.link == it.key() && !x.flagged) {
                for (auto text = it.value().cbegin(); text != it.value().cend(); ++text) {
                    if (!x.typed.contains(text.key()))
                        x.texts.insert(text.key(), text.value());
                }
            } else if (!pulled[i].contains(it.key()) && !held(it.key())) {
                pulled[i].insert(it.key());
            }
        }
        bool recycled = false;
        if (x.where == OnShelf && x.link && !cloud.contains(x.link)) {
            if (!x.typed.isEmpty()) {
                x.flagged = true;
            } else {
                x.where = InBin;
                recycled = true;
            }
        }
        if (manual && x.where == OnShelf) {
            if (!x.link || x.flagged) {
                x.link = char('A' + i);
                x.flagged = false;
                cloud.insert(x.link, x.texts);
            } else {
                for (const QString &name : std::as_const(x.typed))
                    cloud[x.link].insert(name, x.texts.value(name));
            }
            x.typed.clear();
        }
        return recycled;
    }
    // 删除书籍: with the cloud book (its deletion confirmed or waiting), or leaving it.
    void recycle(int i, bool withCloud, bool done)
    {
        Own &x = own[i];
        x.where = InBin;
        x.pending = withCloud && !done;
        if (withCloud && done)
            cloud.remove(x.link);
        deleter = i;
    }
    void restore(int i)
    {
        Own &x = own[i];
        x.where = OnShelf;
        x.pending = false;
        // A cloud book gone: the restored copy is a book of its own, sent up by 云端同步.
        if (!cloud.contains(x.link))
            x.link = 0;
    }
    // The books of the name the shelf lists.
    int onShelf(int i) const { return (own[i].where == OnShelf ? 1 : 0) + int(pulled[i].size()); }
};

} // namespace

class TestCloudRandom : public StructureFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void daysOnTwoComputers_data();
    void daysOnTwoComputers();

private:
    // Chooses the next change on x, or an upload; false when none fits this time.
    bool choose(Model &model, char id, QRandomGenerator &random, Step *step);
    // Does the step on the books and in the model, and checks what it touched.
    bool apply(Model &model, const Act &act, const Book &a, const Book &b, QString *why);
    // The catalogue's 删除 of a chapter or volume, its answer as the rule says.
    bool deletion(Model &model, const Act &act, const Book &a, const Book &b, QString *why);
    // A run the service or the book file lets down.
    bool faulted(Model &model, const Act &act, const Book &a, const Book &b, QString *why);
    // The service answers the next request to path as the fault says.
    bool arm(Fault fault, const QString &path);
    // The cloud and the computer of the step hold what the model says.
    bool check(Model &model, char id, const Book &a, const Book &b, QString *why);
    // The book's fate on both shelves after the days (closes a and b); log gets the steps.
    bool shelfDays(QRandomGenerator &random, Book &a, Book &b, QStringList *log, QString *why);

    int m_names = 0;
    Fault m_fault = Fault::None;
};

void TestCloudRandom::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("random@pennora.test")));
    // The shelf fetches the cloud books only when a step says so.
    SettingUtil::setCloseAutoCloud(true);
}

void TestCloudRandom::cleanup()
{
    closeBooks();
}

bool TestCloudRandom::choose(Model &model, char id, QRandomGenerator &random, Step *step)
{
    Computer &x = model.computer(id);
    const Computer &y = model.other(id);
    const View &cloud = model.cloud;
    const auto pick = [&random](const auto &list) {
        return list.at(random.bounded(int(list.size())));
    };

    QList<int> live;
    for (const int v : x.volumes)
        live += x.chapters.value(v);
    const QSet<int> leaned = Model::leanedOn(y, cloud);
    const QSet<int> leanedVolumes = Model::leanedOnVolumes(y, cloud);
    // The cloud has the record as this computer last saw it, or never had it.
    const auto mine = [&](int c) {
        if (x.fresh.contains(c))
            return true;
        return cloud.hasChapter(c) && cloud.volumeOf(c) == x.volumeOf(c) &&
               cloud.chapterName.value(c) == x.chapterName.value(c) && !y.place.contains(c) &&
               !y.named.contains(c);
    };
    // A rename may meet one of the other computer, sent or not: the later one wins.
    const auto renamable = [&](int c) {
        return x.fresh.contains(c) ||
               (cloud.hasChapter(c) && cloud.volumeOf(c) == x.volumeOf(c) && !y.place.contains(c));
    };
    const auto volumeHere = [&](int v) { return x.vFresh.contains(v) || cloud.hasVolume(v); };
    // A record a placement may follow: the cloud has it there, or it waits here.
    const auto anchor = [&](int q, int v) {
        return x.place.contains(q) || x.fresh.contains(q) ||
               (cloud.volumeOf(q) == v && !y.place.contains(q));
    };
    const auto after = [&](int v, int except) -> QString {
        QList<int> candidates{-1};
        for (const int q : x.chapters.value(v)) {
            if (q != except && anchor(q, v))
                candidates << q;
        }
        const int q = pick(candidates);
        return q < 0 ? QString() : x.chapterName.value(q);
    };
    const auto afterVolume = [&](int except) -> QString {
        QList<int> candidates{-1};
        for (const int w : x.volumes) {
            if (w != except &&
                (x.vPlace.contains(w) || (cloud.hasVolume(w) && !y.vPlace.contains(w))))
                candidates << w;
        }
        const int w = pick(candidates);
        return w < 0 ? QString() : x.volumeName.value(w);
    };

    m_fault = Fault::None;
    const int roll = random.bounded(110);
    if (roll < 18) { // a new chapter
        QList<int> volumes;
        for (const int v : x.volumes) {
            if (volumeHere(v))
                volumes << v;
        }
        if (volumes.isEmpty())
            return false;
        const int v = pick(volumes);
        *step = StepOf::newChapter(id, QStringLiteral("新章%1").arg(++m_names),
                                   x.volumeName.value(v), after(v, -1));
        return true;
    }
    if (roll < 36) { // typing
        QList<int> chapters;
        for (const int c : live) {
            if (x.fresh.contains(c) || x.typed.contains(c) ||
                (cloud.hasChapter(c) && !y.typed.contains(c) &&
                 cloud.text.value(c) == x.syncedText.value(c)))
                chapters << c;
        }
        if (chapters.isEmpty())
            return false;
        *step = StepOf::mend(id, x.chapterName.value(pick(chapters)));
        return true;
    }
    if (roll < 44) { // a chapter renamed, also one the other computer renamed
        QList<int> chapters;
        for (const int c : live) {
            if (renamable(c))
                chapters << c;
        }
        if (chapters.isEmpty())
            return false;
        *step = StepOf::rename(id, x.chapterName.value(pick(chapters)),
                               QStringLiteral("改名%1").arg(++m_names));
        return true;
    }
    if (roll < 62) { // a chapter dragged, within its volume or into another
        QList<int> chapters;
        for (const int c : live) {
            if (mine(c) && !leaned.contains(c))
                chapters << c;
        }
        QList<int> volumes;
        for (const int v : x.volumes) {
            if (volumeHere(v))
                volumes << v;
        }
        if (chapters.isEmpty() || volumes.isEmpty())
            return false;
        const int c = pick(chapters);
        const int v = random.bounded(2) ? x.volumeOf(c) : pick(volumes);
        if (!volumeHere(v))
            return false;
        const QString to = after(v, c);
        // A drop where it lies changes nothing.
        const QList<int> &list = x.chapters.value(v);
        const qsizetype at = list.indexOf(c);
        if (at >= 0 && to == (at > 0 ? x.chapterName.value(list.at(at - 1)) : QString()))
            return false;
        *step = StepOf::move(id, x.chapterName.value(c), x.volumeName.value(v), to);
        return true;
    }
    if (roll < 69) { // a chapter deleted, here and in the cloud
        QList<int> chapters;
        for (const int c : live) {
            // Also one changed elsewhere since (the cloud keeps it) or changed on the other
            // computer and not sent. A new one whose answer was lost has no cloud id here.
            if (!leaned.contains(c) && !(x.fresh.contains(c) && x.lostSent.contains(c)))
                chapters << c;
        }
        if (chapters.isEmpty())
            return false;
        const int c = pick(chapters);
        *step = StepOf::remove(id, x.chapterName.value(c));
        if (!x.fresh.contains(c) && random.bounded(4) == 0)
            m_fault = Fault(1 + random.bounded(3));
        return true;
    }
    if (roll < 74) { // restored from the recycle bin
        QList<int> chapters;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it) {
            // A text never fetched here cannot come back from here: the deletion here (these
            // steps delete as the sync does, without the catalogue's fetch) unlinked the
            // cloud copy that keeps it.
            // One whose deletion waits is taken back as the cloud holds it, when nobody
            // changed it since.
            const int c = it.key();
            const bool gone = !cloud.hasChapter(c) && !y.hasChapter(c);
            const bool waits = x.pending.contains(c) && cloud.hasChapter(c) &&
                               !model.changedElsewhere(id, c, x.pending.value(c));
            if ((gone || waits) && x.hasVolume(it.value()) && volumeHere(it.value()) &&
                !x.goneVolumes.contains(it.value()) && !x.textless.contains(c))
                chapters << c;
        }
        // One of that name in the bin, so the step names it.
        QList<int> named;
        for (const int c : chapters) {
            int same = 0;
            for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it)
                same += x.chapterName.value(it.key()) == x.chapterName.value(c) ? 1 : 0;
            if (same == 1 && !x.shadow.contains(x.chapterName.value(c)))
                named << c;
        }
        if (named.isEmpty())
            return false;
        *step = StepOf::restore(id, x.chapterName.value(pick(named)));
        return true;
    }
    if (roll < 77) { // a new volume
        *step = StepOf::newVolume(id, QStringLiteral("新卷%1").arg(++m_names), afterVolume(-1));
        return true;
    }
    if (roll < 80) { // a volume renamed, also one the other computer changed
        QList<int> volumes;
        for (const int v : x.volumes) {
            if (x.vFresh.contains(v) || cloud.hasVolume(v))
                volumes << v;
        }
        if (volumes.isEmpty())
            return false;
        *step = StepOf::renameVolume(id, x.volumeName.value(pick(volumes)),
                                     QStringLiteral("改卷%1").arg(++m_names));
        return true;
    }
    if (roll < 84) { // a volume dragged, also one the other computer changed
        QList<int> volumes;
        for (const int v : x.volumes) {
            if (x.vFresh.contains(v) || (cloud.hasVolume(v) && !leanedVolumes.contains(v)))
                volumes << v;
        }
        if (volumes.isEmpty())
            return false;
        const int v = pick(volumes);
        const QString to = afterVolume(v);
        const qsizetype at = x.volumes.indexOf(v);
        if (to == (at > 0 ? x.volumeName.value(x.volumes.at(at - 1)) : QString()))
            return false;
        *step = StepOf::moveVolume(id, x.volumeName.value(v), to);
        return true;
    }
    if (roll < 86) { // a volume deleted, here and in the cloud
        if (x.volumes.size() < 2)
            return false;
        QList<int> volumes;
        for (const int v : x.volumes) {
            // Also one changed elsewhere since (kept), with work waiting on the other computer
            // (made again there), or with chapters dragged in or out of it here first. Not:
            // one the other computer's placements lean on, one never sent that holds a chapter
            // the cloud has, or one with a chapter's deletion waiting under it (the volume's
            // answer would settle that one too).
            bool fits = !leanedVolumes.contains(v) && !x.goneVolumes.contains(v);
            for (const int c : x.chapters.value(v))
                fits = fits && !leaned.contains(c) &&
                       !(x.vFresh.contains(v) && !x.fresh.contains(c)) &&
                       !(x.fresh.contains(c) && x.lostSent.contains(c));
            for (auto it = x.pending.cbegin(); it != x.pending.cend(); ++it)
                fits = fits && x.bin.value(it.key(), -1) != v;
            if (fits)
                volumes << v;
        }
        if (volumes.isEmpty())
            return false;
        const int v = pick(volumes);
        *step = StepOf::removeVolume(id, x.volumeName.value(v));
        // A failed deletion where a chapter was dragged out here first: whether the drag went
        // up before it is the program's choice, so the days leave that out.
        bool movedOut = false;
        for (const int c : cloud.chapters.value(v))
            movedOut = movedOut || (x.hasChapter(c) && x.volumeOf(c) != v);
        if (!x.vFresh.contains(v) && !movedOut && random.bounded(4) == 0)
            m_fault = Fault(1 + random.bounded(3));
        return true;
    }
    if (roll < 94) { // the edit page sends the chapters of its tabs
        QList<int> chapters;
        for (const int c : live) {
            const int v = x.volumeOf(c);
            if ((x.waiting(c) || x.fresh.contains(c)) &&
                (x.vFresh.contains(v) || (!x.vPlace.contains(v) && !x.vNamed.contains(v))))
                chapters << c;
        }
        if (chapters.isEmpty())
            return false;
        QStringList names;
        const int n = 1 + random.bounded(qMin<int>(3, int(chapters.size())));
        for (int i = 0; i < n; ++i) {
            const QString name = x.chapterName.value(pick(chapters));
            if (!names.contains(name))
                names << name;
        }
        *step = StepOf::editor(id, names);
        return true;
    }
    if (roll < 100) { // the catalogue's 上传到云端, sometimes stored with its answer lost
        *step = StepOf::upload(id);
        bool sends = false;
        for (const int c : live)
            sends = sends || x.changedHere(c);
        if (sends && x.vFresh.isEmpty() && random.bounded(4) == 0)
            m_fault = Fault::Lost;
        return true;
    }
    if (roll < 103) { // 彻底删除 of a row in the recycle bin
        QList<int> named;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it) {
            int same = 0;
            for (auto jt = x.bin.cbegin(); jt != x.bin.cend(); ++jt)
                same += x.chapterName.value(jt.key()) == x.chapterName.value(it.key()) ? 1 : 0;
            if (same == 1 && !x.shadow.contains(x.chapterName.value(it.key())))
                named << it.key();
        }
        if (named.isEmpty())
            return false;
        *step = StepOf::purge(id, x.chapterName.value(pick(named)));
        return true;
    }
    // A volume deleted here, in the recycle bin with at least one chapter.
    QList<int> binned;
    for (const int v : x.binVolumes) {
        bool holds = false;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it)
            holds = holds || it.value() == v;
        if (holds && !x.shadowVolumes.contains(x.volumeName.value(v)))
            binned << v;
    }
    if (roll < 104) { // 彻底删除 of a volume's header in the recycle bin
        if (binned.isEmpty())
            return false;
        *step = StepOf::purgeVolume(id, x.volumeName.value(pick(binned)));
        return true;
    }
    if (roll < 105) { // a month passes, and the book is opened again
        if (x.bin.isEmpty())
            return false;
        *step = StepOf::monthOld(id);
        return true;
    }
    if (roll < 107) { // a volume restored whole, with its chapters
        QList<int> volumes;
        for (const int v : binned) {
            // One the cloud deleted: the volume and its chapters come back as new records.
            bool gone = !cloud.hasVolume(v) && !y.hasVolume(v) && !x.vPending.contains(v) &&
                        !x.shadowIn.contains(v);
            for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it) {
                if (it.value() == v)
                    gone = gone && !cloud.hasChapter(it.key()) && !y.hasChapter(it.key()) &&
                           !x.pending.contains(it.key()) && !x.textless.contains(it.key());
            }
            if (gone)
                volumes << v;
        }
        if (volumes.isEmpty())
            return false;
        *step = StepOf::restoreVolume(id, x.volumeName.value(pick(volumes)));
        return true;
    }
    // A sync that fails: the service refuses, is down or silent, or a write to the book file
    // is refused inside the run.
    *step = StepOf::shelfSync(id);
    m_fault = Fault(1 + random.bounded(3));
    if (random.bounded(2) == 0) {
        m_fault = Fault::DiskFull;
        // Or the catalogue's 上传到云端 on a full disk: no pull, the upload's answers unwritten
        // (as with a lost answer, the volumes it makes are outside the model).
        if (random.bounded(2) == 0 && x.vFresh.isEmpty())
            *step = StepOf::upload(id);
    }
    return true;
}

bool TestCloudRandom::arm(Fault fault, const QString &path)
{
    const QJsonObject refusal{{QStringLiteral("success"), false},
                              {QStringLiteral("data"), QJsonValue()},
                              {QStringLiteral("message"), QStringLiteral("网络错误")},
                              {QStringLiteral("code"), 500}};
    QJsonObject held;
    switch (fault) {
    case Fault::Refused:
        held = m_service.control(
            QStringLiteral("reply-once"),
            {{QStringLiteral("path"), path},
             {QStringLiteral("body"),
              QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact))}});
        break;
    case Fault::Down:
        held = m_service.control(QStringLiteral("reply-once"),
                                 {{QStringLiteral("path"), path},
                                  {QStringLiteral("status"), 503},
                                  {QStringLiteral("body"), QStringLiteral("unavailable")}});
        break;
    case Fault::Silent:
        held = m_service.control(QStringLiteral("stall-once"), {{QStringLiteral("path"), path}});
        break;
    case Fault::Lost:
        held = m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), path},
                                                                {QStringLiteral("delayMs"), 3000}});
        break;
    case Fault::None:
    case Fault::DiskFull:
        return true;
    }
    return held.value(QStringLiteral("success")).toBool();
}

bool TestCloudRandom::check(Model &model, char id, const Book &a, const Book &b, QString *why)
{
    Computer &x = model.computer(id);
    QString wrong = agree(model.cloud, cloudLayout(a), model);
    if (!wrong.isEmpty()) {
        *why = QStringLiteral("the cloud: ") + wrong + QStringLiteral("; the model's cloud: ") +
               model.cloud.layout();
        return false;
    }
    wrong = agree(x, BookLayout::of(id == 'A' ? a : b), model);
    if (!wrong.isEmpty()) {
        *why = QStringLiteral("%1: ").arg(QLatin1Char(id)) + wrong +
               QStringLiteral("; the model's %1: ").arg(QLatin1Char(id)) + x.layout();
        return false;
    }
    model.forgetOpenOrders();
    return true;
}

bool TestCloudRandom::deletion(Model &model, const Act &act, const Book &a, const Book &b,
                               QString *why)
{
    const Step &step = act.step;
    Computer &x = model.computer(step.device);
    const Book book = step.device == 'A' ? a : b;
    const bool volume = step.kind == Step::DeleteVolume;
    // What the deletion carries: the record as this computer last heard of it, and for a
    // volume the chapters it holds here.
    Computer::VolumeDeletion heard;
    int v = -1;
    int c = -1;
    bool sends = false;
    if (volume) {
        v = x.volumeNamed(step.name);
        heard.heardTime = x.vHeard.value(v);
        for (const int q : x.chapters.value(v)) {
            if (!x.fresh.contains(q))
                heard.chapters.insert(q, Model::heardOf(x, q));
        }
        sends = !x.vFresh.contains(v);
    } else {
        c = x.chapterNamed(step.name);
        sends = !x.fresh.contains(c);
    }
    const QString path = volume ? QStringLiteral("cloud/action/deleteUserSubs")
                                : QStringLiteral("cloud/action/deleteUserChaps");
    if (sends && !arm(act.fault, path)) {
        *why = QStringLiteral("the service took no override");
        return false;
    }
    const int timeout = HttpClient::transferTimeout();
    if (act.fault == Fault::Silent)
        HttpClient::setTransferTimeout(1500);
    bool done = false;
    const bool ran = deleteWithCloud(book, step.name, volume, &done, {}, why);
    HttpClient::setTransferTimeout(timeout);
    if (!ran)
        return false;

    bool deleted = true;
    if (volume) {
        for (const int q : x.chapters.value(v)) {
            x.bin.insert(q, v);
            x.settle(q);
            x.textless.remove(q);
        }
        x.volumes.removeOne(v);
        x.chapters.remove(v);
        x.vPlace.remove(v);
        x.vNamed.remove(v);
        x.vFresh.remove(v);
        x.binVolumes.insert(v);
        x.goneVolumes.insert(v);
        if (sends && act.fault != Fault::None) {
            x.vPending.insert(v, heard);
            deleted = false;
        } else if (sends && !model.deleteVolume(x, v, heard)) {
            model.keptBackVolume(x, v, heard);
            deleted = false;
        }
    } else {
        const int held = x.volumeOf(c);
        const Heard heardVersion = Model::heardOf(x, c);
        x.chapters[held].removeOne(c);
        x.bin.insert(c, held);
        x.settle(c);
        // The catalogue fetches a text that never came before the row goes to the bin.
        x.textless.remove(c);
        if (sends && act.fault != Fault::None) {
            x.pending.insert(c, heardVersion);
            deleted = false;
        } else if (sends && !model.deleteChapter(x.id, c, heardVersion)) {
            model.keptBack(x, c);
            deleted = false;
        }
    }
    if (done != deleted) {
        *why = deleted ? QStringLiteral("the cloud did not delete it; the rule deletes it")
                       : QStringLiteral("the cloud deleted it; the rule keeps it");
        return false;
    }
    return check(model, step.device, a, b, why);
}

bool TestCloudRandom::faulted(Model &model, const Act &act, const Book &a, const Book &b,
                              QString *why)
{
    const Step &step = act.step;
    Computer &x = model.computer(step.device);
    const Book book = step.device == 'A' ? a : b;
    const int timeout = HttpClient::transferTimeout();
    // The cloud stored what the upload sent and this computer heard nothing of it: every
    // change here waits as before and goes again. What the upload wrote is this computer's
    // all the same. The texts go only after the answer: none went, and a new record has none
    // yet. volumesHeard: the volumes' answers were written here.
    const auto storedUnheard = [&](bool volumesHeard) {
        QSet<int> sent;
        for (const int v : x.volumes) {
            for (const int c : x.chapters.value(v)) {
                if (x.waiting(c) || x.fresh.contains(c))
                    sent.insert(c);
            }
        }
        const Computer before = x;
        const QHash<int, QString> texts = model.cloud.text;
        const QHash<int, char> textWriters = model.textWriter;
        model.upload(x);
        for (const int c : sent) {
            model.cloud.text.insert(c, texts.value(c));
            if (textWriters.contains(c))
                model.textWriter.insert(c, textWriters.value(c));
            else
                model.textWriter.remove(c);
        }
        const QHash<int, int> vHeard = x.vHeard;
        x = before;
        if (volumesHeard)
            x.vHeard = vHeard;
        x.lostSent += sent;
        QString wrong;
        View &cloud = model.cloud;
        if (!QTest::qWaitFor(
                [&] {
                    View view = cloud;
                    wrong = agree(view, cloudLayout(a), model);
                    return wrong.isEmpty();
                },
                30000)) {
            *why = QStringLiteral("the cloud never stored it: ") + wrong;
            return false;
        }
        return check(model, step.device, a, b, why);
    };
    if (act.fault == Fault::Lost) {
        // The service stores the upload, but answers after the computer gave up.
        HttpClient::setTransferTimeout(1500);
        const bool armed = arm(act.fault, QStringLiteral("cloud/action/uploadMsg"));
        const SyncOutcome outcome = sync(book, false, true);
        HttpClient::setTransferTimeout(timeout);
        if (!armed || (outcome.finished && outcome.message.isEmpty())) {
            *why = QStringLiteral("the answer was not lost");
            return false;
        }
        // Stored before the next step: an upload that changes no layout would otherwise
        // land in the middle of a later one, which is another story than a lost answer.
        const auto held = [this] {
            return m_service.control(QStringLiteral("held"))
                .value(QStringLiteral("data"))
                .toObject()
                .value(QStringLiteral("delayed"))
                .toInt(-1);
        };
        if (!QTest::qWaitFor([&] { return held() == 0; }, 30000)) {
            *why = QStringLiteral("the service never handled the upload");
            return false;
        }
        return storedUnheard(true);
    }
    if (act.fault == Fault::DiskFull) {
        // One run on a full disk: every write to the book file refused.
        QStringList tables;
        try {
            QSqlQuery query = book->getMaster()->execSql(QStringLiteral(
                "select name from sqlite_master where type='table' and name not like 'sqlite_%'"));
            while (query.next())
                tables << query.value(0).toString();
        } catch (const QString &error) {
            *why = error;
            return false;
        }
        const auto trigger = [&](bool on) {
            try {
                for (const QString &table : std::as_const(tables)) {
                    for (const char *what : {"insert", "update", "delete"}) {
                        const QString name =
                            QStringLiteral("pn_full_%1_%2").arg(table, QLatin1String(what));
                        book->getMaster()->execSql(
                            on ? QStringLiteral("create trigger %1 before %2 on %3 begin "
                                                "select raise(abort, 'disk full'); end")
                                     .arg(name, QLatin1String(what), table)
                               : QStringLiteral("drop trigger %1").arg(name));
                    }
                }
            } catch (const QString &error) {
                *why = error;
                return false;
            }
            return true;
        };
        if (!trigger(true))
            return false;
        const bool pull = step.kind != Step::Upload;
        const SyncOutcome outcome = sync(book, pull, true);
        if (!trigger(false))
            return false;
        if (!outcome.finished) {
            *why = QStringLiteral("the run did not end");
            return false;
        }
        if (outcome.message.isEmpty() && outcome.conflicts.isEmpty()) {
            // Nothing to write: a run like any other.
            if (pull)
                model.pull(x);
            model.upload(x);
            return check(model, step.device, a, b, why);
        }
        // Told as failed, and what the program holds of the book is what its file holds.
        const auto links = [](const Book &held) {
            QStringList out;
            for (const Chapter &chapter : liveChapters(held))
                out << chapter->name() + u'=' + chapter->yunId().toString();
            return out;
        };
        const Book stored = BookManager::openOneBook(QFile(book->getMaster()->path));
        if (!stored || BookLayout::of(stored) != BookLayout::of(book) ||
            links(stored) != links(book)) {
            *why = QStringLiteral("the program holds %1 (%2), its file %3 (%4)")
                       .arg(BookLayout::of(book), links(book).join(u' '),
                            stored ? BookLayout::of(stored) : QStringLiteral("nothing"),
                            stored ? links(stored).join(u' ') : QString());
            return false;
        }
        // An upload alone: the cloud stored what it sent, and this computer could not write
        // what it heard.
        if (!pull)
            return storedUnheard(false);
        // The deletions it sent again were answered in the cloud; the rows could not hear
        // it, so those the cloud kept go again and come back with the next pull. Nothing
        // else changed, here or in the cloud.
        for (auto it = x.vPending.begin(); it != x.vPending.end();)
            it = model.deleteVolume(x, it.key(), it.value()) ? x.vPending.erase(it) : ++it;
        for (auto it = x.pending.begin(); it != x.pending.end();)
            it = model.deleteChapter(x.id, it.key(), it.value()) ? x.pending.erase(it) : ++it;
        return check(model, step.device, a, b, why);
    }
    // The service refuses, is down or silent when the run asks for the book.
    if (!arm(act.fault, QStringLiteral("cloud/action/getUserBook"))) {
        *why = QStringLiteral("the service took no override");
        return false;
    }
    if (act.fault == Fault::Silent)
        HttpClient::setTransferTimeout(1500);
    const SyncOutcome outcome = sync(book, true, true);
    HttpClient::setTransferTimeout(timeout);
    if (!outcome.finished || outcome.message.isEmpty()) {
        *why = QStringLiteral("the run was not told as failed");
        return false;
    }
    return check(model, step.device, a, b, why);
}

bool TestCloudRandom::apply(Model &model, const Act &act, const Book &a, const Book &b,
                            QString *why)
{
    const Step &step = act.step;
    // Two changes stamped in one millisecond tie (the one sent last wins), which the model's
    // clock does not know: each step starts in a later millisecond than the last one ended.
    QTest::qSleep(2);
    if (step.kind == Step::Delete || step.kind == Step::DeleteVolume)
        return deletion(model, act, a, b, why);
    if (act.fault != Fault::None)
        return faulted(model, act, a, b, why);
    const qsizetype noted = m_notes.size();
    model.keptInRun.clear();
    model.keptVolumesInRun.clear();
    if (!run(step, a, b, why))
        return false;
    Computer &x = model.computer(step.device);
    switch (step.kind) {
    case Step::NewChapter: {
        const int c = model.nextId++;
        const int v = x.volumeNamed(step.volume);
        QList<int> &list = x.chapters[v];
        list.insert(step.after.isEmpty() ? 0 : list.indexOf(x.chapterNamed(step.after)) + 1, c);
        x.chapterName.insert(c, step.name);
        x.text.insert(c, m_texts.value(step.name));
        model.lastText.insert(c, m_texts.value(step.name));
        x.fresh.insert(c);
        x.place.insert(c);
        x.named.insert(c);
        x.typed.insert(c);
        x.touch(c, ++model.clock);
        return true;
    }
    case Step::Mend: {
        const int c = x.chapterNamed(step.name);
        x.text.insert(c, m_texts.value(step.name));
        model.lastText.insert(c, m_texts.value(step.name));
        x.typed.insert(c);
        x.textless.remove(c);
        x.lostSent.remove(c);
        return true;
    }
    case Step::Rename: {
        const int c = x.chapterNamed(step.name);
        x.chapterName.insert(c, step.to);
        x.named.insert(c);
        x.touch(c, ++model.clock);
        return true;
    }
    case Step::Move: {
        const int c = x.chapterNamed(step.name);
        const int v = x.volumeNamed(step.volume);
        x.chapters[x.volumeOf(c)].removeOne(c);
        QList<int> &list = x.chapters[v];
        list.insert(step.after.isEmpty() ? 0 : list.indexOf(x.chapterNamed(step.after)) + 1, c);
        x.place.insert(c);
        x.touch(c, ++model.clock);
        return true;
    }
    case Step::Restore: {
        int c = -1;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it) {
            if (x.chapterName.value(it.key()) == step.name)
                c = it.key();
        }
        x.chapters[x.bin.take(c)].append(c);
        // The recycle bin gives back the text this computer last held: a text the other
        // computer gave the chapter before deleting it, never pulled here, stays in that
        // computer's recycle bin (a pull fetches the text the cloud keeps of a deleted
        // chapter only where none ever came). Its deletion waited: the restore takes back
        // the record the cloud holds, and a text written there since wins over one that
        // did not change here.
        const bool waited = x.pending.remove(c) > 0;
        // One the cloud deleted let go of its record then: it comes back as a new one.
        if (!waited)
            x.fresh.insert(c);
        if (!waited || x.text.value(c) != x.syncedText.value(c)) {
            model.lastText.insert(c, x.text.value(c));
            x.typed.insert(c);
        }
        x.place.insert(c);
        x.named.insert(c);
        x.touch(c, ++model.clock);
        return true;
    }
    case Step::NewVolume: {
        const int v = model.nextId++;
        x.volumes.insert(
            step.after.isEmpty() ? 0 : x.volumes.indexOf(x.volumeNamed(step.after)) + 1, v);
        x.chapters.insert(v, {});
        x.volumeName.insert(v, step.name);
        x.volumeTime.insert(v, ++model.clock);
        x.vFresh.insert(v);
        x.vPlace.insert(v);
        x.vNamed.insert(v);
        return true;
    }
    case Step::RenameVolume: {
        const int v = x.volumeNamed(step.name);
        x.volumeName.insert(v, step.to);
        x.volumeTime.insert(v, ++model.clock);
        x.vNamed.insert(v);
        return true;
    }
    case Step::MoveVolume: {
        const int v = x.volumeNamed(step.name);
        x.volumes.removeOne(v);
        x.volumes.insert(
            step.after.isEmpty() ? 0 : x.volumes.indexOf(x.volumeNamed(step.after)) + 1, v);
        x.volumeTime.insert(v, ++model.clock);
        x.vPlace.insert(v);
        return true;
    }
    case Step::Editor: {
        QSet<int> only;
        for (const QString &name : step.names)
            only.insert(x.chapterNamed(name));
        model.upload(x, &only);
        break;
    }
    case Step::Upload:
        model.upload(x);
        break;
    case Step::Sync:
        model.pull(x);
        model.upload(x);
        break;
    case Step::Pull:
        model.pull(x);
        break;
    case Step::Holds:
    case Step::CloudHolds:
    case Step::Delete:
    case Step::DeleteVolume:
        return true;
    case Step::RestoreVolume: {
        // It comes back last, with every chapter of it in the recycle bin, in an order the
        // bin does not say; a volume and chapters the cloud deleted are new records there.
        int v = -1;
        for (const int w : x.binVolumes)
            v = x.volumeName.value(w) == step.name ? w : v;
        QList<int> chapters;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it) {
            if (it.value() == v)
                chapters << it.key();
        }
        x.binVolumes.remove(v);
        x.goneVolumes.remove(v);
        x.volumes.append(v);
        x.chapters.insert(v, chapters);
        x.volumeTime.insert(v, ++model.clock);
        x.vFresh.insert(v);
        x.vPlace.insert(v);
        x.vNamed.insert(v);
        for (const int c : chapters) {
            for (const int q : chapters) {
                if (q != c)
                    model.loose.insert(pairOf(c, q));
            }
            x.bin.remove(c);
            model.lastText.insert(c, x.text.value(c));
            x.fresh.insert(c);
            x.place.insert(c);
            x.named.insert(c);
            x.typed.insert(c);
            x.touch(c, ++model.clock);
        }
        break;
    }
    case Step::Purge: {
        int c = -1;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it)
            c = x.chapterName.value(it.key()) == step.name ? it.key() : c;
        x.bin.remove(c);
        // The purge sends the deletion still waiting, as heard then: its own, or its
        // volume's, which then waits without it.
        std::optional<Heard> waits;
        if (x.pending.contains(c))
            waits = x.pending.take(c);
        for (auto it = x.vPending.begin(); it != x.vPending.end() && !waits; ++it) {
            if (it->chapters.contains(c))
                waits = it->chapters.take(c);
        }
        if (waits && !model.deleteChapter(x.id, c, *waits))
            model.keptBack(x, c);
        break;
    }
    case Step::PurgeVolume: {
        int v = -1;
        for (const int w : x.binVolumes)
            v = x.volumeName.value(w) == step.name ? w : v;
        for (auto it = x.bin.begin(); it != x.bin.end();)
            it = it.value() == v ? x.bin.erase(it) : ++it;
        x.binVolumes.remove(v);
        if (x.vPending.contains(v)) {
            const Computer::VolumeDeletion heard = x.vPending.take(v);
            if (!model.deleteVolume(x, v, heard))
                model.keptBackVolume(x, v, heard);
        }
        break;
    }
    case Step::MonthOld:
        // Purged where they lie; a deletion still waiting goes with the next pull.
        x.bin.clear();
        x.binVolumes.clear();
        return true;
    }
    // The cloud and this computer after the run: what the model says, in every said order.
    if (!check(model, step.device, a, b, why))
        return false;
    // Nothing kept without a note.
    const QString notes = m_notes.mid(noted);
    for (const int c : std::as_const(model.keptInRun)) {
        if (!notes.contains(model.cloud.chapterName.value(c))) {
            *why = QStringLiteral("the cloud kept %1, and the run did not say so: \"%2\"")
                       .arg(model.cloud.chapterName.value(c), notes);
            return false;
        }
    }
    for (const int v : std::as_const(model.keptVolumesInRun)) {
        if (!notes.contains(model.cloud.volumeName.value(v))) {
            *why = QStringLiteral("the cloud kept %1, and the run did not say so: \"%2\"")
                       .arg(model.cloud.volumeName.value(v), notes);
            return false;
        }
    }
    return true;
}

void TestCloudRandom::daysOnTwoComputers_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("seed %u", seed) << seed;
    const int more = qEnvironmentVariableIntValue("PN_STRUCTURE_SEEDS");
    // Kept: the edit page sent a new chapter after one moved here and not sent.
    if (more <= 20)
        QTest::addRow("seed %u", 1020u) << 1020u;
    for (int i = 0; i < more; ++i)
        QTest::addRow("seed %u", 1000u + quint32(i)) << 1000u + quint32(i);
}

// Four days: each a dozen changes and uploads spread over both computers, then each computer
// syncs or not; at the end both sync in turn, twice. Then the book on both shelves.
void TestCloudRandom::daysOnTwoComputers()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QString start = QStringLiteral("卷1[章1 章2 章3 章4] 卷2[章5 章6 章7] 卷3[章8 章9 章10]");
    Book a, b;
    QVERIFY(twoComputers(start, true, &a, &b));

    // Both computers and the cloud start with the book A uploaded.
    Model model;
    static const QRegularExpression pattern(QStringLiteral("(\\S+)\\[([^\\]]*)\\]"));
    for (const auto &match : pattern.globalMatch(start)) {
        const int v = model.nextId++;
        model.cloud.volumes << v;
        model.cloud.volumeName.insert(v, match.captured(1));
        for (const QString &name : match.captured(2).split(u' ')) {
            const int c = model.nextId++;
            model.cloud.chapters[v] << c;
            model.cloud.chapterName.insert(c, name);
            model.cloud.text.insert(c, m_texts.value(name));
            model.lastText.insert(c, m_texts.value(name));
        }
    }
    for (Computer *x : {&model.a, &model.b}) {
        static_cast<View &>(*x) = model.cloud;
        x->syncedText = model.cloud.text;
    }
    model.a.id = 'A';
    model.b.id = 'B';

    QList<Act> done;
    // The whole story goes to the log too: a test message is cut short.
    const auto failure = [&](const QString &why) {
        const QString text =
            QStringLiteral("seed %1, step %2: %3\nsteps:\n%4%5")
                .arg(seed)
                .arg(done.size() - 1)
                .arg(
                    why,
                    [&] {
                        QStringList lines;
                        for (qsizetype i = 0; i < done.size(); ++i)
                            lines << QStringLiteral("  %1. %2").arg(i).arg(done.at(i).toString());
                        return lines.join(u'\n');
                    }(),
                    layouts(a, b));
        qWarning().noquote() << text;
        return text.toUtf8();
    };
    QString why;
    for (int day = 0; day < 4; ++day) {
        for (int change = 0; change < 12; ++change) {
            const char id = random.bounded(2) ? 'A' : 'B';
            Step step;
            bool chosen = false;
            for (int tries = 0; tries < 20 && !chosen; ++tries)
                chosen = choose(model, id, random, &step);
            if (!chosen)
                continue;
            done << Act{step, m_fault};
            if (!apply(model, done.last(), a, b, &why))
                QFAIL(failure(why).constData());
        }
        for (const char id : random.bounded(2) ? QByteArray("AB") : QByteArray("BA")) {
            if (random.bounded(3) == 0)
                continue;
            done << Act{StepOf::shelfSync(id)};
            if (!apply(model, done.last(), a, b, &why))
                QFAIL(failure(why).constData());
        }
    }
    for (int round = 0; round < 2; ++round) {
        for (const char id : {'A', 'B'}) {
            done << Act{StepOf::shelfSync(id)};
            if (!apply(model, done.last(), a, b, &why))
                QFAIL(failure(why).constData());
        }
    }
    const QString cloud = cloudLayout(a);
    if (!(BookLayout::of(a) == cloud && BookLayout::of(b) == cloud))
        QFAIL(failure(QStringLiteral("A, B and the cloud differ")).constData());
    if (!(model.a.layout() == cloud && model.b.layout() == cloud && model.cloud.layout() == cloud))
        QFAIL(failure(QStringLiteral("the model holds %1").arg(model.cloud.layout())).constData());
    // Every deleted chapter is in the recycle bin of each computer that held it.
    for (const Computer *x : {&model.a, &model.b}) {
        const QString bin = BookLayout::recycleBin(x->id == 'A' ? a : b).join(u' ');
        for (auto it = x->bin.cbegin(); it != x->bin.cend(); ++it) {
            const QString name = x->chapterName.value(it.key());
            if (!bin.contains(QRegularExpression(QStringLiteral("[\\[ ]%1[\\] ]").arg(name))))
                QFAIL(failure(QStringLiteral("%1 has no %2 in its recycle bin")
                                  .arg(QLatin1Char(x->id))
                                  .arg(name))
                          .constData());
        }
    }
    m_texts.clear();
    for (const int v : model.cloud.volumes) {
        for (const int c : model.cloud.chapters.value(v))
            m_texts.insert(model.cloud.chapterName.value(c), model.lastText.value(c));
    }
    const QString texts = textsDiffer(a, b);
    if (!texts.isEmpty())
        QFAIL(failure(texts).constData());

    QStringList shelfSteps;
    if (!shelfDays(random, a, b, &shelfSteps, &why)) {
        const QString text = QStringLiteral("seed %1, on the shelves: %2\nsteps:\n%3")
                                 .arg(seed)
                                 .arg(why, shelfSteps.join(u'\n'));
        qWarning().noquote() << text;
        QFAIL(qPrintable(text));
    }
}

// The shelf's steps after the days: the book deleted on one computer with its cloud book
// (the service answering, refusing, silent or down), both computers' 云端同步 and the
// shelf's fetch on its own (also with the service down, or refusing a deletion sent again),
// typing on both, 恢复本书 and 彻底删除 in 书籍回收站; at the end the deleted copy restored (or
// purged) and both sync in turn, twice. Each shelf holds one book for each live cloud book of
// the name, each cloud book stands under one book of a shelf, and every copy holds the texts
// the model says.
bool TestCloudRandom::shelfDays(QRandomGenerator &random, Book &a, Book &b, QStringList *log,
                                QString *why)
{
    using namespace ShelfFixture;
    const QString name = a->getBookName();
    const QString layout = BookLayout::of(a);
    Shelves m;
    m.ids.insert('O', a->getYunId());
    const QString paths[2] = {a->getFile().fileName(), b->getFile().fileName()};
    QStringList names = m_texts.keys();
    std::sort(names.begin(), names.end());
    const int typedA = random.bounded(int(names.size()));
    const int typedB = (typedA + 1 + random.bounded(int(names.size()) - 1)) % int(names.size());
    for (int i = 0; i < 2; ++i) {
        m.own[i].texts = m_texts;
        m.own[i].path = paths[i];
        m.own[i].chapter = names.at(i == 0 ? typedA : typedB);
    }
    m.cloud.insert('O', m_texts);
    a.reset();
    b.reset();
    closeBooks();

    // Only this book in the cloud: the cloud books of the days before would come to both
    // shelves.
    QList<UploadBook> others;
    for (const QJsonValue &book : CloudState::books(m_service, m_userId)) {
        const qint64 id = book[QStringLiteral("bookId")].toInteger();
        if (id != m.ids.value('O') && !book[QStringLiteral("deleted")].toBool()) {
            UploadBook entry{QJsonObject()};
            entry.setBookId(id);
            others << entry;
        }
    }
    if (!others.isEmpty()) {
        bool answered = false, ok = false;
        CloudUtil::deleteUserBooks(others, [&](bool done, const QString &) {
            ok = done;
            answered = true;
        });
        if (!QTest::qWaitFor([&] { return answered; }, 30000) || !ok)
            return (*why = QStringLiteral("the cloud books of the days before stay")), false;
    }

    // Each computer's folder holds its own copy only.
    QTemporaryDir hold;
    const auto move = [](const QString &path, const QString &folder) {
        const QFileInfo info(path);
        for (const QFileInfo &file :
             info.dir().entryInfoList({info.fileName() + u'*'}, QDir::Files | QDir::Hidden)) {
            if (!QFile::rename(file.absoluteFilePath(), folder + u'/' + file.fileName()))
                return false;
        }
        return true;
    };
    if (!move(paths[0], hold.path()) || !move(paths[1], hold.path()))
        return (*why = QStringLiteral("the book files do not move aside")), false;
    TwoComputers computers(m_userId);
    const auto home = qScopeGuard([&] { computers.switchTo(0); });
    const QString kept[2] = {hold.filePath(QFileInfo(paths[0]).fileName()),
                             hold.filePath(QFileInfo(paths[1]).fileName())};
    if (!move(kept[0], computers.folderOf(0)) || !move(kept[1], computers.folderOf(1)))
        return (*why = QStringLiteral("the book files do not move in")), false;

    enum Kind
    {
        Type,
        Sync,
        Fetch,
        Delete,  // 删除书籍 with 删除云端数据
        Recycle, // 删除书籍, the cloud book kept
        Restore,
        Purge
    };
    static const char *const kinds[] = {"打字",
                                        "云端同步",
                                        "自动获取云端书籍",
                                        "删除书籍（含云端数据）",
                                        "删除书籍（保留云端数据）",
                                        "恢复本书",
                                        "彻底删除"};
    static const char *const faults[] = {"", "（云端拒绝）", "（服务停止）", "（无应答）"};
    int typing = 0;

    // One step on computer i, in the model and through its shelf, then the shelf, the recycle
    // bin and the cloud checked.
    const auto step = [&](int i, Kind kind, Fault fault) {
        *log << QStringLiteral("  %1. %2：%3%4")
                    .arg(log->size())
                    .arg(QLatin1Char(char('A' + i)))
                    .arg(QString::fromUtf8(kinds[kind]), QString::fromUtf8(faults[int(fault)]));
        if (!computers.switchTo(i))
            return (*why = QStringLiteral("the computers do not change places")), false;
        auto shelf = openShelf();
        if (!shelf)
            return (*why = QStringLiteral("the shelf does not open")), false;
        const auto ownBook = [&] {
            for (const auto &book : shelf->booksSnapshot()) {
                if (book->getFile().fileName() == m.own[i].path)
                    return book;
            }
            return Book();
        };
        const QString apiHost = m_service.apiHost();
        const auto down = [&] {
            SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"),
                                  QStringLiteral("127.0.0.1:1"));
        };
        const auto up = qScopeGuard([&] {
            SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"), apiHost);
            HttpClient::setTransferTimeout(HttpClient::DefaultTransferTimeoutMs);
        });
        const QString deletePath = QStringLiteral("cloud/action/deleteUserBooks");
        clearToasts(shelf.get());
        bool recycled = false;
        switch (kind) {
        case Type: {
            const Book book = ownBook();
            const Chapter chapter = book ? chapterNamed(book, m.own[i].chapter) : Chapter();
            const QString text = QStringLiteral("%1在%2上的第%3次改写。")
                                     .arg(m.own[i].chapter)
                                     .arg(QLatin1Char(char('A' + i)))
                                     .arg(++typing);
            if (!chapter || !chapter->setText(text))
                return (*why = QStringLiteral("not typed")), false;
            m.own[i].texts.insert(m.own[i].chapter, text);
            m.own[i].typed.insert(m.own[i].chapter);
            break;
        }
        case Sync:
        case Fetch: {
            if (fault == Fault::Down)
                down();
            else if (fault == Fault::Refused && !arm(fault, deletePath))
                return (*why = QStringLiteral("not armed")), false;
            if (kind == Sync) {
                if (!pressCloudSync(shelf.get()))
                    return (*why = QStringLiteral("云端同步 did not end")), false;
            } else {
                DialogAnswerer answers;
                auto *press = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
                shelf->loadCloudBooks(false);
                if (!QTest::qWaitFor([press] { return press->isEnabled(); }, 60000) ||
                    !waitForCloudWorkTold() || !reload(shelf.get()))
                    return (*why = QStringLiteral("the fetch did not end")), false;
            }
            if (fault != Fault::Down)
                recycled = m.fetch(i, kind == Sync, fault == Fault::None);
            break;
        }
        case Delete:
            if (fault == Fault::Down) {
                down();
            } else if (fault == Fault::Silent) {
                HttpClient::setTransferTimeout(1000);
                if (!arm(fault, deletePath))
                    return (*why = QStringLiteral("not armed")), false;
            } else if (!arm(fault, deletePath)) {
                return (*why = QStringLiteral("not armed")), false;
            }
            if (!recycleThroughShelf(shelf.get(), name) || !waitForCloudWorkTold())
                return (*why = QStringLiteral("删除书籍 did not end")), false;
            m.recycle(i, true, fault == Fault::None);
            break;
        case Recycle:
            if (!recycleThroughShelf(shelf.get(), name, false))
                return (*why = QStringLiteral("删除书籍 did not end")), false;
            m.recycle(i, false, false);
            break;
        case Restore:
            if (!restoreThroughShelf(shelf.get(), name))
                return (*why = QStringLiteral("恢复本书 did not end")), false;
            m.restore(i);
            break;
        case Purge: {
            QStringList told;
            if (!pressInRecycleBin(shelf.get(), name, 1, &told) || !reload(shelf.get()))
                return (*why = QStringLiteral("彻底删除 did not end")), false;
            if (told.filter(QStringLiteral("已彻底删除")).isEmpty())
                return (*why = QStringLiteral("彻底删除 told ") + told.join(u' ')), false;
            m.own[i].where = Shelves::Purged;
            break;
        }
        }
        if (!waitForCloudWorkTold() || !reload(shelf.get()))
            return (*why = QStringLiteral("the shelf does not come to rest")), false;

        // The shelf: one book of the name for each cloud book it holds, the own copy on the
        // cloud book the model says, a copy moved to the recycle bin told.
        const Shelves::Own &x = m.own[i];
        if (shelfBooksNamed(shelf.get(), name) != m.onShelf(i))
            return (*why = QStringLiteral("the shelf lists %1 books of the name, not %2")
                               .arg(shelfBooksNamed(shelf.get(), name))
                               .arg(m.onShelf(i))),
                   false;
        const Book own = ownBook();
        if (bool(own) != (x.where == Shelves::OnShelf))
            return (*why = QStringLiteral("the own copy is %1 the shelf")
                               .arg(own ? QStringLiteral("on") : QStringLiteral("not on"))),
                   false;
        if (own && !x.flagged) {
            if (x.link && !m.ids.contains(x.link))
                m.ids.insert(x.link, own->getYunId());
            const qint64 expected = x.link ? m.ids.value(x.link) : 0;
            if (own->getYunId() != expected || (x.link && expected < 1))
                return (*why = QStringLiteral("the own copy stands on cloud book %1, not %2")
                                   .arg(own->getYunId())
                                   .arg(expected)),
                       false;
        }
        if (recycledBookNames(m_userId).contains(name) != (x.where == Shelves::InBin))
            return (*why = QStringLiteral("书籍回收站 lists %1")
                               .arg(recycledBookNames(m_userId).join(u' '))),
                   false;
        const QString told = toastTexts(shelf.get()).join(u'\n');
        if (recycled && !(told.contains(name) && told.contains(QStringLiteral("书籍回收站"))))
            return (*why = QStringLiteral("the move to 书籍回收站 untold: ") + told), false;
        // The cloud: the live books of the name, each the model's.
        QSet<qint64> live;
        for (auto it = m.cloud.cbegin(); it != m.cloud.cend(); ++it)
            live.insert(m.ids.value(it.key()));
        const QList<qint64> found = liveCloudBooksNamed(m_service, m_userId, name);
        if (QSet<qint64>(found.cbegin(), found.cend()) != live || found.size() != live.size())
            return (*why = QStringLiteral("the cloud holds %1 books of the name, the model %2")
                               .arg(found.size())
                               .arg(live.size())),
                   false;
        return true;
    };

    const auto anyStep = [&](bool afterDeletion) {
        const int i = random.bounded(2);
        const Shelves::Own &x = m.own[i];
        const auto type = [&](int on) {
            return m.own[on].where == Shelves::OnShelf ? step(on, Type, Fault::None) : true;
        };
        switch (random.bounded(afterDeletion ? 7 : 3)) {
        case 0:
            return type(i);
        case 1: {
            const int roll = random.bounded(6);
            const Fault fault = roll == 0                ? Fault::Down
                                : roll == 1 && x.pending ? Fault::Refused
                                                         : Fault::None;
            return step(i, Sync, fault);
        }
        case 2:
            return step(i, Fetch,
                        random.bounded(5) == 0 && x.pending ? Fault::Refused : Fault::None);
        case 3:
            return m.own[m.deleter].where == Shelves::InBin ? step(m.deleter, Restore, Fault::None)
                                                            : step(i, Sync, Fault::None);
        case 4:
            return m.own[m.deleter].where == Shelves::InBin && random.bounded(2)
                       ? step(m.deleter, Purge, Fault::None)
                       : type(i);
        case 5:
            return type(1 - m.deleter);
        default:
            return step(1 - m.deleter, random.bounded(2) ? Sync : Fetch, Fault::None);
        }
    };
    for (int n = random.bounded(3); n > 0; --n) {
        if (!anyStep(false))
            return false;
    }
    static const Fault answers[] = {Fault::None, Fault::None, Fault::Refused, Fault::Silent,
                                    Fault::Down};
    const int roll = random.bounded(6);
    if (!step(random.bounded(2), roll < 5 ? Delete : Recycle,
              roll < 5 ? answers[roll] : Fault::None))
        return false;
    for (int n = 2 + random.bounded(4); n > 0; --n) {
        if (!anyStep(true))
            return false;
    }
    const int x = m.deleter;
    if (m.own[x].where == Shelves::InBin &&
        !step(x, random.bounded(4) ? Restore : Purge, Fault::None))
        return false;
    for (int round = 0; round < 2; ++round) {
        for (const int i : {x, 1 - x}) {
            if (!step(i, Sync, Fault::None))
                return false;
        }
    }

    // At rest: every cloud book of the name holds the book, with the model's texts, and so
    // does each computer's own copy on its shelf.
    for (auto it = m.cloud.cbegin(); it != m.cloud.cend(); ++it) {
        const qint64 id = m.ids.value(it.key());
        const QString found = BookLayout::cloud(m_service, m_userId, id);
        if (found != layout)
            return (*why = QStringLiteral("cloud book %1 holds %2").arg(id).arg(found)), false;
        for (const CloudState::Volume &volume : CloudState::volumes(m_service, m_userId, id)) {
            for (const CloudState::Chapter &chapter : volume.chapters) {
                if (volume.id > 0 && chapter.text() != it.value().value(chapter.name))
                    return (*why = QStringLiteral("cloud book %1 holds %2 for %3")
                                       .arg(id)
                                       .arg(chapter.text(), chapter.name)),
                           false;
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        const Shelves::Own &x = m.own[i];
        if (x.where != Shelves::OnShelf)
            continue;
        if (!computers.switchTo(i))
            return (*why = QStringLiteral("the computers do not change places")), false;
        auto shelf = openShelf();
        Book own;
        for (const auto &book : shelf ? shelf->booksSnapshot() : QList<Book>()) {
            if (book->getFile().fileName() == x.path)
                own = book;
        }
        if (!own)
            return (*why = QStringLiteral("%1's own copy is gone").arg(QLatin1Char(char('A' + i)))),
                   false;
        if (BookLayout::of(own) != layout)
            return (*why = QStringLiteral("%1 holds %2")
                               .arg(QLatin1Char(char('A' + i)))
                               .arg(BookLayout::of(own))),
                   false;
        for (auto it = x.texts.cbegin(); it != x.texts.cend(); ++it) {
            const Chapter chapter = chapterNamed(own, it.key());
            if (!chapter || chapter->getText() != it.value())
                return (*why = QStringLiteral("%1 holds %2 for %3")
                                   .arg(QLatin1Char(char('A' + i)))
                                   .arg(chapter ? chapter->getText() : QString(), it.key())),
                       false;
        }
    }
    return true;
}

PN_TEST_MAIN(TestCloudRandom)
#include "tst_cloudrandom.moc"
