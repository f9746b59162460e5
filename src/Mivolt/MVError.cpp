#include "Mivolt/MVError.h"

MVError::MVError(Code code, QString localizedDescription, QString debugDescription)
    : code_(code)
    , localizedDescription_(std::move(localizedDescription))
    , debugDescription_(std::move(debugDescription))
    , what_(debugDescription_.isEmpty() ? localizedDescription_.toStdString()
                                        : debugDescription_.toStdString()) {}
