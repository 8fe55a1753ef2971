#pragma once
// A tiny file system of its own (tmpfs) for tests of full disks. Mounting needs the right to
// mount (root, or CAP_SYS_ADMIN); where that is missing the tests skip.
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace brelvik::test {

class SmallDisk {
public:
    explicit SmallDisk(int kilobytes = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Fills the disk with a filler file until no more than `keep_bytes` are free.
    void fill(long long keep_bytes = 0);

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace brelvik::test

#define SKIP_WITHOUT_SMALL_DISK(disk)                                                                 \
    do {                                                                                              \
        if (!(disk).mounted()) GTEST_SKIP() << "no small tmpfs can be mounted: " << (disk).why_not(); \
    } while (0)
