#pragma once

#include "Platform/Clock.h"

#include <QString>
#include <memory>

class ModelContainer;

// Saves two image records naming `path`, one plain and one pinned, neither with a hash: what an
// older or a forged store may hold.
void storeImageRecords(const std::shared_ptr<ModelContainer>& container, const QString& path, TimePoint date);
