#pragma once

#include "ManagedObjectModel.h"

#include <memory>

// The library's data model: ZRMusic, ZRPlaylist and ZRUser. The store is opened with it at
// start-up: ManagedObjectContext::setupDefaultStack(libraryDataModel()).
std::shared_ptr<const ManagedObjectModel> libraryDataModel();
