/*
 * Writes a file by filling a temporary one and putting it in the target's place on commit, so
 * readers see the old content or the new but not a half-written mix. The order is construct, write
 * as often as needed, then commit; an object destroyed before commit discards its data. Windows
 * builds leave the temporary file to QSaveFile, the others handle it through POSIX calls. On both,
 * a failed write cancels first and then throws.
 */
#include "core/base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brelvik {

// The number is read as a system error code: errno on POSIX, a Win32 error code on Windows.
std::string system_error_text(int error) { return std::system_category().message(error); }

namespace {

// Following a link means the file it points to is replaced and the link stays. A link to nothing
// has no canonical path, so its stated target is used and gets created.
QString resolved_target(const QString& path, TargetLink link) {
    const QFileInfo info(path);
    if (link == TargetLink::Follow && info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();  // empty for a link to nothing
        return canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    return info.absoluteFilePath();
}

// mkpath also succeeds when the folder is already there, so only a folder that cannot be made
// throws.
void make_parent(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) throw std::runtime_error("cannot create folder " + parent.toStdString());
}

}  // namespace

#ifdef _WIN32

// Windows has no rename over a file in use, which QSaveFile handles; its writes are made
// unbuffered, so a failure shows in the write that hit it rather than in a final flush.
struct AtomicFile::Impl {
    QSaveFile file;
    // With the fallback off, a folder that takes no temporary file makes open fail instead of
    // having the target overwritten in place.
    explicit Impl(const QString& p) : file(p) { file.setDirectWriteFallback(false); }
};

AtomicFile::AtomicFile(const QString& path, TargetLink link) : path_(resolved_target(path, link)) {
    make_parent(path_);
    impl_ = std::make_unique<Impl>(path_);
    if (!impl_->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(impl_->file.errorString().toStdString());
}

AtomicFile::~AtomicFile() { cancel(); }

void AtomicFile::write(const char* data, size_t size) {
    if (!impl_) fail("the file is closed");
    while (size > 0) {
        const qint64 n = impl_->file.write(data, static_cast<qint64>(size));
        if (n <= 0) fail(impl_->file.errorString().toStdString());
        data += n;
        size -= static_cast<size_t>(n);
    }
}

bool AtomicFile::set_times(const QDateTime& modified, const QDateTime& accessed) {
    return impl_ && impl_->file.setFileTime(modified, QFileDevice::FileModificationTime) &&
           impl_->file.setFileTime(accessed, QFileDevice::FileAccessTime);
}

void AtomicFile::commit() {
    if (!impl_) fail("the file is closed");
    // Errors still pending are caught before the replacement, while cancelling can still leave the
    // old file alone.
    if (!impl_->file.flush() || impl_->file.error() != QFileDevice::NoError)
        fail(impl_->file.errorString().toStdString());
    if (!impl_->file.commit()) {
        // The error text is copied out before reset destroys the file object that holds it.
        const std::string cause = impl_->file.errorString().toStdString();
        impl_.reset();
        throw std::runtime_error("cannot write " + path_.toStdString() + ": " + cause);
    }
    impl_.reset();
}

void AtomicFile::cancel() {
    if (!impl_) return;
    impl_->file.cancelWriting();
    impl_.reset();
}

void AtomicFile::fail(const std::string& cause) {
    cancel();
    throw std::runtime_error("cannot write " + path_.toStdString() + ": " + cause);
}

#else

AtomicFile::AtomicFile(const QString& path, TargetLink link) : path_(resolved_target(path, link)) {
    make_parent(path_);
    const QByteArray target = QFile::encodeName(path_);
    // A new name each try, never opened through a link: O_EXCL refuses any existing entry.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The temporary file sits beside the target, as in "a.png.k3Xz9Q" for "a.png", because rename
    // works only within one file system. Only a name already taken leads to another try; any other
    // error throws at once.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        QByteArray name = target + '.';
        for (int i = 0; i < 6; ++i) name += letters[QRandomGenerator::global()->bounded(62)];
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0)
            temp_ = QFile::decodeName(name);
        else if (errno != EEXIST)
            throw std::runtime_error("cannot write " + path_.toStdString() + ": " + system_error_text(errno));
    }
    if (fd_ < 0)
        throw std::runtime_error("cannot write " + path_.toStdString() + ": no free temporary file name");
    // A file that is replaced keeps its permissions.
    struct stat st {};
    // lstat looks at the entry itself, so a link at the target does not pass on its mode. A new
    // file keeps 0666 as cut down by the umask.
    if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
}

AtomicFile::~AtomicFile() { cancel(); }

void AtomicFile::write(const char* data, size_t size) {
    if (fd_ < 0) fail("the file is closed");
    // write may take only part of the data: if 4 of 10 bytes go through, the loop moves on by 4
    // and tries the other 6. A signal that interrupts it before any byte is written just repeats
    // the call.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(system_error_text(errno));
        }
        // A result of zero would leave size unchanged and loop forever, so it counts as a failure.
        if (n == 0) fail("nothing could be written");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void AtomicFile::commit() {
    if (fd_ < 0) fail("the file is closed");
    // Some file systems report a lack of space only when the data reach the disk.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) fail(system_error_text(errno));
    // The descriptor is forgotten before close, so a later cancel cannot close the same number
    // again after it may have been given to another file.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(QFile::encodeName(temp_).constData());
        throw std::runtime_error("cannot write " + path_.toStdString() + ": " + system_error_text(error));
    }
    // rename() replaces whatever entry the target is, a link included, and never follows it.
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(path_).constData()) != 0) {
        // errno is saved first because unlink may overwrite it.
        const int error = errno;
        ::unlink(QFile::encodeName(temp_).constData());
        throw std::runtime_error("cannot write " + path_.toStdString() + ": " + system_error_text(error));
    }
    // The temporary name no longer exists after the rename; clearing it keeps the destructor's
    // cancel from unlinking anything.
    temp_.clear();
}

// Can be called repeatedly and after commit, since each part is released only if still held and
// then marked as gone.
void AtomicFile::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
    }
}

void AtomicFile::fail(const std::string& cause) {
    cancel();
    throw std::runtime_error("cannot write " + path_.toStdString() + ": " + cause);
}

#endif

// If write or commit throws, the AtomicFile is destroyed on the way out, which removes the
// temporary file.
void write_file_atomically(const QString& path, const QByteArray& data, TargetLink link) {
    AtomicFile file(path, link);
    file.write(data);
    file.commit();
}

}  // namespace brelvik
