#pragma once
// Where the program's tree lives. Everything the program finds relative to its
// own folder goes through these functions so that VESKA_ROOT can move it.
#include <QString>

namespace vk {

// The root: $VESKA_ROOT when set, else the parent of the program's folder.
QString rootDir();
// <root>/res/<name>; empty when the name is empty or the folder is missing.
QString resourcePath(const QString &name);
QString resourceDir();        // <root>/res (may not exist)
QString pluginsDir();         // <root>/plugins
QString etcDir();             // <root>/etc
QString binDir();             // <root>/bin
QString logDir();             // <root>/log (session logs of the log engine)
QString deviceLogDir();       // <root>/bin/log (device log files)

} // namespace vk
