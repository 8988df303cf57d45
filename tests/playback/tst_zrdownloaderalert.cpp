/*
 * Fills the storage with one oversized favourite, asks the downloader for a second track, and
 * checks that the installed presenter shows a single error alert that goes away when its button is
 * clicked.
 */
#include "AlertView.h"
#include "DocumentsDirectory.h"
#include "ManagedObjectContext.h"
#include "TestRoot.h"
#include "ZRDataModel.h"
#include "ZRDownloader.h"
#include "ZRDownloaderAlert.h"
#include "ZRPlaylist.h"

#include "WidgetTestMain.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// The storage alert as the user sees it, through the presenter the widget layer installs.
class ZRDownloaderAlertTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storageAlertIsTheErrorAlert()
    {
        test::Root root;
        ZRDownloader &downloader = root.downloader();
        // Installed before the download is asked for, because the alert is looked up right after
        // downloadMusic returns, without a wait.
        installDownloaderErrorAlert(downloader);

        auto favourite = std::make_shared<CMusic>();
        favourite->setMID(u"42"_s);
        downloader.downloadsPlaylist()->addMusic(*favourite);
        QFile file(favourite->filePath());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8000100000)); // sparse: 8000.1 MB
        file.close();

        auto asked = std::make_shared<CMusic>();
        asked->setMID(u"43"_s);
        downloader.downloadMusic(asked);

        const QList<AlertView *> alerts = AlertView::visibleAlerts();
        QCOMPARE(alerts.size(), 1);
        // A QPointer turns null once the alert is deleted, so the wait after the click checks that
        // the alert is destroyed and not merely hidden.
        QPointer<AlertView> alert = alerts.first();
        QCOMPARE(alert->title(), u"Ошибка"_s);
        QCOMPARE(alert->message(), u"Не осталось доступного пространства"_s);
        QCOMPARE(alert->buttonTitles(), QStringList({u"OK"_s}));
        QCOMPARE(alert->cancelButtonIndex(), 0);
        // The refused track is left with no downloading state, as if it had not been asked for.
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(asked), ZRMusicDownloadingStateNone);

        alert->button(0)->click();
        QTRY_VERIFY(alert.isNull());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QFile::remove(favourite->filePath());
    }
};

ZARNIK_WIDGET_TEST_MAIN(ZRDownloaderAlertTest)
#include "tst_zrdownloaderalert.moc"
