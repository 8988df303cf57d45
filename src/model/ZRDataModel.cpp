/*
 * Builds the model on the first call and hands every caller that same instance.
 */
#include "ZRDataModel.h"

#include "ZRDataModelEntities.h"

std::shared_ptr<const ManagedObjectModel> libraryDataModel()
{
    static const std::shared_ptr<const ManagedObjectModel> model =
        std::make_shared<const ManagedObjectModel>(ZRDataModelEntityDescriptions());
    return model;
}
