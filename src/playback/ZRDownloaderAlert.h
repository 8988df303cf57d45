#pragma once

class ZRDownloader;

// Lets the downloader show its storage alert as the error alert (presentErrorWithText). The
// application calls it once at start-up; the downloader itself has no widgets.
void installDownloaderErrorAlert(ZRDownloader &downloader);
