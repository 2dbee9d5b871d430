#pragma once

// Qt runs HTTP on a thread of the network manager's own. When the manager goes at exit, that
// thread stops without running the work still queued for it (the clean-up of the last requests),
// and the leak checker reports what that work would have freed; a loaded machine makes it likely.
// This sends requests the server holds, one after the other: each one's arrival shows that what
// was queued before it has run, and each is then cancelled until its connection closes. Two
// rounds, because one still left its own clean-up behind now and then. For the cleanupTestCase()
// of a test that talks HTTP through ProviderHttp. False on a time-out.
bool settleHttpThread();
