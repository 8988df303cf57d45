/*
 * Hands the downloader a captureless lambda that passes its text to presentErrorWithText.
 */
#include "ZRDownloaderAlert.h"

#include "UIAlertViewExtensions.h"
#include "ZRDownloader.h"

void installDownloaderErrorAlert(ZRDownloader &downloader)
{
    downloader.setErrorPresenter([](const QString &text) { presentErrorWithText(text); });
}
