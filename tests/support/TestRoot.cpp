/*
 * Gives the application root a library file in the temporary folder, unless the caller's options
 * already name a store path.
 */
#include "TestRoot.h"

namespace test {

namespace {

AppRoot::Options inFolder(AppRoot::Options options, const QTemporaryDir &folder)
{
    if (options.storePath.isEmpty())
        options.storePath = folder.filePath(QStringLiteral("Zarnik.sqlite"));
    return options;
}

} // namespace

Root::Root(AppRoot::Options options)
    : AppRoot(inFolder(std::move(options), folder))
{
}

} // namespace test
