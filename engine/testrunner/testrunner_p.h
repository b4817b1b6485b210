// What the runner's thread loop, its initialisation and its test loop share
// inside the library: the process-wide runner state.
#pragma once

#include "testhandle.h"

#include <QString>

namespace testrunner {
namespace detail {

void setState(int s);
bool initCanceled();
void setInitCanceled(bool v);
void setError(bool v);
void setCurrent(const cTestHandle &h);
// The plug-in's cancel predicate: the runner's own.
bool pmCancel();
QString tr(const char *text);

} // namespace detail
} // namespace testrunner
