#pragma once

#include "ActionSheet.h"
#include "CMusic.h"
#include "Finger.h"
#include "StandInSession.h"
#include "UIAnimation.h"
#include "ZRService.h"

#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWidget>

// What the screen tests share: waiting for animations, a search through the facade, and the
// desktop's media controls.
namespace test {

// Animation completions run from the event loop in the order they were queued: once one queued
// now has run, every one queued before it has run too.
inline bool flushAnimationCompletions()
{
    QWidget probe;
    bool done = false;
    UIAnimation::animateOpacity(&probe, 0, UIAnimation::Timing(0), [&](bool) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 5000);
}

// Lets every animation that lasts at most that long, and is running now, play out.
inline bool letAnimationsRun(int milliseconds)
{
    QWidget probe;
    bool done = false;
    UIAnimation::animateOpacity(&probe, 0, UIAnimation::Timing(milliseconds), [&](bool) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 5000) && flushAnimationCompletions();
}

// A VK search through the facade, as every screen starts one: its results, none when it failed.
inline QList<CMusicPtr> searchVK(const QString &query)
{
    QList<CMusicPtr> result;
    bool done = false;
    ZRService::sharedService().vkSearchString(query, [&](const QList<CMusicPtr> &musics) { result = musics, done = true; },
                                              [&] { done = true; });
    if (!QTest::qWaitFor([&] { return done; }, StandInSession::kWaitMs))
        qWarning("no answer from the stand-in");
    return result;
}

// Runs playerctl against our MPRIS service while the event loop serves its call; the call has
// been handled when it returns.
inline bool playerctl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=zarnik")} + arguments);
    if (!process.waitForStarted(5000))
        return false;
    QSignalSpy finished(&process, &QProcess::finished);
    return finished.wait(20000) && process.exitCode() == 0;
}

// The sheet on top once it has slid into place, or null when none is within the time.
inline ActionSheet *shownSheet(int timeoutMs = StandInSession::kWaitMs)
{
    ActionSheet *sheet = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QList<ActionSheet *> sheets = ActionSheet::visibleSheets();
            sheet = sheets.isEmpty() ? nullptr : sheets.last();
            return sheet && sheet->isInPlace();
        },
        timeoutMs);
    return shown ? sheet : nullptr;
}

// Taps the sheet's button of that title and waits for the sheet to go; its handler has run then.
// False when it has no such button or stays.
inline bool choose(Finger &finger, ActionSheet *sheet, const QString &title, int timeoutMs = StandInSession::kWaitMs)
{
    const int index = sheet->buttonTitles().indexOf(title);
    if (index < 0)
        return false;
    const QPointer<ActionSheet> guard(sheet);
    finger.tap(sheet->button(index));
    return QTest::qWaitFor([&] { return !guard; }, timeoutMs);
}

} // namespace test
