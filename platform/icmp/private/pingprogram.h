#pragma once

// The echo through the system's ping program, for an account that may open no ICMP socket of
// its own: the program carries the privilege (a file capability or setuid root). Only the echo
// implementations and their tests use this.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/icmp/private/icmppacket.h"

namespace plat::icmp {

// Where the system's ping program is looked for, in this order; the first file that exists is
// used. Fixed places, never PATH: a setup program is started from file managers, menus and
// terminals with whatever PATH they pass on, and only the system's own program carries the
// privilege and speaks the output that ReadPingLine knows.
QStringList SystemPingPrograms();

// What one line of the ping program's output says about the echo. Known are the lines of
// iputils' ping (Debian's), run in the C locale with numeric addresses.
struct PingLine {
    // The echo reply, an ICMP error about the request (destination unreachable, time exceeded,
    // parameter problem) with its type and code, or else Unrelated: a header, statistics, an
    // ICMP message that answers nothing (a redirect) or an error in words we do not know.
    PacketVerdict Verdict;
    // The address that answered.
    QString From;
};

PingLine ReadPingLine(const QByteArray &ALine);

// True when the ping program's error output says that it could not open its socket: it lacks
// the privilege it should carry.
bool SaysSocketRefused(const QByteArray &AErrors);

// The ping program's error output as one line: its lines without the program's name (it runs
// as "ping"), joined by "; ". "ping: connect: Network is unreachable" gives "connect: Network is
// unreachable".
QString ErrorText(const QByteArray &AErrors);

} // namespace plat::icmp
