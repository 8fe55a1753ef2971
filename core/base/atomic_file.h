#pragma once
// Files replaced whole or not at all: the bytes go to a temporary file beside the target, every
// write and the final sync are checked, and only then is the file renamed over the target. A
// full disk or any other failure leaves the old file whole and names its cause.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>

#ifdef _WIN32
#include <QDateTime>
#endif

namespace brelvik {

// A link at the target path is replaced by the new file (Replace), so that a link planted in a
// folder we write into never sends our bytes elsewhere; or the file the link names is written
// (Follow), for files of other programs that users may keep as links. On Windows, where making a
// link takes rights of its own, the file a link names is written either way.
enum class TargetLink { Replace, Follow };

class AtomicFile {
public:
    // Creates the parent folder and opens the temporary file. Throws std::runtime_error naming
    // the path and the reason.
    explicit AtomicFile(const QString& path, TargetLink link = TargetLink::Replace);
    // Without a commit the temporary file is removed and the old file stays as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Writes all of it. Throws std::runtime_error with the cause (e.g. "No space left on device").
    void write(const char* data, size_t size);
    void write(const QByteArray& data) { write(data.constData(), static_cast<size_t>(data.size())); }
    // Syncs the bytes to the disk, closes the file and renames it over the target. Throws
    // std::runtime_error with the cause; the temporary file is then gone.
    void commit();
    // Drops what was written; the old file stays.
    void cancel();

    const QString& path() const { return path_; }  // the file that a commit replaces
#ifdef _WIN32
    bool set_times(const QDateTime& modified, const QDateTime& accessed);
#else
    int handle() const { return fd_; }
#endif

private:
    [[noreturn]] void fail(const std::string& cause);

    QString path_;
#ifdef _WIN32
    struct Impl;
    std::unique_ptr<Impl> impl_;
#else
    QString temp_;
    int fd_ = -1;
#endif
};

// Writes through a temporary file and a rename, so a failure leaves any old file whole.
// Creates the parent folder. Throws std::runtime_error naming the path and the reason.
void write_file_atomically(const QString& path, const QByteArray& data,
                           TargetLink link = TargetLink::Replace);

// The text of an errno value, in the words of the system ("No space left on device").
std::string system_error_text(int error);

}  // namespace brelvik
