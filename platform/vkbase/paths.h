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
// Folders the program writes to. Each is the folder of the tree when that is
// writable (a build, a portable copy), else the same place in the user's data
// folder, $XDG_DATA_HOME/veska-tools (an installation under /opt).
QString logDir();             // <root>/log (session logs of the log engine)
QString deviceLogDir();       // <root>/bin/log (device log files)
QString userDataDir();        // $XDG_DATA_HOME/veska-tools (~/.local/share/veska-tools)
// A file of <root>/etc the user may edit (keywords.xml): where it is read from
// (the user's copy once there is one) and where an edit is written.
QString etcFileForReading(const QString &name);
QString etcFileForWriting(const QString &name);

} // namespace vk
