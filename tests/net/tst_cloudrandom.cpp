// Two computers of one author write a book for some days, each day a random mix of the
// catalogue's and the edit page's changes on both, with the edit page's uploads, whole uploads
// without a pull and syncs between. A model of the book says what the cloud and each computer
// must hold after every upload and pull; after both sync in turn, twice, A, B and the cloud
// hold one book, every change survives unless the other computer changed the same record
// later, and every live chapter holds its last text.
//
// The model places a new or moved record right after its predecessor on the computer that
// sends it (first when none), and a pull puts a record that changed here after its
// predecessor here. Where that does not say one order (two computers placing after the same
// record, or after records one of them does not know), only the order that is said is
// checked, and the order found is taken on from there. The steps keep to what has one
// answer: a computer does not change a chapter the other has changed and not yet sent, both
// do not type into one chapter between syncs, a volume is deleted only where the other
// computer has nothing waiting in it, a chapter only where the cloud holds it as this computer
// last heard of it, and a computer restores only a chapter whose text it holds (the table
// tests have those cases). Both computers may rename and move one volume:
// the later change wins whole, its name and its place, on both and in the cloud.
//
// PN_STRUCTURE_SEEDS=<n> adds n more seeds (from 1000 on).

#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QtTest>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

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
    QHash<int, int> heard;          // the version of each cloud record last heard of here
    QHash<int, int> vHeard;         // the time of each cloud volume last heard of here

    bool waiting(int c) const
    {
        return place.contains(c) || named.contains(c) || typed.contains(c);
    }
    void settle(int c)
    {
        place.remove(c);
        named.remove(c);
        typed.remove(c);
        fresh.remove(c);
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
    // Each chapter's cloud record changes (a version per upload that sends it): a deletion
    // sent from a computer that has not heard of the last one keeps the record.
    QHash<int, int> version;
    // Orders the steps left open since the last check.
    QSet<Pair> loose;
    QSet<int> floating;
    QSet<Pair> looseVolumes;
    QSet<int> floatingVolumes;
    int nextId = 1;
    int clock = 0; // the steps' times: a later step is a later change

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
                const bool knew = x.vHeard.value(v) == cloud.volumeTime.value(v);
                cloud.volumeName.insert(v, x.volumeName.value(v));
                cloud.volumeTime.insert(v, x.volumeTime.value(v));
                if (knew || x.vFresh.contains(v))
                    x.vHeard.insert(v, x.volumeTime.value(v));
            }
            x.vPlace.remove(v);
            x.vNamed.remove(v);
            x.vFresh.remove(v);
        }
        for (const int v : QList<int>(x.volumes)) {
            for (const int c : QList<int>(x.chapters.value(v))) {
                if ((only && !only->contains(c)) || (!x.waiting(c) && !x.fresh.contains(c)))
                    continue;
                if (x.place.contains(c) || x.fresh.contains(c) || !cloud.hasChapter(c))
                    placeChapter(x, c, v, only);
                // Only what changed here goes up: a mended chapter keeps the cloud's name.
                if (x.named.contains(c) || x.fresh.contains(c) || !cloud.chapterName.contains(c))
                    cloud.chapterName.insert(c, x.chapterName.value(c));
                // An upload brings no text down: a chapter sent for its place or name keeps
                // the text it had here, and the cloud's newer one waits for the next pull.
                if (x.typed.contains(c) || x.fresh.contains(c) || !cloud.text.contains(c)) {
                    cloud.text.insert(c, x.text.value(c));
                    x.syncedText.insert(c, x.text.value(c));
                }
                // The sender hears of its own change when it knew the record it changed.
                const bool knew = x.heard.value(c) == version.value(c);
                ++version[c];
                if (knew)
                    x.heard.insert(c, version.value(c));
                x.settle(c);
            }
        }
    }

    // ---- a pull on x

    void pull(Computer &x)
    {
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
        const auto placedChapter = [&](int c) {
            return x.place.contains(c) || x.fresh.contains(c);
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
            if (cloud.hasVolume(v))
                x.vHeard.insert(v, cloud.volumeTime.value(v));
            if (!x.vNamed.contains(v) && !x.vPlace.contains(v) && cloud.volumeName.contains(v)) {
                x.volumeName.insert(v, cloud.volumeName.value(v));
                x.volumeTime.insert(v, cloud.volumeTime.value(v));
            }
            for (const int c : chapters.value(v)) {
                bool held = false;
                for (const int w : oldVolumes)
                    held = held || oldChapters.value(w).contains(c);
                if (!held)
                    x.textless.insert(c);
                if (!x.named.contains(c) && cloud.chapterName.contains(c))
                    x.chapterName.insert(c, cloud.chapterName.value(c));
                // A record changed here since keeps what was heard before: its change wins.
                if (!x.named.contains(c) && !x.place.contains(c))
                    x.heard.insert(c, version.value(c));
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
    bool apply(Model &model, const Step &step, const Book &a, const Book &b, QString *why);

    int m_names = 0;
};

void TestCloudRandom::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("random@pennora.test")));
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

    const int roll = random.bounded(100);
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
    if (roll < 44) { // a chapter renamed
        QList<int> chapters;
        for (const int c : live) {
            if (mine(c))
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
            // One the other computer changed in the cloud since this one heard of it outlives
            // the deletion (the table test has that case).
            if (!y.waiting(c) && !leaned.contains(c) &&
                (x.fresh.contains(c) || (cloud.volumeOf(c) == x.volumeOf(c) &&
                                         x.heard.value(c) == model.version.value(c))))
                chapters << c;
        }
        if (chapters.isEmpty())
            return false;
        *step = StepOf::remove(id, x.chapterName.value(pick(chapters)));
        return true;
    }
    if (roll < 74) { // restored from the recycle bin
        QList<int> chapters;
        for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it) {
            // A text never fetched here cannot come back from here: the deletion here (these
            // steps delete as the sync does, without the catalogue's fetch) unlinked the
            // cloud copy that keeps it.
            if (!cloud.hasChapter(it.key()) && !y.hasChapter(it.key()) && x.hasVolume(it.value()) &&
                volumeHere(it.value()) && !x.textless.contains(it.key()))
                chapters << it.key();
        }
        // One of that name in the bin, so the step names it.
        QList<int> named;
        for (const int c : chapters) {
            int same = 0;
            for (auto it = x.bin.cbegin(); it != x.bin.cend(); ++it)
                same += x.chapterName.value(it.key()) == x.chapterName.value(c) ? 1 : 0;
            if (same == 1)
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
            if (!cloud.hasVolume(v) || y.vPlace.contains(v) || y.vNamed.contains(v) ||
                leanedVolumes.contains(v))
                continue;
            QSet<int> there(cloud.chapters.value(v).cbegin(), cloud.chapters.value(v).cend());
            QSet<int> here;
            for (const int c : x.chapters.value(v)) {
                if (!x.fresh.contains(c))
                    here.insert(c);
            }
            bool quiet = there == here;
            for (const int c : y.fresh + y.place + y.named + y.typed)
                quiet = quiet && y.volumeOf(c) != v && cloud.volumeOf(c) != v;
            for (const int c : x.place)
                quiet = quiet && !(cloud.volumeOf(c) == v && x.volumeOf(c) != v);
            // The cloud holds the volume and its chapters as this computer last heard of them.
            quiet = quiet && x.vHeard.value(v) == cloud.volumeTime.value(v);
            for (const int c : there)
                quiet = quiet && x.heard.value(c) == model.version.value(c);
            if (quiet)
                volumes << v;
        }
        if (volumes.isEmpty())
            return false;
        *step = StepOf::removeVolume(id, x.volumeName.value(pick(volumes)));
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
    *step = StepOf::upload(id);
    return true;
}

bool TestCloudRandom::apply(Model &model, const Step &step, const Book &a, const Book &b,
                            QString *why)
{
    if (!run(step, a, b, why))
        return false;
    Computer &x = model.computer(step.device);
    Computer &y = model.other(step.device);
    const Book book = step.device == 'A' ? a : b;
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
        return true;
    }
    case Step::Mend: {
        const int c = x.chapterNamed(step.name);
        x.text.insert(c, m_texts.value(step.name));
        model.lastText.insert(c, m_texts.value(step.name));
        x.typed.insert(c);
        x.textless.remove(c);
        return true;
    }
    case Step::Rename: {
        const int c = x.chapterNamed(step.name);
        x.chapterName.insert(c, step.to);
        x.named.insert(c);
        return true;
    }
    case Step::Move: {
        const int c = x.chapterNamed(step.name);
        const int v = x.volumeNamed(step.volume);
        x.chapters[x.volumeOf(c)].removeOne(c);
        QList<int> &list = x.chapters[v];
        list.insert(step.after.isEmpty() ? 0 : list.indexOf(x.chapterNamed(step.after)) + 1, c);
        x.place.insert(c);
        return true;
    }
    case Step::Delete: {
        const int c = x.chapterNamed(step.name);
        const int v = x.volumeOf(c);
        x.chapters[v].removeOne(c);
        x.bin.insert(c, v);
        x.settle(c);
        for (const int w : model.cloud.volumes)
            model.cloud.chapters[w].removeOne(c);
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
        // chapter only where none ever came).
        model.lastText.insert(c, x.text.value(c));
        x.place.insert(c);
        x.named.insert(c);
        x.typed.insert(c);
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
    case Step::DeleteVolume: {
        const int v = x.volumeNamed(step.name);
        for (const int c : x.chapters.value(v)) {
            x.bin.insert(c, v);
            x.settle(c);
        }
        x.volumes.removeOne(v);
        x.chapters.remove(v);
        x.vPlace.remove(v);
        x.vNamed.remove(v);
        model.cloud.volumes.removeOne(v);
        model.cloud.chapters.remove(v);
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
        return true;
    case Step::RestoreVolume:
        *why = QStringLiteral("the days restore no volume whole: not modelled");
        return false;
    case Step::Purge:
    case Step::PurgeVolume:
    case Step::MonthOld:
        *why = QStringLiteral("the days purge nothing: not modelled");
        return false;
    }
    Q_UNUSED(y);
    // The cloud and this computer after the run: what the model says, in every said order.
    QString wrong = agree(model.cloud, cloudLayout(a), model);
    if (!wrong.isEmpty()) {
        *why = QStringLiteral("the cloud: ") + wrong + QStringLiteral("; the model's cloud: ") +
               model.cloud.layout();
        return false;
    }
    wrong = agree(x, BookLayout::of(book), model);
    if (!wrong.isEmpty()) {
        *why = QStringLiteral("%1: ").arg(QLatin1Char(step.device)) + wrong +
               QStringLiteral("; the model's %1: ").arg(QLatin1Char(step.device)) + x.layout();
        return false;
    }
    model.forgetOpenOrders();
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
// syncs or not; at the end both sync in turn, twice.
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

    Steps done;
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
            done << step;
            if (!apply(model, step, a, b, &why))
                QFAIL(failure(why).constData());
        }
        for (const char id : random.bounded(2) ? QByteArray("AB") : QByteArray("BA")) {
            if (random.bounded(3) == 0)
                continue;
            done << StepOf::shelfSync(id);
            if (!apply(model, done.last(), a, b, &why))
                QFAIL(failure(why).constData());
        }
    }
    for (int round = 0; round < 2; ++round) {
        for (const char id : {'A', 'B'}) {
            done << StepOf::shelfSync(id);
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
}

PN_TEST_MAIN(TestCloudRandom)
#include "tst_cloudrandom.moc"
