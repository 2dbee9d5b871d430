/*
 * Words the load failures and stores them as UTF-8 for what().
 */
#include "ModelLoadError.h"

ModelLoadError::ModelLoadError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

ModelLoadError ModelLoadError::missingFile(const QString& file)
{
    return ModelLoadError(QStringLiteral("The model file \"%1\" is missing.").arg(file));
}

ModelLoadError ModelLoadError::damagedFile(const QString& file, const QString& problem)
{
    // Both texts go in with one arg call, so a "%2" inside the file name is not replaced.
    return ModelLoadError(QStringLiteral("The model file \"%1\" cannot be used: %2.").arg(file, problem));
}
