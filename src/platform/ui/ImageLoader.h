#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>

class HTTPClient;
class ImageDiskCache;
class ImageLoad;
class ImageView;

// Loads pictures from the web into image views: covers, avatars, artists' pictures.
//
// loadImage() shows the placeholder at once (with none, the view is cleared) and replaces it
// with the image when it arrives; a new load into the same view cancels the one before, whose
// image, arriving late, never lands and whose completion never runs. The completion runs on the
// main thread, always from the event loop, with the image, or with a null image when there is
// none to be had: an address other than http or https (nothing is fetched then), a failed
// request, or bytes that are no image we read. The placeholder then stays. A view destroyed
// meanwhile cancels its load; nothing reaches it, nor its completion.
//
// Images come from servers and are read as hostile input: only PNG, JPEG, GIF and WebP, at most
// kMaximumSide pixels a side (refused from the image's header, before it is decoded), decoded off
// the main thread. Decoded images are kept in memory up to a bound in bytes; the bytes as
// fetched are kept in a bounded folder under the user's cache directory, so that they survive
// the run.
class ImageLoader : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const QImage &image)>;

    struct Options {
        QString diskCacheDirectory; // empty: defaultDiskCacheDirectory()
        qint64 memoryCacheBytes = 32 * 1024 * 1024;
        qint64 diskCacheBytes = 64 * 1024 * 1024;
    };
    static constexpr int kMaximumSide = 4096;

    // The one the screens use, installed by whoever builds the window.
    static ImageLoader &shared();

    explicit ImageLoader(HTTPClient &client);
    ImageLoader(HTTPClient &client, const Options &options);
    ~ImageLoader() override;

    void loadImage(ImageView *view, const QUrl &url, const QImage &placeholder = {}, Completion completion = {});

    // <XDG cache dir>/Zarnik/images
    static QString defaultDiskCacheDirectory();
    QString diskCacheDirectory() const;

    // Pure: the image the bytes hold, or a null image when they hold none we accept.
    static QImage decodeImage(const QByteArray &bytes);

private:
    using Ticket = std::weak_ptr<ImageLoad>;
    void diskLookedUp(const Ticket &ticket, const QByteArray &key, const QImage &image);
    void fetch(const Ticket &ticket, const QByteArray &key);
    void fetched(const Ticket &ticket, const QByteArray &key, const QImage &image);
    void deliverLater(const Ticket &ticket, const QImage &image);
    void deliver(const Ticket &ticket, const QImage &image);
    void remember(const QByteArray &key, const QImage &image);

    HTTPClient &m_client;
    QCache<QByteArray, QImage> m_memory;       // main thread only
    std::shared_ptr<ImageDiskCache> m_disk;    // used on the pool's threads
    QThreadPool m_pool;                        // reading, decoding and writing
};
