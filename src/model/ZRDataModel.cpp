#include "ZRDataModel.h"

#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRUser.h"

namespace {

template <class T>
EntityDescription::Factory factory()
{
    return [] { return std::make_shared<T>(); };
}

} // namespace

std::shared_ptr<const ManagedObjectModel> libraryDataModel()
{
    static const std::shared_ptr<const ManagedObjectModel> model = std::make_shared<const ManagedObjectModel>(
        QList<EntityDescription>{
            EntityDescription(ZRMusic::entityName(), factory<ZRMusic>(),
                              {
                                  {ZRMusicAttributes::albumID, AttributeType::String},
                                  {ZRMusicAttributes::artist, AttributeType::String},
                                  {ZRMusicAttributes::coverURLString, AttributeType::String},
                                  {ZRMusicAttributes::duration, AttributeType::Integer16},
                                  {ZRMusicAttributes::mID, AttributeType::String, true},
                                  {ZRMusicAttributes::ownerID, AttributeType::String},
                                  {ZRMusicAttributes::title, AttributeType::String},
                                  {ZRMusicAttributes::updatedAt, AttributeType::Date},
                                  {ZRMusicAttributes::urlString, AttributeType::String},
                              },
                              {{ZRMusicRelationships::playlistsForMusic, ZRPlaylist::entityName(),
                                ZRPlaylistRelationships::musicsForPlaylist}}),
            EntityDescription(ZRPlaylist::entityName(), factory<ZRPlaylist>(),
                              {
                                  {ZRPlaylistAttributes::created_at, AttributeType::Date},
                                  {ZRPlaylistAttributes::image, AttributeType::Transformable},
                                  {ZRPlaylistAttributes::playlistType, AttributeType::Integer16},
                                  {ZRPlaylistAttributes::title, AttributeType::String},
                                  {ZRPlaylistAttributes::updated_at, AttributeType::Date},
                              },
                              {{ZRPlaylistRelationships::musicsForPlaylist, ZRMusic::entityName(),
                                ZRMusicRelationships::playlistsForMusic}}),
            EntityDescription(ZRUser::entityName(), factory<ZRUser>(),
                              {
                                  {ZRUserAttributes::avatarURLString, AttributeType::String},
                                  {ZRUserAttributes::firstName, AttributeType::String},
                                  {ZRUserAttributes::isMe, AttributeType::Boolean},
                                  {ZRUserAttributes::isOnline, AttributeType::Boolean},
                                  {ZRUserAttributes::secondName, AttributeType::String},
                                  {ZRUserAttributes::uid, AttributeType::String},
                              }),
        });
    return model;
}
