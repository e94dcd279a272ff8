// Avatar helpers of Utils: they download through the service client and keep
// their state in the user cache, so they live above both (declared in core/utils.h).

#include "core/utils.h"

#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "net/netlog.h"
#include "widgets/roundimageview.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QPersistentModelIndex>
#include <QPointer>

namespace {

// The default head of a view, drawn in the colour of the view's text. The skin can
// change while a view shows it (the settings window that changes the skin shows one
// too), so it is drawn again whenever the view's colours change, as long as the view
// still shows it and not a picture set since.
class DefaultHead : public QObject
{
    Q_OBJECT
public:
    static void show(RoundImageView *view)
    {
        auto *head = view->findChild<DefaultHead *>(QString(), Qt::FindDirectChildrenOnly);
        if (!head) {
            head = new DefaultHead(view);
            view->installEventFilter(head);
        }
        head->draw();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::PaletteChange || type == QEvent::StyleChange) &&
            m_view->getImage().cacheKey() == m_shown)
            draw();
        return false;
    }

private:
    explicit DefaultHead(RoundImageView *view)
        : QObject(view)
        , m_view(view)
    {}

    void draw()
    {
        const QPixmap head =
            Utils::defaultAvatar(m_view->palette().color(QPalette::Text), m_view->width());
        m_shown = head.cacheKey();
        m_view->setImage(head);
    }

    RoundImageView *m_view;
    qint64 m_shown = 0;
};

void showDefault(RoundImageView *view)
{
    DefaultHead::show(view);
}

} // namespace

QPixmap Utils::defaultAvatar(const QColor &color, int size)
{
    CacheManager *cache = CacheManager::instance();
    const QPixmap held = cache->getDefaultAvatar(size);
    if (!held.isNull() && (!color.isValid() || color == cache->defaultAvatarColor()))
        return held;
    const QColor drawColor = color.isValid() ? color : cache->defaultAvatarColor();
    const QPixmap drawn =
        loadSvg(QStringLiteral(":/res/svg/ic_head.svg"), drawColor, QSize(size, size));
    cache->setDefaultAvatar(drawColor, size, drawn);
    return drawn;
}

void Utils::setImage(RoundImageView *view, const QString &url)
{
    if (!view)
        return;
    if (url.isEmpty()) {
        showDefault(view);
        return;
    }
    const QString path = imageCacheDir() + md5(url);
    if (QFileInfo::exists(path)) {
        view->setImage(QPixmap(path));
        return;
    }
    showDefault(view);
    QPointer<RoundImageView> guard(view);
    CloudUtil::getUrl(
        url, [guard, path](bool ok, const QByteArray &body, const QString &message, int) {
            if (!ok) {
                qCCritical(lcNet).noquote() << "Utils::setImage: download image failed:" << message;
                return;
            }
            saveNewFile(path, body);
            if (guard)
                guard->setImage(QPixmap(path));
        });
}

void Utils::downloadUserImg(qint64 userId, RoundImageView *view,
                            const std::function<void(bool ok)> &done)
{
    CacheManager *cache = CacheManager::instance();
    if (view) {
        const QPixmap avatar = cache->getUserAvatar(userId);
        if (avatar.isNull())
            showDefault(view);
        else
            view->setImage(avatar);
    }
    if (cache->isAvatarLoading(userId))
        return;
    const UserDataCache *row = cache->getUserCache(userId);
    if (!row || row->userImgUrl().isEmpty())
        return;
    // The row belongs to the cache and may be evicted: keep only the address.
    const QString url = row->userImgUrl();
    const QString path = imageCacheDir() + md5(url);
    if (QFileInfo::exists(path) || cache->isAvatarLoading(userId))
        return;

    cache->setAvatarLoading(userId, true);
    QPointer<RoundImageView> guard(view);
    CloudUtil::getUrl(url, [userId, guard, path, done](bool ok, const QByteArray &body,
                                                       const QString &message, int) {
        if (ok) {
            saveNewFile(path, body);
            if (guard)
                guard->setImage(QPixmap(path));
        } else {
            qCDebug(lcNet).noquote() << "Utils::downloadUserImg: download image failed:" << message;
        }
        if (done)
            done(ok);
        CacheManager::instance()->setAvatarLoading(userId, false);
    });
}

void Utils::downloadUserImgForIndex(qint64 userId, QAbstractItemView *view,
                                    const QModelIndex &index)
{
    QPointer<QAbstractItemView> guard(view);
    // The row may have moved or gone by the time the picture arrives.
    const QPersistentModelIndex row(index);
    downloadUserImg(userId, nullptr, [guard, row](bool ok) {
        if (ok && guard && row.isValid())
            guard->update(row);
    });
}

#include "utils_avatar.moc"
