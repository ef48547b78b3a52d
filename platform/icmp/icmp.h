#pragma once

// One ICMP echo ("ping") of a host, in place of the network kit's ping component: IPv4, a name
// resolved by the system resolver, a time-out over the whole echo and a time to live.

#include <stop_token>

#include <QByteArray>
#include <QString>

#include "platform/error/error.h"

namespace plat {

enum class IcmpFailure {
    BadRequest,   // no host, a time-out or a time to live out of range
    Lookup,       // the resolver found no IPv4 address; the message is the resolver's own
    NoSocket,     // this account may send no echo: neither an unprivileged datagram ICMP socket nor a
                  // raw one could be opened, and the system's ping program is missing or failed so
    Send,         // the request could not be sent (no route, refused by the local firewall)
    TimedOut,     // no answer (or no address) within the time-out
    Stopped,      // the stop token was triggered
    NotSupported, // this system has no ICMP echo of ours
};

// An echo that got no answer. Message is a sentence for the user without the host's name (the
// caller shows that); Code is the errno or resolver code behind it, 0 when there is none.
class IcmpError : public Error {
public:
    IcmpError(IcmpFailure AFailure, QString AMessage, int ACode = 0);
    IcmpFailure Failure() const { return FFailure; }

private:
    IcmpFailure FFailure;
};

// How the echo went out: our datagram or raw ICMP socket, or the system's ping program.
enum class IcmpSocketKind { Datagram, Raw, PingProgram };

struct EchoRequest {
    // A host name or a dotted IPv4 address, used as given (the caller trims it).
    QString Host;
    // Bounds the name lookup and the wait for the answer together; at least 1.
    int TimeoutSeconds = 10;
    // 1 to 255.
    int TimeToLive = 128;
};

// The answer to one echo: the target's reply, or an ICMP error about the request from the
// target or a router on the way.
struct EchoReply {
    // "OK" for the target's reply; otherwise the ICMP error in words, such as
    // "Destination host unreachable" or "Time to live exceeded in transit".
    QString Status;
    int IcmpType = 0;
    int IcmpCode = 0;
    // The target's address as resolved, and the address that answered.
    QString Address;
    QString From;
    int RoundTripMilliseconds = 0;
    IcmpSocketKind Socket = IcmpSocketKind::Datagram;
};

// Sends one echo request and blocks until its answer, the time-out or AStop. Uses an
// unprivileged datagram ICMP socket where the system allows it (on Linux, a group within
// net.ipv4.ping_group_range), a raw socket otherwise, and where neither may be opened (an
// ordinary user on Debian as it comes) the system's ping program, which carries the privilege:
// it gets the resolved address, never the name, and is killed on a stop or the time-out.
// Traffic that does not belong to this echo is ignored. Raises IcmpError when no answer came;
// callable from any thread.
EchoReply EchoHost(const EchoRequest &ARequest, std::stop_token AStop = {});

} // namespace plat
