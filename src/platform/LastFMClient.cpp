/*
 * Hands out one Last.fm client, created on the first call.
 */
#include "LastFMClient.h"

LastFMClient &LastFMClient::sharedClient()
{
    static LastFMClient *client = new LastFMClient; // never destroyed
    return *client;
}
