// The people list over 5,000 friends in the application's window, as the browse page holds it on
// the friends stack: the rows built from the library (fetched and ordered by surname) alone, and
// the whole first screen: a new list built, shown and drawn with every avatar in view, from the
// disk cache of a loader that has nothing in memory (as after a restart), and from its memory.
// The avatars come from a local server once, before any timing. "rows" is the number of people
// listed, "avatars" the pictures on the first screen.
#include "AppWindow.h"
#include "CPeopleListViewController.h"
#include "CPersonTableViewCell.h"
#include "Fonts.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "ManagedObjectContext.h"
#include "NavigationController.h"
#include "ScreenHost.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "ZRUser.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFriends = 5000;

// An avatar the size VK gives ("photo_medium"), one per address.
QByteArray avatarJPEG(int seed)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void storePeople(const test::TestHTTPServer &server)
{
    ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    const auto add = [&](int i, bool isMe) {
        auto user = ZRUser::insertInManagedObjectContext(context);
        user->setUid(QString::number(1000000 + i));
        // Stored out of order, so that the surname order costs what it costs.
        user->setSecondName(u"Фамилия %1"_s.arg((i * 7919) % kFriends, 4, 10, QChar(u'0')));
        user->setFirstName(u"Имя %1"_s.arg(i));
        user->setIsMeValue(isMe);
        user->setAvatarURLString(server.url(u"/avatar/%1.jpg"_s.arg(i)).toString());
    };
    add(kFriends, true);
    for (int i = 0; i < kFriends; ++i)
        add(i, false);
    context->save();
}

struct Bench {
    Bench()
    {
        server.setFallback([](const test::RecordedRequest &request) {
            test::Reply reply;
            reply.body = avatarJPEG(int(qHash(request.path) % 1000));
            reply.contentType = "image/jpeg";
            return reply;
        });
        storePeople(server);
        window.show();
    }

    // A loader with nothing in memory over the one disk cache of the run.
    void freshLoader()
    {
        loader.reset();
        ImageLoader::Options options;
        options.diskCacheDirectory = cache.filePath(u"images"_s);
        loader.emplace(root.httpClient(), options);
    }

    // A new list on a new stack, shown: it builds its rows as it loads.
    void show()
    {
        people = std::make_shared<CPeopleListViewController>();
        window.setRootViewController(std::make_shared<test::ScreenHost>(std::make_shared<NavigationController>(people)));
    }

    void hide()
    {
        window.setRootViewController(nullptr);
        people.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int avatarsShown() const
    {
        int shown = 0;
        for (TableViewCell *cell : people->table()->visibleCells())
            shown += !static_cast<CPersonTableViewCell *>(cell)->avatarImageView()->image().isNull();
        return shown;
    }

    // Until every row in view has its picture, then the frame that shows them.
    bool drawWithAvatars()
    {
        const int rows = int(people->table()->visibleCells().size());
        QDeadlineTimer deadline(10000);
        while (avatarsShown() < rows) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        window.repaint();
        return rows > 0;
    }

    test::Root root;
    test::TestHTTPServer server;
    QTemporaryDir cache;
    std::optional<Installed<ImageLoader>> loader;
    AppWindow window;
    std::shared_ptr<CPeopleListViewController> people;
};

Bench *bench = nullptr;

void count(benchmark::State &state, bool avatars)
{
    state.counters["rows"] = double(bench->people->friendsArray().size());
    if (avatars)
        state.counters["avatars"] = bench->avatarsShown();
}

// What a finished friends load costs the list: the library's users fetched, ordered and reloaded.
void BM_BuildRows(benchmark::State &state)
{
    bench->freshLoader();
    bench->show();
    for (auto _ : state)
        bench->people->friendsListUpdateDidFinish();
    count(state, false);
    bench->hide();
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond);

enum class Avatars { FromDisk, FromMemory };

void BM_FirstScreen(benchmark::State &state, Avatars avatars)
{
    bench->freshLoader();
    for (auto _ : state) {
        state.PauseTiming();
        bench->hide();
        if (avatars == Avatars::FromDisk)
            bench->freshLoader();
        state.ResumeTiming();
        bench->show();
        if (!bench->drawWithAvatars()) {
            state.SkipWithError("the avatars in view did not all arrive");
            break;
        }
    }
    if (bench->people)
        count(state, true);
    bench->hide();
}
BENCHMARK_CAPTURE(BM_FirstScreen, avatarsFromDisk, Avatars::FromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstScreen, avatarsFromMemory, Avatars::FromMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    test::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutions();
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false"_s);
    Bench setUp;
    bench = &setUp;

    // The first screen's avatars fetched once, into the disk cache.
    setUp.freshLoader();
    setUp.show();
    if (!setUp.drawWithAvatars() || setUp.server.requestCount() == 0) {
        fprintf(stderr, "the avatars could not be fetched from the local server\n");
        return 1;
    }
    const int fetched = setUp.server.requestCount();
    setUp.hide();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (setUp.server.requestCount() != fetched) {
        fprintf(stderr, "avatars were fetched again: %d requests after %d\n", setUp.server.requestCount(), fetched);
        return 1;
    }
    return 0;
}
