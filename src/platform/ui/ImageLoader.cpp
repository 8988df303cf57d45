#include "ImageLoader.h"

#include "AppConfig.h"
#include "HTTPClient.h"
#include "ImageDiskCache.h"
#include "ImageView.h"
#include "SharedInstance.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

// One load into one view. The view holds it alone; when the view lets it go (a new load, or the
// view's end) the load is over: its request is cancelled and every later step finds it gone.
class ImageLoad
{
public:
    ~ImageLoad()
    {
        if (operation)
            operation->cancel();
    }

    QPointer<ImageView> view;
    QUrl url;
    ImageLoader::Completion completion;
    HTTPOperationPtr operation;
};

namespace {

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

ImageLoader &ImageLoader::shared()
{
    return SharedInstance<ImageLoader>::require("ImageLoader::shared");
}

ImageLoader::ImageLoader(HTTPClient &client)
    : ImageLoader(client, Options())
{
}

ImageLoader::ImageLoader(HTTPClient &client, const Options &options)
    : m_client(client)
    , m_disk(std::make_shared<ImageDiskCache>(
          options.diskCacheDirectory.isEmpty() ? defaultDiskCacheDirectory() : options.diskCacheDirectory,
          options.diskCacheBytes))
{
    m_memory.setMaxCost(options.memoryCacheBytes);
    // A couple of threads are plenty for thumbnails, and leave the pool's others alone.
    m_pool.setMaxThreadCount(2);
}

ImageLoader::~ImageLoader()
{
    // Nothing on the pool outlives the loader it reports to.
    m_pool.clear();
    m_pool.waitForDone();
}

QString ImageLoader::defaultDiskCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' + AppConfig::applicationName()
           + QStringLiteral("/images");
}

QString ImageLoader::diskCacheDirectory() const
{
    return m_disk->directory();
}

QImage ImageLoader::decodeImage(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Only the formats the services send; the other readers are never handed a server's bytes.
    static const QList<QByteArray> accepted{"png", "jpeg", "gif", "webp"};
    if (!accepted.contains(reader.format()))
        return {};
    // From the header, before any pixel is decoded: a few bytes can announce a picture that would
    // take gigabytes.
    const QSize announced = reader.size();
    if (!announced.isValid() || announced.isEmpty() || announced.width() > kMaximumSide
        || announced.height() > kMaximumSide)
        return {};
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.width() > kMaximumSide || image.height() > kMaximumSide)
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ImageLoader::loadImage(ImageView *view, const QUrl &url, const QImage &placeholder, Completion completion)
{
    if (!view) {
        if (completion)
            QMetaObject::invokeMethod(this, [completion = std::move(completion)] { completion({}); }, Qt::QueuedConnection);
        return;
    }
    auto load = std::make_shared<ImageLoad>();
    load->view = view;
    load->url = url;
    load->completion = std::move(completion);
    view->m_load = load; // the view's load before this one ends here
    const Ticket ticket = load;

    if (!isFetchable(url)) {
        view->setImage(placeholder);
        deliverLater(ticket, {});
        return;
    }
    const QByteArray key = url.toEncoded();
    if (const QImage *cached = m_memory.object(key)) {
        view->setImage(*cached);
        deliverLater(ticket, *cached);
        return;
    }
    view->setImage(placeholder);
    m_pool.start([this, ticket, key, disk = m_disk] {
        const QByteArray bytes = disk->read(key);
        QImage image;
        if (!bytes.isEmpty()) {
            image = decodeImage(bytes);
            if (image.isNull())
                disk->remove(key);
        }
        QMetaObject::invokeMethod(this, [this, ticket, key, image] { diskLookedUp(ticket, key, image); },
                                  Qt::QueuedConnection);
    });
}

void ImageLoader::diskLookedUp(const Ticket &ticket, const QByteArray &key, const QImage &image)
{
    if (!image.isNull()) {
        remember(key, image);
        deliver(ticket, image);
        return;
    }
    fetch(ticket, key);
}

void ImageLoader::fetch(const Ticket &ticket, const QByteArray &key)
{
    const std::shared_ptr<ImageLoad> load = ticket.lock();
    if (!load)
        return; // cancelled while the disk was looked at: nothing is fetched
    QPointer<ImageLoader> self(this);
    load->operation = m_client.send(
        {load->url, "GET", {}, HTTPClient::Body::Raw, false},
        [self, ticket, key](const HTTPOperationPtr &, const HTTPResult &result) {
            if (!self || result.isCancelled())
                return;
            if (!result.ok()) {
                self->deliver(ticket, {});
                return;
            }
            self->m_pool.start([self = self.data(), ticket, key, body = result.body, disk = self->m_disk] {
                const QImage image = decodeImage(body);
                // On disk before it is delivered, so that whoever sees the image may find the file.
                if (!image.isNull())
                    disk->write(key, body);
                QMetaObject::invokeMethod(self, [self, ticket, key, image] { self->fetched(ticket, key, image); },
                                          Qt::QueuedConnection);
            });
        });
}

void ImageLoader::fetched(const Ticket &ticket, const QByteArray &key, const QImage &image)
{
    // Kept even when its view has moved on: the next cell to show it finds it at once.
    if (!image.isNull())
        remember(key, image);
    deliver(ticket, image);
}

void ImageLoader::remember(const QByteArray &key, const QImage &image)
{
    m_memory.insert(key, new QImage(image), qMax<qsizetype>(image.sizeInBytes(), 1));
}

void ImageLoader::deliverLater(const Ticket &ticket, const QImage &image)
{
    QMetaObject::invokeMethod(this, [this, ticket, image] { deliver(ticket, image); }, Qt::QueuedConnection);
}

void ImageLoader::deliver(const Ticket &ticket, const QImage &image)
{
    const std::shared_ptr<ImageLoad> load = ticket.lock();
    if (!load || !load->view || load->view->m_load != load)
        return; // cancelled by a newer load, or its view is gone
    const Completion completion = std::move(load->completion);
    if (!image.isNull())
        load->view->setImage(image);
    load->view->m_load.reset();
    if (completion)
        completion(image);
}
