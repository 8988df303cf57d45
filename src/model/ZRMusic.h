#pragma once

#include "CMusic.h"
#include "_ZRMusic.h"

// A stored track: one record per mID.
class ZRMusic : public _ZRMusic
{
public:
    // Finds the stored track with the record's mID, or creates it, and overwrites its fields with
    // the record's (the duration cut to 16 bits); updatedAt becomes now. Does not save. Nothing
    // for a record without mID or without a context.
    static std::shared_ptr<ZRMusic> musicWithCMusic(const CMusic &music,
                                                    ManagedObjectContext *context = ManagedObjectContext::defaultContext());

    // A new record with the stored fields; no cover image.
    CMusicPtr cMusic() const;
};
