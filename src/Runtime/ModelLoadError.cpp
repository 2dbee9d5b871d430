#include "ModelLoadError.h"

ModelLoadError::ModelLoadError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}
