/*
 * Drives ImageLoader against a local HTTP server and checks what a view shows, what the completion
 * receives and where the picture came from. The fixture is rebuilt around every test: server,
 * client, temporary cache directory, loader, window and one view. A test routes replies on the
 * server, starts loads, lets the event loop run and then compares the view's image with the Report
 * that into() fills. The server's request count tells the layers apart, since a picture from
 * memory or disk leaves it unchanged. Tests that must rule out memory replace the loader, because
 * the disk directory is what two loaders share.
 */
#include "HTTPClient.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "TestHTTPServer.h"
#include "WidgetTestMain.h"

#include <QBuffer>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

// Lets a Reply be a column of a data table, which stores its cells as QVariants. The macro has to
// stand at global scope, before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(test::Reply)

using test::Reply;
using test::TestHTTPServer;

namespace {

// One flat colour survives PNG encoding exactly, so tests can compare whole images and tell
// pictures apart by colour alone.
QImage solid(const QColor &colour, const QSize &size = QSize(64, 48))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The buffer writes straight into the array, which is therefore complete as soon as save()
// returns.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The type is independent of the bytes, so a test can label a picture wrongly. The status and mode
// stay at Reply's defaults until the caller changes them.
Reply imageReply(const QByteArray &bytes, const QByteArray &type = "image/png", int delayMs = 0)
{
    Reply reply;
    reply.body = bytes;
    reply.contentType = type;
    reply.delayMs = delayMs;
    return reply;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table; the inputs here are 17
// bytes long.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in just for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG whose header, checksum and all, announces another size than its pixels have.
QByteArray pngAnnouncing(quint32 width, quint32 height)
{
    QByteArray bytes = encoded(solid(Qt::red, QSize(4, 4)), "PNG");
    // Signature (8), chunk length (4), then "IHDR" and its 13 bytes, then the checksum.
    const qsizetype type = 12;
    // Width and height are the first two fields of the IHDR data, big-endian: with the type at
    // byte 12 they sit at bytes 16 and 20.
    qToBigEndian(width, bytes.data() + type + 4);
    qToBigEndian(height, bytes.data() + type + 8);
    // Has to come after both writes, because the checksum covers the type and the 13 data bytes,
    // 17 in all, and is stored at byte 29. With a stale checksum a decoder could refuse the file
    // for that reason, and the announced size would go untested.
    qToBigEndian(crc32(bytes.mid(type, 4 + 13)), bytes.data() + type + 4 + 13);
    return bytes;
}

// QImage's comparison also fails on differing formats, and a decoded picture need not come back in
// the format it was painted in, so both sides are converted first.
bool sameImage(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) == b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What one load reported.
struct Report {
    // A count and not a flag, so that a completion called twice is noticed.
    int calls = 0;
    QImage image;
};

// The completion holds a reference, so the Report must outlive any load that could still finish.
ImageLoader::Completion into(Report &report)
{
    return [&report](const QImage &image) {
        ++report.calls;
        report.image = image;
    };
}

// A directory that does not exist yields an empty list, so "nothing cached" also holds when no
// folder was made.
QStringList cacheFiles(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files);
}

} // namespace

class ImageLoaderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHTTPServer> m_server;
    std::unique_ptr<HTTPClient> m_client;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<ImageLoader> m_loader;
    std::unique_ptr<QWidget> m_window;
    // Belongs to m_window as its child, so resetting the window deletes it; init() sets a new one
    // for the next test.
    ImageView *m_view = nullptr;
    // Differs in colour and size from the pictures the server sends, so a view showing it cannot
    // be mistaken for one that loaded.
    const QImage m_placeholder = solid(Qt::gray, QSize(8, 8));

    // Gives the same directory on each call within a test, so a second loader finds the first
    // one's files. It is a folder below the temporary one, which leaves the top free for files
    // that must not count as cached, such as local.png.
    ImageLoader::Options options() const
    {
        ImageLoader::Options options;
        options.diskCacheDirectory = m_cacheDir->path() + QStringLiteral("/images");
        return options;
    }

    std::unique_ptr<ImageLoader> newLoader(const ImageLoader::Options &options)
    {
        return std::make_unique<ImageLoader>(*m_client, options);
    }

    ImageView *newView()
    {
        auto *view = new ImageView(m_window.get());
        view->setGeometry(0, 0, 80, 80);
        view->show();
        return view;
    }

    // Loads the address into a view of its own and waits for the outcome.
    QImage loadAndWait(ImageLoader &loader, const QString &path)
    {
        Report report;
        // Declared after the report and so destroyed before it: when the wait times out, the view
        // goes first, and a load whose view is gone no longer calls back into the report.
        std::unique_ptr<ImageView> view(newView());
        loader.loadImage(view.get(), m_server->url(path), m_placeholder, into(report));
        // A timeout and a failed load both come back as a null image, so callers test for null or
        // compare with the picture they expect.
        if (!QTest::qWaitFor([&] { return report.calls > 0; }))
            return {};
        return report.image;
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<TestHTTPServer>();
        QVERIFY(m_server->isListening());
        m_client = std::make_unique<HTTPClient>();
        m_cacheDir = std::make_unique<QTemporaryDir>();
        // Needs the client and the cache directory, which is why those two are made first.
        m_loader = newLoader(options());
        m_window = std::make_unique<QWidget>();
        m_window->resize(320, 200);
        m_window->show();
        m_view = newView();
    }

    void cleanup()
    {
        // The reverse of init(): the window takes the views along, the loader goes before the
        // client it was given, and the directory is removed last, when no loader is left to use
        // it.
        m_window.reset();
        m_loader.reset();
        m_client.reset();
        m_server.reset();
        m_cacheDir.reset();
    }

    void placeholderFirstThenTheImage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("withPlaceholder");
        // Says whether pixels may be compared exactly; JPEG shifts colours a little, so its rows
        // get a tolerance instead.
        QTest::addColumn<bool>("lossless");
        const QImage picture = solid(QColor(245, 160, 47), QSize(120, 90));
        QTest::newRow("png") << encoded(picture, "PNG") << QByteArray("image/png") << true << true;
        QTest::newRow("png, no placeholder") << encoded(picture, "PNG") << QByteArray("image/png") << false << true;
        QTest::newRow("jpeg") << encoded(picture, "JPEG") << QByteArray("image/jpeg") << true << false;
        // Here the bytes alone reveal the format, so the load must succeed whatever the content
        // type says.
        QTest::newRow("jpeg sent as anything") << encoded(picture, "JPEG") << QByteArray("application/octet-stream")
                                               << true << false;
        // A side of exactly kMaximumSide is still accepted; one pixel more is refused in
        // failuresKeepThePlaceholder.
        QTest::newRow("at the size cap") << encoded(solid(QColor(245, 160, 47), QSize(ImageLoader::kMaximumSide, 2)), "PNG")
                                         << QByteArray("image/png") << true << true;
    }

    void placeholderFirstThenTheImage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QFETCH(bool, withPlaceholder);
        QFETCH(bool, lossless);
        m_server->route(QStringLiteral("/cover.img"), imageReply(bytes, type));
        // The loader's own decoder supplies just the expected size. The pixels of lossless rows
        // are checked against Qt's decoding further down, so a fault in decodeImage could not
        // confirm itself.
        const QImage expected = ImageLoader::decodeImage(bytes);
        QVERIFY(!expected.isNull());

        // Without an earlier picture, a load that forgot to clear the view could pass the row that
        // has no placeholder.
        m_view->setImage(solid(Qt::darkGreen)); // what the view showed before
        Report report;
        m_loader->loadImage(m_view, m_server->url(QStringLiteral("/cover.img")),
                            withPlaceholder ? m_placeholder : QImage(), into(report));
        QVERIFY(withPlaceholder ? sameImage(m_view->image(), m_placeholder) : m_view->image().isNull());
        // Must be read before the event loop runs again; it shows that the completion did not come
        // from inside loadImage.
        QCOMPARE(report.calls, 0);

        QTRY_COMPARE(report.calls, 1);
        QVERIFY(sameImage(report.image, m_view->image()));
        QCOMPARE(report.image.size(), expected.size());
        if (lossless) {
            QImage original;
            original.loadFromData(bytes);
            QVERIFY(sameImage(report.image, original));
        } else {
            const QColor centre = report.image.pixelColor(report.image.rect().center());
            QVERIFY2(qAbs(centre.red() - 245) < 8 && qAbs(centre.green() - 160) < 8 && qAbs(centre.blue() - 47) < 8,
                     qPrintable(centre.name()));
        }
        QCOMPARE(m_server->requestCount(), 1);
    }

    void newLoadCancelsTheOneBefore_data()
    {
        QTest::addColumn<QString>("second"); // how the second load gets its answer
        QTest::newRow("fetched") << QStringLiteral("fetched");
        QTest::newRow("from memory") << QStringLiteral("memory");
        QTest::newRow("not an address to fetch") << QStringLiteral("unfetchable");
        QTest::newRow("the same address again") << QStringLiteral("same");
    }

    void newLoadCancelsTheOneBefore()
    {
        QFETCH(QString, second);
        const QImage late = solid(Qt::red);
        const QImage wanted = solid(Qt::blue);
        constexpr int kDelayMs = 300;
        m_server->route(QStringLiteral("/late.png"), imageReply(encoded(late, "PNG"), "image/png", kDelayMs));
        m_server->route(QStringLiteral("/wanted.png"), imageReply(encoded(wanted, "PNG")));
        // Puts the wanted picture into memory first. That costs one request, so the late one is
        // then the second, hence the 2 in waitForRequests below.
        if (second == u"memory")
            QVERIFY(!loadAndWait(*m_loader, QStringLiteral("/wanted.png")).isNull());

        Report first;
        Report next;
        m_loader->loadImage(m_view, m_server->url(QStringLiteral("/late.png")), m_placeholder, into(first));
        // The first load must have reached the server before it is replaced; otherwise the test
        // might cancel something that was never under way.
        QVERIFY(m_server->waitForRequests(second == u"memory" ? 2 : 1));
        QUrl nextURL = m_server->url(QStringLiteral("/wanted.png"));
        if (second == u"unfetchable")
            nextURL = QUrl(QStringLiteral("ftp://127.0.0.1/wanted.png"));
        else if (second == u"same")
            nextURL = m_server->url(QStringLiteral("/late.png"));
        // The same view is what ties the two loads together: starting this one must silence the
        // first.
        m_loader->loadImage(m_view, nextURL, m_placeholder, into(next));
        QTRY_COMPARE(next.calls, 1);
        QTest::qWait(kDelayMs + 300); // long past the first answer
        QCOMPARE(first.calls, 0);
        QCOMPARE(next.calls, 1);
        // An address that cannot be fetched still cancels the earlier load and still reports once,
        // with a null image.
        if (second == u"unfetchable") {
            QVERIFY(next.image.isNull());
            QVERIFY(sameImage(m_view->image(), m_placeholder));
        } else {
            // With the same address the view does get the late picture, but through the second
            // load; the first completion stays silent.
            const QImage &shown = second == u"same" ? late : wanted;
            QVERIFY(sameImage(next.image, shown));
            QVERIFY(sameImage(m_view->image(), shown));
        }
    }

    void memoryAnswersWithoutARequest()
    {
        const QImage picture = solid(Qt::cyan);
        m_server->route(QStringLiteral("/avatar.png"), imageReply(encoded(picture, "PNG")));
        QVERIFY(sameImage(loadAndWait(*m_loader, QStringLiteral("/avatar.png")), picture));
        // Leaves memory and the server as possible sources, and the request count at the end rules
        // out the server.
        QVERIFY(QDir(options().diskCacheDirectory).removeRecursively()); // the disk cannot answer

        Report report;
        m_loader->loadImage(m_view, m_server->url(QStringLiteral("/avatar.png")), m_placeholder, into(report));
        QVERIFY(sameImage(m_view->image(), picture)); // at once, no placeholder in between
        QTRY_COMPARE(report.calls, 1);
        QVERIFY(sameImage(report.image, picture));
        QCOMPARE(m_server->requestCount(), 1);
    }

    void memoryIsBoundedAndTheDiskAnswersBehindIt()
    {
        const QImage first = solid(Qt::cyan);
        const QImage second = solid(Qt::magenta);
        m_server->route(QStringLiteral("/1.png"), imageReply(encoded(first, "PNG")));
        m_server->route(QStringLiteral("/2.png"), imageReply(encoded(second, "PNG")));
        ImageLoader::Options bounded = options();
        // A 64 x 48 image takes 4 bytes a pixel, 12288 in all, so the limit is 12388: the second
        // image fits only once the first has gone.
        bounded.memoryCacheBytes = first.sizeInBytes() + 100; // room for one image
        m_loader = newLoader(bounded);
        QVERIFY(!loadAndWait(*m_loader, QStringLiteral("/1.png")).isNull());
        QVERIFY(!loadAndWait(*m_loader, QStringLiteral("/2.png")).isNull());

        Report report;
        m_loader->loadImage(m_view, m_server->url(QStringLiteral("/1.png")), m_placeholder, into(report));
        // The placeholder appearing at all shows that memory had no answer, as a picture from
        // memory would be in the view by now.
        QVERIFY(sameImage(m_view->image(), m_placeholder)); // no longer in memory
        QTRY_COMPARE(report.calls, 1);
        QVERIFY(sameImage(report.image, first));
        QCOMPARE(m_server->requestCount(), 2); // from the disk
    }

    void diskOutlivesTheLoader()
    {
        const QImage picture = solid(Qt::yellow);
        m_server->route(QStringLiteral("/cover.png"), imageReply(encoded(picture, "PNG")));
        QVERIFY(sameImage(loadAndWait(*m_loader, QStringLiteral("/cover.png")), picture));
        QCOMPARE(cacheFiles(options().diskCacheDirectory).size(), 1);

        // Destroyed before the new one is made; a plain assignment would build the new loader
        // while the old one still existed on the same directory.
        m_loader.reset();
        m_loader = newLoader(options());
        QVERIFY(sameImage(loadAndWait(*m_loader, QStringLiteral("/cover.png")), picture));
        QCOMPARE(m_server->requestCount(), 1);
        // The cached pictures tell what somebody looked at, so group and others must not be able
        // to read the folder.
        const QFile::Permissions folder = QFileInfo(options().diskCacheDirectory).permissions();
        QVERIFY(!(folder & (QFile::ReadOther | QFile::ReadGroup)));
    }

    void diskIsBoundedLeastRecentlyUsedFirst()
    {
        const QStringList paths{QStringLiteral("/a.png"), QStringLiteral("/b.png"), QStringLiteral("/c.png")};
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        qint64 largest = 0;
        for (int i = 0; i < 3; ++i) {
            const QByteArray bytes = encoded(solid(colours[i]), "PNG");
            largest = std::max<qint64>(largest, bytes.size());
            m_server->route(paths[i], imageReply(bytes));
        }
        ImageLoader::Options bounded = options();
        // No file is longer than largest, so any two of them fit.
        bounded.diskCacheBytes = 2 * largest; // room for two files
        const auto freshLoader = [&] { return newLoader(bounded); }; // an empty memory each time
        const auto requestsFor = [&](const QString &path) { return m_server->requestsTo(path).size(); };

        auto loader = freshLoader();
        QVERIFY(!loadAndWait(*loader, paths[0]).isNull());
        QVERIFY(!loadAndWait(*loader, paths[1]).isNull());
        // Memory must be empty here: if it answered for a, the file would not be used and a would
        // stay the oldest.
        loader = freshLoader();
        QVERIFY(!loadAndWait(*loader, paths[0]).isNull()); // a use of a's file: b is now the oldest
        QCOMPARE(requestsFor(paths[0]), 1);
        // The third file exceeds the limit, and b, not used since it was written, has to make
        // room.
        QVERIFY(!loadAndWait(*loader, paths[2]).isNull());
        QCOMPARE(cacheFiles(bounded.diskCacheDirectory).size(), 2);

        loader = freshLoader();
        QVERIFY(!loadAndWait(*loader, paths[0]).isNull());
        QVERIFY(!loadAndWait(*loader, paths[2]).isNull());
        QCOMPARE(requestsFor(paths[0]), 1);
        QCOMPARE(requestsFor(paths[2]), 1);
        // Asked for last, because fetching b stores it again and may push out another file, which
        // would spoil the two checks above.
        QVERIFY(!loadAndWait(*loader, paths[1]).isNull());
        QCOMPARE(requestsFor(paths[1]), 2); // it was the one removed
    }

    void otherAddressesLoadNothing_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("local file") << QUrl(); // made in the test: a real picture on disk
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/cover.png"));
        // A complete picture, so if nothing loads it is because of the scheme and not the content.
        QTest::newRow("data") << QUrl(QStringLiteral("data:image/png;base64,")
                                      + QString::fromLatin1(encoded(solid(Qt::red), "PNG").toBase64()));
        QTest::newRow("no address") << QUrl();
        QTest::newRow("http without a host") << QUrl(QStringLiteral("http:///cover.png"));
        QTest::newRow("relative") << QUrl(QStringLiteral("images/cover.png"));
    }

    void otherAddressesLoadNothing()
    {
        QFETCH(QUrl, url);
        // The data function runs before init(), when this test's temporary directory does not
        // exist yet, so the file is made here.
        if (QByteArray(QTest::currentDataTag()) == "local file") {
            const QString path = m_cacheDir->filePath(QStringLiteral("local.png"));
            QVERIFY(solid(Qt::red).save(path));
            url = QUrl::fromLocalFile(path);
        }
        // Any request would be answered with a picture, so an address that was fetched after all
        // would show up in the view as well as in the count.
        m_server->setFallback([](const test::RecordedRequest &) { return imageReply(encoded(solid(Qt::red), "PNG")); });
        Report report;
        m_loader->loadImage(m_view, url, m_placeholder, into(report));
        QVERIFY(sameImage(m_view->image(), m_placeholder));
        QCOMPARE(report.calls, 0); // from the event loop, not from inside the call
        QTRY_COMPARE(report.calls, 1);
        QVERIFY(report.image.isNull());
        QTest::qWait(100);
        QVERIFY(sameImage(m_view->image(), m_placeholder));
        QCOMPARE(m_server->requestCount(), 0);
    }

    void failuresKeepThePlaceholder_data()
    {
        QTest::addColumn<Reply>("reply");
        const QByteArray png = encoded(solid(Qt::red), "PNG");
        // The body is a good picture, so the status alone has to make the load fail.
        Reply notFound = imageReply(png);
        notFound.status = 404;
        QTest::newRow("404 with a picture") << notFound;
        QTest::newRow("500") << Reply::text("oops", 500);
        QByteArray garbage(4096, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every run. 4096 / 4 = 1024 words fill the whole
        // array, so nothing uninitialized is sent.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
        QTest::newRow("garbage") << imageReply(garbage);
        QTest::newRow("empty body") << imageReply({});
        QTest::newRow("half a png") << imageReply(png.left(png.size() / 2));
        // Unlike the row before, where half a file is the whole reply, here the server breaks off
        // while sending the full one.
        QTest::newRow("cut off mid-body") << [&] {
            Reply reply = imageReply(png);
            reply.mode = Reply::Mode::Truncate;
            reply.truncateAfter = png.size() / 2;
            return reply;
        }();
        Reply closed;
        closed.mode = Reply::Mode::Close;
        QTest::newRow("connection closed") << closed;
        const QColor colour(Qt::red);
        QTest::newRow("wider than the cap") << imageReply(encoded(solid(colour, QSize(ImageLoader::kMaximumSide + 1, 1)), "PNG"));
        QTest::newRow("taller than the cap") << imageReply(encoded(solid(colour, QSize(1, ImageLoader::kMaximumSide + 1)), "PNG"));
        // The checksum is right, so the announced size itself must be refused; at 4 bytes a pixel
        // it would ask for 40 GB.
        QTest::newRow("announces 100000 x 100000") << imageReply(pngAnnouncing(100000, 100000));
        QTest::newRow("announces 0 x 0") << imageReply(pngAnnouncing(0, 0));
        // A correct picture that Qt itself could decode, so the refusal has to come from the
        // loader's choice of formats.
        QTest::newRow("a format we do not read") << imageReply(encoded(solid(colour), "BMP"), "image/bmp");
        QTest::newRow("svg") << imageReply(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)",
                                           "image/svg+xml");
    }

    void failuresKeepThePlaceholder()
    {
        QFETCH(Reply, reply);
        m_server->route(QStringLiteral("/cover.png"), reply);
        Report report;
        m_loader->loadImage(m_view, m_server->url(QStringLiteral("/cover.png")), m_placeholder, into(report));
        QTRY_COMPARE(report.calls, 1);
        QVERIFY(report.image.isNull());
        QVERIFY(sameImage(m_view->image(), m_placeholder));
        QVERIFY(cacheFiles(options().diskCacheDirectory).isEmpty()); // nothing kept of it

        // Not remembered as a failure either: the next load asks again.
        m_server->route(QStringLiteral("/cover.png"), imageReply(encoded(solid(Qt::blue), "PNG")));
        // Blue, while the pictures in the failing replies are red, so a match can come only from
        // the second answer.
        QVERIFY(sameImage(loadAndWait(*m_loader, QStringLiteral("/cover.png")), solid(Qt::blue)));
    }

    void goneViewOrLoaderReceivesNothing_data()
    {
        QTest::addColumn<bool>("loaderGoes");
        QTest::newRow("view destroyed") << false;
        QTest::newRow("loader destroyed") << true;
    }

    void goneViewOrLoaderReceivesNothing()
    {
        QFETCH(bool, loaderGoes);
        constexpr int kDelayMs = 200;
        m_server->route(QStringLiteral("/slow.png"), imageReply(encoded(solid(Qt::red), "PNG"), "image/png", kDelayMs));
        Report report;
        // Turns null if the view is deleted, so in the loader's row it also proves that the view
        // outlived the loader.
        QPointer<ImageView> view(m_view);
        m_loader->loadImage(m_view, m_server->url(QStringLiteral("/slow.png")), m_placeholder, into(report));
        // The answer is now on its way, so whichever side goes next disappears in the middle of a
        // load.
        QVERIFY(m_server->waitForRequests(1));
        if (loaderGoes)
            m_loader.reset();
        else
            delete m_view;
        QTest::qWait(kDelayMs + 300);
        QCOMPARE(report.calls, 0);
        if (loaderGoes) {
            QVERIFY(!view.isNull());
            QVERIFY(sameImage(view->image(), m_placeholder));
        }
    }
};

// The class is declared in a .cpp file, so the moc output has to be included at the end for its
// slots to be found.
ZARNIK_WIDGET_TEST_MAIN(ImageLoaderTest)
#include "tst_imageloader.moc"
