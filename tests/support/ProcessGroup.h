#pragma once

class QProcess;

// A program that a test stops (SIGSTOP) must stay stopped until the test continues it. In the
// test's own process group it may not: where that group is orphaned (under nohup, say), the kernel
// hangs up and continues the group's stopped members as soon as one of its processes exits.
namespace ProcessGroup {

// Before the process starts: it runs in a process group of its own.
void giveOwnGroup(QProcess& process);

} // namespace ProcessGroup
