/*
 * Changes what the calling thread or process may do and which ping it finds. The functions that
 * mount first enter a mount namespace of the thread's own, which threads and programs it starts
 * later share. They need root's capabilities, so they must come before BecomeUser, which gives
 * those up for good. A step that fails throws std::runtime_error, and the steps before it stay
 * done.
 */
#include "testing/privileges/Privileges.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ztest {

namespace {

// Fits only calls that return 0 on success and set errno.
void Check(int AResult, const std::string &AStep)
{
    if (AResult != 0)
        throw std::runtime_error(AStep + ": " + std::strerror(errno));
}

struct Capabilities {
    // Pid 0 means the calling thread. Version 3 splits the 64 capability bits over two 32-bit
    // elements, hence Data[2].
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[2] = {};
};

Capabilities ReadCapabilities()
{
    Capabilities caps;
    Check(int(::syscall(SYS_capget, &caps.Header, caps.Data)), "capget");
    return caps;
}

// A mount namespace of the calling thread's own, whose mounts stay out of the parent's.
void PrivateMounts()
{
    Check(::unshare(CLONE_NEWNS), "unshare the mount namespace");
    Check(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make the mounts private");
}

} // namespace

void DropRawSocketsOfThisThread()
{
    Capabilities caps = ReadCapabilities();
    // CAP_NET_RAW is 13, so this clears bit 13 of Data[0]. Clearing it in the permitted set too
    // keeps the thread from raising it again.
    caps.Data[CAP_NET_RAW / 32].effective &= ~(1U << (CAP_NET_RAW % 32));
    caps.Data[CAP_NET_RAW / 32].permitted &= ~(1U << (CAP_NET_RAW % 32));
    Check(int(::syscall(SYS_capset, &caps.Header, caps.Data)), "capset");
}

void BindOver(const QString &AFile, const QString &ATarget)
{
    PrivateMounts();
    // Both paths must exist already, as a bind mount creates no target.
    Check(::mount(QFile::encodeName(AFile).constData(), QFile::encodeName(ATarget).constData(), nullptr, MS_BIND,
                  nullptr),
          "bind " + AFile.toStdString() + " over " + ATarget.toStdString());
}

void ReplaceSystemPing(const QString &AProgram)
{
    // Read before the mounts, which would hide the program if it lies in one of the folders
    // emptied below.
    QByteArray program;
    if (!AProgram.isEmpty()) {
        QFile file(AProgram);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + AProgram.toStdString());
        program = file.readAll();
    }
    PrivateMounts();
    // /bin and /sbin are links to the folders under /usr on a merged system: each folder once.
    QSet<QString> done;
    for (const char *folder : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        // Where /bin links to /usr/bin, both resolve to /usr/bin and the second is skipped; a
        // folder that does not exist gives an empty path.
        const QString real = QFileInfo(QString::fromLatin1(folder)).canonicalFilePath();
        if (real.isEmpty() || done.contains(real))
            continue;
        done.insert(real);
        Check(::mount("tmpfs", QFile::encodeName(real).constData(), "tmpfs", MS_NOSUID, "mode=0755"),
              "empty " + real.toStdString());
    }
    // Without a program the folders stay empty, so no ping is found there.
    if (AProgram.isEmpty())
        return;
    QFile copy(QStringLiteral("/usr/bin/ping"));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(program) != program.size()
        || !copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        throw std::runtime_error("cannot write the copy of " + AProgram.toStdString());
}

bool CarriesPrivilege(const QString &AProgram)
{
    const QByteArray path = QFile::encodeName(AProgram);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    const bool setuidRoot = (st.st_mode & S_ISUID) && st.st_uid == 0;
    // With size 0 getxattr only reports the attribute's length, and -1 when there is none, so
    // above 0 means file capabilities are set.
    return setuidRoot || ::getxattr(path.constData(), "security.capability", nullptr, 0) > 0;
}

void BecomeUser(unsigned AUid, unsigned AGid)
{
    // Groups go first, then the user: once the user is no longer root, the right to change groups
    // is gone.
    Check(::setgroups(0, nullptr), "drop the supplementary groups");
    Check(::setresgid(AGid, AGid, AGid), "set the group");
    Check(::setresuid(AUid, AUid, AUid), "set the user");
    // A change of user makes the process undumpable, and then LeakSanitizer cannot stop it to
    // look for leaks at its end.
    Check(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), "stay dumpable");
    const Capabilities caps = ReadCapabilities();
    for (const __user_cap_data_struct &d : caps.Data)
        if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0)
            throw std::runtime_error("a capability is left after the change of user");
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_RAW, 0, 0) > 0)
        throw std::runtime_error("CAP_NET_RAW is left among the ambient capabilities");
    // This must fail: setresuid also replaced the saved user ID, through which root could
    // otherwise be regained.
    if (::setuid(0) == 0)
        throw std::runtime_error("the process could become root again");
}

bool MayOpenIcmpSockets(unsigned AGid)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read net.ipv4.ping_group_range");
    // The kernel separates the two numbers with a tab, which simplified() turns into one space. A
    // range of "1 0" is empty: no group is both at least 1 and at most 0.
    const QStringList range = QString::fromLatin1(file.readAll()).simplified().split(QLatin1Char(' '));
    if (range.size() != 2)
        throw std::runtime_error("net.ipv4.ping_group_range is not a range");
    return range[0].toUInt() <= AGid && AGid <= range[1].toUInt();
}

} // namespace ztest
