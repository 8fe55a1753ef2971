/*
 * Mounts a tmpfs over a fresh temporary folder, fills it on request and detaches it in the
 * destructor. A failed mount throws nothing: it leaves mounted_ false and the reason in why_not_,
 * so a test has to ask before it uses the folder.
 */
#include "support/small_disk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brelvik::test {

SmallDisk::SmallDisk(int kilobytes) {
    if (!dir_.isValid()) {
        why_not_ = "no temporary folder";
        return;
    }
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.c_str()) != 0) {
        why_not_ = std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH lets the unmount go through while files are still open. This body runs before
    // dir_ is destroyed, so the folder is free of the mount when it is removed.
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill(long long keep_bytes) {
    const QByteArray path = QFile::encodeName(file(".filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    const std::string block(512, 'f');
    for (;;) {
        struct statvfs vfs {};
        if (::fstatvfs(fd, &vfs) != 0) break;
        const long long free_bytes =
            static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
        if (free_bytes <= keep_bytes) break;
        if (::write(fd, block.data(), block.size()) <= 0) break;
    }
    ::close(fd);
}

}  // namespace brelvik::test
