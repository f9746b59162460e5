#pragma once

#include "Updater/UpdateItem.h"

namespace Updates {

class Updater;

// Told about every valid update a check finds, user-initiated or in the background.
class UpdateDelegate {
public:
    virtual ~UpdateDelegate() = default;

    virtual void didFindValidUpdate(Updater& updater, const UpdateItem& item) = 0;
};

} // namespace Updates
