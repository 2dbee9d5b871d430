/*
 * Uses a child process modifier to call setpgid between fork and exec.
 */
#include "ProcessGroup.h"

#include <QProcess>

#include <unistd.h>

namespace ProcessGroup {

void giveOwnGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

} // namespace ProcessGroup
