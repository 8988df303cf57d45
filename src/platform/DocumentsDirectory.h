#pragma once

#include <QString>

// The application's documents directory: <XDG data dir>/Zarnik/Documents, created on first use
// and readable by the user alone. Never the user's own ~/Documents: the launch sweep deletes track
// files found here. Safe to call from any thread.
QString documentsDirectory();

// <XDG data dir>/Zarnik, where the store lives; created (private) on first use as well.
QString applicationDataDirectory();
