#pragma once

// Standing where an ordinary user stands, for tests that run as root: without the privilege of
// raw sockets, without the system's ping program, or as another user altogether. Each raises
// std::runtime_error when the change cannot be made or does not hold.

#include <QString>

namespace ztest {

// Takes CAP_NET_RAW from the calling thread only: capabilities belong to each thread.
void DropRawSocketsOfThisThread();

// Gives the calling thread, and the programs it starts, a mount namespace of its own in which
// AFile lies at ATarget (an existing file). Needs root.
void BindOver(const QString &AFile, const QString &ATarget);

// Gives the calling thread, and the programs it starts, a mount namespace of its own in which the
// folders of the system's programs (/usr/bin, /usr/sbin, /bin, /sbin) are empty except, when
// AProgram is given, for a copy of it named "ping" in /usr/bin: a copy without the file
// capability or the setuid bit of its original. Needs root.
void ReplaceSystemPing(const QString &AProgram);

// True when the program carries a privilege of its own: a file capability or setuid root.
bool CarriesPrivilege(const QString &AProgram);

// Makes the whole process the user AUid with the group AGid and no other groups. Afterwards it
// holds no capability and cannot become root again; it stays dumpable, so that the sanitizers
// can still look at it. Call it only in a process of its own (a helper program): it cannot be
// undone.
void BecomeUser(unsigned AUid, unsigned AGid);

// True when the calling thread's network namespace lets the group AGid open unprivileged ICMP
// sockets (net.ipv4.ping_group_range).
bool MayOpenIcmpSockets(unsigned AGid);

} // namespace ztest
