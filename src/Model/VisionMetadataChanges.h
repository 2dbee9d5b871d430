#pragma once

#include "ClipboardImage.h"

#include <QObject>
#include <memory>

// The images whose recognised text and labels were stored, announced on the main thread.
class VisionMetadataChanges : public QObject {
    Q_OBJECT
public:
    static VisionMetadataChanges& shared();

Q_SIGNALS:
    void changed(const std::shared_ptr<ClipboardImage>& image);
};
