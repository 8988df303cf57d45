#pragma once

#include "AppRoot.h"

#include <QTemporaryDir>

namespace test {

// The folder comes first, so that it outlives the root made over it.
struct RootFolder {
    QTemporaryDir folder;
};

// A fresh composition root whose library lives in a folder of its own, removed with it. The user
// defaults and the keyring are the test process's own (TestEnvironment).
class Root : private RootFolder, public AppRoot
{
public:
    explicit Root(AppRoot::Options options = {});

    QString folderPath() const { return folder.path(); }
};

} // namespace test
